#include "util/utf8.h"

#include <cstdint>

namespace korvanta {
namespace {

// The sequence that starts at `i`: `valid` tells whether it is well-formed, `length` how many bytes
// it covers. An ill-formed sequence covers its longest prefix that could still have begun a valid
// one (at least one byte; every byte after the first is a continuation byte).
struct Sequence {
  bool valid;
  std::size_t length;
};

Sequence sequence_at(std::string_view text, std::size_t i) {
  const auto c = static_cast<std::uint8_t>(text[i]);
  if (c < 0x80) return {true, 1};
  std::size_t length;
  std::uint8_t low = 0x80, high = 0xBF;  // the range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    if (c == 0xE0) low = 0xA0;   // no overlong forms
    if (c == 0xED) high = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    if (c == 0xF0) low = 0x90;   // no overlong forms
    if (c == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return {false, 1};
  }
  for (std::size_t k = 1; k < length; ++k) {
    if (i + k >= text.size()) return {false, k};
    const auto next = static_cast<std::uint8_t>(text[i + k]);
    const bool fits = k == 1 ? next >= low && next <= high : (next & 0xC0) == 0x80;
    if (!fits) return {false, k};
  }
  return {true, length};
}

// Copies well-formed sequences and hands each ill-formed part to `replace`.
template <class Replace>
std::string rewrite_invalid(std::string_view text, Replace replace) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const Sequence sequence = sequence_at(text, i);
    if (sequence.valid) {
      out.append(text.substr(i, sequence.length));
    } else {
      replace(out, text.substr(i, sequence.length));
    }
    i += sequence.length;
  }
  return out;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const Sequence sequence = sequence_at(text, i);
    if (!sequence.valid) return false;
    i += sequence.length;
  }
  return true;
}

std::string escape_invalid_utf8(std::string_view text) {
  return rewrite_invalid(text, [](std::string& out, std::string_view part) {
    constexpr std::string_view kHex = "0123456789ABCDEF";
    for (char c : part) {
      const auto byte = static_cast<std::uint8_t>(c);
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  });
}

std::string to_utf8_lossy(std::string_view text) {
  return rewrite_invalid(text, [](std::string& out, std::string_view) { out += "\xEF\xBF\xBD"; });
}

}  // namespace korvanta
