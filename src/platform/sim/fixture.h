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
// ("screens[1].frame.width: expected a number", "screen: unknown key"), and the desktop is left
// unchanged. Keys named "comment" or ending in "_comment" are notes and are skipped; every other key
// must be one the fixture format knows. An empty or missing "screens" list is a desktop without
// displays.
Status load_fixture(SimDesktop& desktop, const nlohmann::json& fixture);
// The same from a file of at most 16 MiB holding one JSON document. A file that cannot be read
// gives the system's reason, text that does not parse the reader's message with its line and
// column, and a refused fixture the message above, each after "desktop fixture <path>: ".
Status load_fixture_file(SimDesktop& desktop, const std::filesystem::path& path);

}  // namespace korvanta::sim
