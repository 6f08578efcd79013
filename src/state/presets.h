#pragma once
// Presets: named copies of the whole workspace that the user stores and later restores, kept in
// presets.json beside workspace.json. Nothing is cached; every use reads the file afresh and every
// change rewrites it whole.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "state/workspace.h"
#include "util/result.h"

namespace korvanta {

struct Preset {
  std::string id;  // version 4 UUID given when the preset is saved
  std::string name;
  std::uint64_t created_at = 0;  // whole seconds since the Unix epoch
  Workspace workspace;
  friend bool operator==(const Preset&, const Preset&) = default;
};

// The content of presets.json, in the order the presets were saved.
struct PresetStore {
  std::vector<Preset> presets;
  friend bool operator==(const PresetStore&, const PresetStore&) = default;
};

// The application data directory joined with "presets.json".
Result<std::filesystem::path> presets_path();

// A missing file is an empty store; nothing is created. Fails with "read presets: {}" or
// "parse presets: {}".
Result<PresetStore> load_presets();

// Rewrites presets.json whole. Fails with "serialize presets: {}" or "write presets: {}".
Status save_presets(const std::vector<Preset>& presets);

// Loads the store, lets `change` edit it and rewrites the file when `change` succeeds, holding
// presets.json's mutex throughout so that changes made at the same time are all kept. An error of
// the load or of `change` leaves the file untouched.
Status update_presets(const std::function<Status(PresetStore&)>& change);

// The file's text and its reader. Each preset's workspace is written as workspace.json writes it.
Result<std::string> presets_file_text(const std::vector<Preset>& presets);
Result<PresetStore> parse_presets(std::string_view text);

// `created_at`, `id` and `name`; the workspace is left out.
nlohmann::json preset_summary(const Preset& preset);

}  // namespace korvanta
