#include "util/json_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace korvanta {

namespace {

using BadUtf8 = nlohmann::json::error_handler_t;

// Exponent form below 1e-4 and from 1e15 up, as the files have always been written.
constexpr int kSmallestPlainExponent = -4;
constexpr int kLargestPlainDigits = 15;

void append_number(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // Shortest round-trip digits in scientific form: "-d.ddde+XX".
  char buffer[40];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view text(buffer, written.ptr);
  if (text.front() == '-') {
    out += '-';
    text.remove_prefix(1);
  }
  const std::size_t e = text.find('e');
  std::string digits;
  for (char c : text.substr(0, e)) {
    if (c != '.') digits += c;
  }
  const int exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
  const int count = static_cast<int>(digits.size());
  const int point = exponent + 1;  // digits before the decimal point
  if (count <= point && point <= kLargestPlainDigits) {
    out += digits;
    out.append(static_cast<std::size_t>(point - count), '0');
    out += ".0";
  } else if (0 < point && point <= kLargestPlainDigits) {
    out.append(digits, 0, static_cast<std::size_t>(point));
    out += '.';
    out.append(digits, static_cast<std::size_t>(point));
  } else if (kSmallestPlainExponent < point && point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else {
    out += digits.front();
    if (count > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += exponent < 0 ? "e-" : "e+";
    const int magnitude = std::abs(exponent);
    if (magnitude < 10) out += '0';
    out += std::to_string(magnitude);
  }
}

template <class Json>
class Writer {
 public:
  Writer(std::string& out, int indent, BadUtf8 bad_utf8)
      : out_(out), indent_(indent), library_(nlohmann::detail::output_adapter<char>(out), ' ', bad_utf8) {}

  void value(const Json& value, int depth) {
    switch (value.type()) {
      case nlohmann::json::value_t::object:
        return container(value, depth, '{', '}', [&](auto member) {
          scalar(Json(member.key()));
          out_ += indent_ < 0 ? ":" : ": ";
          this->value(member.value(), depth + 1);
        });
      case nlohmann::json::value_t::array:
        return container(value, depth, '[', ']', [&](auto element) { this->value(*element, depth + 1); });
      case nlohmann::json::value_t::number_float:
        return append_number(out_, value.template get<double>());
      default:
        return scalar(value);
    }
  }

 private:
  // Strings, integers, booleans and null: the library's own form (written straight into `out_`).
  void scalar(const Json& value) { library_.dump(value, false, false, 0); }

  // An object or array: "{}" or "[]" when empty, else each member or element on its own line
  // (no line breaks in the compact form).
  template <class WriteEach>
  void container(const Json& value, int depth, char open, char close, WriteEach write_each) {
    out_ += open;
    if (!value.empty()) {
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (it != value.begin()) out_ += ',';
        line_break(depth + 1);
        write_each(it);
      }
      line_break(depth);
    }
    out_ += close;
  }

  void line_break(int depth) {
    if (indent_ < 0) return;
    out_ += '\n';
    out_.append(static_cast<std::size_t>(depth * indent_), ' ');
  }

  std::string& out_;
  int indent_;  // -1: compact
  // The library's own printer (what its dump() uses), kept for one whole text: it escapes strings
  // and checks their UTF-8 exactly as every earlier version of the files had it.
  nlohmann::detail::serializer<Json> library_;
};

template <class Json>
std::string write(const Json& value, int indent, BadUtf8 bad_utf8) {
  std::string out;
  Writer<Json>(out, indent, bad_utf8).value(value, 0);
  return out;
}

// Replies carry the library's message whole; the files' writer states it without the tag.
enum class Tag { keep, drop };

template <class Json>
Result<std::string> write_strict(const Json& value, int indent, Tag tag) {
  try {
    return write(value, indent, BadUtf8::strict);
  } catch (const nlohmann::json::exception& e) {
    return fail(tag == Tag::keep ? std::string(e.what()) : json_library_message(e));
  }
}

}  // namespace

std::string json_library_message(const nlohmann::json::exception& error) {
  std::string_view text = error.what();
  if (text.starts_with('[')) {
    const std::size_t end = text.find("] ");
    if (end != std::string_view::npos) text.remove_prefix(end + 2);
  }
  return std::string(text);
}

Result<std::string> compact_json_text(const nlohmann::json& value) { return write_strict(value, -1, Tag::keep); }
Result<std::string> compact_json_text(const nlohmann::ordered_json& value) {
  return write_strict(value, -1, Tag::keep);
}

std::string lossy_compact_json_text(const nlohmann::json& value) { return write(value, -1, BadUtf8::replace); }
std::string lossy_compact_json_text(const nlohmann::ordered_json& value) {
  return write(value, -1, BadUtf8::replace);
}

Result<std::string> file_layout_json_text(const nlohmann::ordered_json& value) {
  return write_strict(value, 2, Tag::drop);
}

bool json_nesting_exceeds(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

}  // namespace korvanta
