#pragma once
// Running script in a WebKitGTK page on the real GLib main loop, for tests and benches alike: the
// loop turns (with a guard) until the page answers.
#include <memory>
#include <string>

#include <webkit2/webkit2.h>

#include "support/main_loop_wait.h"

namespace korvanta::testing_support {

struct PageOutcome {
  bool done = false;          // false when the guard ran out first
  std::string json = "null";  // the result as JSON text
  std::string error;          // the page's failure, if any
};

// Runs an async function body in the page and answers how it ended.
inline PageOutcome run_in_page(WebKitWebView* view, const std::string& body) {
  // Shared with the callback, which may still come after the guard ran out.
  auto outcome = std::make_shared<PageOutcome>();
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::shared_ptr<PageOutcome>> held(static_cast<std::shared_ptr<PageOutcome>*>(data));
        PageOutcome& out = **held;
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (error) {
          out.error = error->message;
          g_error_free(error);
        } else {
          char* text = jsc_value_to_json(value, 0);
          if (text) out.json = text;
          g_free(text);
          g_object_unref(value);
        }
        out.done = true;
      },
      new std::shared_ptr<PageOutcome>(outcome));
  spin_until([&] { return outcome->done; });
  return *outcome;
}

// Polls the page until `body` answers true; false when the guard ran out first.
inline bool page_until_true(WebKitWebView* view, const std::string& body) {
  return spin_until([&] { return run_in_page(view, body).json == "true"; });
}

}  // namespace korvanta::testing_support
