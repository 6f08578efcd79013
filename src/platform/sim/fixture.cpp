#include "platform/sim/fixture.h"

#include <fstream>
#include <sstream>

namespace korvanta::sim {

namespace {

using nlohmann::json;

Result<const json*> member(const json& object, const std::string& key, const std::string& where) {
  auto found = object.find(key);
  if (found == object.end()) return fail(where + "." + key + ": missing");
  return &*found;
}

Result<double> number_at(const json& object, const std::string& key, const std::string& where) {
  auto value = member(object, key, where);
  if (!value) return fail(value.error());
  if (!(*value)->is_number()) return fail(where + "." + key + ": expected a number");
  return (*value)->get<double>();
}

Result<os::Rect> rect_at(const json& object, const std::string& key, const std::string& where) {
  auto value = member(object, key, where);
  if (!value) return fail(value.error());
  const std::string path = where + "." + key;
  if (!(*value)->is_object()) return fail(path + ": expected an object");
  os::Rect rect;
  for (auto [name, field] : {std::pair{"x", &rect.x}, {"y", &rect.y}, {"width", &rect.width},
                             {"height", &rect.height}}) {
    auto number = number_at(**value, name, path);
    if (!number) return fail(number.error());
    *field = *number;
  }
  if (rect.width < 0 || rect.height < 0) return fail(path + ": width and height must not be negative");
  return rect;
}

Result<std::vector<os::ScreenRecord>> read_screens(const json& fixture) {
  std::vector<os::ScreenRecord> screens;
  auto list = fixture.find("screens");
  if (list == fixture.end()) return screens;
  if (!list->is_array()) return fail("screens: expected an array");
  for (std::size_t i = 0; i < list->size(); ++i) {
    const std::string where = "screens[" + std::to_string(i) + "]";
    const json& entry = (*list)[i];
    if (!entry.is_object()) return fail(where + ": expected an object");
    os::ScreenRecord screen;
    auto frame = rect_at(entry, "frame", where);
    if (!frame) return fail(frame.error());
    screen.frame = *frame;
    // A screen without a menu bar or Dock has a visible frame equal to its frame.
    screen.visible_frame = screen.frame;
    if (entry.contains("visible_frame")) {
      auto visible = rect_at(entry, "visible_frame", where);
      if (!visible) return fail(visible.error());
      screen.visible_frame = *visible;
    }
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
  if (list == fixture.end()) return std::nullopt;
  if (!list->is_array()) return fail("spaces: expected an array");
  std::vector<SimDisplaySpaces> displays;
  for (std::size_t i = 0; i < list->size(); ++i) {
    const std::string where = "spaces[" + std::to_string(i) + "]";
    const json& entry = (*list)[i];
    if (!entry.is_object()) return fail(where + ": expected an object");
    SimDisplaySpaces display;
    auto current = member(entry, "current", where);
    if (!current) return fail(current.error());
    auto current_text = string_at(**current, where + ".current");
    if (!current_text) return fail(current_text.error());
    display.current = *current_text;
    if (auto spaces = entry.find("spaces"); spaces != entry.end()) {
      if (!spaces->is_array()) return fail(where + ".spaces: expected an array");
      for (std::size_t j = 0; j < spaces->size(); ++j) {
        auto uuid = string_at((*spaces)[j], where + ".spaces[" + std::to_string(j) + "]");
        if (!uuid) return fail(uuid.error());
        display.spaces.push_back(*uuid);
      }
    } else if (!display.current.empty()) {
      display.spaces.push_back(display.current);
    }
    displays.push_back(std::move(display));
  }
  return displays;
}

}  // namespace

Status load_fixture(SimDesktop& desktop, const json& fixture) {
  if (!fixture.is_object()) return fail("desktop fixture: expected a JSON object");
  auto screens = read_screens(fixture);
  if (!screens) return fail("desktop fixture: " + screens.error());
  auto spaces = read_spaces(fixture);
  if (!spaces) return fail("desktop fixture: " + spaces.error());
  desktop.set_screens(std::move(*screens));
  if (*spaces) desktop.spaces.set_display_spaces(std::move(**spaces));
  return {};
}

Status load_fixture_file(SimDesktop& desktop, const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("desktop fixture " + path.string() + ": cannot be read");
  std::stringstream text;
  text << in.rdbuf();
  json fixture = json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
  if (fixture.is_discarded()) return fail("desktop fixture " + path.string() + ": not valid JSON");
  auto loaded = load_fixture(desktop, fixture);
  if (!loaded) return fail(loaded.error() + " (" + path.string() + ")");
  return {};
}

}  // namespace korvanta::sim
