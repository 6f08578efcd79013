/*
 * Formats events as "target: message name=value" lines and sends them through one spdlog logger on
 * standard output, gated by a filter of target-prefix directives parsed from comma-separated text.
 * install builds the logger once and publishes it with its filter through an atomic pointer that
 * enabled and write read without locking. Live ScopedCapture objects sit in a shared list, and
 * write copies each event into all of them before consulting the filter.
 */
#include "util/log.h"

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <memory>
#include <mutex>

#include "util/utf8.h"

namespace korvanta::log {

namespace {

struct Installed {
  Filter filter;
  std::shared_ptr<spdlog::logger> logger;
};

std::atomic<const Installed*> installed{nullptr};
std::mutex install_mutex;

// Guards captures and every capture's events_; capturing tracks whether the list is non-empty so
// write can skip this lock when nothing captures.
std::mutex capture_mutex;
std::vector<ScopedCapture*> captures;
std::atomic<bool> capturing{false};

// Case-insensitive, with "warning" also meaning warn; "off" is handled by the callers, not here.
std::optional<Level> level_named(std::string_view name) {
  std::string lower(name);
  std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return std::tolower(c); });
  if (lower == "trace") return Level::trace;
  if (lower == "debug") return Level::debug;
  if (lower == "info") return Level::info;
  if (lower == "warn" || lower == "warning") return Level::warn;
  if (lower == "error") return Level::error;
  return std::nullopt;
}

bool valid_target(std::string_view target) {
  if (target.empty()) return false;
  return std::ranges::all_of(target, [](unsigned char c) {
    return std::isalnum(c) || c == '_' || c == ':' || c == '-' || c == '.';
  });
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// Bare text: "off" (lowercase or all capitals) silences every target, a level name applies to
// every target, and a valid target name enables it at trace. With "=", both sides are trimmed, so
// "korvanta::http = WARN" gives korvanta::http at warn.
Result<Directive> parse_directive(std::string_view text) {
  std::string quoted = "\"";
  quoted.append(text).append("\"");
  const auto equals = text.find('=');
  if (equals == std::string_view::npos) {
    if (text == "off" || text == "OFF") return Directive{"", std::nullopt};
    if (auto level = level_named(text)) return Directive{"", level};
    if (valid_target(text)) return Directive{std::string(text), Level::trace};
    return fail("invalid log directive " + quoted);
  }
  const std::string_view target = trim(text.substr(0, equals));
  const std::string_view level_text = trim(text.substr(equals + 1));
  if (!valid_target(target)) return fail("invalid log directive " + quoted);
  if (level_text == "off" || level_text == "OFF") return Directive{std::string(target), std::nullopt};
  auto level = level_named(level_text);
  if (!level) return fail("invalid log directive " + quoted);
  return Directive{std::string(target), level};
}

// Quotes for empty values and any byte up to space, the quote, equals, backslash or DEL; bytes
// from 0x80 stay as they are.
bool needs_quotes(std::string_view value) {
  if (value.empty()) return true;
  return std::ranges::any_of(value, [](unsigned char c) {
    return c <= 0x20 || c == '"' || c == '=' || c == '\\' || c == 0x7F;
  });
}

void append_value(std::string& out, std::string_view value) {
  if (!needs_quotes(value)) {
    out += value;
    return;
  }
  out += '"';
  for (unsigned char c : value) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char escaped[7];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
          out += escaped;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

spdlog::level::level_enum spdlog_level(Level level) {
  switch (level) {
    case Level::trace: return spdlog::level::trace;
    case Level::debug: return spdlog::level::debug;
    case Level::info: return spdlog::level::info;
    case Level::warn: return spdlog::level::warn;
    case Level::error: return spdlog::level::err;
  }
  return spdlog::level::info;
}

}  // namespace

Field::Field(std::string n, double v) : name(std::move(n)) {
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
  // On a conversion error the value stays empty rather than partial.
  value.assign(buffer, ec == std::errc() ? end : buffer);
}

// The directive with the longest target prefixing the given one decides, a later one winning a
// tie; the empty target matches everything. With "korvanta=info,korvanta::http=debug", target
// "korvanta::http::server" takes debug, and a target nothing prefixes is off.
bool Filter::enabled(Level level, std::string_view target) const {
  const Directive* best = nullptr;
  for (const Directive& directive : directives) {
    if (!target.starts_with(directive.target)) continue;
    if (best == nullptr || directive.target.size() >= best->target.size()) best = &directive;
  }
  // A matched directive without a level means off; otherwise the levels compare by Level's
  // underlying values.
  return best != nullptr && best->level.has_value() && level >= *best->level;
}

Result<Filter> parse_filter(std::string_view text) {
  Filter filter;
  std::size_t start = 0;
  // The <= reads the piece after the last comma; empty pieces are skipped, so "a,,b," yields two
  // directives.
  while (start <= text.size()) {
    const std::size_t comma = std::min(text.find(',', start), text.size());
    const std::string_view piece = trim(text.substr(start, comma - start));
    if (!piece.empty()) {
      auto directive = parse_directive(piece);
      RETURN_IF_FAILED(directive);
      filter.directives.push_back(std::move(*directive));
    }
    start = comma + 1;
  }
  return filter;
}

Filter default_filter() {
  return Filter{{Directive{"korvanta", Level::info}, Directive{kHttpRequestTarget, Level::info}}};
}

Filter filter_from_env(const char* value) {
  // Unset, non-UTF-8 or unparseable text falls back to the default; a set but empty variable
  // parses to no directives, which turns every target off.
  if (value == nullptr || !is_valid_utf8(value)) return default_filter();
  auto parsed = parse_filter(value);
  return parsed ? *parsed : default_filter();
}

bool colour_from_env(const char* no_color) { return no_color == nullptr || *no_color == '\0'; }

Status install(Filter filter, bool colour) {
  std::lock_guard lock(install_mutex);
  // Under the mutex, of two concurrent installs exactly one succeeds.
  if (installed.load() != nullptr) return fail("a logger is installed already");
  auto sink = std::make_shared<spdlog::sinks::stdout_color_sink_mt>(
      colour ? spdlog::color_mode::always : spdlog::color_mode::never);
  auto logger = std::make_shared<spdlog::logger>("korvanta", sink);
  logger->set_pattern("%Y-%m-%dT%H:%M:%S.%fZ %^%5l%$ %v", spdlog::pattern_time_type::utc);
  // Every level passes and is flushed at once, because write filters before calling the logger.
  logger->set_level(spdlog::level::trace);
  logger->flush_on(spdlog::level::trace);
  // Installed once for the life of the process and never freed: threads may log until the end.
  installed.store(new Installed{std::move(filter), std::move(logger)});
  return {};
}

Status install_from_env() {
  return install(filter_from_env(std::getenv(kFilterVariable)), colour_from_env(std::getenv("NO_COLOR")));
}

bool enabled(Level level, std::string_view target) {
  const Installed* current = installed.load();
  return current != nullptr && current->filter.enabled(level, target);
}

std::string format_event(std::string_view target, std::string_view message,
                         std::initializer_list<Field> fields) {
  std::string text;
  text += target;
  text += ": ";
  text += message;
  for (const Field& field : fields) {
    text += ' ';
    text += field.name;
    text += '=';
    append_value(text, field.value);
  }
  return text;
}

ScopedCapture::ScopedCapture() {
  std::lock_guard lock(capture_mutex);
  // From here until destruction, write appends every event, of any level and target, to this
  // capture.
  captures.push_back(this);
  capturing = true;
}

ScopedCapture::~ScopedCapture() {
  std::lock_guard lock(capture_mutex);
  std::erase(captures, this);
  capturing = !captures.empty();
}

std::vector<CapturedEvent> ScopedCapture::events() const {
  std::lock_guard lock(capture_mutex);
  return events_;
}

std::vector<std::string> ScopedCapture::texts(std::string_view target) const {
  std::vector<std::string> texts;
  for (const CapturedEvent& event : events()) {
    if (event.target == target) texts.push_back(event.text);
  }
  return texts;
}

void write(Level level, std::string_view target, std::string_view message,
           std::initializer_list<Field> fields) {
  // Captures record each event before the filter is consulted, even with no logger installed, each
  // formatting its own copy.
  if (capturing.load()) {
    std::lock_guard lock(capture_mutex);
    for (ScopedCapture* capture : captures) {
      capture->events_.push_back(CapturedEvent{level, std::string(target), format_event(target, message, fields)});
    }
  }
  const Installed* current = installed.load();
  if (current == nullptr || !current->filter.enabled(level, target)) return;
  current->logger->log(spdlog_level(level), "{}", format_event(target, message, fields));
}

}  // namespace korvanta::log
