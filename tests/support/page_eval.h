#pragma once
// Running script in a WebKitGTK page from a test on the real GLib main loop: the result comes back
// as parsed JSON, and the loop turns (with a guard) until it does.
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include "support/main_loop_wait.h"

namespace korvanta::testing_support {

// Runs an async function body in the page and answers its result as parsed JSON.
inline nlohmann::json page_eval(WebKitWebView* view, const std::string& body) {
  struct Outcome {
    bool done = false;
    std::string json = "null";
    std::string error;
  } outcome;
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* out = static_cast<Outcome*>(data);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (error) {
          out->error = error->message;
          g_error_free(error);
        } else {
          char* text = jsc_value_to_json(value, 0);
          if (text) out->json = text;
          g_free(text);
          g_object_unref(value);
        }
        out->done = true;
      },
      &outcome);
  EXPECT_TRUE(spin_until([&] { return outcome.done; })) << body;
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
