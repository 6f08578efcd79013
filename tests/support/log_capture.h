#pragma once
// Captures what the process-wide logger writes to standard output during a scope. Installs the
// logger with the default filter the first time it is needed.
#include <gtest/gtest.h>

#include <string>

#include "util/log.h"

namespace korvanta::testing_support {

class LogCapture {
 public:
  LogCapture() {
    (void)log::install(log::default_filter(), false);
    ::testing::internal::CaptureStdout();
  }
  ~LogCapture() {
    if (!taken_) (void)::testing::internal::GetCapturedStdout();
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Ends the capture and returns every line written during it.
  std::string take() {
    taken_ = true;
    return ::testing::internal::GetCapturedStdout();
  }

 private:
  bool taken_ = false;
};

}  // namespace korvanta::testing_support
