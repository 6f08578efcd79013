/*
 * Reads the window server's per-display answer, an array of dictionaries, into DisplaySpaces
 * entries. Each entry's current Space UUID is taken, and a position counter advances only for
 * entries that show some Space. That counter keeps the indexes in step with the screen list even
 * when an entry is dropped.
 */
#include "macos/spaces_parse.h"

namespace korvanta {

namespace {

// A linear scan that returns the first entry with the key, so a duplicated key keeps its earlier
// value.
const os::PlistValue* find_key(const os::PlistDictionary& dictionary, std::string_view key) {
  for (const os::PlistEntry& entry : dictionary) {
    if (entry.key == key) return &entry.value;
  }
  return nullptr;
}

const os::PlistValue* member_of(const os::PlistValue& value, std::string_view key) {
  // Any non-dictionary value yields null, which the callers treat as a missing key.
  const auto* dictionary = std::get_if<os::PlistDictionary>(&value.data);
  return dictionary == nullptr ? nullptr : find_key(*dictionary, key);
}

}  // namespace

std::string space_uuid_of(const os::PlistValue& space) {
  const os::PlistValue* uuid = member_of(space, "uuid");
  // "UUID" is only consulted when "uuid" is absent, not when it is present but not text.
  if (uuid == nullptr) uuid = member_of(space, "UUID");
  if (uuid == nullptr) return "";
  const auto* text = std::get_if<std::string>(&uuid->data);
  return text == nullptr ? "" : *text;
}

std::vector<DisplaySpaces> parse_managed_display_spaces(const os::PlistValue& answer) {
  std::vector<DisplaySpaces> displays;
  const auto* entries = std::get_if<os::PlistArray>(&answer.data);
  if (entries == nullptr) return displays;
  // Counts only the entries that are kept or dropped after taking a position.
  std::uint32_t next_position = 0;
  for (const os::PlistValue& entry : *entries) {
    std::string current;
    if (const os::PlistValue* current_space = member_of(entry, "Current Space")) {
      current = space_uuid_of(*current_space);
    }
    bool any_space = false;
    if (const os::PlistValue* spaces = member_of(entry, "Spaces")) {
      if (const auto* list = std::get_if<os::PlistArray>(&spaces->data)) {
        for (const os::PlistValue& space : *list) {
          if (!space_uuid_of(space).empty()) {
            any_space = true;
            break;
          }
        }
      }
    }
    if (current.empty() && !any_space) continue;
    const std::uint32_t position = next_position++;
    // Example: entry A has nothing and is skipped, entry B has Spaces but no current Space and
    // takes position 0, entry C has current "c" and becomes {1, "c"}.
    if (current.empty()) continue;
    displays.push_back({position, std::move(current)});
  }
  return displays;
}

}  // namespace korvanta
