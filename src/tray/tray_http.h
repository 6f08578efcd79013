#pragma once
// The tray-control server: a small HTTP server on 127.0.0.1:3026 through which the menu-bar helper
// drives the running program (show or hide the overlay, the layout editor, the settings window, the
// coach tips, a workspace reset, quit), plus a status route and diagnostic routes under /tray/e2e/.
// Routes take no request body and answer the text "ok" or "error", or a compact JSON object.
//
// Callers: requests that name a browser are refused on every route before anything else happens,
// with 403 and the browser refusal: any Origin header (empty and "null" included), or a Host header
// or an absolute request target that does not name a loopback host (a page reached through DNS
// rebinding). The refused request's body is never read and its connection is closed, so nothing
// in that body can pass as a request.
//
// Every handler runs on the runtime's blocking pool: they wait on the workspace lock, the Dock and
// the event tap, and a worker must stay free for the other routes and the MCP server.
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "core/app_state.h"
#include "http/router.h"
#include "desktop_events/overlay/overlay_chrome.h"
#include "http/runtime.h"
#include "http/server.h"
#include "desktop_events/event_tap.h"
#include "macos/spaces.h"
#include "shell/overlay_windows.h"
#include "shell/shell.h"

namespace korvanta {

inline constexpr std::string_view kTrayBindAddress = "127.0.0.1:3026";
inline constexpr std::string_view kBrowserRefusal =
    R"({"error":{"code":"forbidden_origin","message":"browser requests are not accepted"},"ok":false})";

// What the routes reach of the program. Everything it points to lives as long as the process.
struct TrayApp {
  shell::Shell* shell = nullptr;
  shell::OverlayWindows* overlay = nullptr;
  std::shared_ptr<AppState> state;
  SpaceState* spaces = nullptr;
  EventTap* tap = nullptr;
  // The layout editor opened on the overlay, the settings window shown, and the first-run arm, as the
  // overlay, Dock and first-run modules do them.
  std::function<Status()> open_layout_editor;
  std::function<Status()> show_settings;
  std::function<Status()> first_run_arm;
  // Ends the program as every quit does (the stopping signal first, then the event loop's end); it
  // returns at once, and the route answers before the program goes.
  std::function<void()> quit;
};

// The routes on the program's own overlay windows, settings window, Dock and event tap, ending the
// program through `quit`. Every reference must live as long as the process.
TrayApp program_tray_app(shell::Shell& shell, OverlayChrome& overlay, std::shared_ptr<AppState> state,
                         SpaceState& spaces, EventTap& tap, std::function<void()> quit);

// The refusal for a request that comes from a browser; none for any other request.
std::optional<http::Response> tray_http_origin_check(const http::Request& request);

// The routes, each behind the caller check, their handlers run on `runtime`'s blocking pool.
http::Router tray_router(http::Runtime& runtime, TrayApp app);

// Parses the address, binds it and serves. A failure is logged ("tray HTTP bind failed on
// <address>" with the system's text) and answers null; the program goes on without the server.
std::shared_ptr<http::Server> start_tray_server(http::Runtime& runtime, std::string_view address, TrayApp app);

// The program's tray-control server on 127.0.0.1:3026 (tests name another address).
std::shared_ptr<http::Server> run_tray_server(http::Runtime& runtime, TrayApp app,
                                              std::string_view address = kTrayBindAddress);

}  // namespace korvanta
