/*
 * Serves the tray's HTTP control routes. tray_router pairs each method and path with a handler,
 * puts tray_http_origin_check in front of them, and wraps each handler with on_pool so that it
 * runs on the runtime's blocking pool. run_guarded turns anything a handler throws into a 500.
 * Handlers reach the program through a TrayApp built by program_tray_app, which holds pointers to
 * the shell, overlay, Spaces and event tap, the shared state and several callbacks. The e2e routes
 * let tests drive the Cmd+Tab trigger, read counters and the workspace snapshot, and finish
 * onboarding.
 */
#include "tray/tray_http.h"

#include <boost/beast/http/field.hpp>
#include <exception>
#include <functional>
#include <string>

#include "desktop_events/overlay/dock_chrome.h"
#include "core/events.h"
#include "startup/first_run.h"
#include "state/prefs.h"
#include "http/loopback.h"
#include "macos/ax.h"
#include "desktop_events/overlay/overlay_trigger.h"
#include "platform/os/platform.h"
#include "tray/tray_status.h"
#include "util/json_text.h"
#include "util/log.h"
#include "workspace_ops/snapshot.h"
#include "commands/workspace_reset.h"

namespace korvanta {

namespace {

using nlohmann::json;
using http::Request;
using http::Respond;
using http::Response;
using http::StatusCode;

constexpr const char* kTarget = "korvanta_lib::tray_http";
constexpr const char* kEventTapTarget = "korvanta_lib::platform::macos::event_tap";
constexpr std::uint16_t kTabKeyCode = 48;
constexpr std::uint16_t kCommandKeyCode = 55;
// How long the Cmd+Tab simulation waits before it samples the overlay flags.
constexpr std::chrono::milliseconds kSimulatedCmdTabWait{400};

Response text_reply(std::string text) { return http::make_response(StatusCode::ok, http::kTextType, std::move(text)); }
Response ok_reply() { return text_reply("ok"); }
Response json_reply(const json& value) {
  // Every JSON reply is compact and has status 200, even when its body reports "ok": false.
  return http::make_response(StatusCode::ok, http::kJsonType, lossy_compact_json_text(value));
}

// A handler's work: runs on a blocking-pool thread and answers.
using Work = std::function<Response(const TrayApp&)>;

// Nothing thrown may leave the pool thread; the client gets a 500 and the reason goes to the log.
Response run_guarded(const Work& work, const TrayApp& app) {
  try {
    return work(app);
  } catch (const std::exception& e) {
    log::error(kTarget, "tray handler failed", {{"error", e.what()}});
  } catch (...) {
    log::error(kTarget, "tray handler failed");
  }
  return http::make_response(StatusCode::internal_server_error, http::kTextType, "internal error");
}

http::Handler on_pool(http::Runtime& runtime, const TrayApp& app, Work work) {
  // runtime is captured by reference and must outlive the router. app and work are copied into
  // each spawned task, and the handler returns at once, with the answer sent later by respond.
  return [&runtime, app, work = std::move(work)](const Request&, Respond respond) {
    runtime.blocking().spawn([app, work, respond = std::move(respond)] { respond(run_guarded(work, app)); });
  };
}

Response tray_show(const TrayApp& app) {
  (void)open_overlay_once(app.tap->trigger, *app.shell, {app.state.get(), app.spaces}, focus_trigger(false),
                          [&app](std::uint64_t begun) { return app.overlay->show_overlay_windows(true, begun); });
  return ok_reply();
}

Response tray_hide(const TrayApp& app) {
  app.overlay->hide_overlay_windows();
  // After the windows are hidden, the event tells the shell that the overlay closed.
  emit_event<events::OverlayHide>(*app.shell);
  return ok_reply();
}

Response tray_edit_layout(const TrayApp& app) {
  (void)app.open_layout_editor();
  return ok_reply();
}

// Both the onboarding and the replay-tips routes.
Response tray_replay_tips(const TrayApp& app) {
  (void)replay_coach_tips(*app.shell, app.open_layout_editor);
  return ok_reply();
}

Response tray_settings(const TrayApp& app) {
  (void)app.show_settings();
  return ok_reply();
}

Response tray_quit(const TrayApp& app) {
  app.quit();
  return ok_reply();
}

Response tray_reset_workspace(const TrayApp& app) {
  // A failed reset still answers with status 200, and the body is "error" instead of "ok".
  if (Status reset = reset_live_workspace(*app.state, *app.spaces, app.overlay, app.shell); !reset) {
    // A reset that the program's stopping kept from starting is no failure worth a line.
    if (reset.error() != kProgramStopping) log::error(kTarget, "tray reset-workspace failed", {{"error", reset.error()}});
    return text_reply("error");
  }
  return ok_reply();
}

json status_json(const TrayApp& app) { return tray_status_json(build_tray_status(app.state.get(), *app.tap)); }

Response tray_status(const TrayApp& app) { return json_reply(status_json(app)); }

// Tab down and up with Command held, then Command's release, posted into the system's event
// stream so that they pass through the program's own tap like a real keystroke: the release ends
// the tap's swallowing of further Tabs, so the next Cmd+Tab is taken afresh.
Status post_synthetic_cmd_tab() {
  os::EventTaps* taps = os::platform().event_taps;
  // With no event-tap backend, posting fails with this message and the caller refuses the
  // simulation.
  if (taps == nullptr) return fail("CGEventCreateKeyboardEvent failed");
  taps->post_keyboard_event({os::TapEventType::key_down, kTabKeyCode, os::kCommandFlag});
  taps->post_keyboard_event({os::TapEventType::key_up, kTabKeyCode, os::kCommandFlag});
  // flags_changed on the Command key with no flags set is Command's release.
  taps->post_keyboard_event({os::TapEventType::flags_changed, kCommandKeyCode, 0});
  return {};
}

Response tray_e2e_simulate_cmd_tab(const TrayApp& app) {
  EventTap& tap = *app.tap;
  auto refuse = [&app](const std::string& message) {
    return json_reply({{"error", message}, {"ok", false}, {"status", status_json(app)}});
  };
  if (!tap.state.cmd_tab_armed) return refuse("cmd_tab not armed");
  reset_overlay_trigger(tap.trigger);
  // The epoch is read before the events are posted, so a test can compare it with tap_epoch in the
  // reply.
  const std::uint64_t epoch_before = tap.state.tap_epoch.load();
  if (!tap.state.cmd_tab_armed) return refuse("cmd_tab not armed");
  if (!tap.state.tap_running || !tap.state.tap_enabled) return refuse("event tap not running");
  // A posting failure comes back as a refusal that includes the current status.
  if (Status posted = post_synthetic_cmd_tab(); !posted) return refuse(posted.error());
  log::info(kEventTapTarget, "injected synthetic Cmd+Tab (HID) for e2e");
  // The tap handles the events on its own threads meanwhile; only the flags are sampled after.
  os::platform().clock->sleep_for(kSimulatedCmdTabWait);
  const bool visible = tap.trigger.overlay_visible.load();
  // "ok" is true once the overlay is visible or its listeners are ready, so a test passes even
  // when the overlay is not yet on screen.
  return json_reply({{"epoch_before", epoch_before},
                     {"ok", visible || tap.trigger.overlay_listeners_ready.load()},
                     {"overlay_visible", visible},
                     {"status", status_json(app)},
                     {"tap_epoch", tap.state.tap_epoch.load()}});
}

// The arm takes several seconds; it runs here on the pool thread, leaving the workers free.
Response tray_e2e_finish_onboarding(const TrayApp& app) {
  (void)store_onboarding_completed(true);
  Status armed;
  try {
    armed = app.first_run_arm();
  } catch (const std::exception& e) {
    // An exception from the arm becomes an "ok": false JSON reply, not the 500 that run_guarded
    // would give.
    armed = fail(std::string("join error: ") + e.what());
  }
  if (!armed) return json_reply({{"error", armed.error()}, {"ok", false}});
  return json_reply({{"ok", true}});
}

Response tray_e2e_reset_tile_count(const TrayApp& app) {
  // Zeroes the counter so a test counts tile frames from this point.
  app.tap->state.tile_set_frame_count.store(0);
  return json_reply({{"ok", true}});
}

Response tray_e2e_workspace(const TrayApp& app) {
  if (!app.state) return json_reply({{"error", "no state"}, {"ok", false}});
  // The copy is taken in one statement, so whatever read() returns is released before the snapshot
  // is built.
  const Workspace copy = *app.state->workspace->read();
  return json_reply({{"ok", true}, {"snapshot", workspace_snapshot_json(workspace_snapshot(copy))}});
}

}  // namespace

TrayApp program_tray_app(shell::Shell& shell, OverlayChrome& overlay, std::shared_ptr<AppState> state,
                         SpaceState& spaces, EventTap& tap, std::function<void()> quit) {
  TrayApp app{&shell, &overlay, std::move(state), &spaces, &tap};
  app.quit = std::move(quit);
  // These lambdas capture overlay, shell and tap by reference, so those objects must outlive every
  // copy of the TrayApp.
  app.open_layout_editor = [&overlay] { return overlay.open_layout_editor(); };
  app.show_settings = [&shell] { return show_settings(shell); };
  app.first_run_arm = [&shell, &tap] { return first_run_arm(shell, tap); };
  return app;
}

std::optional<Response> tray_http_origin_check(const Request& request) {
  const bool has_origin = request.find(boost::beast::http::field::origin) != request.end();
  // A request with no Origin header that does not name a foreign host passes through. Any other
  // request gets a 403 carrying kBrowserRefusal.
  if (!has_origin && !http::names_foreign_host(request)) return std::nullopt;
  return http::make_response(StatusCode::forbidden, http::kJsonType, std::string(kBrowserRefusal));
}

http::Router tray_router(http::Runtime& runtime, TrayApp app) {
  struct Route {
    http::Method method;
    const char* path;
    Work work;
  };
  // The onboarding and replay-tips routes share one handler.
  const Route routes[] = {
      {http::Method::post, "/tray/show", tray_show},
      {http::Method::post, "/tray/hide", tray_hide},
      {http::Method::post, "/tray/edit-layout", tray_edit_layout},
      {http::Method::post, "/tray/quit", tray_quit},
      {http::Method::get, "/tray/status", tray_status},
      {http::Method::post, "/tray/onboarding", tray_replay_tips},
      {http::Method::post, "/tray/replay-tips", tray_replay_tips},
      {http::Method::post, "/tray/settings", tray_settings},
      {http::Method::post, "/tray/e2e/finish-onboarding", tray_e2e_finish_onboarding},
      {http::Method::post, "/tray/e2e/simulate-cmd-tab", tray_e2e_simulate_cmd_tab},
      {http::Method::post, "/tray/reset-workspace", tray_reset_workspace},
      {http::Method::post, "/tray/e2e/reset-tile-count", tray_e2e_reset_tile_count},
      {http::Method::get, "/tray/e2e/workspace", tray_e2e_workspace},
  };
  http::Router router;
  router.guard(tray_http_origin_check);
  // Every handler runs on the blocking pool, behind the origin guard.
  for (const Route& route : routes) router.add(route.method, route.path, on_pool(runtime, app, route.work));
  return router;
}

std::shared_ptr<http::Server> start_tray_server(http::Runtime& runtime, std::string_view address, TrayApp app) {
  const std::string where(address);
  auto endpoint = http::parse_socket_address(address);
  // A bad address becomes the same Result as a bind failure, so both are logged once below and
  // yield nullptr.
  auto server = endpoint ? http::listen(runtime, *endpoint, tray_router(runtime, std::move(app)))
                         : Result<std::shared_ptr<http::Server>>(fail(endpoint.error()));
  if (!server) {
    log::error(kTarget, "tray HTTP bind failed on " + where, {{"error", server.error()}});
    return nullptr;
  }
  log::info(kTarget, "tray control listening on http://" + where);
  return *server;
}

std::shared_ptr<http::Server> run_tray_server(http::Runtime& runtime, TrayApp app, std::string_view address) {
  // Takes its arguments in another order and does nothing else.
  return start_tray_server(runtime, address, std::move(app));
}

}  // namespace korvanta
