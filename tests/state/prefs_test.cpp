/*
 * Tests the preferences file. Loading is forgiving: a missing file, or a file that parses as JSON
 * but has any field it cannot use, gives the full defaults without logging. Only a read failure
 * such as invalid UTF-8 logs a warning. Saving writes pretty JSON in declared field order.
 * store_onboarding_completed and update_prefs are read-modify-write operations on that file, and
 * prefs_command_reply turns a result into a compact JSON reply or passes the error through.
 */
#include "state/prefs.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "support/files.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

namespace korvanta {
namespace {

using testing_support::LogCapture;
using testing_support::TempHome;

// Written in binary mode so the exact bytes, including NULs, CR and a byte-order mark, reach the
// file; prefs_path() is dereferenced, so a resolvable home must be in place.
void write_prefs_file(const std::string& bytes) {
  std::ofstream(*prefs_path(), std::ios::binary) << bytes;
}

TEST(Prefs, MissingFileGivesDefaultsAndCreatesNothing) {
  TempHome home;
  const Prefs prefs = load_prefs();
  EXPECT_FALSE(prefs.onboarding_completed);
  EXPECT_EQ(prefs.onboarding_slide, 0u);
  EXPECT_TRUE(prefs.launch_at_login);
  EXPECT_TRUE(prefs.coach_seen.empty());
  EXPECT_FALSE(std::filesystem::exists(*prefs_path()));
}

TEST(Prefs, ReadsPresentKeysAndDefaultsTheRest) {
  TempHome home;
  // Unknown keys, even with nested values, are skipped, and missing keys take their defaults.
  write_prefs_file(R"({"onboarding_completed": true, "newer_key": {"x": [1, null]}})");
  Prefs expected;
  expected.onboarding_completed = true;
  EXPECT_EQ(load_prefs(), expected);

  write_prefs_file(" {\"coach_seen\": [\"a\", \"b\"], \"onboarding_slide\": 4294967295,\n"
                   "\"launch_at_login\": false}\r\n\t ");
  // Field order is onboarding_completed, onboarding_slide, launch_at_login, coach_seen; 4294967295
  // is the largest value an unsigned 32-bit slide can hold, and whitespace including CR and tab
  // around the object is accepted.
  expected = Prefs{false, 4294967295u, false, {"a", "b"}};
  EXPECT_EQ(load_prefs(), expected);
}

TEST(Prefs, AnyUnusableFieldGivesTheFullDefaultsSilently) {
  TempHome home;
  // These cover a slide that is negative, fractional or one past the 32-bit range, a null bool, a
  // non-string list item, a repeated key, trailing data, a truncated object, a non-object, an
  // empty file, a trailing NUL and a leading byte-order mark. Each one drops even the valid
  // onboarding_completed value.
  const std::vector<std::string> files = {
      R"({"onboarding_completed": true, "onboarding_slide": -1})",
      R"({"onboarding_completed": true, "onboarding_slide": 1.0})",
      R"({"onboarding_completed": true, "onboarding_slide": 4294967296})",
      R"({"onboarding_completed": true, "launch_at_login": null})",
      R"({"onboarding_completed": true, "launch_at_login": false, "coach_seen": ["a", 1]})",
      R"({"onboarding_completed": true, "launch_at_login": false, "launch_at_login": false})",
      R"({"onboarding_completed": true} {})",
      R"({"onboarding_completed": true)",
      R"([true])",
      "",
      R"({"onboarding_completed": true})" + std::string("\0{}", 3),
      "\xEF\xBB\xBF" R"({"onboarding_completed": true})",
  };
  for (const std::string& file : files) {
    write_prefs_file(file);
    LogCapture log;
    EXPECT_EQ(load_prefs(), Prefs{}) << file;
    EXPECT_EQ(log.take(), "") << file;
  }
}

TEST(Prefs, UnreadableFileGivesDefaultsAndOneWarning) {
  TempHome home;
  // The lone 0xE9 byte is not valid UTF-8, so this fails at the read step, which, unlike a parse
  // failure, logs.
  write_prefs_file("{\"coach_seen\": [\"caf\xe9\"], \"onboarding_completed\": true}");
  LogCapture log;
  EXPECT_EQ(load_prefs(), Prefs{});
  const std::string lines = log.take();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
  EXPECT_NE(lines.find("warning "), std::string::npos) << lines;
  EXPECT_NE(lines.find("korvanta_lib::prefs: Failed to read prefs: stream did not contain valid UTF-8"),
            std::string::npos)
      << lines;
}

TEST(Prefs, SavesTheFileLayoutInDeclaredOrder) {
  TempHome home;
  ASSERT_TRUE(save_prefs(Prefs{}));
  // The layout uses two-space indentation, an empty array written as [] on one line, and no final
  // newline.
  EXPECT_EQ(testing_support::read_whole_file(*prefs_path()),
            "{\n"
            "  \"onboarding_completed\": false,\n"
            "  \"onboarding_slide\": 0,\n"
            "  \"launch_at_login\": true,\n"
            "  \"coach_seen\": []\n"
            "}");
  // The second coach entry holds a multi-byte UTF-8 character, which the file stores as raw bytes
  // rather than as an escape.
  const Prefs tips{true, 2, false, {"tip-a", "caf\xc3\xa9"}};
  ASSERT_TRUE(save_prefs(tips));
  EXPECT_EQ(testing_support::read_whole_file(*prefs_path()),
            "{\n"
            "  \"onboarding_completed\": true,\n"
            "  \"onboarding_slide\": 2,\n"
            "  \"launch_at_login\": false,\n"
            "  \"coach_seen\": [\n"
            "    \"tip-a\",\n"
            "    \"caf\xc3\xa9\"\n"
            "  ]\n"
            "}");
  EXPECT_EQ(load_prefs(), tips);
}

TEST(Prefs, StoreOnboardingCompleted) {
  TempHome home;
  ASSERT_TRUE(save_prefs(Prefs{false, 4, false, {"x"}}));
  // Storing false leaves every other field unchanged.
  auto kept = store_onboarding_completed(false);
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, (Prefs{false, 4, false, {"x"}}));

  auto done = store_onboarding_completed(true);
  ASSERT_TRUE(done);
  // Storing true also resets onboarding_slide to 0 and keeps the other fields.
  EXPECT_EQ(*done, (Prefs{true, 0, false, {"x"}}));
  EXPECT_EQ(load_prefs(), *done);

  // A damaged file is replaced by the defaults plus the one change.
  write_prefs_file("{\"launch_at_login\": false, \"onboarding_slide\": \"3\"}");
  auto over_damage = store_onboarding_completed(true);
  ASSERT_TRUE(over_damage);
  // The string slide makes the whole file unusable, so launch_at_login goes back to its default of
  // true even though the file held false.
  EXPECT_EQ(load_prefs(), (Prefs{true, 0, true, {}}));
}

TEST(Prefs, SaveErrorsCarryTheirCause) {
  TempHome home;
  // A directory at the prefs path makes the write fail.
  std::filesystem::create_directory(*prefs_path());
  ASSERT_TRUE(std::filesystem::is_directory(*prefs_path()));
  auto saved = save_prefs(Prefs{});
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().starts_with("write prefs: ")) << saved.error();
  auto stored = store_onboarding_completed(true);
  ASSERT_FALSE(stored);
  // store_onboarding_completed reports the save's error unchanged.
  EXPECT_EQ(stored.error(), saved.error());

  setenv("HOME", "", 1);
  EXPECT_EQ(load_prefs(), Prefs{});
  // With an empty HOME, loading still returns the defaults, while saving and storing report the
  // resolution error.
  EXPECT_EQ(save_prefs(Prefs{}).error(), "Cannot resolve Application Support dir");
  EXPECT_EQ(store_onboarding_completed(true).error(), "Cannot resolve Application Support dir");
}

TEST(Prefs, ConcurrentUpdatesAreAllKept) {
  TempHome home;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 10; ++i) {
        // Eight threads times ten updates gives 80 entries; the count holds only if each
        // load-modify-save in update_prefs is done as a whole, without another update in between.
        ASSERT_TRUE(update_prefs([&](Prefs& p) { p.coach_seen.push_back(std::to_string(t * 10 + i)); }));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(load_prefs().coach_seen.size(), 80u);
}

TEST(Prefs, CommandReply) {
  auto reply = prefs_command_reply(Prefs{});
  ASSERT_TRUE(reply);
  // The reply uses the same field order as the file but is compact.
  EXPECT_EQ(reply->dump(),
            R"({"onboarding_completed":false,"onboarding_slide":0,"launch_at_login":true,"coach_seen":[]})");
  EXPECT_EQ(prefs_command_reply(Prefs{true, 3, false, {"a"}})->dump(),
            R"({"onboarding_completed":true,"onboarding_slide":3,"launch_at_login":false,"coach_seen":["a"]})");
  auto rejected = prefs_command_reply(fail("write prefs: Permission denied"));
  ASSERT_FALSE(rejected);
  EXPECT_EQ(rejected.error(), "write prefs: Permission denied");
}

}  // namespace
}  // namespace korvanta
