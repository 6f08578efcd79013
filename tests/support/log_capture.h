#pragma once
// What the program would have written to its log during a scope, as lines "<level> <target>: <text>",
// keeping only the events that the default filter lets through.
#include <string>

#include "util/log.h"

namespace korvanta::testing_support {

class LogCapture {
 public:
  // Returns every line logged since the capture began.
  std::string take() const {
    const log::Filter filter = log::default_filter();
    std::string lines;
    for (const log::CapturedEvent& event : capture_.events()) {
      if (!filter.enabled(event.level, event.target)) continue;
      lines += level_name(event.level);
      lines += ' ';
      lines += event.text;
      lines += '\n';
    }
    return lines;
  }

 private:
  static const char* level_name(log::Level level) {
    switch (level) {
      case log::Level::trace: return "trace";
      case log::Level::debug: return "debug";
      case log::Level::info: return "info";
      case log::Level::warn: return "warning";
      case log::Level::error: return "error";
    }
    return "";
  }

  log::ScopedCapture capture_;
};

}  // namespace korvanta::testing_support
