#pragma once
// workspace.json and the JSON forms of the model.
//
// File form: two-space indented, keys in declared order, raw UTF-8, 1920.0 for integral floating
// values, null for an absent pid and for a non-finite number, no final line break.
// Compact form: the same in declared order without whitespace (replies to the page).
// Value form: nlohmann::json objects, keys in byte order (snapshots built at run time).
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "macos/spaces.h"
#include "state/workspace.h"
#include "util/result.h"

namespace korvanta {

// app_data_dir()/workspace.json; errors of app_data_dir pass through unchanged.
Result<std::filesystem::path> workspace_path();

// Declared-order values, for the file and compact forms and for embedding in other files.
nlohmann::ordered_json to_ordered_json(const Workspace& workspace);
nlohmann::ordered_json to_ordered_json(const std::vector<Layer>& layers);
nlohmann::ordered_json to_ordered_json(const std::vector<AppInstance>& apps);

// The value form: every object's keys in byte order.
nlohmann::json to_value(const Workspace& workspace);

// The exact bytes of workspace.json. Fails only for text that is not valid UTF-8.
Result<std::string> serialize_workspace(const Workspace& workspace);

// A compact JSON array of assignments.
std::string write_app_instances_json(const std::vector<AppInstance>& apps);
// Adds the member "layers" (compact when the object is dumped compactly) to an object being built.
void write_layers_field_json(nlohmann::ordered_json& object, const std::vector<Layer>& layers);

// The strict reader: required keys, defaults for the optional ones, unknown keys skipped, integer
// ranges checked, null only for pid. Any error rejects the whole document, with a message naming
// the place ("screens[0].layers[1]: missing field `index`").
Result<Workspace> deserialize_workspace(std::string_view text);
// The same rules on a value that is already parsed (the page's workspace).
Result<Workspace> workspace_from_value(const nlohmann::json& value);
Result<Screen> screen_from_value(const nlohmann::json& value);

// Stores every screen's live layers into its active Space's desktop, recomputes the workspace's
// setup flag, then writes workspace.json whole. Errors: the path's, "serialize workspace: ...",
// "write workspace: ..." (the workspace keeps the first two steps).
Status save_workspace(Workspace& workspace);

// The workspace the program starts with; never fails. A missing file gives the default workspace,
// synchronised with the Spaces and saved; a loaded one is normalised and not saved. Any other
// failure is logged and gives an unsaved default workspace, leaving the file as it is.
Workspace load_workspace_at_startup(SpaceState& spaces);

// Replaces the workspace by the default one for the current displays, binds it to the Spaces shown
// and saves it. The workspace stays replaced when the save fails.
Status reset_workspace_to_defaults(Workspace& workspace, SpaceState& spaces);

}  // namespace korvanta
