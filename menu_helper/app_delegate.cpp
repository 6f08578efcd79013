/*
 * Builds the status item and its menu, where each entry POSTs a route to the tray-control server,
 * starts the repeating health poll, and in capture mode opens the menu on a notification.
 * Callbacks capture the delegate or the host by pointer, so both must outlive the menu, the timers
 * and the requests.
 */
#include "app_delegate.h"

#include <cstring>
#include <utility>

namespace korvanta::menu {

// A null pointer (the variable is unset) leaves capture mode off, and so does any other value,
// such as "true" or "01".
bool capture_mode_on(const char* value) { return value != nullptr && std::strcmp(value, "1") == 0; }

AppDelegate::AppDelegate(StatusHost& host, HttpClient& http, Launch launch)
    : host_(host), http_(http), launch_(std::move(launch)) {}

MenuItem AppDelegate::item(std::string title, void (AppDelegate::*action)()) {
  // The action is bound to this delegate, so the delegate must outlive the host's menu.
  return MenuItem{std::move(title), [this, action] { (this->*action)(); }};
}

void AppDelegate::applicationDidFinishLaunching() {
  MenuItem separator{};
  host_.show_status_item(StatusItem{
      loadGridImage(locate_bundle(launch_.executable)),
      std::string(kToolTip),
      {
          item("Show Overlay", &AppDelegate::showOverlay),
          item("Hide Overlay", &AppDelegate::hideOverlay),
          item("Reset Workspace\u2026", &AppDelegate::resetWorkspace),
          separator,
          item("Settings\u2026", &AppDelegate::showSettings),
          item("Replay Tips\u2026", &AppDelegate::replayTips),
          separator,
          item("Quit Korvanta", &AppDelegate::quitAll),
      },
  });
  host_.add_timer(kHealthInterval, true, TimerMode::Default, [this] { pingMain(); });
  if (launch_.capture_mode) host_.observe(kCaptureNotification, [this] { openMenuForCapture(); });
}

void AppDelegate::post(std::string_view path) {
  std::string url(kTrayBaseUrl);
  url += path;
  http_.send(HttpRequest{Method::Post, std::move(url), kMenuRequestTimeout}, [](Outcome<int>) {});
}

void AppDelegate::showOverlay() { post("/tray/show"); }
void AppDelegate::hideOverlay() { post("/tray/hide"); }
void AppDelegate::resetWorkspace() { post("/tray/reset-workspace"); }
void AppDelegate::showSettings() { post("/tray/settings"); }
void AppDelegate::replayTips() { post("/tray/replay-tips"); }

void AppDelegate::quitAll() {
  post("/tray/quit");
  // The helper ends on a timer rather than in the request's callback, so it stops 250 ms later
  // whether or not the server answered.
  host_.add_timer(kQuitDelay, false, TimerMode::Common, [host = &host_] { host->terminate(); });
}

void AppDelegate::pingMain() {
  // The callback runs on the client's thread, so termination is posted to the main thread rather
  // than called from here.
  http_.send(HttpRequest{Method::Get, std::string(kHealthUrl), kHealthTimeout}, [host = &host_](Outcome<int> answer) {
    if (answer && *answer == 200) return;
    host->post_to_main([host] { host->terminate(); });
  });
}

void AppDelegate::openMenuForCapture() {
  host_.add_timer(kCaptureCloseDelay, false, TimerMode::Common, [host = &host_] { host->close_menu(); });
  host_.open_menu();
}

}  // namespace korvanta::menu
