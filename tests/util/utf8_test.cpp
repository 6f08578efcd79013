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
    EXPECT_EQ(is_valid_utf8(c.text), escaped == c.text);
  }
}

}  // namespace
}  // namespace korvanta
