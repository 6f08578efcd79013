/*
 * Fills the window's label into the page script template, sends events to a page by calling one
 * fixed function with the event name and payload as string arguments, and turns the assets' answer
 * for an app-scheme request into a WebKit response. Events go only to views showing an app-scheme
 * URI; each scheme answer carries its policy as a Content-Security-Policy header.
 */
#include "shell/gtk/page_hosting.h"

#include <libsoup/soup.h>

#include "shell/app_context.h"
#include "util/json_text.h"

namespace korvanta::shell {

namespace {

// Installed in every page before its own scripts: the page's window label, the event hub that
// the program delivers events to (payloads arrive as JSON text and are parsed here, never run),
// and the link rule that hands external links with target "_blank" to the shell's "open".
constexpr const char* kPageScript = R"JS(
(() => {
  if (window.__KORVANTA__) return;
  const listeners = new Map();
  const hub = {
    label: __LABEL__,
    listen(event, handler) {
      let set = listeners.get(event);
      if (!set) {
        set = new Set();
        listeners.set(event, set);
      }
      const entry = (payload) => handler(payload);
      set.add(entry);
      return () => { set.delete(entry); };
    },
    deliver(event, payloadText) {
      const set = listeners.get(event);
      if (!set) return;
      let payload;
      try { payload = JSON.parse(payloadText); } catch (e) { return; }
      for (const fn of [...set]) {
        try { fn(payload); } catch (e) { console.error(e); }
      }
    },
  };
  Object.defineProperty(window, "__KORVANTA__", { value: Object.freeze(hub) });
  document.addEventListener("click", (event) => {
    let node = event.target;
    while (node && !(node instanceof HTMLAnchorElement)) node = node.parentNode;
    if (!node) return;
    const href = node.href;
    if (!href || node.target !== "_blank") return;
    if (!/^(http:\/\/|https:\/\/|mailto:|tel:)/.test(href)) return;
    event.preventDefault();
    const message = JSON.stringify({ cmd: "shell:open", args: { url: href } });
    window.webkit.messageHandlers.korvanta.postMessage(message).catch((e) => console.warn(e));
  }, true);
})();
)JS";

// Runs in the page with `name` and `payload` passed as string arguments.
constexpr const char* kDeliverEvent = "if (window.__KORVANTA__) window.__KORVANTA__.deliver(name, payload);";

}  // namespace

// The label is written as JSON text, which is also a JavaScript string literal, so a quote or
// backslash in it cannot end the literal early; the template holds __LABEL__ once, and only the
// first match is replaced.
std::string page_script(const std::string& label) {
  std::string script = kPageScript;
  const std::string placeholder = "__LABEL__";
  script.replace(script.find(placeholder), placeholder.size(), lossy_compact_json_text(nlohmann::json(label)));
  return script;
}

void deliver_event(WebKitWebView* view, const std::string& event, const std::string& payload_json) {
  const char* uri = webkit_web_view_get_uri(view);
  // A view with no URI yet, or one that has navigated off the app's scheme, gets no events.
  if (!uri || !is_app_url(uri)) return;
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  // The event travels as the function's arguments `name` and `payload`, never as script text; the
  // hub then parses the payload and silently drops it if it is not valid JSON.
  g_variant_dict_insert(&arguments, "name", "s", event.c_str());
  g_variant_dict_insert(&arguments, "payload", "s", payload_json.c_str());
  // g_variant_dict_end releases the dict and returns a floating variant for the call to take. No
  // world, cancellable or callback is given, so the script runs in the page's default world and
  // its result or failure is ignored.
  webkit_web_view_call_async_javascript_function(view, kDeliverEvent, -1, g_variant_dict_end(&arguments), nullptr,
                                                 nullptr, nullptr, nullptr, nullptr);
}

void answer_scheme_request(WebKitURISchemeRequest* request, std::span<const EmbeddedAsset> assets,
                           const std::string& content_security_policy) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  // A request with no path is served as the root, "/".
  PageResponse page = respond(assets, path ? path : "/", content_security_policy);
  // g_bytes_new copies the body, so the stream still has its data after `page` goes out of scope
  // at return.
  GBytes* bytes = g_bytes_new(page.body.data(), page.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(page.body.size()));
  webkit_uri_scheme_response_set_status(response, page.status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, page.mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy", page.content_security_policy.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  // The response is handed to the request first; only then are this function's references to it,
  // its stream and its bytes dropped.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace korvanta::shell
