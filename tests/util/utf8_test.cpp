/*
 * Checks the two ways of making bytes valid UTF-8: escape_invalid_utf8 writes each bad byte as a
 * \xHH escape, and to_utf8_lossy writes U+FFFD. Both leave valid input unchanged and always
 * produce valid output, and is_valid_utf8 is checked against them.
 */
#include "util/utf8.h"

#include <gtest/gtest.h>

namespace korvanta {
namespace {

TEST(Utf8, InvalidBytesAreEscapedAndValidTextIsKept) {
  struct Case {
    std::string text;
    std::string escaped;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
      {"last read: '\xFF'", "last read: '\\xFF'"},
      {"\xC3", "\\xC3"},                          // cut short
      {"\xC0\xAF", "\\xC0\\xAF"},                 // overlong
      {"\xED\xA0\x80", "\\xED\\xA0\\x80"},        // surrogate
      {"\x80" "a\xE2\x82", "\\x80a\\xE2\\x82"},   // stray continuation, then a sequence cut short
  };
  for (const Case& c : cases) {
    const std::string escaped = escape_invalid_utf8(c.text);
    EXPECT_EQ(escaped, c.escaped);
    EXPECT_TRUE(is_valid_utf8(escaped));
    // Text is valid exactly when escaping leaves it unchanged.
    EXPECT_EQ(is_valid_utf8(c.text), escaped == c.text);
  }
}

// How many replacements appear depends on the fault. A valid lead byte with too few continuation
// bytes gives one. A byte that cannot start a valid sequence, or an unusable continuation byte,
// gives one each, so the overlong pair gives two, the surrogate three and the value above U+10FFFF
// four.
TEST(Utf8, LossyConversionReplacesEachIllFormedPartOnce) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain /path", "plain /path"},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {"cut \xE2\x82", "cut \xEF\xBF\xBD"},                          // truncated sequence: one
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                      // overlong lead byte: each byte
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},      // surrogate
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(to_utf8_lossy(input), expected) << input;
    EXPECT_EQ(is_valid_utf8(input), input == expected) << input;
    EXPECT_TRUE(is_valid_utf8(to_utf8_lossy(input)));
  }
}

}  // namespace
}  // namespace korvanta
