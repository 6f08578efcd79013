/*
 * Tests how the application data folder is resolved and created: from HOME, from the user database
 * when HOME is unset, and what error text a failed resolution or creation produces. It also tests
 * the start-up cleanup that deletes temporary files left by saves whose process has ended.
 */
#include "state/app_data.h"

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "support/desktop_test.h"
#include "util/log.h"

namespace korvanta {
namespace {

using AppDataDir = testing_support::DesktopTest;

TEST_F(AppDataDir, CreatedUnderHomeAndAcceptedWhenPresent) {
  auto dir = app_data_dir();
  ASSERT_TRUE(dir.has_value()) << dir.error();
  EXPECT_EQ(*dir, home.app_data());
  EXPECT_TRUE(std::filesystem::is_directory(*dir));
  // A second call on an existing folder succeeds with the same path, so creation does not fail
  // when the folder is already there.
  EXPECT_EQ(app_data_dir(), dir);
}

TEST_F(AppDataDir, EmptyHomeFallsBackToTheUserDatabase) {
  ::setenv("HOME", "", 1);
  // With HOME set but empty, resolution fails here instead of producing a relative path.
  auto unresolved = app_data_dir();
  ASSERT_FALSE(unresolved.has_value());
  EXPECT_EQ(unresolved.error(), "Cannot resolve Application Support dir");

  desktop.users.set_home_directory((home.path() / "from-passwd").string());
  ::unsetenv("HOME");
  auto dir = app_data_dir();
  ASSERT_TRUE(dir.has_value());
  // Once HOME is unset, the home from the user database is used and the fixed Library/Application
  // Support/Korvanta suffix is added to it.
  EXPECT_EQ(*dir, home.path() / "from-passwd/Library/Application Support/Korvanta");
}

TEST_F(AppDataDir, CreationFailureCarriesTheSystemText) {
  std::filesystem::create_directories(home.path() / "Library");
  // A regular file where the Application Support folder should be makes directory creation fail,
  // and the system's message follows the prefix.
  std::ofstream(home.path() / "Library" / "Application Support") << "a file, not a folder";
  auto dir = app_data_dir();
  ASSERT_FALSE(dir.has_value());
  EXPECT_TRUE(dir.error().starts_with("create config dir: ")) << dir.error();
}

// A save interrupted in a process that is gone left its temporary file: start-up removes it. A
// copy of the program that still runs (here: this process) may be mid-save, so its file stays.
TEST_F(AppDataDir, StartRemovesTheTemporaryFilesOfSavesInterruptedInGoneProcesses) {
  // The child exits at once and is reaped, so its pid names a process that no longer exists.
  const pid_t gone = ::fork();
  ASSERT_NE(gone, -1);
  if (gone == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);

  const auto dir = app_data_dir().value();
  const auto interrupted = dir / (".prefs.json.tmp-" + std::to_string(gone) + "-4");
  // Temporary names carry the pid of the saving process after "tmp-"; a name holding this
  // process's pid counts as a save still in progress.
  const auto in_progress = dir / (".workspace.json.tmp-" + std::to_string(::getpid()) + "-0");
  std::ofstream(interrupted) << "{\"onboarding";
  std::ofstream(in_progress) << "{";
  log::ScopedCapture capture;
  remove_interrupted_saves();
  EXPECT_FALSE(std::filesystem::exists(interrupted));
  EXPECT_TRUE(std::filesystem::exists(in_progress));
  // The log reports how many files were removed, which is one here.
  EXPECT_EQ(capture.texts("korvanta_lib"),
            std::vector<std::string>{"korvanta_lib: Removed temporary files of interrupted saves count=1"});
}

}  // namespace
}  // namespace korvanta
