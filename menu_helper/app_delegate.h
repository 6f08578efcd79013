#pragma once
// The helper itself: it builds the status item and its menu, sends each menu choice to the main
// program's tray-control server, polls the main program's health and ends when it stops answering,
// and in capture mode opens its menu on request. It keeps no state between requests.
//
// Fixed contract with the main program: menu choices are POSTs to http://127.0.0.1:3026 plus the
// route, without a body, with a 25 s time-out, answers ignored; the health poll is a GET of
// http://127.0.0.1:3025/health every 4 s (first 4 s after launch) with a 1.5 s time-out, and any
// outcome but status 200 ends the helper. "Quit Korvanta" ends it 0.25 s after its request, answered
// or not.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "http_client.h"
#include "status_host.h"

namespace korvanta::menu {

inline constexpr std::string_view kTrayBaseUrl = "http://127.0.0.1:3026";
inline constexpr std::string_view kHealthUrl = "http://127.0.0.1:3025/health";
inline constexpr std::chrono::milliseconds kMenuRequestTimeout{25'000};
inline constexpr std::chrono::milliseconds kHealthTimeout{1'500};
inline constexpr std::chrono::milliseconds kHealthInterval{4'000};
inline constexpr std::chrono::milliseconds kQuitDelay{250};
inline constexpr std::chrono::milliseconds kCaptureCloseDelay{7'000};
inline constexpr std::string_view kToolTip = "Korvanta";
inline constexpr const char* kCaptureModeVariable = "KORVANTA_CAPTURE_MODE";
inline constexpr std::string_view kCaptureNotification = "com.vantorel.korvanta.capture.openMenu";

// Capture mode is on only when the variable's value is exactly "1".
bool capture_mode_on(const char* value);

struct Launch {
  std::filesystem::path executable;  // where the icon search starts
  bool capture_mode = false;
};

class AppDelegate {
 public:
  AppDelegate(StatusHost& host, HttpClient& http, Launch launch);

  void applicationDidFinishLaunching();

  void post(std::string_view path);
  void showOverlay();
  void hideOverlay();
  void resetWorkspace();
  void showSettings();
  void replayTips();
  void quitAll();
  void pingMain();

 private:
  MenuItem item(std::string title, void (AppDelegate::*action)());
  void openMenuForCapture();

  StatusHost& host_;
  HttpClient& http_;
  Launch launch_;
};

}  // namespace korvanta::menu
