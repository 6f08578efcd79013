/*
 * Loads a simulated desktop from a JSON fixture: its screens, the Spaces of each display,
 * applications with their windows, installed bundles, and a few process facts. Each reader checks
 * one part and reports the first problem with a dotted path such as screens[0].frame.width. Every
 * reader refuses unknown keys, except comment keys. apply_fixture reads the screens, Spaces and
 * applications before changing anything, and only then writes them into the SimDesktop.
 * load_fixture and load_fixture_file only add a prefix to the error; the file form first reads the
 * file under a size cap and parses it.
 */
#include "platform/sim/fixture.h"

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <string_view>

#include "util/atomic_file.h"
#include "util/json_read.h"

namespace korvanta::sim {

namespace {

using nlohmann::json;

// Far beyond any desktop worth simulating.
constexpr std::size_t kMaxFixtureBytes = 16 << 20;

// Joins a parent path and a key with a dot; at the top level the key stands alone, so an unknown
// top-level key reads "foo: unknown key".
std::string key_path(const std::string& where, std::string_view key) {
  return where.empty() ? std::string(key) : where + "." + std::string(key);
}

// Notes for the reader: "comment", or any key that ends in "_comment".
bool is_comment_key(std::string_view key) { return key == "comment" || key.ends_with("_comment"); }

// A key the object's reader does not know is a mistake (a misspelt "screen" would otherwise give
// a desktop without displays), so it is refused with its path.
Status only_known_keys(const json& object, const std::string& where, std::initializer_list<std::string_view> known) {
  // Stops at the first unknown key in the object's iteration order.
  for (const auto& [key, _] : object.items()) {
    if (is_comment_key(key) || std::ranges::find(known, std::string_view(key)) != known.end()) continue;
    return fail(key_path(where, key) + ": unknown key");
  }
  return {};
}

// Points into the object instead of copying it, so the pointer is valid only as long as the parsed
// document is.
Result<const json*> member(const json& object, const std::string& key, const std::string& where) {
  auto found = object.find(key);
  if (found == object.end()) return fail(where + "." + key + ": missing");
  return &*found;
}

Result<double> number_at(const json& object, const std::string& key, const std::string& where) {
  auto value = member(object, key, where);
  RETURN_IF_FAILED(value);
  // Any JSON number, whether integer or floating, is read as a double.
  if (!(*value)->is_number()) return fail(where + "." + key + ": expected a number");
  return (*value)->get<double>();
}

Result<os::Rect> rect_at(const json& object, const std::string& key, const std::string& where) {
  auto value = member(object, key, where);
  RETURN_IF_FAILED(value);
  const std::string path = where + "." + key;
  if (!(*value)->is_object()) return fail(path + ": expected an object");
  RETURN_IF_FAILED(only_known_keys(**value, path, {"x", "y", "width", "height"}));
  os::Rect rect;
  // Reads the four fields in a fixed order, so a rect missing both y and width reports y first.
  for (auto [name, field] : {std::pair{"x", &rect.x}, {"y", &rect.y}, {"width", &rect.width},
                             {"height", &rect.height}}) {
    auto number = number_at(**value, name, path);
    RETURN_IF_FAILED(number);
    *field = *number;
  }
  // Negative extents are refused, but zero is allowed, so a zero-sized rect is accepted.
  if (rect.width < 0 || rect.height < 0) return fail(path + ": width and height must not be negative");
  return rect;
}

// An absent "screens" key gives an empty screen list.
Result<std::vector<os::ScreenRecord>> read_screens(const json& fixture) {
  std::vector<os::ScreenRecord> screens;
  auto list = fixture.find("screens");
  if (list == fixture.end()) return screens;
  if (!list->is_array()) return fail("screens: expected an array");
  // Each screen's path carries its index, so errors read like "screens[1]: expected an object".
  for (std::size_t i = 0; i < list->size(); ++i) {
    const std::string where = "screens[" + std::to_string(i) + "]";
    const json& entry = (*list)[i];
    if (!entry.is_object()) return fail(where + ": expected an object");
    RETURN_IF_FAILED(only_known_keys(entry, where, {"frame", "visible_frame", "name"}));
    os::ScreenRecord screen;
    auto frame = rect_at(entry, "frame", where);
    RETURN_IF_FAILED(frame);
    screen.frame = *frame;
    // A screen without a menu bar or Dock has a visible frame equal to its frame.
    screen.visible_frame = screen.frame;
    // When visible_frame is present it is checked as strictly as frame.
    if (entry.contains("visible_frame")) {
      auto visible = rect_at(entry, "visible_frame", where);
      RETURN_IF_FAILED(visible);
      screen.visible_frame = *visible;
    }
    // An absent name leaves the screen's name empty.
    if (auto name = entry.find("name"); name != entry.end()) {
      if (!name->is_string()) return fail(where + ".name: expected a string");
      screen.name = name->get<std::string>();
    }
    screens.push_back(std::move(screen));
  }
  return screens;
}

Result<std::string> string_at(const json& value, const std::string& where) {
  if (!value.is_string()) return fail(where + ": expected a string");
  return value.get<std::string>();
}

// "spaces": one entry per display, in screen order: {"current": uuid, "spaces": [uuid, ...]}. The
// list defaults to the current Space alone; "current" "" shows no Space on that display.
Result<std::optional<std::vector<SimDisplaySpaces>>> read_spaces(const json& fixture) {
  auto list = fixture.find("spaces");
  // An absent "spaces" key returns nullopt, which leaves the desktop's Spaces as they were; an
  // absent "screens" key, by contrast, empties the screens.
  if (list == fixture.end()) return std::nullopt;
  if (!list->is_array()) return fail("spaces: expected an array");
  std::vector<SimDisplaySpaces> displays;
  for (std::size_t i = 0; i < list->size(); ++i) {
    const std::string where = "spaces[" + std::to_string(i) + "]";
    const json& entry = (*list)[i];
    if (!entry.is_object()) return fail(where + ": expected an object");
    RETURN_IF_FAILED(only_known_keys(entry, where, {"current", "spaces"}));
    SimDisplaySpaces display;
    auto current = member(entry, "current", where);
    RETURN_IF_FAILED(current);
    auto current_text = string_at(**current, where + ".current");
    RETURN_IF_FAILED(current_text);
    display.current = *current_text;
    // An explicit list is kept as written, without being checked against current. Without a list,
    // a non-empty current becomes the display's only Space, and an empty current gives none.
    if (auto spaces = entry.find("spaces"); spaces != entry.end()) {
      if (!spaces->is_array()) return fail(where + ".spaces: expected an array");
      for (std::size_t j = 0; j < spaces->size(); ++j) {
        auto uuid = string_at((*spaces)[j], where + ".spaces[" + std::to_string(j) + "]");
        RETURN_IF_FAILED(uuid);
        display.spaces.push_back(*uuid);
      }
    } else if (!display.current.empty()) {
      display.spaces.push_back(display.current);
    }
    displays.push_back(std::move(display));
  }
  return displays;
}

// Optional keys of applications and windows: absent gives the default.
Result<std::string> string_or(const json& object, const std::string& key, const std::string& where,
                              std::string fallback) {
  // A key that is present with the wrong type is an error, not a reason to use the fallback.
  auto found = object.find(key);
  if (found == object.end()) return fallback;
  return string_at(*found, where + "." + key);
}

Result<bool> bool_or(const json& object, const std::string& key, const std::string& where, bool fallback) {
  auto found = object.find(key);
  if (found == object.end()) return fallback;
  if (!found->is_boolean()) return fail(where + "." + key + ": expected true or false");
  return found->get<bool>();
}

// Floating values such as 3.0 are refused before reading. A read_i64 failure and a value outside
// low..high give the same "out of range" error.
Result<std::int64_t> integer_value(const json& value, const std::string& path, std::int64_t low,
                                   std::int64_t high) {
  if (!value.is_number_integer()) return fail(path + ": expected an integer");
  auto wide = read_i64(value, path);
  if (!wide || *wide < low || *wide > high) return fail(path + ": out of range");
  return *wide;
}

Result<std::int64_t> integer_at(const json& object, const std::string& key, const std::string& where,
                                std::int64_t low, std::int64_t high) {
  auto value = member(object, key, where);
  RETURN_IF_FAILED(value);
  return integer_value(**value, where + "." + key, low, high);
}

Result<std::int64_t> integer_or(const json& object, const std::string& key, const std::string& where,
                                std::int64_t low, std::int64_t high, std::int64_t fallback) {
  // An absent key gives the fallback without checking it against the range.
  if (!object.contains(key)) return fallback;
  return integer_at(object, key, where, low, high);
}

// Pids must fit the int32 field and window numbers the uint32 field, so the casts that follow the
// range checks cannot truncate.
constexpr std::int64_t kMaxPid = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kMaxWindowNumber = std::numeric_limits<std::uint32_t>::max();

// A window as Accessibility reports it: "frame" is in global top-left coordinates.
Result<SimWindow> read_window(const json& entry, const std::string& where) {
  if (!entry.is_object()) return fail(where + ": expected an object");
  RETURN_IF_FAILED(only_known_keys(entry, where, {"number", "title", "role", "frame", "minimized", "full_screen"}));
  // Only number and frame are required. title defaults to "", role to "AXWindow", and minimized
  // and full_screen to false.
  SimWindow window;
  auto number = integer_at(entry, "number", where, 0, kMaxWindowNumber);
  RETURN_IF_FAILED(number);
  window.number = static_cast<std::uint32_t>(*number);
  auto title = string_or(entry, "title", where, "");
  RETURN_IF_FAILED(title);
  window.title = *title;
  auto role = string_or(entry, "role", where, "AXWindow");
  RETURN_IF_FAILED(role);
  window.role = *role;
  auto frame = rect_at(entry, "frame", where);
  RETURN_IF_FAILED(frame);
  window.frame = *frame;
  auto minimized = bool_or(entry, "minimized", where, false);
  RETURN_IF_FAILED(minimized);
  window.minimized = *minimized;
  auto full_screen = bool_or(entry, "full_screen", where, false);
  RETURN_IF_FAILED(full_screen);
  window.full_screen = *full_screen;
  return window;
}

// An application without "windows" has none.
Result<std::vector<SimWindow>> read_windows(const json& entry, const std::string& where) {
  std::vector<SimWindow> windows;
  auto list = entry.find("windows");
  if (list == entry.end()) return windows;
  if (!list->is_array()) return fail(where + ".windows: expected an array");
  for (std::size_t i = 0; i < list->size(); ++i) {
    auto window = read_window((*list)[i], where + ".windows[" + std::to_string(i) + "]");
    RETURN_IF_FAILED(window);
    windows.push_back(std::move(*window));
  }
  return windows;
}

Result<os::ActivationPolicy> read_policy(const json& entry, const std::string& where) {
  // An absent policy means regular; any other text is refused.
  auto text = string_or(entry, "activation_policy", where, "regular");
  RETURN_IF_FAILED(text);
  if (*text == "regular") return os::ActivationPolicy::regular;
  if (*text == "accessory") return os::ActivationPolicy::accessory;
  if (*text == "prohibited") return os::ActivationPolicy::prohibited;
  return fail(where + ".activation_policy: expected regular, accessory or prohibited");
}

// Keeps an application's windows apart from its SimApp, because the windows are added to the
// simulation after the application.
struct FixtureApplication {
  SimApp app;
  std::vector<SimWindow> windows;
};

Result<FixtureApplication> read_application(const json& entry, const std::string& where) {
  if (!entry.is_object()) return fail(where + ": expected an object");
  RETURN_IF_FAILED(only_known_keys(entry, where, {"pid", "bundle_id", "name", "activation_policy", "windows"}));
  FixtureApplication read;
  // Pids start at 1, while window numbers may be 0.
  auto pid = integer_at(entry, "pid", where, 1, kMaxPid);
  RETURN_IF_FAILED(pid);
  read.app.pid = static_cast<std::int32_t>(*pid);
  auto bundle_id = string_or(entry, "bundle_id", where, "");
  RETURN_IF_FAILED(bundle_id);
  read.app.bundle_id = *bundle_id;
  auto name = string_or(entry, "name", where, "");
  RETURN_IF_FAILED(name);
  read.app.name = *name;
  auto policy = read_policy(entry, where);
  RETURN_IF_FAILED(policy);
  read.app.policy = *policy;
  auto windows = read_windows(entry, where);
  RETURN_IF_FAILED(windows);
  read.windows = std::move(*windows);
  return read;
}

Result<SimBundle> read_bundle(const json& entry, const std::string& where) {
  if (!entry.is_object()) return fail(where + ": expected an object");
  RETURN_IF_FAILED(only_known_keys(entry, where, {"bundle_id", "name", "polls_to_start", "window_delay_ms", "window"}));
  SimBundle bundle;
  // A bundle must have a bundle_id, unlike a running application, where it defaults to empty.
  auto bundle_id = member(entry, "bundle_id", where);
  RETURN_IF_FAILED(bundle_id);
  if (!(*bundle_id)->is_string()) return fail(where + ".bundle_id: expected a string");
  bundle.bundle_id = (*bundle_id)->get<std::string>();
  auto name = string_or(entry, "name", where, "");
  RETURN_IF_FAILED(name);
  bundle.name = *name;
  // polls_to_start is capped at one million and window_delay_ms at one day (86,400,000 ms); both
  // default to zero.
  auto polls = integer_or(entry, "polls_to_start", where, 0, 1'000'000, 0);
  RETURN_IF_FAILED(polls);
  bundle.polls_to_start = static_cast<int>(*polls);
  auto delay = integer_or(entry, "window_delay_ms", where, 0, 86'400'000, 0);
  RETURN_IF_FAILED(delay);
  bundle.window_delay = std::chrono::milliseconds(*delay);
  // The window is optional; when it is absent, bundle.window keeps its default value.
  if (entry.contains("window")) {
    auto window = read_window(entry.at("window"), where + ".window");
    RETURN_IF_FAILED(window);
    bundle.window = *window;
  }
  return bundle;
}

// Reads an optional top-level array with one reader call per element. An absent key gives an empty
// list, and element paths read like applications[2].
template <class T, class Reader>
Result<std::vector<T>> read_list(const json& fixture, const std::string& key, Reader reader) {
  std::vector<T> items;
  auto list = fixture.find(key);
  if (list == fixture.end()) return items;
  if (!list->is_array()) return fail(key + ": expected an array");
  for (std::size_t i = 0; i < list->size(); ++i) {
    auto item = reader((*list)[i], key + "[" + std::to_string(i) + "]");
    RETURN_IF_FAILED(item);
    items.push_back(std::move(*item));
  }
  return items;
}

// Holds the application facts that are read before anything is applied; trusted defaults to true,
// and the pids stay unset when absent.
struct FixtureApplications {
  bool trusted = true;
  std::optional<std::int32_t> own_pid;
  std::optional<std::int32_t> frontmost_pid;
  std::vector<FixtureApplication> applications;
  std::vector<SimBundle> bundles;
};

Result<FixtureApplications> read_applications(const json& fixture) {
  FixtureApplications read;
  if (auto trusted = fixture.find("accessibility_trusted"); trusted != fixture.end()) {
    if (!trusted->is_boolean()) return fail("accessibility_trusted: expected true or false");
    read.trusted = trusted->get<bool>();
  }
  // own_pid and frontmost_pid share one reader; each must lie between 1 and the largest int32, and
  // each is reported under its own key.
  for (auto [key, field] : {std::pair{"own_pid", &read.own_pid}, {"frontmost_pid", &read.frontmost_pid}}) {
    if (!fixture.contains(key)) continue;
    auto pid = integer_value(fixture.at(key), key, 1, kMaxPid);
    RETURN_IF_FAILED(pid);
    *field = static_cast<std::int32_t>(*pid);
  }
  auto applications = read_list<FixtureApplication>(fixture, "applications", read_application);
  RETURN_IF_FAILED(applications);
  read.applications = std::move(*applications);
  auto bundles = read_list<SimBundle>(fixture, "installed_bundles", read_bundle);
  RETURN_IF_FAILED(bundles);
  read.bundles = std::move(*bundles);
  return read;
}

// Windows need their application added first, and frontmost is set last, after every application
// and window exists.
void apply_applications(SimApplications& apps, const FixtureApplications& read) {
  apps.set_trusted(read.trusted);
  if (read.own_pid) apps.set_own_pid(*read.own_pid);
  for (const FixtureApplication& application : read.applications) {
    apps.add_app(application.app);
    // Each window added goes to the front: the last window of the fixture ends frontmost.
    for (const SimWindow& window : application.windows) apps.add_window(application.app.pid, window);
  }
  for (const SimBundle& bundle : read.bundles) apps.install_bundle(bundle);
  if (read.frontmost_pid) apps.set_frontmost(*read.frontmost_pid);
}

// Checks the whole fixture first and then applies it, so a refused fixture changes nothing.
Status apply_fixture(SimDesktop& desktop, const json& fixture) {
  // A document that is not an object, such as an array, is refused before any key is read.
  if (!fixture.is_object()) return fail("expected a JSON object");
  if (auto known = only_known_keys(fixture, "", {"screens", "spaces", "accessibility_trusted", "own_pid",
                                                 "frontmost_pid", "applications", "installed_bundles"});
      !known) {
    return known;
  }
  auto screens = read_screens(fixture);
  RETURN_IF_FAILED(screens);
  auto spaces = read_spaces(fixture);
  RETURN_IF_FAILED(spaces);
  auto applications = read_applications(fixture);
  RETURN_IF_FAILED(applications);
  desktop.set_screens(std::move(*screens));
  if (*spaces) desktop.spaces.set_display_spaces(std::move(**spaces));
  apply_applications(desktop.apps, *applications);
  return {};
}

}  // namespace

// Wraps the error with a prefix, for example "desktop fixture: screens[0].frame: missing".
Status load_fixture(SimDesktop& desktop, const json& fixture) {
  auto applied = apply_fixture(desktop, fixture);
  if (!applied) return fail("desktop fixture: " + applied.error());
  return {};
}

Status load_fixture_file(SimDesktop& desktop, const std::filesystem::path& path) {
  const std::string named = "desktop fixture " + path.string() + ": ";
  // The file is read under a 16 MiB cap and parsed as one JSON document; each failure message
  // carries the file's path after "desktop fixture ".
  auto text = read_file(path, kMaxFixtureBytes);
  if (!text) return fail(named + text.error());
  auto fixture = parse_json_document(*text);
  if (!fixture) return fail(named + fixture.error());
  auto applied = apply_fixture(desktop, *fixture);
  if (!applied) return fail(named + applied.error());
  return {};
}

}  // namespace korvanta::sim
