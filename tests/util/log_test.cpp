/*
 * Checks how the log filter is built from an environment value, how parse errors are reported,
 * when colour is on, and how events with named fields are written. A filter is built with
 * filter_from_env and queried with enabled(level, target).
 */
#include "util/log.h"

#include <gtest/gtest.h>

namespace korvanta::log {
namespace {

using L = Level;

TEST(LogFilter, FromEnvironment) {
  struct Case {
    const char* what;
    const char* value;  // nullptr: the variable is absent
    std::vector<std::tuple<L, const char*, bool>> checks;
  };
  const std::vector<Case> cases = {
      {"absent gives the default",
       nullptr,
       {{L::info, "korvanta_lib::prefs", true},
        {L::debug, "korvanta_lib::prefs", false},
        {L::info, kHttpRequestTarget, true},
        {L::debug, kHttpRequestTarget, false},
        {L::error, "webkit", false}}},
      {"a valid filter replaces the default",
       "korvanta=debug",
       {{L::debug, "korvanta_lib::prefs", true},
        {L::trace, "korvanta_lib", false},
        {L::info, kHttpRequestTarget, false}}},
      {"the longest matching target decides",
       "info,korvanta_lib::prefs=error,korvanta_lib=trace",
       {{L::trace, "korvanta_lib::commands", true},
        {L::warn, "korvanta_lib::prefs", false},
        {L::info, "other", true},
        {L::debug, "other", false}}},
      {"off switches a target off", "korvanta=off", {{L::error, "korvanta_lib", false}}},
      {"one bad directive gives exactly the default",
       "korvanta=debug,korvanta_lib::x=loud",
       {{L::debug, "korvanta_lib", false}, {L::info, "korvanta_lib", true}}},
      {"a bare word that is no target", "korvanta=debug,two words",
       {{L::debug, "korvanta_lib", false}}},
      {"not valid UTF-8 gives the default", "korvanta=debug\xff", {{L::debug, "korvanta_lib", false},
                                                                   {L::info, "korvanta_lib", true}}},
  };
  for (const Case& c : cases) {
    const Filter filter = filter_from_env(c.value);
    for (const auto& [level, target, expected] : c.checks) {
      EXPECT_EQ(filter.enabled(level, target), expected) << c.what << " / " << target;
    }
  }
}

TEST(LogFilter, ParseErrorsNameTheDirective) {
  auto parsed = parse_filter("korvanta=info,=debug");
  ASSERT_FALSE(parsed.has_value());
  // The error quotes the offending directive, here one with an empty target.
  EXPECT_EQ(parsed.error(), "invalid log directive \"=debug\"");
}

TEST(LogColour, NoColorOnlyWhenSetAndNotEmpty) {
  // Colour stays on unless the value is present and non-empty.
  EXPECT_TRUE(colour_from_env(nullptr));
  EXPECT_TRUE(colour_from_env(""));
  EXPECT_FALSE(colour_from_env("1"));
}

TEST(LogFormat, NamedFieldsAreQuotedWhenTheyCouldBeMisread) {
  // Values with a quote or newline are quoted with escapes, a path with slashes is left bare, and
  // numbers are written as plain digits.
  EXPECT_EQ(format_event("korvanta_lib::prefs", "Failed to load prefs",
                         {{"path", "/home/a/prefs.json"}, {"error", "bad \"x\"\nnext"}, {"pid", 42}}),
            "korvanta_lib::prefs: Failed to load prefs path=/home/a/prefs.json "
            "error=\"bad \\\"x\\\"\\nnext\" pid=42");
}

}  // namespace
}  // namespace korvanta::log
