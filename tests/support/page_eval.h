#pragma once
// Running script in a WebKitGTK page from a test on the real GLib main loop: the result comes back
// as parsed JSON, and the loop turns (with a guard) until it does.
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/page_run.h"

namespace korvanta::testing_support {

// Runs an async function body in the page and answers its result as parsed JSON.
inline nlohmann::json page_eval(WebKitWebView* view, const std::string& body) {
  const PageOutcome outcome = run_in_page(view, body);
  EXPECT_TRUE(outcome.done) << body;
  EXPECT_EQ(outcome.error, "") << body;
  return nlohmann::json::parse(outcome.json, nullptr, false);
}

// Polls the page until `body` answers something other than null or false.
inline nlohmann::json page_wait(WebKitWebView* view, const std::string& body) {
  nlohmann::json answer;
  EXPECT_TRUE(spin_until([&] {
    answer = page_eval(view, body);
    return !answer.is_null() && answer != false;
  })) << body;
  return answer;
}

}  // namespace korvanta::testing_support
