#pragma once
// Desktop fixtures: JSON files that describe a simulated desktop. Rectangles are given as the platform
// would report them: screens in the system's bottom-up coordinates, windows ("applications[].windows",
// "installed_bundles[].window") as Accessibility reports them, in global top-left coordinates.
#include <filesystem>

#include <nlohmann/json.hpp>

#include "platform/sim/sim_desktop.h"
#include "util/result.h"

namespace korvanta::sim {

// Applies a fixture to a desktop. A bad fixture is refused with a message naming the offending key
// ("screens[1].frame.width: expected a number"), and the desktop is left unchanged.
Status load_fixture(SimDesktop& desktop, const nlohmann::json& fixture);
Status load_fixture_file(SimDesktop& desktop, const std::filesystem::path& path);

}  // namespace korvanta::sim
