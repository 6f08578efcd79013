#include "util/json_read.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <span>
#include <unordered_map>

#include "util/atomic_file.h"
#include "util/json_text.h"
#include "util/utf8.h"

namespace korvanta {

std::string invalid_type(std::string_view key, std::string_view what) {
  return "invalid type for `" + std::string(key) + "`: expected " + std::string(what);
}

namespace {

// Builds the document from the parser's events in one pass. Declared-order objects are vectors:
// members are appended without a lookup and a hash map per open object (key -> position) finds
// keys given twice. A key given twice takes the later value where the first one stood, as the
// library's own reader does. The value of a top-level member named in `as_text` is written as
// compact text instead, and the document holds null in its place.
template <class Json>
class DocumentBuilder {
 public:
  DocumentBuilder(const DuplicateKeyWatch& on_duplicate, std::span<const std::string_view> as_text)
      : on_duplicate_(on_duplicate), as_text_(as_text), texts_(as_text.size()) {}

  Json take() { return std::move(root_); }
  std::vector<std::optional<std::string>> take_texts() { return std::move(texts_); }
  const std::string& error() const { return error_; }

  bool null() { return text_ ? scalar_text("null") : place(Json(nullptr)); }
  bool boolean(bool value) { return text_ ? scalar_text(value ? "true" : "false") : place(Json(value)); }
  bool number_integer(typename Json::number_integer_t value) {
    return text_ ? scalar_text(std::to_string(value)) : place(Json(value));
  }
  bool number_unsigned(typename Json::number_unsigned_t value) {
    return text_ ? scalar_text(std::to_string(value)) : place(Json(value));
  }
  // The text is the number as written: kept text has its exact digits, where the value is the
  // nearest double.
  bool number_float(typename Json::number_float_t value, const typename Json::string_t& text) {
    return text_ ? scalar_text(text) : place(Json(value));
  }
  bool string(typename Json::string_t& value) {
    return text_ ? scalar_text(lossy_compact_json_text(nlohmann::json(std::move(value)))) : place(Json(std::move(value)));
  }
  bool binary(typename Json::binary_t& value) { return place(Json::binary(std::move(value))); }

  bool start_object(std::size_t) {
    if (text_) return open_text("{");
    open_.push_back(add(Json::object()));
    if constexpr (kDeclaredOrder) positions_.emplace_back();
    return true;
  }
  bool key(typename Json::string_t& key) {
    if (text_) {
      write(lossy_compact_json_text(nlohmann::json(key)));
      text_->push_back(':');
      return true;
    }
    // A key given twice: the later value's text stands.
    if (open_.size() == 1) {
      if (auto named = std::ranges::find(as_text_, key); named != as_text_.end()) {
        text_ = &texts_[static_cast<std::size_t>(named - as_text_.begin())].emplace();
      }
    }
    Object& object = open_.back()->template get_ref<Object&>();
    bool fresh = true;
    if constexpr (kDeclaredOrder) {
      auto [seen, added] = positions_.back().try_emplace(key, object.size());
      fresh = added;
      auto& members = static_cast<typename Object::Container&>(object);
      member_ = fresh ? &members.emplace_back(std::move(key), Json()).second : &members[seen->second].second;
    } else {
      auto [seen, added] = object.try_emplace(std::move(key));  // not moved from when present
      fresh = added;
      member_ = &seen->second;
    }
    if (!fresh) {
      *member_ = Json();
      if (on_duplicate_) on_duplicate_(open_.size(), key);
    }
    return true;
  }
  bool end_object() {
    if (text_) return close_text("}");
    open_.pop_back();
    if constexpr (kDeclaredOrder) positions_.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    if (text_) return open_text("[");
    open_.push_back(add(Json::array()));
    return true;
  }
  bool end_array() {
    if (text_) return close_text("]");
    open_.pop_back();
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
    error_ = json_library_message(error);
    return false;
  }

 private:
  using Object = typename Json::object_t;
  static constexpr bool kDeclaredOrder = requires { typename Object::Container; };

  bool place(Json value) {
    add(std::move(value));
    return true;
  }

  // The next piece of a member kept as text: a comma comes between elements and between members,
  // never after an opening bracket or a key.
  void write(std::string_view piece) {
    if (!text_->empty() && !std::string_view("[{:").contains(text_->back())) text_->push_back(',');
    text_->append(piece);
  }
  bool scalar_text(std::string_view text) {
    write(text);
    if (text_depth_ == 0) text_ = nullptr;
    return true;
  }
  bool open_text(std::string_view bracket) {
    write(bracket);
    ++text_depth_;
    return true;
  }
  bool close_text(std::string_view bracket) {
    text_->append(bracket);
    if (--text_depth_ == 0) text_ = nullptr;
    return true;
  }

  // Places a value in the open array, as the last key's value or as the document, and answers
  // where it now lives.
  Json* add(Json value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    if (open_.back()->is_array()) {
      auto& elements = open_.back()->template get_ref<typename Json::array_t&>();
      elements.push_back(std::move(value));
      return &elements.back();
    }
    *member_ = std::move(value);
    return member_;
  }

  const DuplicateKeyWatch& on_duplicate_;
  const std::span<const std::string_view> as_text_;
  std::vector<std::optional<std::string>> texts_;  // one for each name in as_text_
  std::string* text_ = nullptr;                    // while a member kept as text is read: its text
  std::size_t text_depth_ = 0;                     // of the arrays and objects open in it
  Json root_;
  std::vector<Json*> open_;                                               // open arrays and objects
  std::vector<std::unordered_map<std::string, std::size_t>> positions_;  // per open declared-order object
  Json* member_ = nullptr;                                                // where the last key's value goes
  std::string error_;
};

template <class Json>
struct Built {
  Json document;
  std::vector<std::optional<std::string>> texts;
};

template <class Json>
Result<Built<Json>> build_document(std::string_view text, const DuplicateKeyWatch& on_duplicate,
                                   std::span<const std::string_view> as_text = {}) {
  DocumentBuilder<Json> builder(on_duplicate, as_text);
  if (!Json::sax_parse(text.begin(), text.end(), &builder)) return fail(builder.error());
  return Built<Json>{builder.take(), builder.take_texts()};
}

// The library's reader takes a NUL byte for the end of the input and skips a leading byte-order
// mark; both are faults in a document. The message is the one the reader gives for any other
// stray byte in that place.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kByteOrderMarkMessage =
    "parse error at line 1, column 1: syntax error while parsing value - invalid literal; last read: '\xEF'";

std::optional<std::string> stray_nul(std::string_view text) {
  const std::size_t nul = text.find('\0');
  if (nul == std::string_view::npos) return std::nullopt;
  // Everything before the NUL was read as a whole document: the reader meets a control character
  // in the same place and names it in the same form.
  std::string stand_in(text);
  stand_in[nul] = '\x01';
  auto reread = build_document<nlohmann::json>(stand_in, {});
  if (reread) return std::nullopt;
  std::string message = reread.error();
  if (const std::size_t shown = message.rfind("<U+0001>"); shown != std::string::npos) {
    message.replace(shown, 8, "<U+0000>");
  }
  return message;
}

template <class Json>
Result<Built<Json>> parse_strict(std::string_view text, const DuplicateKeyWatch& on_duplicate,
                                 std::span<const std::string_view> as_text = {}) {
  if (text.starts_with(kByteOrderMark)) return fail(std::string(kByteOrderMarkMessage));
  auto built = build_document<Json>(text, on_duplicate, as_text);
  if (!built) return built;
  if (auto stray = stray_nul(text)) return fail(*stray);
  return built;
}

}  // namespace

Result<nlohmann::json> parse_json_document(std::string_view text) {
  std::string duplicate;
  auto document = parse_json_document(text, [&](std::size_t, const std::string& key) {
    if (duplicate.empty()) duplicate = key;
  });
  if (!document) return document;
  if (!duplicate.empty()) return fail("duplicate field `" + duplicate + "`");
  return document;
}

Result<nlohmann::json> parse_json_document(std::string_view text, const DuplicateKeyWatch& on_duplicate) {
  auto built = parse_strict<nlohmann::json>(text, on_duplicate);
  if (!built) return fail(built.error());
  return std::move(built->document);
}

Result<OrderedDocument> parse_ordered_json_document(std::string_view text, const DuplicateKeyWatch& on_duplicate,
                                                    std::span<const std::string_view> as_text) {
  auto built = parse_strict<nlohmann::ordered_json>(text, on_duplicate, as_text);
  if (!built) return fail(built.error());
  return OrderedDocument{std::move(built->document), std::move(built->texts)};
}

Result<bool> read_bool(const nlohmann::json& value, std::string_view key) {
  if (!value.is_boolean()) return fail(invalid_type(key, "a boolean"));
  return value.get<bool>();
}

Result<double> read_number(const nlohmann::json& value, std::string_view key) {
  if (!value.is_number()) return fail(invalid_type(key, "a number"));
  return value.get<double>();
}

namespace {

// An unsigned integer of at most `max`.
Result<std::uint64_t> read_unsigned_up_to(const nlohmann::json& value, std::string_view key, std::uint64_t max) {
  auto wide = read_u64(value, key);
  if (!wide || *wide > max) return fail(invalid_type(key, "an integer from 0 to " + std::to_string(max)));
  return *wide;
}

}  // namespace

Result<std::uint8_t> read_u8(const nlohmann::json& value, std::string_view key) {
  auto number = read_unsigned_up_to(value, key, std::numeric_limits<std::uint8_t>::max());
  RETURN_IF_FAILED(number);
  return static_cast<std::uint8_t>(*number);
}

Result<std::int32_t> read_i32(const nlohmann::json& value, std::string_view key) {
  constexpr std::int64_t min = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t max = std::numeric_limits<std::int32_t>::max();
  auto wide = read_i64(value, key);
  if (!wide || *wide < min || *wide > max) return fail(invalid_type(key, "an integer from -2147483648 to 2147483647"));
  return static_cast<std::int32_t>(*wide);
}

Result<std::uint32_t> read_u32(const nlohmann::json& value, std::string_view key) {
  auto number = read_unsigned_up_to(value, key, std::numeric_limits<std::uint32_t>::max());
  RETURN_IF_FAILED(number);
  return static_cast<std::uint32_t>(*number);
}

Result<std::uint64_t> read_u64(const nlohmann::json& value, std::string_view key) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  }
  return fail(invalid_type(key, "an integer from 0 to 18446744073709551615"));
}

Result<std::int64_t> read_i64(const nlohmann::json& value, std::string_view key) {
  constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (value.is_number_unsigned() && value.get<std::uint64_t>() <= max) {
    return static_cast<std::int64_t>(value.get<std::uint64_t>());
  }
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
  return fail(invalid_type(key, "an integer from -9223372036854775808 to 9223372036854775807"));
}

Result<std::size_t> read_index(const nlohmann::json& value, std::string_view key) {
  if (auto index = read_u64(value, key)) return static_cast<std::size_t>(*index);
  return fail(invalid_type(key, "a list position (an integer from 0)"));
}

Result<std::vector<std::size_t>> read_index_list(const nlohmann::json& value, std::string_view key) {
  const std::string expected = invalid_type(key, "a list of list positions (integers from 0)");
  if (!value.is_array()) return fail(expected);
  std::vector<std::size_t> indexes;
  indexes.reserve(value.size());
  for (const nlohmann::json& element : value) {
    auto index = read_index(element, key);
    if (!index) return fail(expected);
    indexes.push_back(*index);
  }
  return indexes;
}

Result<std::string> read_string(const nlohmann::json& value, std::string_view key) {
  if (!value.is_string()) return fail(invalid_type(key, "a string"));
  return value.get<std::string>();
}

Result<std::vector<std::string>> read_string_list(const nlohmann::json& value, std::string_view key) {
  if (!value.is_array()) return fail(invalid_type(key, "a list of strings"));
  std::vector<std::string> texts;
  texts.reserve(value.size());
  for (const nlohmann::json& element : value) {
    if (!element.is_string()) return fail(invalid_type(key, "a list of strings"));
    texts.push_back(element.get<std::string>());
  }
  return texts;
}

Result<std::string> read_utf8_file(const std::filesystem::path& path) {
  auto text = read_file(path);
  if (!text) return text;
  if (!is_valid_utf8(*text)) return fail("stream did not contain valid UTF-8");
  return text;
}

}  // namespace korvanta
