/*
 * Tests first_run_arm. It always disarms, resets the trigger, kicks the event tap, waits 3 s for
 * stability, resigns to accessory, kicks again and waits 5 s. It arms only if that second wait
 * succeeds, or if one hard restart then rebuilds the tap, and success records onboarding in the
 * prefs. Also tests replay_coach_tips, which clears the seen tips and sends the replay event
 * before it opens the editor.
 */
#include "startup/first_run.h"

#include <gtest/gtest.h>

#include <deque>

#include "platform/sim/sim_time.h"
#include "shell/headless_shell.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

namespace korvanta {
namespace {

using Events = std::vector<std::pair<std::string, std::string>>;
using Calls = std::vector<std::string>;

// A tap whose stability waits answer as scripted, recording every step in order.
struct FakeTap {
  // One answer for each stability wait, taken from the front; there must be one per wait, since
  // front on an empty deque is undefined.
  std::deque<bool> stable_answers;
  bool rebuild_answer = false;
  bool armed = false;
  Calls calls;

  ArmSteps steps() {
    return {
        .set_cmd_tab_armed =
            [this](bool value) {
              armed = value;
              calls.push_back(value ? "arm" : "disarm");
            },
        .reset_overlay_trigger = [this] { calls.push_back("reset trigger"); },
        .kick_event_tap = [this] { calls.push_back("kick"); },
        .wait_until_tap_stable =
            [this](std::uint64_t budget) {
              calls.push_back("stable " + std::to_string(budget) + "s");
              const bool answer = stable_answers.front();
              stable_answers.pop_front();
              return answer;
            },
        .resign_to_accessory = [this] { calls.push_back("resign"); },
        .restart_event_tap =
            [this] {
              calls.push_back("restart");
              // The restart returns epoch 7, and the rebuild wait must be given that same number.
              return std::uint64_t{7};
            },
        .wait_for_tap_rebuild =
            [this](std::uint64_t epoch) {
              calls.push_back("rebuild after " + std::to_string(epoch));
              return rebuild_answer;
            },
    };
  }
};

// Every arm begins with these seven steps, whatever the outcome.
const Calls kUpToTheSecondWait = {"disarm", "reset trigger", "kick", "stable 3s", "resign", "kick", "stable 5s"};

// Returns a copy of calls with more appended, for building the expected step lists.
Calls then(Calls calls, const Calls& more) {
  calls.insert(calls.end(), more.begin(), more.end());
  return calls;
}

class FirstRunArm : public ::testing::Test {
 protected:
  testing_support::TempHome home;
  testing_support::LogCapture log;
  FakeTap tap;
};

TEST_F(FirstRunArm, AHealthyTapIsArmedAndOnboardingRecorded) {
  tap.stable_answers = {true, true};
  ASSERT_TRUE(first_run_arm(tap.steps()));
  EXPECT_EQ(tap.calls, then(kUpToTheSecondWait, {"reset trigger", "arm"}));
  EXPECT_TRUE(tap.armed);
  EXPECT_TRUE(load_prefs().onboarding_completed);
  EXPECT_EQ(log.take(), "info korvanta_lib::commands: first-run arm: Cmd+Tab armed\n");
}

TEST_F(FirstRunArm, AnUnstableTapIsRebuiltOnceWithAWarning) {
  tap.stable_answers = {false, false};  // the first wait's answer is not used
  tap.rebuild_answer = true;
  ASSERT_TRUE(first_run_arm(tap.steps()));
  // After the failed second wait comes one restart, then a rebuild wait on epoch 7, then the same
  // reset and arm as a healthy tap.
  EXPECT_EQ(tap.calls, then(kUpToTheSecondWait, {"restart", "rebuild after 7", "reset trigger", "arm"}));
  EXPECT_EQ(log.take(),
            "warning korvanta_lib::commands: arm: tap not stable after resign — hard-restart once\n"
            "info korvanta_lib::commands: first-run arm: Cmd+Tab armed\n");
  EXPECT_TRUE(load_prefs().onboarding_completed);
}

TEST_F(FirstRunArm, ATapThatNeverSettlesStaysDisarmedAndPrefsAreUntouched) {
  tap.stable_answers = {false, false};
  tap.rebuild_answer = false;
  const Status armed = first_run_arm(tap.steps());
  ASSERT_FALSE(armed);
  // When the rebuild also fails, the tap stays disarmed and no prefs file is created.
  EXPECT_EQ(armed.error(), "Cmd+Tab interceptor not ready after first-run arm — relaunch Korvanta");
  EXPECT_EQ(tap.calls, then(kUpToTheSecondWait, {"restart", "rebuild after 7"}));
  EXPECT_FALSE(tap.armed);
  EXPECT_FALSE(std::filesystem::exists(*prefs_path()));
}

TEST_F(FirstRunArm, PrefsThatCannotBeWrittenDoNotFailTheArm) {
  // Failing to save prefs does not fail the arm; only the onboarding record is lost.
  std::filesystem::create_directories(*prefs_path());  // a folder where prefs.json should go
  tap.stable_answers = {true, true};
  ASSERT_TRUE(first_run_arm(tap.steps()));
  EXPECT_TRUE(tap.armed);
  EXPECT_FALSE(load_prefs().onboarding_completed);
}

class CoachTipReplay : public ::testing::Test {
 protected:
  // Members are built before this body runs, so home already points the prefs at the temporary
  // folder when the two seen tips are saved.
  CoachTipReplay() {
    Prefs prefs;
    prefs.coach_seen = {"layers", "sections"};
    EXPECT_TRUE(save_prefs(prefs));
  }
  testing_support::TempHome home;
  sim::SimClock clock;
  shell::HeadlessShell shell{clock};
};

// The editor opens (the overlay shown, its trigger sent: see OverlayChrome) after the pages heard
// the replay.
TEST_F(CoachTipReplay, ClearsTheSeenTipsAndOpensTheLayoutEditor) {
  std::vector<Events> heard_at_opening;
  // Captures shell.events at the moment the open callback runs, which shows the replay event was
  // sent before the editor opened.
  ASSERT_TRUE(replay_coach_tips(shell, [&]() -> Status {
    heard_at_opening.push_back(shell.events);
    return {};
  }));
  EXPECT_EQ(heard_at_opening, (std::vector<Events>{{{"replay_coach_tips", "null"}}}));
  EXPECT_TRUE(load_prefs().coach_seen.empty());
}

TEST_F(CoachTipReplay, AShowFailureSendsOnlyTheReplayAndIsTheError) {
  // The open callback's error is returned unchanged, after the event was sent and the tips
  // cleared.
  const Status replayed = replay_coach_tips(shell, []() -> Status { return fail("show overlay-0: no such window"); });
  ASSERT_FALSE(replayed);
  EXPECT_EQ(replayed.error(), "show overlay-0: no such window");
  EXPECT_EQ(shell.events, (Events{{"replay_coach_tips", "null"}}));
  EXPECT_TRUE(load_prefs().coach_seen.empty()) << "cleared even then";
}

}  // namespace
}  // namespace korvanta
