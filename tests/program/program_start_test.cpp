// The program itself, started as a user starts it, without a display server: a desktop fixture
// that cannot be used stops it with exit status 1 and says why before anything else happens; a
// usable one gets the start line naming the desktop, its display count and the data directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/run_program.h"
#include "support/temp_home.h"

namespace korvanta {
namespace {

using testing_support::run_program;
using testing_support::TempHome;

TEST(ProgramStart, AnUnusableDesktopFixtureStopsTheProgramWithItsReason) {
  TempHome home;
  const std::string dir = home.path().string();
  std::ofstream(home.path() / "typo.json") << R"({"screen": []})";
  std::ofstream(home.path() / "no-displays.json") << R"({"screens": []})";
  const std::string data_dir = home.app_data().string();
  struct Case {
    std::string fixture;
    std::string errors;  // the start of standard error
    std::string output;  // what standard output holds
  };
  const std::vector<Case> cases = {
      {"/nonexistent/desk.json",
       "Korvanta cannot start: desktop fixture /nonexistent/desk.json: No such file or directory\n", ""},
      {dir, "Korvanta cannot start: desktop fixture " + dir + ": Is a directory\n", ""},
      {dir + "/typo.json", "Korvanta cannot start: desktop fixture " + dir + "/typo.json: screen: unknown key\n", ""},
      // Usable: the program goes on until it needs the display server this test does not give it.
      {dir + "/no-displays.json", "error while running Korvanta: cannot open display",
       "info korvanta_lib: Running on a simulated desktop fixture=" + dir + "/no-displays.json displays=0 data_dir=\"" +
           data_dir + "\"\n"},
      {"", "error while running Korvanta: cannot open display",
       "info korvanta_lib: Running on a simulated desktop fixture=" KORVANTA_SOURCE_DIR
       "/fixtures/demo-desktop.json displays=2 data_dir=\"" + data_dir + "\"\n"},
  };
  for (const Case& c : cases) {
    const auto outcome = run_program({KORVANTA_PROGRAM}, std::vector<std::string>{
                                                             "HOME=" + dir,
                                                             "NO_COLOR=1",
                                                             "KORVANTA_DESKTOP_FIXTURE=" + c.fixture,
                                                         });
    EXPECT_EQ(outcome.exit_code, 1) << c.fixture;
    EXPECT_TRUE(outcome.errors.starts_with(c.errors)) << outcome.errors;
    if (c.output.empty()) {
      EXPECT_EQ(outcome.output, "") << c.fixture;
    } else {
      EXPECT_NE(outcome.output.find(c.output), std::string::npos) << outcome.output;
    }
  }
}

}  // namespace
}  // namespace korvanta
