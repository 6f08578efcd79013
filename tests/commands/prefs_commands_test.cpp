/*
 * Exercises the preference commands through the same named-command dispatch the pages use, on the
 * test desktop's home directory and simulated apps. Each test sends a command with JSON arguments
 * and compares the exact reply text, which `reply_of` builds with the keys in stored order. It
 * then checks the side effects: the prefs file on disk, the launch-agent plist, recorded process
 * calls, and event-tap kicks counted in captured log lines. Launch-at-login only works when the
 * own executable sits inside an app bundle, so tests call `run_from_a_bundle` before expecting the
 * plist to appear.
 */
#include "commands/prefs_commands.h"

#include <gtest/gtest.h>

#include "startup/autostart.h"
#include "support/desktop_test.h"
#include "support/log_capture.h"
#include "support/page_commands.h"
#include "util/atomic_file.h"

namespace korvanta {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The fixture holds its own event tap and trigger state so the commands can kick the tap, while
// commands here get no shell and no overlay.
class PrefsCommands : public testing_support::DesktopTest, public testing_support::PageCommands {
 protected:
  // The context passes null for the shell and the trigger and gives only the tap, so any command
  // that reaches for a shell or trigger is not covered by these tests.
  Result<std::string> call(std::string_view name, const json& args = json::object()) {
    return testing_support::call_command(name, args, {state, operations, seams, spaces, nullptr, nullptr, &tap});
  }

  fs::path prefs_file() const { return home.app_data() / "prefs.json"; }
  // The existence of this file, not the stored preference, is what `get_launch_at_login` answers
  // with in the tests below.
  fs::path plist() const { return home.path() / "Library" / "LaunchAgents" / "app.korvanta.desktop.plist"; }
  // An executable path inside an `.app` under the home's Applications lets launch-at-login be
  // enabled; a bare build path such as `/work/build/Korvanta` makes it fail with
  // `kNotInBundleError`.
  void run_from_a_bundle() {
    apps.set_own_executable((home.path() / "Applications/Korvanta.app/Contents/MacOS/Korvanta").string());
  }
  // `seen` is spliced in as raw JSON, so callers pass an array literal; for example
  // `reply_of(false, 4, true)` gives
  // `{"onboarding_completed":false,"onboarding_slide":4,"launch_at_login":true,"coach_seen":[]}`.
  static std::string reply_of(bool completed, int slide, bool launch, const char* seen = "[]") {
    return std::string(R"({"onboarding_completed":)") + (completed ? "true" : "false") +
           R"(,"onboarding_slide":)" + std::to_string(slide) + R"(,"launch_at_login":)" + (launch ? "true" : "false") +
           R"(,"coach_seen":)" + seen + "}";
  }

  CommandSeams seams;
  OverlayTriggerState trigger;
  Workers workers;
  EventTap tap{trigger, workers};
};

// Counts every occurrence of the kick line by restarting the search one past each hit; an empty
// log gives 0.
std::size_t kicks(const std::string& log) {
  std::size_t count = 0;
  for (std::size_t at = log.find("event tap status (kick)"); at != std::string::npos;
       at = log.find("event tap status (kick)", at + 1)) {
    ++count;
  }
  return count;
}

// With no prefs file the defaults answer with launch_at_login true. Storing false for completion
// leaves the login item and the tap untouched, and a rejected slide leaves the stored 4 in place.
TEST_F(PrefsCommands, ReadAndStoreThePreferencesInFileOrder) {
  testing_support::LogCapture log;
  EXPECT_EQ(call("get_prefs"), reply_of(false, 0, true));
  EXPECT_FALSE(fs::exists(prefs_file())) << "reading writes nothing";
  EXPECT_EQ(call("set_onboarding_slide", {{"slide", 4}}), reply_of(false, 4, true));
  EXPECT_EQ(call("set_onboarding_completed", {{"completed", false}}), reply_of(false, 4, true));
  EXPECT_TRUE(apps.process_calls().empty());
  EXPECT_FALSE(fs::exists(plist())) << "false touches no login item";
  EXPECT_EQ(kicks(log.take()), 0u) << "nor the event tap";
  EXPECT_EQ(call("set_onboarding_slide", {{"slide", -1}}).error(),
            "invalid args `slide` for command `set_onboarding_slide`: invalid type for `slide`: expected an integer "
            "from 0 to 4294967295");
  EXPECT_EQ(call("get_prefs"), reply_of(false, 4, true));
}

// Completing onboarding stores slide 0, kicks the tap exactly once and writes the plist, because
// the executable was moved into a bundle first.
TEST_F(PrefsCommands, OnboardingCompletedGoesBackToSlideZeroAndRefreshesTheLoginItem) {
  ASSERT_TRUE(call("set_onboarding_slide", {{"slide", 4}}));
  run_from_a_bundle();
  testing_support::LogCapture log;
  EXPECT_EQ(call("set_onboarding_completed", {{"completed", true}}), reply_of(true, 0, true));
  EXPECT_EQ(kicks(log.take()), 1u);
  EXPECT_TRUE(fs::exists(plist()));

  // A refresh that fails is logged and does not fail the command: the flag stays stored.
  fs::remove(plist());
  apps.set_own_executable("/work/build/Korvanta");
  EXPECT_EQ(call("set_onboarding_completed", {{"completed", true}}), reply_of(true, 0, true));
  std::string logged = log.take();
  // Keeps only the text from the last warning onward, so earlier log lines from the first call do
  // not affect the comparison.
  logged = logged.substr(logged.rfind("warning"));
  EXPECT_EQ(logged, std::string("warning korvanta_lib::commands: could not enable launch-at-login error=\"") +
                        kNotInBundleError + "\"\n");
  EXPECT_FALSE(fs::exists(plist()));
}

// Running from a bundle does not by itself create the plist, so the default true preference still
// answers false until `set_launch_at_login` writes the file.
TEST_F(PrefsCommands, LaunchAtLoginFollowsTheAgentFile) {
  run_from_a_bundle();
  EXPECT_EQ(call("get_launch_at_login"), "false") << "the preference alone is not enough";
  EXPECT_EQ(call("set_launch_at_login", {{"enabled", true}}), reply_of(false, 0, true));
  EXPECT_EQ(call("get_launch_at_login"), "true");
  fs::remove(plist());
  EXPECT_EQ(call("get_launch_at_login"), "false") << "a file deleted by hand";

  EXPECT_EQ(call("set_launch_at_login", {{"enabled", false}}), reply_of(false, 0, false));
  EXPECT_EQ(call("get_launch_at_login"), "false");

  apps.set_own_executable("/work/build/Korvanta");
  EXPECT_EQ(call("set_launch_at_login", {{"enabled", true}}).error(), kNotInBundleError);
}

// Backdating the file by an hour makes any rewrite by the repeated mark show up as a changed write
// time, even when both calls fall within the filesystem's time resolution.
TEST_F(PrefsCommands, CoachStepsAreRecordedOnceAndCleared) {
  EXPECT_EQ(call("mark_coach_step_seen", {{"stepId", "layers"}}), reply_of(false, 0, true, R"(["layers"])"));
  const auto written = fs::last_write_time(prefs_file());
  fs::last_write_time(prefs_file(), written - std::chrono::hours(1));
  EXPECT_EQ(call("mark_coach_step_seen", {{"stepId", "layers"}}), reply_of(false, 0, true, R"(["layers"])"));
  EXPECT_EQ(fs::last_write_time(prefs_file()), written - std::chrono::hours(1)) << "a seen step is not written again";
  EXPECT_EQ(call("mark_coach_step_seen", {{"stepId", "tab"}}), reply_of(false, 0, true, R"(["layers","tab"])"));
  EXPECT_EQ(call("clear_coach_seen"), reply_of(false, 0, true));
  EXPECT_EQ(call("mark_coach_step_seen", json::object()).error(),
            "invalid args `stepId` for command `mark_coach_step_seen`: command mark_coach_step_seen missing required "
            "key stepId");

  // With directories at both the prefs path and its `.tmp` sibling, the write has nowhere to put
  // the file, so `clear_coach_seen` must return an error.
  fs::create_directories(prefs_file().string() + ".tmp");
  fs::remove(prefs_file());
  fs::create_directories(prefs_file());
  EXPECT_FALSE(call("clear_coach_seen").has_value()) << "a failed write rejects";
}

}  // namespace
}  // namespace korvanta
