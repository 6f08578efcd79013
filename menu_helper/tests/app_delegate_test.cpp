// The helper on virtual time against a fake main program: the menu and what each choice sends,
// quitting, the health poll and its quitting rule, and capture mode.
#include "app_delegate.h"

#include <gtest/gtest.h>

#include <sstream>

#include "headless_host.h"
#include "support/fake_server.h"

namespace korvanta::menu {
namespace {

using namespace std::chrono_literals;
using testing::FakeServer;
using testing::kRefused;
using testing::Reply;

// A std::string copy of kHealthUrl, so `polls` can compare it directly with each recorded
// request's URL.
const std::string kHealth(kHealthUrl);

// Members are built in declaration order, host, then server, then delegate, so the delegate's
// initializer gets a live host and server. They are destroyed in reverse, so the delegate goes
// first.
struct Helper {
  explicit Helper(bool capture_mode = false)
      : delegate(host, server, Launch{"/nowhere/KorvantaMenu", capture_mode}) {
    // Launching in the constructor means every test starts at virtual time 0, with the status item
    // shown and the delegate's timers already registered.
    delegate.applicationDidFinishLaunching();
  }
  // Counts only requests to the health URL, so menu choices never change the poll count; each
  // match adds the bool's 0 or 1.
  std::size_t polls() const {
    std::size_t count = 0;
    for (const auto& seen : server.seen) count += seen.request.url == kHealth;
    return count;
  }
  HeadlessHost host;
  FakeServer server{host};
  AppDelegate delegate;
};

std::string describe(const HttpRequest& request) {
  std::ostringstream out;
  out << (request.method == Method::Post ? "POST " : "GET ") << request.url << " " << request.timeout.count() << "ms";
  return out.str();
}

TEST(AppDelegate, MenuTitlesAndWhatEachChoiceSends) {
  Helper helper;
  const auto& item = helper.host.status_item();
  ASSERT_TRUE(item.has_value());
  EXPECT_EQ(item->tool_tip, "Korvanta");
  EXPECT_EQ(item->icon.width, 18);
  EXPECT_FALSE(item->icon.is_template);

  std::string menu;
  // Walks the menu in order, clicking each titled entry once and requiring exactly one new request
  // per click, so the transcript below covers both titles and requests.
  for (const MenuItem& entry : item->menu) {
    if (is_separator(entry)) {
      EXPECT_FALSE(entry.action);
      menu += "---\n";
      continue;
    }
    std::size_t before = helper.server.seen.size();
    ASSERT_TRUE(helper.host.click(entry.title));
    ASSERT_EQ(helper.server.seen.size(), before + 1) << entry.title;
    menu += entry.title + " -> " + describe(helper.server.seen.back().request) + "\n";
  }
  EXPECT_EQ(menu,
            "Show Overlay -> POST http://127.0.0.1:3026/tray/show 25000ms\n"
            "Hide Overlay -> POST http://127.0.0.1:3026/tray/hide 25000ms\n"
            "Reset Workspace\u2026 -> POST http://127.0.0.1:3026/tray/reset-workspace 25000ms\n"
            "---\n"
            "Settings\u2026 -> POST http://127.0.0.1:3026/tray/settings 25000ms\n"
            "Replay Tips\u2026 -> POST http://127.0.0.1:3026/tray/replay-tips 25000ms\n"
            "---\n"
            "Quit Korvanta -> POST http://127.0.0.1:3026/tray/quit 25000ms\n");
  // Titles use the single ellipsis character U+2026, and clicks match titles exactly, so three
  // ASCII dots find nothing.
  EXPECT_FALSE(helper.host.click("Reset Workspace..."));
}

TEST(AppDelegate, MenuStaysUsableWhileRequestsAreInFlight) {
  Helper helper;
  // A 20 s delay is inside the 25 s time-out, so these requests stay open while the next clicks
  // are made; no click waits for an answer.
  helper.server.answer("http://127.0.0.1:3026/tray/show", Reply{200, 20s});
  ASSERT_TRUE(helper.host.click("Show Overlay"));
  ASSERT_TRUE(helper.host.click("Show Overlay"));
  ASSERT_TRUE(helper.host.click("Hide Overlay"));
  EXPECT_EQ(helper.server.seen.size(), 3u);
  helper.host.advance(30s);
  EXPECT_FALSE(helper.host.terminated());
}

TEST(AppDelegate, QuitEndsAQuarterSecondAfterItsRequestWhateverTheAnswer) {
  struct Case {
    const char* name;
    Reply reply;
  };
  // "never answers" would end by time-out only at 26 s, so ending at 1250 ms, that is 1 s plus 250
  // ms, shows that the quit does not wait for any outcome.
  for (const Case& c : {Case{"answered", Reply{}}, Case{"server down", kRefused}, Case{"never answers", Reply{200, 60s}},
                        Case{"error status", Reply{500}}}) {
    Helper helper;
    helper.server.answer("http://127.0.0.1:3026/tray/quit", c.reply);
    helper.host.advance(1s);
    ASSERT_TRUE(helper.host.click("Quit Korvanta"));
    helper.host.advance(249ms);
    EXPECT_FALSE(helper.host.terminated()) << c.name;
    helper.host.advance(1ms);
    EXPECT_EQ(helper.host.terminated_at(), 1250ms) << c.name;
  }
}

TEST(AppDelegate, HealthPollKeepsTheHelperOnlyWhileItAnswers200InTime) {
  struct Case {
    const char* name;
    Reply reply;
    std::optional<std::chrono::milliseconds> ends_at;
  };
  // The first poll goes at 4000 ms with a 1500 ms time-out. Failures end the helper when their
  // outcome arrives: at once for 500, 204 and a refusal, and at 4000 + 1500 = 5500 ms for the late
  // 200. Survivors reach 12000 ms, having polled at 4, 8 and 12 s.
  for (const Case& c : {Case{"200", Reply{200}, std::nullopt},
                        Case{"200 after 1.4 s", Reply{200, 1400ms}, std::nullopt},
                        Case{"500", Reply{500}, 4000ms},
                        Case{"204", Reply{204}, 4000ms},
                        Case{"200 after 1.6 s", Reply{200, 1600ms}, 5500ms},
                        Case{"refused", kRefused, 4000ms}}) {
    Helper helper;
    helper.server.answer(kHealth, c.reply);
    helper.host.advance(3999ms);
    EXPECT_EQ(helper.polls(), 0u) << c.name;
    helper.host.advance(1ms);
    ASSERT_EQ(helper.polls(), 1u) << c.name;
    EXPECT_EQ(describe(helper.server.seen.back().request), "GET http://127.0.0.1:3025/health 1500ms");
    helper.host.advance(8s);
    EXPECT_EQ(helper.host.terminated_at(), c.ends_at) << c.name;
    if (!c.ends_at) {
      EXPECT_EQ(helper.polls(), 3u) << c.name;
    }
  }
}

TEST(AppDelegate, HealthPollWaitsWhileTheMenuIsOpenAndResumesOnItsBeat) {
  Helper helper;
  helper.host.advance(1s);
  helper.host.open_menu();
  helper.host.advance(9s);
  EXPECT_EQ(helper.polls(), 0u);
  // Held back, not lost: it fires as the menu closes, then keeps its 4 s beat.
  helper.host.close_menu();
  // A zero advance lets the firing held back by the closed menu run at the current time.
  helper.host.advance(0ms);
  ASSERT_EQ(helper.polls(), 1u);
  EXPECT_EQ(helper.server.seen.back().at, 10s);
  // The held firing came at 10 s, yet the next poll comes at 12 s, not 14 s. The beat stays on
  // multiples of 4 s, and the missed 4 s and 8 s beats collapse into one poll.
  helper.host.advance(2s);
  EXPECT_EQ(helper.polls(), 2u);
  EXPECT_EQ(helper.server.seen.back().at, 12s);
}

TEST(AppDelegate, CaptureModeOnlyForTheValueOne) {
  struct Case {
    const char* value;
    bool on;
  };
  // Only the exact string "1" turns capture mode on; absence, empty text, padding, leading zeros
  // and other words all leave it off.
  for (const Case& c : {Case{nullptr, false}, Case{"", false}, Case{"1", true}, Case{"01", false}, Case{"true", false},
                        Case{"1 ", false}, Case{" 1", false}, Case{"0", false}}) {
    const char* shown = c.value ? c.value : "(absent)";
    EXPECT_EQ(capture_mode_on(c.value), c.on) << shown;
    Helper helper(capture_mode_on(c.value));
    // With capture mode on, exactly one notification is observed; with it off, none is, so the
    // posted notification cannot open the menu.
    EXPECT_EQ(helper.host.observed().size(), c.on ? 1u : 0u) << shown;
    helper.host.post_notification(kCaptureNotification);
    EXPECT_EQ(helper.host.menu_open(), c.on) << shown;
  }
}

TEST(AppDelegate, CaptureNotificationOpensTheMenuForSevenSeconds) {
  Helper helper(true);
  EXPECT_EQ(helper.host.observed(), std::vector<std::string>{"com.vantorel.korvanta.capture.openMenu"});
  helper.host.advance(1s);
  // A different name under the same prefix is ignored; only kCaptureNotification opens the menu.
  helper.host.post_notification("com.vantorel.korvanta.capture.other");
  EXPECT_FALSE(helper.host.menu_open());
  helper.host.post_notification(kCaptureNotification);
  EXPECT_TRUE(helper.host.menu_open());
  // Opened at 1 s, the menu stays open through 7999 ms and closes at 8 s. The poll due at 4 s
  // waits until then.
  helper.host.advance(6999ms);
  EXPECT_TRUE(helper.host.menu_open());
  EXPECT_EQ(helper.polls(), 0u);
  helper.host.advance(1ms);
  EXPECT_FALSE(helper.host.menu_open());
  // The poll held back while the menu was open runs as it closes.
  EXPECT_EQ(helper.polls(), 1u);
  EXPECT_EQ(helper.server.seen.back().at, 8s);
}

}  // namespace
}  // namespace korvanta::menu
