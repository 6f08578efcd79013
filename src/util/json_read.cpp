#include "util/json_read.h"

#include <cerrno>
#include <cstring>
#include <limits>
#include <set>

#include <fcntl.h>
#include <unistd.h>

#include "util/utf8.h"

namespace korvanta {

namespace {

// nlohmann prefixes its messages with "[json.exception.<kind>.<id>] ".
std::string reader_message(const nlohmann::json::exception& error) {
  std::string_view text = error.what();
  if (text.starts_with('[')) {
    const std::size_t end = text.find("] ");
    if (end != std::string_view::npos) text.remove_prefix(end + 2);
  }
  return std::string(text);
}

std::string expected(std::string_view key, std::string_view what) {
  return "invalid type for `" + std::string(key) + "`: expected " + std::string(what);
}

}  // namespace

Result<nlohmann::json> parse_json_document(std::string_view text) {
  using Event = nlohmann::json::parse_event_t;
  std::vector<std::set<std::string>> open_objects;
  std::string duplicate;
  auto watch_keys = [&](int, Event event, nlohmann::json& parsed) {
    if (event == Event::object_start) {
      open_objects.emplace_back();
    } else if (event == Event::object_end) {
      open_objects.pop_back();
    } else if (event == Event::key && !open_objects.back().insert(parsed.get<std::string>()).second &&
               duplicate.empty()) {
      duplicate = parsed.get<std::string>();
    }
    return true;
  };
  try {
    nlohmann::json value = nlohmann::json::parse(text.begin(), text.end(), watch_keys);
    if (!duplicate.empty()) return fail("duplicate field `" + duplicate + "`");
    return value;
  } catch (const nlohmann::json::exception& error) {
    return fail(reader_message(error));
  }
}

Result<bool> read_bool(const nlohmann::json& value, std::string_view key) {
  if (!value.is_boolean()) return fail(expected(key, "a boolean"));
  return value.get<bool>();
}

Result<std::uint32_t> read_u32(const nlohmann::json& value, std::string_view key) {
  auto wide = read_u64(value, key);
  if (!wide || *wide > std::numeric_limits<std::uint32_t>::max()) {
    return fail(expected(key, "an integer from 0 to 4294967295"));
  }
  return static_cast<std::uint32_t>(*wide);
}

Result<std::uint64_t> read_u64(const nlohmann::json& value, std::string_view key) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  }
  return fail(expected(key, "an integer from 0 to 18446744073709551615"));
}

Result<std::string> read_string(const nlohmann::json& value, std::string_view key) {
  if (!value.is_string()) return fail(expected(key, "a string"));
  return value.get<std::string>();
}

Result<std::vector<std::string>> read_string_list(const nlohmann::json& value, std::string_view key) {
  if (!value.is_array()) return fail(expected(key, "a list of strings"));
  std::vector<std::string> texts;
  texts.reserve(value.size());
  for (const nlohmann::json& element : value) {
    if (!element.is_string()) return fail(expected(key, "a list of strings"));
    texts.push_back(element.get<std::string>());
  }
  return texts;
}

Result<std::string> dump_file_layout(const nlohmann::ordered_json& value) {
  try {
    return value.dump(2);
  } catch (const nlohmann::json::exception& error) {
    return fail(reader_message(error));
  }
}

Result<std::string> read_utf8_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(std::strerror(errno));
  std::string text;
  char chunk[65536];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      return fail(std::strerror(error));
    }
    text.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(fd);
  if (!is_valid_utf8(text)) return fail("stream did not contain valid UTF-8");
  return text;
}

}  // namespace korvanta
