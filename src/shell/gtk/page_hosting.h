#pragma once
// What every page of the program's windows is given, and how it is served: the script installed
// before the page's own (its window's label, the hub that events are delivered to, the rule that
// hands external links to the shell), events delivered as JSON data (never pasted into a script),
// the name of the one message handler through which a page calls the program, and the answers of
// the app's own scheme, out of the embedded files and under the content security policy. Main
// thread only.
#include <span>
#include <string>

#include <webkit2/webkit2.h>

#include "shell/page_assets.h"

namespace korvanta::shell {

// The message handler every page calls the program through (window.webkit.messageHandlers.korvanta).
inline constexpr const char* kPageHandlerName = "korvanta";

// The script installed in the page of the window labelled `label`, before the page's own scripts.
std::string page_script(const std::string& label);
// Sends `event` with its payload (JSON text) to the page of `view`, as data; nothing when the view
// shows no page of the app's scheme.
void deliver_event(WebKitWebView* view, const std::string& event, const std::string& payload_json);
// Answers a request of the app's scheme with the embedded file it names, under the policy.
void answer_scheme_request(WebKitURISchemeRequest* request, std::span<const EmbeddedAsset> assets,
                           const std::string& content_security_policy);

}  // namespace korvanta::shell
