/*
 * Tests handle_page_message, which takes a page's message as JSON text and checks that the
 * caller's window label and page URL may call at all. It then sends a command either to the
 * CommandHook or to the shell's own "shell:" operations, and answers the reply's JSON text or an
 * exact error text. The fixture's hook and opener record what reached them, so each test can show
 * which calls got past the checks. open_allowed is the address rule that shell:open applies before
 * the opener runs.
 */
#include "shell/channel.h"

#include <gtest/gtest.h>

#include "platform/sim/sim_time.h"
#include "shell/app_context.h"
#include "shell/headless_shell.h"

namespace korvanta::shell {
namespace {

const std::string kPage = "korvanta://localhost/index.html";

struct ChannelTest : ::testing::Test {
  // Running the shell with no set-up function gives it its default windows, so the settings window
  // exists before any call.
  ChannelTest() { shell.run({}); }

  // Builds the caller from the label and URL, and sends the message as text, the way a page does.
  Result<std::string> call(const std::string& label, const std::string& url, const nlohmann::json& message) {
    return handle_page_message(shell, commands, opener, {label, url}, message.dump());
  }
  // The settings window on the app page: a caller that is allowed.
  Result<std::string> call(const nlohmann::json& message) { return call("settings", kPage, message); }

  sim::SimClock clock;
  HeadlessShell shell{clock, build_app_context()};
  std::vector<std::string> opened;
  std::vector<std::pair<std::string, nlohmann::json>> dispatched;
  CommandHook commands = [this](const Caller&, const std::string& name, const nlohmann::json& args)
      -> std::optional<Result<std::string>> {
    dispatched.emplace_back(name, args);
    if (name == "get_prefs") return std::string(R"({"b":1,"a":2})");
    if (name == "hide_overlay") return Result<std::string>(fail("No active layer"));
    return std::nullopt;
  };
  UrlOpener opener = [this](const std::string& url) -> Status {
    opened.push_back(url);
    return {};
  };
};

TEST_F(ChannelTest, CommandsResolveWithTheirJsonTextAndRejectWithTheirExactText) {
  EXPECT_EQ(call({{"cmd", "get_prefs"}}), R"({"b":1,"a":2})");
  EXPECT_EQ(call({{"cmd", "hide_overlay"}, {"args", {{"screenId", 1}}}}).error(), "No active layer");
  EXPECT_EQ(call({{"cmd", "Get_prefs "}}).error(), "Command Get_prefs  not found");
  ASSERT_EQ(dispatched.size(), 3u);
  EXPECT_EQ(dispatched[0].second, nlohmann::json::object());  // no args: an empty object
  EXPECT_EQ(dispatched[1].second, (nlohmann::json{{"screenId", 1}}));
  EXPECT_EQ(call({{"cmd", "shell:set_title"}}).error(), "Command shell:set_title not found");
}

TEST_F(ChannelTest, OnlyAppPagesInSettingsAndOverlayWindowsMayCall) {
  struct Case {
    std::string label;
    std::string url;
    bool allowed;
  };
  // From these cases, the label must be "settings" or "overlay-" with a number, and the URL must
  // be on the korvanta scheme with the host exactly localhost. An empty URL is refused.
  const std::vector<Case> cases = {
      {"settings", kPage, true},
      {"overlay-0", kPage, true},
      {"overlay-12", "korvanta://localhost/", true},
      {"overlay", kPage, false},
      {"onboarding", kPage, false},
      {"settings", "http://localhost/index.html", false},
      {"settings", "korvanta://localhost.evil/index.html", false},
      {"overlay-0", "about:blank", false},
      {"settings", "", false},
  };
  for (const Case& c : cases) {
    // One hook command and one shell operation, so the check is shown to come before either route.
    for (const char* name : {"get_prefs", "shell:set_effects"}) {
      auto reply = call(c.label, c.url, {{"cmd", name}});
      EXPECT_EQ(reply.has_value(), c.allowed) << c.label << " " << c.url << " " << name;
      if (!c.allowed) {
        EXPECT_EQ(reply.error(), std::string("Command ") + name + " not allowed");
      }
    }
  }
  // Three allowed cases, each sending get_prefs once, make three. shell:set_effects is answered by
  // the shell, not the hook.
  EXPECT_EQ(dispatched.size(), 3u);  // refused calls never reach the commands
}

TEST_F(ChannelTest, MalformedMessagesAreRefused) {
  // Empty text, a non-object, a non-string cmd, a missing cmd and non-object args all give the
  // same error.
  for (std::string text : {"", "[]", "{\"cmd\": 3}", "{\"args\": {}}", "{\"cmd\": \"get_prefs\", \"args\": [1]}"}) {
    EXPECT_EQ(handle_page_message(shell, commands, opener, {"settings", kPage}, text).error(),
              "Malformed command message")
        << text;
  }
}

TEST_F(ChannelTest, EmitSendsThePayloadAsData) {
  // Quotes and script tags must come out of the event unchanged after parsing, so the payload
  // travels as JSON data.
  nlohmann::json payload = {{"text", "\"quoted\" </script><script>alert(1)</script>"}};
  EXPECT_EQ(call({{"cmd", "shell:emit"}, {"args", {{"event", "korvanta_ui_sync"}, {"payload", payload}}}}), "null");
  ASSERT_EQ(shell.events.size(), 1u);
  EXPECT_EQ(shell.events[0].first, "korvanta_ui_sync");
  EXPECT_EQ(nlohmann::json::parse(shell.events[0].second), payload);
}

TEST_F(ChannelTest, WindowOperationsActOnTheCallersOwnWindow) {
  // Window operations take no label; each acts on the caller's window, so settings stays hidden.
  ASSERT_TRUE(shell.create_window({.label = "overlay-1", .visible = false}));
  EXPECT_EQ(call("overlay-1", kPage, {{"cmd", "shell:show"}}), "null");
  EXPECT_EQ(call("overlay-1", kPage, {{"cmd", "shell:set_position"}, {"args", {{"x", 10}, {"y", 20.5}}}}), "null");
  EXPECT_EQ(call("overlay-1", kPage, {{"cmd", "shell:set_ignore_cursor_events"}, {"args", {{"ignore", true}}}}),
            "null");
  EXPECT_EQ(call("overlay-1", kPage, {{"cmd", "shell:is_visible"}}), "true");
  auto window = shell.window("overlay-1");
  EXPECT_TRUE(window->visible);
  // The fractional 20.5 is kept, so positions are not rounded.
  EXPECT_EQ(window->y, 20.5);
  EXPECT_TRUE(window->click_through);
  EXPECT_FALSE(shell.window("settings")->visible);
  EXPECT_EQ(call("overlay-1", kPage, {{"cmd", "shell:theme"}}), "\"light\"");
  shell.set_theme(Theme::dark);
  EXPECT_EQ(call("overlay-1", kPage, {{"cmd", "shell:theme"}}), "\"dark\"");
  // A label that passes the caller check but names no window is an error.
  EXPECT_EQ(call("overlay-7", kPage, {{"cmd", "shell:theme"}}).error(), "No window labelled overlay-7");

  // Argument errors name the key and either the missing key or the expected type.
  EXPECT_EQ(call("overlay-1", kPage, {{"cmd", "shell:set_size"}, {"args", {{"width", 5}}}}).error(),
            "invalid args `height` for command `shell:set_size`: command shell:set_size missing required key height");
  EXPECT_EQ(call("overlay-1", kPage, {{"cmd", "shell:set_position"}, {"args", {{"x", "1"}, {"y", 2}}}}).error(),
            "invalid args `x` for command `shell:set_position`: invalid type for `x`: expected a number");
}

TEST_F(ChannelTest, OpenFollowsTheAddressRule) {
  struct Case {
    std::string url;
    bool allowed;
  };
  // Allowed: lowercase http or https with a host longer than one letter, plus mailto and tel.
  // Refused: an empty or hyphen-led host, file, javascript, ftp, an upper-case scheme and a
  // trailing newline.
  const std::vector<Case> cases = {
      {"https://example.com/docs", true}, {"http://ab", true},       {"mailto:someone@example.com", true},
      {"tel:12", true},                   {"http://a", false},       {"https://", false},
      {"https://-x.com", false},          {"file:///etc/passwd", false}, {"javascript:alert(1)", false},
      {"HTTPS://example.com", false},     {"ftp://example.com", false},  {"tel:1\n", false},
  };
  for (const Case& c : cases) {
    // The opener records only the allowed URLs, in order, so a refused shell:open never reaches
    // it.
    EXPECT_EQ(open_allowed(c.url), c.allowed) << c.url;
    auto reply = call({{"cmd", "shell:open"}, {"args", {{"url", c.url}}}});
    EXPECT_EQ(reply.has_value(), c.allowed) << c.url;
  }
  EXPECT_EQ(opened, (std::vector<std::string>{"https://example.com/docs", "http://ab", "mailto:someone@example.com",
                                              "tel:12"}));
}

}  // namespace
}  // namespace korvanta::shell
