/*
 * Drives the tray control server over real loopback HTTP. The fixture builds a simulated display
 * and Space, an app state tied to a stop source, a recording overlay and an event tap, then starts
 * the server with a TrayApp whose callbacks count their calls or return a status the test can
 * swap. Each test sends requests with http_send and then pumps the headless shell, because
 * handlers post their window work to the main thread, which is the test thread. shell.events,
 * shell.requests, the overlay's recorded calls, prefs and the saved workspace file then show what
 * a route did. The tests cover the refusal of browser requests, routing statuses, each route's
 * effects, and resets that wait behind a held workspace write lock or a stop request.
 */
#include "tray/tray_http.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <stdexcept>

#include "core/workspace_snapshot.h"
#include "startup/first_run.h"
#include "macos/ax.h"
#include "state/prefs.h"
#include "tray/tray_status.h"
#include "shell/headless_shell.h"
#include "state/defaults.h"
#include "state/workspace_file.h"
#include "support/desktop_test.h"
#include "support/http_client.h"
#include "util/log.h"
#include "workspace_ops/snapshot.h"

namespace korvanta {
namespace {

using nlohmann::json;
using testing_support::HttpConnection;
using testing_support::http_send;
using testing_support::Reply;
using Headers = std::vector<std::pair<std::string, std::string>>;
using Events = std::vector<std::pair<std::string, std::string>>;

// Written on pool threads, several at once when requests overlap, and read by the test: behind a
// mutex, as the answer reaching the test over a socket orders nothing for the race detector.
class RecordingOverlay final : public shell::OverlayWindows {
 public:
  // Records only the mode, so a test can tell the layout editor (interactive) from /tray/show
  // (click-through); the begun value is ignored and a default Status is returned.
  Status show_overlay_windows(bool click_through, std::uint64_t) override {
    note(click_through ? "show click-through" : "show interactive");
    return {};
  }
  void take_keyboard(std::uint64_t) override {}
  void hide_overlay_windows() override { note("hide"); }
  // Both hide paths are noted alike, so an expectation of {"hide"} holds whichever one a route
  // takes.
  void hide_after_dismissal() override { note("hide"); }
  // Returns a copy taken under the lock, so a test can compare it while pool threads may still be
  // writing.
  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    calls_.clear();
  }

 private:
  void note(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

// One display showing Space S1 with an editor window on it; the tray server on a free loopback
// port. The test is the main thread: it pumps what the handlers posted after their answer arrived.
class TrayServer : public testing_support::DesktopTest {
 protected:
  TrayServer() {
    desktop.set_screens({{{0, 0, 1920, 1080}, {0, 0, 1920, 1055}, "Main"}});
    desktop.spaces.set_display_spaces({{"S1", {"S1"}}});
    apps.add_app({500, "com.example.editor", "Editor"});
    apps.add_window(500, {42, "Notes", "AXWindow", {0, 0, 800, 600}});
    // The state shares stopping's token, so request_stop in a test reaches resets that wait for
    // the workspace lock.
    state = std::make_shared<AppState>(default_workspace(*list_displays()), stopping.get_token());
    TrayApp app{&shell, &overlay, state, &spaces, &tap};
    // Opens the editor as the program does, through open_overlay_once with this fixture's trigger
    // state, which numbers each opening; false asks for an interactive overlay.
    app.open_layout_editor = [this] {
      return open_overlay_once(trigger, shell, {state.get(), &spaces}, edit_layout_trigger(),
                               [this](std::uint64_t begun) { return overlay.show_overlay_windows(false, begun); });
    };
    // Counts the call and then fails, so a test can see that a route still answers "ok" when the
    // settings window is missing.
    app.show_settings = [this]() -> Status {
      ++settings_shown;
      return fail("settings window missing");
    };
    // Reads arm_result when called, not when the server starts, so a test can replace it between
    // requests.
    app.first_run_arm = [this] { return arm_result(); };
    app.quit = [this] { ++quits; };
    // Port 0 lets the system pick a free port; server->port() reports the one taken.
    server = start_tray_server(runtime, "127.0.0.1:0", std::move(app));
  }

  // A trigger as the pages are sent it: numbered, and naming the desktop as it is now.
  std::string sent_trigger(nlohmann::json trigger, int delivery) {
    // Adds what the handler adds before sending: the delivery number (1 for the first opening) and
    // a digest of the desktop at the moment of this call, so it must be built while the desktop
    // still matches the one the route saw.
    trigger["delivery"] = delivery;
    trigger["snapshot_digest"] = overlay_snapshot_digest(*state, spaces);
    return trigger.dump();
  }

  // The pump runs after the reply, so the work the handler posted to the main thread has happened
  // before the test checks it.
  Reply send(const std::string& method, const std::string& path, const Headers& headers = {}) {
    Reply reply = http_send(server->port(), method, path, "", headers);
    shell.pump();
    return reply;
  }

  sim::SimClock clock;
  shell::HeadlessShell shell{clock};
  RecordingOverlay overlay;
  std::stop_source stopping;  // the program's stopping signal
  std::shared_ptr<AppState> state;
  OverlayTriggerState trigger;
  Workers workers;
  EventTap tap{trigger, workers};
  std::atomic<int> settings_shown{0};
  std::atomic<int> quits{0};
  // Success by default; the finish-onboarding test swaps in a failure and a throw.
  std::function<Status()> arm_result = [] { return Status{}; };
  // Two workers, fewer than the three resets the lock test sends, so resets that held a worker
  // would stall the other routes.
  http::Runtime runtime{2};
  std::shared_ptr<http::Server> server;
};

// Every route the server serves, with its method.
const std::vector<std::pair<std::string, std::string>> kRoutes = {
    {"POST", "/tray/show"},
    {"POST", "/tray/edit-layout"},
    {"POST", "/tray/onboarding"},
    {"POST", "/tray/replay-tips"},
    {"POST", "/tray/settings"},
    {"POST", "/tray/e2e/finish-onboarding"},
    {"POST", "/tray/hide"},
    {"POST", "/tray/quit"},
    {"GET", "/tray/status"},
    {"POST", "/tray/e2e/simulate-cmd-tab"},
    {"POST", "/tray/reset-workspace"},
    {"POST", "/tray/e2e/reset-tile-count"},
    {"GET", "/tray/e2e/workspace"},
};

TEST_F(TrayServer, BrowserRequestsAreRefusedOnEveryRouteAndDoNothing) {
  ASSERT_NE(server, nullptr);
  // A served reset-tile-count would turn this 7 into 0, so the value checked at the end proves
  // that route did nothing.
  tap.state.tile_set_frame_count.store(7);
  const std::vector<Headers> browsers = {
      {{"Origin", ""}},
      {{"Origin", "null"}},
      {{"Origin", "http://127.0.0.1:3026"}},
      {{"Origin", "https://example.com"}},
      {{"Host", "evil.example:3026"}},  // a page reached through DNS rebinding
  };
  std::vector<std::pair<std::string, std::string>> requests = kRoutes;
  // An unknown path and a HEAD are refused as well, so the browser check comes before routing and
  // method matching.
  requests.insert(requests.end(), {{"POST", "/tray/nothing"}, {"HEAD", "/tray/e2e/workspace"}});
  for (const auto& [method, path] : requests) {
    for (const Headers& headers : browsers) {
      const Reply reply = send(method, path, headers);
      EXPECT_EQ(reply.status, 403u) << method << " " << path << " " << headers[0].second;
      // A HEAD answer carries no body, so only its status and type are checked.
      if (method != "HEAD") {
        EXPECT_EQ(reply.body, kBrowserRefusal);
      }
      EXPECT_EQ(reply.header("content-type"), "application/json");
    }
    // The same page naming its site in an absolute target: that host counts, not Host.
    const Reply reply = send(method, "http://evil.example:3026" + path);
    EXPECT_EQ(reply.status, 403u) << method << " " << path << " in absolute form";
    if (method != "HEAD") {
      EXPECT_EQ(reply.body, kBrowserRefusal);
    }
  }
  EXPECT_TRUE(shell.events.empty());
  EXPECT_TRUE(shell.requests.empty());
  EXPECT_EQ(quits.load(), 0) << "no quit asked for";
  EXPECT_TRUE(overlay.calls().empty());
  EXPECT_EQ(tap.state.tile_set_frame_count.load(), 7u);
  EXPECT_EQ(settings_shown.load(), 0);
  // Arming and tip replay write prefs.json and a reset writes the workspace file, so neither file
  // may exist.
  EXPECT_FALSE(std::filesystem::exists(home.app_data() / "prefs.json")) << "no arm, no replay";
  EXPECT_FALSE(std::filesystem::exists(file())) << "no reset";
}

// A browser can put a whole request into the body of a refused one. The refusal closes the
// connection without reading that body, so the request inside it is never served.
TEST_F(TrayServer, ARefusedRequestsBodyIsNeverTakenAsTheNextRequest) {
  // Its Content-Length is 0, so it forms a whole request of its own.
  const std::string inner = "POST /tray/hide HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n";
  // The outer Content-Length equals the size of inner, so inner is exactly the outer body.
  const std::string outer = "POST /tray/quit HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: https://example.com\r\n"
                            "Content-Type: text/plain\r\nContent-Length: " +
                            std::to_string(inner.size()) + "\r\n\r\n" + inner;
  HttpConnection connection(server->port());
  const Reply refused = connection.send_raw(outer);
  EXPECT_EQ(refused.status, 403u);
  EXPECT_EQ(refused.header("connection"), "close");
  // An empty send still reads an answer, and it throws because the server has closed the socket.
  EXPECT_ANY_THROW(connection.send_raw("")) << "no second answer: the connection is closed";
  shell.pump();
  EXPECT_TRUE(overlay.calls().empty());
  EXPECT_TRUE(shell.requests.empty());
  EXPECT_EQ(quits.load(), 0);

  // The same two requests without the Origin are both served on the one connection.
  HttpConnection plain(server->port());
  std::string allowed = outer;
  // Without the Origin the outer request is no longer refused, and its body is parsed as the next
  // request on the same connection.
  allowed.erase(allowed.find("Origin: https://example.com\r\n"), std::string("Origin: https://example.com\r\n").size());
  // 10 is the length of "/tray/quit"; turning it into /tray/hide keeps the quit counter untouched.
  allowed.replace(allowed.find("/tray/quit"), 10, "/tray/hide");
  EXPECT_EQ(plain.send_raw(allowed).body, "ok");
}

TEST_F(TrayServer, UnknownPathsOtherMethodsAndHead) {
  // A known path with the wrong method is answered 405, while an unknown path is answered 404.
  EXPECT_EQ(send("GET", "/tray/hide").status, 405u);
  EXPECT_EQ(send("POST", "/tray/nothing").status, 404u);
  // HEAD on a GET route is served with status 200 and no body.
  const Reply head = send("HEAD", "/tray/e2e/workspace");
  EXPECT_EQ(head.status, 200u);
  EXPECT_TRUE(head.body.empty());
  // A body and a query string are ignored.
  const Reply with_body = http_send(server->port(), "POST", "/tray/hide?x=1", "ignored", {});
  EXPECT_EQ(with_body.body, "ok");
}

TEST_F(TrayServer, ShowHideQuitAndTileCount) {
  EXPECT_EQ(send("POST", "/tray/show").body, "ok");
  EXPECT_EQ(overlay.calls(), std::vector<std::string>{"show click-through"});
  // /tray/show opens the focus trigger in click-through mode; as the first opening it has delivery
  // 1.
  EXPECT_EQ(shell.events, (Events{{"trigger_overlay", sent_trigger(focus_trigger(false), 1)}}));
  overlay.clear();
  shell.events.clear();

  const Reply hide = send("POST", "/tray/hide");
  EXPECT_EQ(hide.status, 200u);
  EXPECT_EQ(hide.body, "ok");
  EXPECT_EQ(hide.header("content-type"), "text/plain; charset=utf-8");
  EXPECT_EQ(overlay.calls(), std::vector<std::string>{"hide"});
  EXPECT_EQ(shell.events, (Events{{"overlay_hide", "null"}}));

  // A nonzero count makes the reset to 0 visible.
  tap.state.tile_set_frame_count.store(5);
  EXPECT_EQ(send("POST", "/tray/e2e/reset-tile-count").body, R"({"ok":true})");
  EXPECT_EQ(tap.state.tile_set_frame_count.load(), 0u);

  EXPECT_EQ(send("POST", "/tray/quit").body, "ok");
  EXPECT_EQ(quits.load(), 1);
}

TEST_F(TrayServer, LayoutEditorCoachTipsAndSettings) {
  EXPECT_EQ(send("POST", "/tray/edit-layout").body, "ok");
  EXPECT_EQ(overlay.calls(), std::vector<std::string>{"show interactive"});
  EXPECT_EQ(shell.events, (Events{{"trigger_overlay", sent_trigger(edit_layout_trigger(), 1)}}));

  // Onboarding and replay-tips do the same: the seen tips cleared, the replay, the editor. Each
  // opening has the next number.
  int delivery = 1;
  // Each pass saves a seen tip, so an empty coach_seen afterwards shows that the route cleared it;
  // the openings get deliveries 2 and 3.
  for (const char* path : {"/tray/onboarding", "/tray/replay-tips"}) {
    // Built before the send, while the desktop is the one the route will see.
    const std::string trigger = sent_trigger(edit_layout_trigger(), ++delivery);
    Prefs prefs;
    prefs.coach_seen = {"layers"};
    ASSERT_TRUE(save_prefs(prefs));
    overlay.clear();
    shell.events.clear();
    EXPECT_EQ(send("POST", path).body, "ok") << path;
    EXPECT_EQ(overlay.calls(), std::vector<std::string>{"show interactive"}) << path;
    EXPECT_EQ(shell.events, (Events{{"replay_coach_tips", "null"}, {"trigger_overlay", trigger}})) << path;
    EXPECT_TRUE(load_prefs().coach_seen.empty()) << path;
  }

  // A settings window that is gone is not the client's concern.
  EXPECT_EQ(send("POST", "/tray/settings").body, "ok");
  EXPECT_EQ(settings_shown.load(), 1);
}

TEST_F(TrayServer, FinishOnboardingRecordsItThenArms) {
  EXPECT_EQ(send("POST", "/tray/e2e/finish-onboarding").body, R"({"ok":true})");
  EXPECT_TRUE(load_prefs().onboarding_completed);

  // Cleared again, so the check below shows the route recorded completion even though the arm then
  // failed.
  ASSERT_TRUE(store_onboarding_completed(false));
  arm_result = [] { return fail(kArmNotReady); };
  EXPECT_EQ(send("POST", "/tray/e2e/finish-onboarding").body,
            R"({"error":"Cmd+Tab interceptor not ready after first-run arm — relaunch Korvanta","ok":false})");
  EXPECT_TRUE(load_prefs().onboarding_completed) << "recorded before the arm";

  // A thrown exception reaches the client as "join error: " followed by its message.
  arm_result = []() -> Status { throw std::runtime_error("arm thread lost"); };
  EXPECT_EQ(send("POST", "/tray/e2e/finish-onboarding").body, R"({"error":"join error: arm thread lost","ok":false})");
}

TEST_F(TrayServer, ResetWorkspace) {
  // A renamed layer makes the reset's default name "Layer 1" visible.
  state->workspace->write()->screens[0].layers[0].name = "Mine";
  const Reply reset = send("POST", "/tray/reset-workspace");
  EXPECT_EQ(reset.body, "ok");
  const Workspace live = *state->workspace->read();
  EXPECT_EQ(live.screens[0].layers[0].name, "Layer 1");
  EXPECT_EQ(live.screens[0].active_space_uuid, "S1");
  // The saved file must match the live workspace byte for byte, so the route saves the state it
  // installed.
  EXPECT_EQ(testing_support::read_whole_file(file()), serialize_workspace(live).value());
  EXPECT_EQ(overlay.calls(), std::vector<std::string>{"hide"});
  // The overlay hides before the reset event is posted, in that order.
  EXPECT_EQ(shell.events, (Events{{"overlay_hide", "null"}, {"workspace_reset", "null"}}));
}

TEST_F(TrayServer, AResetThatCannotSaveAnswersErrorAndLeavesTheOverlayAlone) {
  // A folder at the workspace file's path makes the save fail.
  std::filesystem::create_directories(file());  // a folder where workspace.json should go
  log::ScopedCapture capture;
  const Reply reset = send("POST", "/tray/reset-workspace");
  EXPECT_EQ(reset.status, 200u);
  EXPECT_EQ(reset.body, "error");
  const auto lines = capture.texts("korvanta_lib::tray_http");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("korvanta_lib::tray_http: tray reset-workspace failed error=")) << lines[0];
  EXPECT_TRUE(overlay.calls().empty());
  // No hide and no event, so the failed save is detected before the overlay is touched.
  EXPECT_TRUE(shell.events.empty());
}

// Resets queued behind a writer (a rehydration, say) wait on pool threads, not on the runtime's
// workers: more of them than there are workers still leave the other routes answering.
TEST_F(TrayServer, ResetsWaitingForTheLockDoNotHoldUpOtherRoutes) {
  std::vector<std::future<Reply>> resets;
  {
    // The test thread holds the write lock for this whole block, so every reset must wait.
    auto held = state->workspace->write();
    for (int i = 0; i < 3; ++i) {
      resets.push_back(std::async(std::launch::async, [this] {
        return http_send(server->port(), "POST", "/tray/reset-workspace");
      }));
    }
    // Both routes answer while three resets wait, with only two runtime workers.
    EXPECT_EQ(http_send(server->port(), "POST", "/tray/e2e/reset-tile-count").body, R"({"ok":true})");
    EXPECT_EQ(http_send(server->port(), "POST", "/tray/hide").body, "ok");
    for (auto& reset : resets) {
      // A zero wait only reads the state: each reset must still be pending while the lock is held.
      EXPECT_EQ(reset.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "answered under the lock";
    }
  }
  // Once the block ends the lock is released, and every waiting reset completes.
  for (auto& reset : resets) EXPECT_EQ(reset.get().body, "ok");
}

// The program stops while resets wait behind a writer that still holds the lock: each stops
// waiting and answers "error" at once, changing nothing and logging nothing.
TEST_F(TrayServer, ResetsWaitingForTheLockAnswerErrorWhenTheProgramStops) {
  log::ScopedCapture capture;
  std::vector<std::future<Reply>> resets;
  // Never released before the stop, so the resets can end only through the stop token.
  auto held = state->workspace->write();
  held->screens[0].layers[0].name = "Mine";
  for (int i = 0; i < 3; ++i) {
    resets.push_back(std::async(std::launch::async, [this] {
      return http_send(server->port(), "POST", "/tray/reset-workspace");
    }));
  }
  // Each waiting reset then answers "error" without saving, without logging and without hiding the
  // overlay.
  stopping.request_stop();
  for (auto& reset : resets) EXPECT_EQ(reset.get().body, "error");
  EXPECT_EQ(held->screens[0].layers[0].name, "Mine") << "the writer still holds the lock";
  EXPECT_FALSE(std::filesystem::exists(file()));
  EXPECT_TRUE(capture.texts("korvanta_lib::tray_http").empty());
  EXPECT_TRUE(overlay.calls().empty());
}

TEST_F(TrayServer, StatusGathersTheTapTheOverlayAndTheFirstScreen) {
  apps.set_frontmost(500);
  tap.state.tap_running = true;
  tap.state.tap_enabled = true;
  tap.state.cmd_tab_armed = true;
  tap.state.tap_epoch = 4;
  tap.state.tap_cmd_tab_count = 2;
  state->overlay_mode.set("FOCUS");
  trigger.overlay_visible = true;
  // Interception is off while the tap runs and is armed, so cmd_tab_ok turns false on this flag
  // alone.
  state->intercept_cmd_tab->store(false);
  tap.state.tile_set_frame_count.store(9);

  json status = json::parse(send("GET", "/tray/status").body);
  EXPECT_FALSE(status["cmd_tab_ok"]) << "interception is off";
  EXPECT_EQ(status["tap"], (json{{"has_listen_access", true}, {"intercept_enabled", false}, {"tap_enabled", true},
                                 {"tap_running", true}}));
  EXPECT_EQ(status["frontmost_app_name"], "Editor");
  EXPECT_EQ(status["frontmost_bundle_id"], "com.example.editor");
  EXPECT_EQ(status["overlay_mode"], "FOCUS");
  EXPECT_EQ(status["overlay_visible"], true);
  EXPECT_EQ(status["tap_epoch"], 4);
  EXPECT_EQ(status["tap_cmd_tab_count"], 2);
  EXPECT_EQ(status["tile_set_frame_count"], 9);
  const WorkspaceStatus counts = workspace_status(*state->workspace->read());
  EXPECT_EQ(status["section_count"], counts.section_count);
  // The default workspace of one display has a single layer.
  EXPECT_EQ(status["layer_count"], 1);

  state->intercept_cmd_tab->store(true);
  send("POST", "/tray/e2e/reset-tile-count");
  status = json::parse(send("GET", "/tray/status").body);
  EXPECT_TRUE(status["cmd_tab_ok"]);
  EXPECT_EQ(status["tile_set_frame_count"], 0);
  // With interception on again, denying listen access is enough to turn cmd_tab_ok false.
  desktop.taps.set_listen_access(os::ListenAccess::denied);
  EXPECT_FALSE(json::parse(send("GET", "/tray/status").body)["cmd_tab_ok"]);
}

TEST_F(TrayServer, SimulatedCmdTabIsRefusedUnlessArmedWithARunningTap) {
  const json unarmed = json::parse(send("POST", "/tray/e2e/simulate-cmd-tab").body);
  EXPECT_EQ(unarmed["error"], "cmd_tab not armed");
  EXPECT_EQ(unarmed["ok"], false);
  EXPECT_EQ(unarmed["status"]["cmd_tab_armed"], false);

  tap.state.cmd_tab_armed = true;
  trigger.overlay_visible = true;
  const json stopped = json::parse(send("POST", "/tray/e2e/simulate-cmd-tab").body);
  EXPECT_EQ(stopped["error"], "event tap not running");
  // The route resets the trigger before refusing, so overlay_visible reads false even though the
  // test set it true.
  EXPECT_EQ(stopped["status"]["overlay_visible"], false) << "the trigger was reset first";
  EXPECT_EQ(desktop.taps.queued(), 0u) << "nothing posted";
}

TEST_F(TrayServer, SimulatedCmdTabPostsTabWithCommandAndReportsTheFlags) {
  tap.state.cmd_tab_armed = true;
  tap.state.tap_running = true;
  tap.state.tap_enabled = true;
  tap.state.tap_epoch = 3;
  log::ScopedCapture capture;
  const json reply = json::parse(send("POST", "/tray/e2e/simulate-cmd-tab").body);
  // The simulated tap queues events and has no run loop to deliver them, so they stay counted
  // here.
  EXPECT_EQ(desktop.taps.queued(), 3u) << "key down, key up and Command's release wait for the tap's run loop";
  // The macOS virtual key codes of Tab (48) and Command (55).
  constexpr std::uint16_t tab = 48;
  constexpr std::uint16_t command = 55;
  EXPECT_EQ(desktop.taps.queued_keys(), (std::vector<os::TapEvent>{
                                            {os::TapEventType::key_down, tab, os::kCommandFlag},
                                            {os::TapEventType::key_up, tab, os::kCommandFlag},
                                            {os::TapEventType::flags_changed, command, 0},
                                        }));
  // No tap ran, so the epoch is still 3 before and after, and ok stays false.
  EXPECT_EQ(reply["epoch_before"], 3);
  EXPECT_EQ(reply["tap_epoch"], 3);
  EXPECT_EQ(reply["ok"], false) << "no tap ran to show the overlay";
  EXPECT_EQ(reply["overlay_visible"], false);
  EXPECT_EQ(reply["status"]["cmd_tab_armed"], true);
  EXPECT_EQ(capture.texts("korvanta_lib::platform::macos::event_tap"),
            std::vector<std::string>{"korvanta_lib::platform::macos::event_tap: injected synthetic Cmd+Tab (HID) for e2e"});
}

TEST_F(TrayServer, WorkspaceRouteAnswersTheSnapshot) {
  const Reply reply = send("GET", "/tray/e2e/workspace");
  // The body must equal this object exactly, so the route adds nothing beyond ok and the snapshot.
  const json expected = {{"ok", true}, {"snapshot", workspace_snapshot_json(workspace_snapshot(*state->workspace->read()))}};
  EXPECT_EQ(reply.header("content-type"), "application/json");
  EXPECT_EQ(reply.body, expected.dump());
  // The fixture's editor window appears among the open windows.
  EXPECT_EQ(json::parse(reply.body)["snapshot"]["open_windows"][0]["title"], "Notes");
}

// The program's routes reach its own overlay windows and settings window.
TEST_F(TrayServer, TheProgramsAppShowsItsOwnWindows) {
  DockState dock;
  // The real overlay chrome on the headless shell stands in for the recording overlay here.
  OverlayChrome chrome{shell, *state, dock, trigger};
  int quits_asked = 0;
  const TrayApp app = program_tray_app(shell, chrome, state, spaces, tap, [&] { ++quits_asked; });
  app.quit();
  EXPECT_EQ(quits_asked, 1);
  ASSERT_TRUE(app.open_layout_editor());
  // The layout editor opens the first overlay window, interactive rather than click-through.
  const auto shown = shell.window("overlay-0");
  ASSERT_TRUE(shown);
  EXPECT_TRUE(shown->visible);
  EXPECT_FALSE(shown->click_through);
  const Status settings = app.show_settings();
  ASSERT_FALSE(settings);
  // The headless shell has no settings window, so the program's callback fails with this error.
  EXPECT_EQ(settings.error(), "settings window missing");
}

TEST(TrayServerStart, ListensOrLogsWhyNot) {
  // A runtime of its own with one worker, apart from any fixture.
  http::Runtime runtime(1);
  log::ScopedCapture capture;
  auto first = start_tray_server(runtime, "127.0.0.1:0", TrayApp{});
  ASSERT_NE(first, nullptr);
  const std::string taken = "127.0.0.1:" + std::to_string(first->port());
  EXPECT_EQ(start_tray_server(runtime, taken, TrayApp{}), nullptr);
  // The listening line quotes the requested address with port 0, not the port taken; the failed
  // bind logs the system's error text.
  EXPECT_EQ(capture.texts("korvanta_lib::tray_http"),
            (std::vector<std::string>{
                "korvanta_lib::tray_http: tray control listening on http://127.0.0.1:0",
                "korvanta_lib::tray_http: tray HTTP bind failed on " + taken + " error=\"Address already in use\"",
            }));
}

}  // namespace
}  // namespace korvanta
