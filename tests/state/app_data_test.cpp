#include "state/app_data.h"

#include <fstream>

#include <gtest/gtest.h>

#include "platform/sim/sim_desktop.h"
#include "support/temp_home.h"

namespace korvanta {
namespace {

using testing_support::TempHome;

TEST(AppDataDir, CreatedUnderHomeAndAcceptedWhenPresent) {
  TempHome home;
  sim::SimDesktop desktop;
  os::ScopedPlatform use(desktop.platform());
  auto dir = app_data_dir();
  ASSERT_TRUE(dir.has_value()) << dir.error();
  EXPECT_EQ(*dir, home.app_data());
  EXPECT_TRUE(std::filesystem::is_directory(*dir));
  EXPECT_EQ(app_data_dir(), dir);
}

TEST(AppDataDir, EmptyHomeFallsBackToTheUserDatabase) {
  TempHome home;
  sim::SimDesktop desktop;
  os::ScopedPlatform use(desktop.platform());
  ::setenv("HOME", "", 1);
  auto unresolved = app_data_dir();
  ASSERT_FALSE(unresolved.has_value());
  EXPECT_EQ(unresolved.error(), "Cannot resolve Application Support dir");

  desktop.users.set_home_directory((home.path() / "from-passwd").string());
  ::unsetenv("HOME");
  auto dir = app_data_dir();
  ASSERT_TRUE(dir.has_value());
  EXPECT_EQ(*dir, home.path() / "from-passwd/Library/Application Support/Korvanta");
}

TEST(AppDataDir, CreationFailureCarriesTheSystemText) {
  TempHome home;
  sim::SimDesktop desktop;
  os::ScopedPlatform use(desktop.platform());
  std::filesystem::create_directories(home.path() / "Library");
  std::ofstream(home.path() / "Library" / "Application Support") << "a file, not a folder";
  auto dir = app_data_dir();
  ASSERT_FALSE(dir.has_value());
  EXPECT_TRUE(dir.error().starts_with("create config dir: ")) << dir.error();
}

}  // namespace
}  // namespace korvanta
