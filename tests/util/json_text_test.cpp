/*
 * Pins the text produced by the JSON writers in util/json_text.h and the behaviour of the readers
 * in util/json_read.h. Numbers are written in a shortest form that reads back exactly; all four
 * writers share that form, and each handles invalid UTF-8 in its own way. The readers accept only
 * whitespace around a document and detect duplicate keys, rejecting them or reporting them to a
 * callback. They can also keep chosen top-level members as their raw compact text.
 */
#include "util/json_text.h"

#include <cmath>
#include <limits>
#include <cstring>
#include <optional>
#include <random>
#include <string_view>

#include <gtest/gtest.h>

#include "util/json_read.h"

namespace korvanta {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using namespace std::string_literals;

TEST(JsonWriter, NumberForm) {
  const double inf = std::numeric_limits<double>::infinity();
  // Whole numbers get a trailing .0, and the exponent form is used from 1e15 upward and from
  // 0.00001 downward, with a sign and at least two exponent digits. NaN and both infinities become
  // null.
  const std::vector<std::pair<double, std::string>> cases = {
      {(1329.0 / 956.0) * 25, "34.75418410041841"},  // the library's printer gave 34.754184100418414
      {(6016.0 / 2560.0) * 2559, "6013.650000000001"},  // and 6013.6500000000005
      {1920, "1920.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {-284.4, "-284.4"},
      {0.1, "0.1"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {1.5e-7, "1.5e-07"},
      {1e14, "100000000000000.0"},
      {123456789012345.6, "123456789012345.6"},
      {1e15, "1e+15"},
      {1e21, "1e+21"},
      {-1.25e300, "-1.25e+300"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {NAN, "null"},
      {inf, "null"},
      {-inf, "null"},
  };
  for (const auto& [value, text] : cases) {
    // The same value goes through every writer, plain and ordered, bare, in an array and as an
    // object member, so they cannot drift apart.
    EXPECT_EQ(compact_json_text(json(value)).value(), text) << text;
    EXPECT_EQ(compact_json_text(ordered_json::array({value})).value(), "[" + text + "]") << text;
    EXPECT_EQ(lossy_compact_json_text(json{{"v", value}}), R"({"v":)" + text + "}") << text;
    EXPECT_EQ(file_layout_json_text(ordered_json{{"v", value}}).value(), "{\n  \"v\": " + text + "\n}") << text;
  }
  // Integer-typed values keep integer form, up to the largest unsigned 64-bit value.
  EXPECT_EQ(compact_json_text(json{{"i", -7}, {"u", 18446744073709551615u}}).value(),
            R"({"i":-7,"u":18446744073709551615})");
}

// Every finite double is written in a form that reads back as itself and is never longer than the
// library's own (layout-like values and arbitrary bit patterns alike).
TEST(JsonWriter, NumbersReadBackExactlyAndAreNeverLongerThanTheLibrarys) {
  // A fixed seed makes any failing value reproducible.
  std::mt19937_64 random(21);
  std::uniform_real_distribution<double> layout(-8000, 8000);
  for (int i = 0; i < 200000; ++i) {
    // A quotient scaled by an integer gives layout-like values with long binary fractions, such as
    // a width divided and multiplied back.
    double value = layout(random) / (1 + static_cast<double>(random() % 4000)) * static_cast<double>(random() % 3000);
    if (i % 2 == 1) {
      const std::uint64_t bits = random();
      // Odd rounds reinterpret 64 random bits as a double to reach subnormals and extreme
      // exponents; NaN and infinity are skipped since they become null.
      std::memcpy(&value, &bits, sizeof value);
      if (!std::isfinite(value)) continue;
    }
    const std::string text = compact_json_text(json(value)).value();
    ASSERT_EQ(json::parse(text).get<double>(), value) << text;
    // The library's own dump() is the upper bound on length.
    ASSERT_LE(text.size(), json(value).dump().size()) << text << " vs " << json(value).dump();
  }
}

TEST(JsonWriter, LayoutsAndStrings) {
  const ordered_json value = {{"b", ordered_json::array()},
                              {"a", {{"x", 1.5}, {"o", ordered_json::object()}}},
                              {"t", "tab\t\"q\" é \x01\x7f/"}};
  // Members stay in insertion order. Tab, quote and U+0001 are escaped, while DEL, the slash and é
  // are written raw.
  EXPECT_EQ(compact_json_text(value).value(), "{\"b\":[],\"a\":{\"x\":1.5,\"o\":{}},\"t\":\"tab\\t\\\"q\\\" é \\u0001\x7f/\"}");
  // The file layout indents by two spaces, puts a space after each colon and keeps empty
  // containers on one line.
  EXPECT_EQ(file_layout_json_text(value).value(),
            "{\n  \"b\": [],\n  \"a\": {\n    \"x\": 1.5,\n    \"o\": {}\n  },\n  \"t\": \"tab\\t\\\"q\\\" é \\u0001\x7f/\"\n}");

  const json bad = {{"caf\xe9", "x"}};
  // The compact writer passes on the library's exception text with its bracketed prefix, while the
  // file layout writer drops that prefix.
  EXPECT_EQ(compact_json_text(bad).error(), "[json.exception.type_error.316] incomplete UTF-8 string; last byte: 0xE9");
  EXPECT_EQ(file_layout_json_text(ordered_json{{"t", "caf\xe9"}}).error(), "incomplete UTF-8 string; last byte: 0xE9");
  // The lossy writer cannot fail: the invalid byte becomes U+FFFD, the bytes EF BF BD.
  EXPECT_EQ(lossy_compact_json_text(json{{"t", "caf\xe9"}}), "{\"t\":\"caf\xef\xbf\xbd\"}");
}

TEST(JsonReader, OnlyWhitespaceAroundTheDocument) {
  const std::string valid = R"({"a": [1, {"b": null}]})";
  const std::string column_24 =
      R"(parse error at line 1, column 24: syntax error while parsing value - invalid literal; last read: '"b": null}]})";
  struct Case {
    std::string text;
    std::string error;  // empty: reads
  };
  const std::vector<Case> cases = {
      {" \t\r\n" + valid + " \n\t\r", ""},
      {valid + std::string("\0", 1), column_24 + "<U+0000>'; expected end of input"},
      {valid + std::string("\0\0", 2), column_24 + "<U+0000>'; expected end of input"},
      {valid + std::string("\0{junk", 6), column_24 + "<U+0000>'; expected end of input"},
      // The same fault for any other control character, as the reader has always named it.
      {valid + "\x01", column_24 + "<U+0001>'; expected end of input"},
      {valid + " \n \0"s, "parse error at line 2, column 2: syntax error while parsing value - invalid literal; "
                          R"(last read: '"b": null}]} <U+000A> <U+0000>'; expected end of input)"},
      {"\xEF\xBB\xBF" + valid,
       "parse error at line 1, column 1: syntax error while parsing value - invalid literal; last read: '\xEF'"},
      {"\xEE\xBB\xBF" + valid,
       "parse error at line 1, column 1: syntax error while parsing value - invalid literal; last read: '\xEE'"},
      {"[1,\0 2]"s, "parse error at line 1, column 4: syntax error while parsing value - unexpected end of input; "
                    "expected '[', '{', or a literal"},
  };
  // Both readers must agree, both on success and on the exact error text.
  for (const Case& c : cases) {
    auto plain = parse_json_document(c.text);
    auto ordered = parse_ordered_json_document(c.text, {});
    if (c.error.empty()) {
      EXPECT_TRUE(plain && ordered) << c.text;
      continue;
    }
    ASSERT_FALSE(plain) << c.text;
    EXPECT_EQ(plain.error(), c.error) << c.text;
    ASSERT_FALSE(ordered) << c.text;
    EXPECT_EQ(ordered.error(), c.error) << c.text;
  }
}

TEST(JsonReader, DuplicateKeysAndMemberOrder) {
  // The plain reader rejects duplicates and names the inner key, which it reaches in the text
  // before the outer duplicate a.
  EXPECT_EQ(parse_json_document(R"({"a": {"k": 1, "k": 2}, "a": 3})").error(), "duplicate field `k`");
  EXPECT_TRUE(parse_json_document(R"({"a": 1} x)").error().starts_with("parse error at line 1, column 10"));

  std::vector<std::pair<std::size_t, std::string>> duplicates;
  auto watch = [&](std::size_t depth, const std::string& key) { duplicates.emplace_back(depth, key); };
  // The ordered reader keeps the later value at the first key's position, so z stays first with 5.
  auto read = parse_ordered_json_document(R"({"z": 1, "a": [{"q": 1, "p": 2, "q": 3}], "m": 4, "z": 5})", watch);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(compact_json_text(read->value).value(), R"({"z":5,"a":[{"q":3,"p":2}],"m":4})");
  // Reports come in text order, with nesting depth: the object inside the array inside the root is
  // depth 3, the root is depth 1.
  EXPECT_EQ(duplicates, (std::vector<std::pair<std::size_t, std::string>>{{3, "q"}, {1, "z"}}));

  // A wide object keeps its members in text order.
  std::string wide = "{";
  // Keys are written in descending numeric order, so any sorting by key would show.
  for (int i = 80000; i > 0; --i) wide += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + (i > 1 ? "," : "}");
  auto members = parse_ordered_json_document(wide, watch);
  ASSERT_TRUE(members);
  ASSERT_EQ(members->value.size(), 80000u);
  EXPECT_EQ(members->value.begin().key(), "k80000");
  EXPECT_EQ(members->value.back(), 1);
  // The wide object has no duplicates, so the callback adds nothing to the two earlier reports.
  EXPECT_EQ(duplicates.size(), 2u);
}

// Members named to be kept as text are not built: the document holds null in their place, and
// their text is compact, in the order written, numbers in their own digits.
TEST(JsonReader, MembersKeptAsText) {
  constexpr std::string_view kAsText[] = {"id", "params"};
  struct Case {
    std::string text;
    std::string document;
    std::optional<std::string> id;
    std::optional<std::string> params;
  };
  // texts holds one entry per name in kAsText, in that order, and is nullopt where the member is
  // absent. The kept text has whitespace dropped but keeps the number digits and inner duplicate
  // keys as written. A value too large for 64-bit integers reads because it is kept as text.
  const Case cases[] = {
      {R"({"id": 18446744073709551616, "m": 1})", R"({"id":null,"m":1})", "18446744073709551616", std::nullopt},
      {R"({"id":-123456789012345678901234567890.50e3})", R"({"id":null})", "-123456789012345678901234567890.50e3",
       std::nullopt},
      {R"({"params": [ 1.0, "a\u00e9\"", true, null, {}, [], {"z": [2, {"y" : -0.0}], "x": 1E2} ], "id": "7"})",
       R"({"params":null,"id":null})", R"("7")", R"([1.0,"aé\"",true,null,{},[],{"z":[2,{"y":-0.0}],"x":1E2}])"},
      // The later of a key given twice, here and inside.
      {R"({"id": 1, "id": {"k": 1, "k": 2}})", R"({"id":null})", R"({"k":1,"k":2})", std::nullopt},
      // Only members of a top-level object.
      {R"({"m": {"id": 1}, "n": [{"params": 2}]})", R"({"m":{"id":1},"n":[{"params":2}]})", std::nullopt, std::nullopt},
      {R"([{"id": 1}])", R"([{"id":1}])", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    auto read = parse_ordered_json_document(c.text, {}, kAsText);
    ASSERT_TRUE(read) << c.text << ": " << read.error();
    EXPECT_EQ(compact_json_text(read->value).value(), c.document) << c.text;
    ASSERT_EQ(read->texts.size(), 2u);
    EXPECT_EQ(read->texts[0], c.id) << c.text;
    EXPECT_EQ(read->texts[1], c.params) << c.text;
  }
  // Faults inside a member kept as text are faults of the document.
  EXPECT_FALSE(parse_ordered_json_document(R"({"params": [1, }])", {}, kAsText));
  // A number beyond the double range still fails even inside a member kept as text.
  EXPECT_FALSE(parse_ordered_json_document(R"({"id": 1e400})", {}, kAsText));
}

}  // namespace
}  // namespace korvanta
