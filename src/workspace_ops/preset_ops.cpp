/*
 * Serves the preset commands by reading or rewriting the preset store. Listing reads the store
 * through load_presets, while saving, renaming and deleting each make their change inside an
 * update_presets callback and return a failed Status to refuse. Summaries are captured inside that
 * callback, because the store is only reachable there. Applying reads the store, fits the chosen
 * preset's workspace to the current displays, puts it in place of the live workspace, saves it and
 * then rehydrates it.
 */
#include "workspace_ops/preset_ops.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "macos/displays.h"
#include "platform/os/platform.h"
#include "state/presets.h"
#include "workspace_ops/rehydrate.h"
#include "state/space_sets.h"
#include "state/workspace_file.h"
#include "util/uuid.h"

namespace korvanta {

namespace {

std::string unknown_preset(const std::string& preset_id) { return "Unknown preset_id " + preset_id; }

// Clamps a clock reading before the epoch to 0, because the preset timestamp is unsigned; for
// example -5 gives 0 and 1700 gives 1700.
std::uint64_t now_unix_seconds() {
  const std::int64_t seconds = os::platform().clock->unix_seconds();
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

// Linear scan that returns a pointer into store.presets, valid only while that vector is not
// resized. With duplicate ids the first match wins.
Preset* find_preset(PresetStore& store, const std::string& preset_id) {
  for (Preset& preset : store.presets) {
    if (preset.id == preset_id) return &preset;
  }
  return nullptr;
}

}  // namespace

Result<nlohmann::json> list_presets() {
  auto store = load_presets();
  RETURN_IF_FAILED(store);
  nlohmann::json summaries = nlohmann::json::array();
  for (const Preset& preset : store->presets) summaries.push_back(preset_summary(preset));
  return nlohmann::json{{"ok", true}, {"presets", std::move(summaries)}};
}

Result<nlohmann::json> save_preset(const Workspace& workspace, const std::string& name) {
  nlohmann::json summary;
  auto saved = update_presets([&](PresetStore& store) -> Status {
    // The workspace is copied into the preset as it stands now. The id is fresh on every call, so
    // saving twice under one name gives two presets.
    Preset preset{new_uuid(), name, now_unix_seconds(), workspace};
    // Taken before the move on the next line leaves `preset` in a moved-from state.
    summary = preset_summary(preset);
    store.presets.push_back(std::move(preset));
    return {};
  });
  RETURN_IF_FAILED(saved);
  return nlohmann::json{{"ok", true}, {"preset", std::move(summary)}};
}

Result<nlohmann::json> rename_preset(const std::string& preset_id, const std::string& name) {
  nlohmann::json summary;
  auto renamed = update_presets([&](PresetStore& store) -> Status {
    Preset* preset = find_preset(store, preset_id);
    if (preset == nullptr) return fail(unknown_preset(preset_id));
    preset->name = name;
    // The summary is taken after the name change, so the answer shows the new name.
    summary = preset_summary(*preset);
    return {};
  });
  RETURN_IF_FAILED(renamed);
  return nlohmann::json{{"ok", true}, {"preset", std::move(summary)}};
}

Result<nlohmann::json> delete_preset(const std::string& preset_id) {
  auto deleted = update_presets([&](PresetStore& store) -> Status {
    // Drops every preset carrying the id. A count of zero means the id was absent, which becomes
    // the error.
    const auto removed = std::erase_if(store.presets, [&](const Preset& p) { return p.id == preset_id; });
    if (removed == 0) return fail(unknown_preset(preset_id));
    return {};
  });
  RETURN_IF_FAILED(deleted);
  return nlohmann::json{{"ok", true}};
}

Result<nlohmann::json> apply_preset(Workspace& workspace, const std::string& preset_id,
                                    std::atomic<bool>& intercept_cmd_tab, std::stop_token stop) {
  auto store = load_presets();
  RETURN_IF_FAILED(store);
  Preset* preset = find_preset(*store, preset_id);
  if (preset == nullptr) return fail(unknown_preset(preset_id));

  auto displays = list_displays();
  // Moving out is possible because `store` is a local copy that is dropped at return; nothing here
  // writes the store back.
  Workspace fitted = std::move(preset->workspace);
  // When listing displays fails, the screens are refitted against an empty display list instead of
  // the call failing.
  refit_to_displays(fitted.screens, displays ? *displays : std::vector<DisplayInfo>{});
  workspace = std::move(fitted);
  intercept_cmd_tab.store(workspace.intercept_cmd_tab);

  // Saving comes before rehydration, so a rehydration that fails or is stopped still leaves the
  // preset saved.
  auto saved = save_workspace(workspace);
  RETURN_IF_FAILED(saved);

  auto lines = run_rehydrate(workspace, stop);
  // Only a failure that happens while a stop is requested is reported. Any other failure, such as
  // missing Accessibility, is answered as success with an empty log.
  if (!lines && stop.stop_requested()) return fail(lines.error());
  return nlohmann::json{{"log", lines ? *lines : std::vector<std::string>{}}, {"ok", true}, {"preset_id", preset_id}};
}

}  // namespace korvanta
