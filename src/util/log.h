#pragma once
// The one process-wide logger. Every event has a target (the module path, such as
// "korvanta_lib::prefs"), a level, a message and named fields. A filter of target directives decides
// which events are written; spdlog writes them as text lines to standard output.
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace korvanta::log {

enum class Level : std::uint8_t { trace, debug, info, warn, error };

// The environment variable whose value replaces the default filter.
inline constexpr const char* kFilterVariable = "SPDLOG_LEVEL";
// Target of the HTTP servers' per-request log layer.
inline constexpr const char* kHttpRequestTarget = "http_request_log";

struct Field {
  std::string name;
  std::string value;
  Field(std::string n, std::string_view v) : name(std::move(n)), value(v) {}
  Field(std::string n, const char* v) : name(std::move(n)), value(v) {}
  Field(std::string n, const std::string& v) : name(std::move(n)), value(v) {}
  Field(std::string n, bool v) : name(std::move(n)), value(v ? "true" : "false") {}
  template <std::integral T>
  Field(std::string n, T v) : name(std::move(n)), value(std::to_string(v)) {}
  Field(std::string n, double v);
};

// One directive: events of targets that begin with `target` (every target when it is empty) at
// `level` or above are written; `level` empty means off.
struct Directive {
  std::string target;
  std::optional<Level> level;
  friend bool operator==(const Directive&, const Directive&) = default;
};

struct Filter {
  std::vector<Directive> directives;
  // The directive with the longest matching target decides; no match means off.
  bool enabled(Level level, std::string_view target) const;
};

// "target=level", "level" or "target", comma-separated. Any bad directive fails the whole filter.
Result<Filter> parse_filter(std::string_view text);
// "korvanta=info" plus info for the HTTP request log; everything else is off.
Filter default_filter();
// The filter named by the variable's value: absent, not valid UTF-8 or not parsing gives the default.
Filter filter_from_env(const char* value);
// Colour stays on unless NO_COLOR is present and not empty.
bool colour_from_env(const char* no_color);

// Installs the process-wide logger. Fails when a logger is installed already.
Status install(Filter filter, bool colour);
// Installs from the environment (the filter variable and NO_COLOR).
Status install_from_env();

bool enabled(Level level, std::string_view target);
void write(Level level, std::string_view target, std::string_view message,
           std::initializer_list<Field> fields = {});

// The text of one event after its timestamp and level: "target: message name=value ...".
// Values with spaces, quotes, '=' or control characters are quoted and escaped.
std::string format_event(std::string_view target, std::string_view message,
                         std::initializer_list<Field> fields);

// Hands every event written while it lives, whatever the filter, to a list that tests read.
struct CapturedEvent {
  Level level;
  std::string target;
  std::string text;  // as format_event writes it
};
class ScopedCapture {
 public:
  ScopedCapture();
  ~ScopedCapture();
  ScopedCapture(const ScopedCapture&) = delete;
  ScopedCapture& operator=(const ScopedCapture&) = delete;
  std::vector<CapturedEvent> events() const;
  // The texts of the events of one target.
  std::vector<std::string> texts(std::string_view target) const;

 private:
  friend void write(Level, std::string_view, std::string_view, std::initializer_list<Field>);
  std::vector<CapturedEvent> events_;
};

inline void error(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
  write(Level::error, target, message, fields);
}
inline void warn(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
  write(Level::warn, target, message, fields);
}
inline void info(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
  write(Level::info, target, message, fields);
}
inline void debug(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
  write(Level::debug, target, message, fields);
}
inline void trace(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
  write(Level::trace, target, message, fields);
}

}  // namespace korvanta::log
