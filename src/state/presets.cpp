/*
 * Reads and writes presets.json: one object whose `presets` list holds an entry per preset, with
 * each workspace in workspace.json's form. Parsing is strict, so a missing key, a wrong type or
 * any bad entry fails the whole file. save_presets and update_presets hold the file's lock while
 * writing through write_presets, and update_presets also reloads under that lock. load_presets
 * reads without taking it.
 */
#include "state/presets.h"

#include <system_error>

#include "state/app_data.h"
#include "state/workspace_file.h"
#include "util/atomic_file.h"
#include "util/json_read.h"
#include "util/json_text.h"

namespace korvanta {

namespace {

std::string missing(std::string_view key) { return "missing field `" + std::string(key) + "`"; }

Result<Preset> preset_from_json(const nlohmann::json& value) {
  if (!value.is_object()) return fail("invalid type: expected a preset object");
  // All four keys are checked for presence before any is read, so a missing key is reported ahead
  // of a wrong type elsewhere; other keys are ignored.
  for (const char* key : {"id", "name", "created_at", "workspace"}) {
    if (!value.contains(key)) return fail(missing(key));
  }
  Preset preset;
  auto id = read_string(value["id"], "id");
  RETURN_IF_FAILED(id);
  auto name = read_string(value["name"], "name");
  RETURN_IF_FAILED(name);
  auto created_at = read_u64(value["created_at"], "created_at");
  RETURN_IF_FAILED(created_at);
  // The workspace is read by the same reader workspace.json uses, so it is held to that file's
  // rules.
  auto workspace = workspace_from_value(value["workspace"]);
  RETURN_IF_FAILED(workspace);
  return Preset{std::move(*id), std::move(*name), *created_at, std::move(*workspace)};
}

Status write_presets(const std::filesystem::path& path, const std::vector<Preset>& presets) {
  auto text = presets_file_text(presets);
  if (!text) return fail("serialize presets: " + text.error());
  auto written = write_file_atomically(path, *text);
  if (!written) return fail("write presets: " + written.error());
  return {};
}

Result<PresetStore> load_presets_at(const std::filesystem::path& path) {
  std::error_code ec;
  const std::filesystem::file_status metadata = std::filesystem::status(path, ec);
  // A missing file, or one whose status cannot be read, is an empty store rather than a failure,
  // so the first update starts from nothing.
  if (ec || !std::filesystem::exists(metadata)) return PresetStore{};
  auto text = read_utf8_file(path);
  if (!text) return fail("read presets: " + text.error());
  auto store = parse_presets(*text);
  if (!store) return fail("parse presets: " + store.error());
  return store;
}

}  // namespace

Result<std::filesystem::path> presets_path() { return app_data_file(kPresetsFileName); }

Result<std::string> presets_file_text(const std::vector<Preset>& presets) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const Preset& preset : presets) {
    nlohmann::ordered_json entry = nlohmann::ordered_json::object();
    entry["id"] = preset.id;
    entry["name"] = preset.name;
    entry["created_at"] = preset.created_at;
    entry["workspace"] = to_ordered_json(preset.workspace);
    list.push_back(std::move(entry));
  }
  nlohmann::ordered_json document = nlohmann::ordered_json::object();
  document["presets"] = std::move(list);
  // The keys stay in the order they were set, since ordered_json keeps insertion order.
  return file_layout_json_text(document);
}

Result<PresetStore> parse_presets(std::string_view text) {
  auto document = parse_json_document(text);
  RETURN_IF_FAILED(document);
  if (!document->is_object()) return fail("invalid type: expected an object with `presets`");
  if (!document->contains("presets")) return fail(missing("presets"));
  const nlohmann::json& list = (*document)["presets"];
  if (!list.is_array()) return fail("invalid type for `presets`: expected a list of presets");
  PresetStore store;
  // The reserve is a size hint only; a failing entry still discards the whole store.
  store.presets.reserve(list.size());
  for (const nlohmann::json& entry : list) {
    auto preset = preset_from_json(entry);
    // The first bad entry fails the whole file, and no partial store is returned.
    RETURN_IF_FAILED(preset);
    store.presets.push_back(std::move(*preset));
  }
  return store;
}

Result<PresetStore> load_presets() {
  auto path = presets_path();
  RETURN_IF_FAILED(path);
  return load_presets_at(*path);
}

Status save_presets(const std::vector<Preset>& presets) {
  auto path = presets_path();
  RETURN_IF_FAILED(path);
  auto lock = lock_file(*path);
  return write_presets(*path, presets);
}

Status update_presets(const std::function<Status(PresetStore&)>& change) {
  auto path = presets_path();
  RETURN_IF_FAILED(path);
  auto lock = lock_file(*path);
  // Unlike prefs, a failed load aborts the update, so a file that cannot be read or parsed is
  // never overwritten.
  auto store = load_presets_at(*path);
  RETURN_IF_FAILED(store);
  auto changed = change(*store);
  // A failing change returns its own error and nothing is written, even when it had already edited
  // the store.
  if (!changed) return changed;
  return write_presets(*path, store->presets);
}

nlohmann::json preset_summary(const Preset& preset) {
  // nlohmann::json keeps object keys sorted, which gives the order created_at, id, name.
  return {{"created_at", preset.created_at}, {"id", preset.id}, {"name", preset.name}};
}

}  // namespace korvanta
