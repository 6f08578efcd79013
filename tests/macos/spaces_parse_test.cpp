/*
 * Tests the pure parsing of a CGSCopyManagedDisplaySpaces plist answer into per-display entries of
 * position and current Space uuid, plus the uuid lookup it relies on. The helpers build plist
 * dictionaries shaped like the system's answer, so each case states its input structurally.
 */
#include "macos/spaces_parse.h"

#include <gtest/gtest.h>

namespace korvanta {
namespace {

using os::PlistArray;
using os::PlistDictionary;
using os::PlistValue;

PlistValue space(const char* uuid) { return PlistDictionary{{"uuid", uuid}}; }

PlistValue display(PlistValue current, PlistArray spaces) {
  return PlistDictionary{{"Current Space", std::move(current)}, {"Spaces", std::move(spaces)}};
}

// The lowercase "uuid" key is decisive whenever present. If it holds an empty string or a
// non-string, the result is empty and "UUID" is never consulted. "UUID" is used only when "uuid"
// is absent. Any non-dictionary gives an empty result.
TEST(SpaceUuid, LowerCaseKeyWinsEvenWhenEmpty) {
  struct Case {
    PlistValue space;
    std::string uuid;
  };
  const std::vector<Case> cases = {
      {PlistDictionary{{"uuid", "A"}}, "A"},
      {PlistDictionary{{"UUID", "B"}}, "B"},
      {PlistDictionary{{"uuid", ""}, {"UUID", "B"}}, ""},
      {PlistDictionary{{"UUID", "B"}, {"uuid", "A"}}, "A"},
      {PlistDictionary{{"uuid", 7}, {"UUID", "B"}}, ""},
      {PlistDictionary{{"id64", 5}}, ""},
      {PlistValue("A"), ""},
      {PlistArray{space("A")}, ""},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(space_uuid_of(cases[i].space), cases[i].uuid) << "case " << i;
  }
}

// An entry keeps its position only if it has a current-Space uuid or at least one Space with a
// uuid. It is emitted only if the current uuid is non-empty. So an entry with Spaces but no
// current Space uses up a position (C becomes 2), while an entry with neither does not (C stays
// 1).
TEST(ManagedDisplaySpaces, PositionsSkippedAndDroppedEntries) {
  struct Case {
    const char* what;
    PlistValue answer;
    std::vector<DisplaySpaces> displays;
  };
  const std::vector<Case> cases = {
      {"two displays", PlistArray{display(space("A"), {space("A"), space("B")}), display(space("C"), {space("C")})},
       {{0, "A"}, {1, "C"}}},
      {"no current Space and no Spaces: skipped without a position",
       PlistArray{display(space("A"), {}), PlistDictionary{}, display(space("C"), {})},
       {{0, "A"}, {1, "C"}}},
      {"Spaces but no current Space: dropped, position used",
       PlistArray{display(space("A"), {}), PlistDictionary{{"Spaces", PlistArray{space("X")}}},
                  display(space("C"), {})},
       {{0, "A"}, {2, "C"}}},
      {"current Space with an empty uuid counts as none",
       PlistArray{display(space(""), {space("X")}), display(space("C"), {})}, {{1, "C"}}},
      {"Spaces without any UUID count as none",
       PlistArray{display(PlistDictionary{}, {space(""), PlistValue(3)}), display(space("C"), {})}, {{0, "C"}}},
      {"UUID fallback in both places",
       PlistArray{display(PlistDictionary{{"UUID", "A"}}, {PlistDictionary{{"UUID", "A"}}})}, {{0, "A"}}},
      {"values of the wrong type",
       PlistArray{PlistValue("display"), PlistDictionary{{"Current Space", "A"}, {"Spaces", space("A")}},
                  display(space("C"), {})},
       {{0, "C"}}},
      {"not an array", PlistValue(PlistDictionary{{"Current Space", space("A")}}), {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_managed_display_spaces(c.answer), c.displays) << c.what;
  }
}

}  // namespace
}  // namespace korvanta
