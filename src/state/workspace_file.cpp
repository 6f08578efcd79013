/*
 * Converts the workspace model to and from JSON and loads and saves workspace.json. Writing uses
 * one set of templated builders, instantiated for ordered_json (declared key order, for the file
 * and compact forms) and for json (byte order, for the value form). Reading is strict: each record
 * reader wraps one JSON object in a Fields, asks for its members by key and ends with finished(),
 * and read_list applies a record reader to each array element, so an error carries a dotted path
 * such as "screens[0].layers[1]". Loading needs the Spaces: a default workspace is synced and
 * saved, while a file read from disk is normalised but not rewritten. Saving always stashes the
 * live layers into desktops before it serializes.
 */
#include "state/workspace_file.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "macos/displays.h"
#include "state/app_data.h"
#include "state/defaults.h"
#include "state/space_sets.h"
#include "util/atomic_file.h"
#include "util/json_read.h"
#include "util/json_text.h"
#include "util/log.h"

namespace korvanta {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// ---- writing ----------------------------------------------------------------------------------
// One set of writers serves both key orders: ordered_json keeps the order members are added in
// (declared order), json sorts them (byte order).

template <class Json>
Json number_json(double value) {
  // JSON has no literal for NaN or infinity, so such a value is written as null. For example, a
  // section width of +inf becomes "width": null.
  if (!std::isfinite(value)) return Json(nullptr);
  return Json(value);
}

template <class Json>
Json app_json(const AppInstance& app) {
  Json out = Json::object();
  out["id"] = app.id;
  out["bundle_id"] = app.bundle_id;
  out["name"] = app.name;
  // pid is the only member that is read back from null (see read_pid), so an absent pid makes the
  // round trip.
  out["pid"] = app.pid ? Json(*app.pid) : Json(nullptr);
  out["window_index"] = app.window_index;
  out["window_title"] = app.window_title;
  out["cg_window_id"] = app.cg_window_id;
  out["shortcut_key"] = app.shortcut_key;
  return out;
}

template <class Json>
Json apps_json(const std::vector<AppInstance>& apps) {
  Json out = Json::array();
  for (const AppInstance& app : apps) out.push_back(app_json<Json>(app));
  return out;
}

template <class Json>
Json section_json(const Section& section) {
  Json out = Json::object();
  out["id"] = section.id;
  out["name"] = section.name;
  out["shortcut_key"] = section.shortcut_key;
  out["x"] = number_json<Json>(section.x);
  out["y"] = number_json<Json>(section.y);
  out["width"] = number_json<Json>(section.width);
  out["height"] = number_json<Json>(section.height);
  out["apps"] = apps_json<Json>(section.apps);
  return out;
}

template <class Json>
Json layers_json(const std::vector<Layer>& layers) {
  Json out = Json::array();
  for (const Layer& layer : layers) {
    Json item = Json::object();
    item["id"] = layer.id;
    item["name"] = layer.name;
    // The stored index is written as it is, not recomputed from the layer's position in the list.
    item["index"] = layer.index;
    Json sections = Json::array();
    for (const Section& section : layer.sections) sections.push_back(section_json<Json>(section));
    item["sections"] = std::move(sections);
    out.push_back(std::move(item));
  }
  return out;
}

template <class Json>
Json desktop_json(const Desktop& desktop) {
  Json out = Json::object();
  out["space_uuid"] = desktop.space_uuid;
  out["layers"] = layers_json<Json>(desktop.layers);
  out["active_layer"] = desktop.active_layer;
  out["layout_setup_done"] = desktop.layout_setup_done;
  return out;
}

template <class Json>
Json screen_json(const Screen& screen) {
  Json out = Json::object();
  out["id"] = screen.id;
  out["name"] = screen.name;
  out["display_index"] = screen.display_index;
  out["x"] = number_json<Json>(screen.x);
  out["y"] = number_json<Json>(screen.y);
  out["width"] = number_json<Json>(screen.width);
  out["height"] = number_json<Json>(screen.height);
  out["layers"] = layers_json<Json>(screen.layers);
  out["active_layer"] = screen.active_layer;
  Json desktops = Json::array();
  for (const Desktop& desktop : screen.desktops) desktops.push_back(desktop_json<Json>(desktop));
  out["desktops"] = std::move(desktops);
  out["active_space_uuid"] = screen.active_space_uuid;
  out["layout_setup_done"] = screen.layout_setup_done;
  return out;
}

template <class Json>
Json workspace_json(const Workspace& workspace) {
  Json out = Json::object();
  out["id"] = workspace.id;
  out["name"] = workspace.name;
  Json screens = Json::array();
  for (const Screen& screen : workspace.screens) screens.push_back(screen_json<Json>(screen));
  out["screens"] = std::move(screens);
  out["intercept_cmd_tab"] = workspace.intercept_cmd_tab;
  out["layout_setup_done"] = workspace.layout_setup_done;
  return out;
}

// ---- reading ----------------------------------------------------------------------------------

std::string place(const std::string& where, const std::string& key) {
  // The top-level record has an empty place, so paths never start with a dot: place("", "screens")
  // gives "screens" and place("screens[0]", "layers") gives "screens[0].layers".
  return where.empty() ? key : where + "." + key;
}

Result<std::optional<std::int32_t>> read_pid(const json& value, std::string_view key) {
  // null means no pid was recorded. Any other value must pass read_i32, and that check's error
  // passes through unchanged.
  if (value.is_null()) return std::optional<std::int32_t>();
  auto pid = read_i32(value, key);
  RETURN_IF_FAILED(pid);
  return std::optional<std::int32_t>(*pid);
}

template <class T>
using RecordReader = Result<T> (*)(const json&, const std::string&);

template <class T>
Result<std::vector<T>> read_list(const json& value, const std::string& where, RecordReader<T> read_record) {
  // Each element gets its own place, such as "screens[2]". The first element that fails ends the
  // read and its error is returned, so no partial list is ever kept.
  if (!value.is_array()) return fail(invalid_type(where, "an array"));
  std::vector<T> records;
  records.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    auto record = read_record(value[i], where + "[" + std::to_string(i) + "]");
    RETURN_IF_FAILED(record);
    records.push_back(std::move(*record));
  }
  return records;
}

// The members of one record. required() fails when the key is missing; optional() leaves the
// target at its default. Each reads by the target's type and the first error is kept: later calls
// do nothing, and the record reader returns error() at its end. Keys nobody asks for are skipped.
class Fields {
 public:
  // A non-object records its error at once, so every later required() and optional() call does
  // nothing. The unnamed top-level record is reported as "workspace".
  Fields(const json& object, std::string where) : object_(object), where_(std::move(where)) {
    if (!object.is_object()) error_ = invalid_type(where_.empty() ? "workspace" : where_, "an object");
  }

  template <class T>
  void required(const char* key, T& target) {
    // store() picks the reader that matches the target's type. On failure the target keeps its
    // default and the error is kept.
    if (const json* member = find(key, true)) store(*member, place(where_, key), target);
  }
  template <class T>
  void optional(const char* key, T& target) {
    if (const json* member = find(key, false)) store(*member, place(where_, key), target);
  }
  template <class T>
  void required(const char* key, std::vector<T>& target, RecordReader<T> read_record) {
    if (const json* member = find(key, true)) keep(read_list(*member, place(where_, key), read_record), target);
  }
  template <class T>
  void optional(const char* key, std::vector<T>& target, RecordReader<T> read_record) {
    if (const json* member = find(key, false)) keep(read_list(*member, place(where_, key), read_record), target);
  }

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

 private:
  // Once an error is held, nothing more is looked up, so the error reported is always the first
  // one. A missing optional key returns null and leaves the target as it was.
  const json* find(const char* key, bool is_required) {
    if (!ok()) return nullptr;
    auto found = object_.find(key);
    if (found != object_.end()) return &*found;
    if (is_required) {
      error_ = std::string("missing field `") + key + "`";
      // Gives messages such as "screens[0].layers[1]: missing field `index`". At the top level the
      // place is empty, so no prefix is added.
      if (!where_.empty()) error_ = where_ + ": " + error_;
    }
    return nullptr;
  }

  template <class Read, class T>
  void keep(Read read, T& target) {
    if (!read) {
      error_ = read.error();
      return;
    }
    // The reader's result is converted to the field's type. For example, read_u64's value is cast
    // to std::size_t for indices.
    target = static_cast<T>(std::move(*read));
  }

  void store(const json& v, const std::string& at, std::string& target) { keep(read_string(v, at), target); }
  void store(const json& v, const std::string& at, double& target) { keep(read_number(v, at), target); }
  void store(const json& v, const std::string& at, bool& target) { keep(read_bool(v, at), target); }
  void store(const json& v, const std::string& at, std::uint8_t& target) { keep(read_u8(v, at), target); }
  void store(const json& v, const std::string& at, std::uint32_t& target) { keep(read_u32(v, at), target); }
  // Layer indices and active_layer use this overload; they are read as unsigned 64-bit values.
  void store(const json& v, const std::string& at, std::size_t& target) { keep(read_u64(v, at), target); }
  void store(const json& v, const std::string& at, std::optional<std::int32_t>& target) { keep(read_pid(v, at), target); }

  const json& object_;
  std::string where_;
  std::string error_;
};

template <class T>
Result<T> finished(const Fields& fields, T record) {
  // Any field error discards the whole record, so a parent list fails on its first bad element.
  if (!fields.ok()) return fail(fields.error());
  return record;
}

Result<AppInstance> read_app(const json& value, const std::string& where) {
  Fields fields(value, where);
  AppInstance app;
  fields.required("id", app.id);
  fields.required("bundle_id", app.bundle_id);
  fields.required("name", app.name);
  // A missing pid, window_index, window_title or cg_window_id leaves the defaults: absent, 0, ""
  // and 0.
  fields.optional("pid", app.pid);
  fields.optional("window_index", app.window_index);
  fields.optional("window_title", app.window_title);
  fields.optional("cg_window_id", app.cg_window_id);
  fields.required("shortcut_key", app.shortcut_key);
  return finished(fields, std::move(app));
}

Result<Section> read_section(const json& value, const std::string& where) {
  Fields fields(value, where);
  Section section;
  fields.required("id", section.id);
  fields.required("name", section.name);
  fields.required("shortcut_key", section.shortcut_key);
  fields.required("x", section.x);
  fields.required("y", section.y);
  fields.required("width", section.width);
  fields.required("height", section.height);
  fields.required("apps", section.apps, read_app);
  return finished(fields, std::move(section));
}

Result<Layer> read_layer(const json& value, const std::string& where) {
  Fields fields(value, where);
  Layer layer;
  fields.required("id", layer.id);
  fields.required("name", layer.name);
  fields.required("index", layer.index);
  fields.required("sections", layer.sections, read_section);
  return finished(fields, std::move(layer));
}

Result<Desktop> read_desktop(const json& value, const std::string& where) {
  Fields fields(value, where);
  Desktop desktop;
  // Without space_uuid the desktop reads as "", which means a set not yet bound to a Space.
  fields.optional("space_uuid", desktop.space_uuid);
  fields.required("layers", desktop.layers, read_layer);
  fields.optional("active_layer", desktop.active_layer);
  fields.optional("layout_setup_done", desktop.layout_setup_done);
  return finished(fields, std::move(desktop));
}

Result<Screen> read_screen(const json& value, const std::string& where) {
  Fields fields(value, where);
  Screen screen;
  fields.required("id", screen.id);
  fields.required("name", screen.name);
  fields.required("display_index", screen.display_index);
  fields.required("x", screen.x);
  fields.required("y", screen.y);
  fields.required("width", screen.width);
  fields.required("height", screen.height);
  fields.required("layers", screen.layers, read_layer);
  fields.required("active_layer", screen.active_layer);
  // A screen without these three keys reads as having no desktops, bound to no Space and not set
  // up.
  fields.optional("desktops", screen.desktops, read_desktop);
  fields.optional("active_space_uuid", screen.active_space_uuid);
  fields.optional("layout_setup_done", screen.layout_setup_done);
  return finished(fields, std::move(screen));
}

Result<Workspace> read_workspace(const json& value, const std::string& where) {
  Fields fields(value, where);
  Workspace workspace;
  fields.required("id", workspace.id);
  fields.required("name", workspace.name);
  fields.required("screens", workspace.screens, read_screen);
  fields.optional("intercept_cmd_tab", workspace.intercept_cmd_tab);
  // Whatever value is read here is overwritten by save_workspace, which recomputes the flag.
  fields.optional("layout_setup_done", workspace.layout_setup_done);
  return finished(fields, std::move(workspace));
}

std::vector<DisplayInfo> displays_or_none() {
  auto displays = list_displays();
  // A failed display query gives an empty list instead of an error, so loading and resetting still
  // go ahead.
  return displays ? std::move(*displays) : std::vector<DisplayInfo>{};
}

Result<Workspace> load_from_disk(SpaceState& spaces) {
  auto path = workspace_path();
  RETURN_IF_FAILED(path);
  std::vector<DisplayInfo> displays = displays_or_none();

  struct stat metadata {};
  // Any stat failure counts as no file. The default workspace is then built, bound to the Spaces
  // shown and saved.
  if (::stat(path->c_str(), &metadata) != 0) {
    Workspace fresh = default_workspace(displays);
    sync_spaces(fresh, spaces);
    // A failed save fails the whole load, and load_workspace_at_startup then falls back to an
    // unsaved default.
    RETURN_IF_FAILED(save_workspace(fresh));
    return fresh;
  }
  auto text = read_utf8_file(*path);
  // The prefix tells a read failure apart from a parse failure in the startup warning.
  if (!text) return fail("read workspace: " + text.error());
  auto workspace = deserialize_workspace(*text);
  if (!workspace) return fail("parse workspace: " + workspace.error());
  // The normalised workspace is not written back here; it reaches disk on the next save.
  normalise_loaded_workspace(*workspace, displays, spaces);
  return workspace;
}

}  // namespace

Result<std::filesystem::path> workspace_path() { return app_data_file(kWorkspaceFileName); }

ordered_json to_ordered_json(const Workspace& workspace) { return workspace_json<ordered_json>(workspace); }
ordered_json to_ordered_json(const std::vector<Layer>& layers) { return layers_json<ordered_json>(layers); }
ordered_json to_ordered_json(const std::vector<AppInstance>& apps) { return apps_json<ordered_json>(apps); }

json to_value(const Workspace& workspace) { return workspace_json<json>(workspace); }

Result<std::string> serialize_workspace(const Workspace& workspace) {
  // file_layout_json_text produces the file form's exact bytes, and any error it reports passes
  // through unchanged.
  return file_layout_json_text(to_ordered_json(workspace));
}

std::string write_app_instances_json(const std::vector<AppInstance>& apps) {
  return lossy_compact_json_text(to_ordered_json(apps));
}

void write_layers_field_json(ordered_json& object, const std::vector<Layer>& layers) {
  // Replaces any existing "layers" member of the object.
  object["layers"] = to_ordered_json(layers);
}

Result<Workspace> deserialize_workspace(std::string_view text) {
  auto value = parse_json_document(text);
  RETURN_IF_FAILED(value);
  return workspace_from_value(*value);
}

// The empty place keeps error paths rooted at the workspace's own keys, as in "screens[0]: missing
// field `id`".
Result<Workspace> workspace_from_value(const json& value) { return read_workspace(value, ""); }

Result<Screen> screen_from_value(const json& value) { return read_screen(value, ""); }

Status save_workspace(Workspace& workspace) {
  // The stash must come first: the file only holds layers through the desktops, and the live set
  // of each active Space would otherwise be saved stale.
  for (Screen& screen : workspace.screens) stash_layers_into_desktop(screen);
  // Recomputed on every save, so the flag on disk always agrees with the screens being written.
  workspace.layout_setup_done = every_screen_set_up(workspace);
  auto path = workspace_path();
  RETURN_IF_FAILED(path);
  auto bytes = serialize_workspace(workspace);
  if (!bytes) return fail("serialize workspace: " + bytes.error());
  // The lock is taken only after serialization succeeds and is held until return, which covers the
  // atomic write. The stash and the flag change made above stay in the workspace even when the
  // write fails.
  auto lock = lock_file(*path);
  if (auto written = write_file_atomically(*path, *bytes); !written) {
    return fail("write workspace: " + written.error());
  }
  return {};
}

Workspace load_workspace_at_startup(SpaceState& spaces) {
  auto loaded = load_from_disk(spaces);
  if (loaded) return std::move(*loaded);
  log::warn("korvanta_lib", "Failed to load workspace (" + loaded.error() + "); using defaults");
  // This default is not saved, so a workspace.json that could not be read or parsed stays on disk
  // untouched.
  return default_workspace(displays_or_none());
}

Status reset_workspace_to_defaults(Workspace& workspace, SpaceState& spaces) {
  // The caller's workspace is replaced before the save, so it stays replaced when the save fails.
  workspace = default_workspace(displays_or_none());
  sync_spaces(workspace, spaces);
  return save_workspace(workspace);
}

}  // namespace korvanta
