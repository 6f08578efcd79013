/*
 * Tests the login item. refresh_login_item finds the app bundle three folders above the running
 * executable, writes a launch agent plist under Library/LaunchAgents in the home folder, and turns
 * the launch-at-login preference on. disable_login_item asks id for the user number, runs
 * launchctl bootout and then unload, removes the file, and turns the preference off. The
 * DesktopTest fixture gives each test a temporary home and a scripted process runner, apps, that
 * records every call. Each failing step returns an error that names that step.
 */
#include "startup/autostart.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/desktop_test.h"
#include "support/log_capture.h"
#include "util/atomic_file.h"

namespace korvanta {
namespace {

namespace fs = std::filesystem;
using testing_support::LogCapture;
using Calls = std::vector<std::vector<std::string>>;

class AutostartTest : public testing_support::DesktopTest {
 protected:
  // The file that refresh writes and disable removes, under the temporary home.
  fs::path plist() const { return home.path() / "Library" / "LaunchAgents" / "app.korvanta.desktop.plist"; }
  // Places the running executable inside a bundle at `bundle` (or anywhere else).
  void run_from(const fs::path& executable) { apps.set_own_executable(executable.string()); }
  fs::path bundle_named(const std::string& name) const { return home.path() / "Applications" / name; }
  static fs::path executable_in(const fs::path& bundle) { return bundle / "Contents" / "MacOS" / "Korvanta"; }
  // An ASSERT inside this void helper returns from the helper only, not from the test that calls
  // it.
  void store_launch_at_login(bool value) { ASSERT_TRUE(save_launch_at_login_pref(value)); }
};

TEST(LaunchAgentText, MatchesTheGoldenFileLineForLine) {
  auto golden = read_file(KORVANTA_SOURCE_DIR "/tests/golden/launch-agent.plist");
  ASSERT_TRUE(golden);
  // launch_agent_plist must match the golden file byte for byte.
  EXPECT_EQ(launch_agent_plist("/Applications/Korvanta.app"), *golden);
}

TEST(LaunchAgentText, EscapesOnlyTheMarkupCharacters) {
  // Only &, < and > are escaped and quotes stay as they are; an entity already in the path is
  // escaped again, so &amp; becomes &amp;amp;.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/Apps/Korvanta.app", "/Apps/Korvanta.app"},
      {"/A&B/<x>/Korvanta.app", "/A&amp;B/&lt;x&gt;/Korvanta.app"},
      {"/already/&amp;/x.app", "/already/&amp;amp;/x.app"},
      {"/cdata/]]>/x.app", "/cdata/]]&gt;/x.app"},
      {"/quotes/\"it's\"/x.app", "/quotes/\"it's\"/x.app"},
  };
  for (const auto& [path, escaped] : cases) {
    EXPECT_EQ(xml_escape(path), escaped) << path;
    // The escaped bundle path must appear as a string element indented by four spaces.
    EXPECT_NE(launch_agent_plist(path).find("    <string>" + escaped + "</string>\n"), std::string::npos);
  }
}

TEST(LaunchAgentText, BundleIsThreeFoldersUpAndMustEndInApp) {
  EXPECT_EQ(bundle_path_of("/opt/Korvanta.app/Contents/MacOS/Korvanta"), "/opt/Korvanta.app");
  EXPECT_EQ(bundle_path_of("/opt/\xff.app/Contents/MacOS/Korvanta"), "/opt/\xEF\xBF\xBD.app");
  // These fail because a part is missing or wrong: no Contents/MacOS folders, a folder ending
  // ".apps", a bundle named only ".app", too few folders, or a bare relative name.
  for (const char* outside : {"/work/build/Korvanta", "/opt/Korvanta.apps/Contents/MacOS/Korvanta",
                              "/opt/.app/Contents/MacOS/Korvanta", "/MacOS/Korvanta", "Korvanta"}) {
    EXPECT_EQ(bundle_path_of(outside), fail(kNotInBundleError)) << outside;
  }
}

TEST_F(AutostartTest, RefreshCreatesTheFolderWritesTheAgentAndTurnsThePreferenceOn) {
  // A bundle folder whose name holds markup characters shows that the written file is escaped.
  const fs::path bundle = bundle_named("odd & <name>") / "Korvanta.app";
  run_from(executable_in(bundle));
  store_launch_at_login(false);
  // The LaunchAgents folder does not exist beforehand, so refresh must create it.
  ASSERT_FALSE(fs::exists(plist().parent_path()));
  LogCapture log;

  ASSERT_TRUE(refresh_login_item());

  auto written = read_file(plist());
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, launch_agent_plist(bundle.string()));
  EXPECT_NE(written->find("odd &amp; &lt;name&gt;/Korvanta.app</string>"), std::string::npos);
  EXPECT_TRUE(load_prefs().launch_at_login);
  EXPECT_EQ(log.take(), "info korvanta_lib::autostart: Korvanta launch-at-login plist updated (runs at next login) path=" +
                            plist().string() + "\n");
  // Refresh only writes the file and runs no process, so the agent takes effect at the next login.
  EXPECT_TRUE(apps.process_calls().empty());  // never loaded into launchd
}

TEST_F(AutostartTest, RefreshOutsideABundleFailsAndWritesNothing) {
  run_from("/work/build/Korvanta");
  store_launch_at_login(false);
  // A path outside any bundle and an unknown executable both fail with the same error, before
  // anything touches the disk or the preference.
  EXPECT_EQ(refresh_login_item(), fail(kNotInBundleError));
  apps.set_own_executable(std::nullopt);
  EXPECT_EQ(refresh_login_item(), fail(kNotInBundleError));
  EXPECT_FALSE(fs::exists(home.path() / "Library" / "LaunchAgents"));
  EXPECT_FALSE(load_prefs().launch_at_login);
}

TEST_F(AutostartTest, RefreshReportsEachFailingStep) {
  run_from(executable_in(bundle_named("Korvanta.app")));

  ::setenv("HOME", "", 1);  // and the user database knows no home either
  // An empty HOME makes refresh fail with "no home dir" before any folder is made.
  EXPECT_EQ(refresh_login_item(), fail("no home dir"));
  ::setenv("HOME", home.path().c_str(), 1);

  fs::create_directories(home.path() / "Library");
  // A regular file where the LaunchAgents folder should be makes the mkdir step fail.
  write_file_atomically(home.path() / "Library" / "LaunchAgents", "a file, not a folder");
  auto mkdir = refresh_login_item();
  ASSERT_FALSE(mkdir);
  EXPECT_TRUE(mkdir.error().starts_with("mkdir LaunchAgents: ")) << mkdir.error();
  fs::remove(home.path() / "Library" / "LaunchAgents");

  // A folder at the plist path makes the write step fail.
  fs::create_directories(plist() / "occupied");
  auto write = refresh_login_item();
  ASSERT_FALSE(write);
  EXPECT_TRUE(write.error().starts_with("write plist: ")) << write.error();
  fs::remove_all(plist());

  // The preference cannot be saved: its error comes back unchanged, and the file stays written.
  fs::create_directories(home.app_data() / "prefs.json" / "occupied");
  // Saving the preference fails the same way inside refresh, which returns that error after the
  // plist is already written.
  auto saved = save_launch_at_login_pref(true);
  ASSERT_FALSE(saved);
  EXPECT_EQ(refresh_login_item(), fail(saved.error()));
  EXPECT_TRUE(fs::is_regular_file(plist()));
}

TEST_F(AutostartTest, DisableUnloadsRemovesAndTurnsThePreferenceOff) {
  run_from(executable_in(bundle_named("Korvanta.app")));
  ASSERT_TRUE(refresh_login_item());
  // id prints the number with spaces and a newline; it is trimmed to 502 and used as the gui/502
  // domain.
  apps.set_output(kIdTool, "  502\n");
  LogCapture log;

  ASSERT_TRUE(disable_login_item());

  EXPECT_EQ(apps.process_calls(), (Calls{{"/usr/bin/id", "-u"},
                                         {"/bin/launchctl", "bootout", "gui/502", plist().string()},
                                         {"/bin/launchctl", "unload", plist().string()}}));
  EXPECT_FALSE(fs::exists(plist()));
  EXPECT_FALSE(load_prefs().launch_at_login);
  EXPECT_EQ(log.take(), "info korvanta_lib::autostart: Korvanta launch-at-login disabled\n");
}

TEST_F(AutostartTest, DisableWithoutAFileOrAUsableUserIdStillSucceeds) {
  // Nothing printed, text that is not UTF-8, and a tool that cannot start all give user 501; failing
  // launchctl runs are ignored.
  const std::vector<std::function<void()>> id_outcomes = {
      [&] { apps.set_output(kIdTool, " \n"); },
      [&] { apps.set_output(kIdTool, "\xff\n"); },
      [&] { apps.fail_spawn("No such file or directory"); },
  };
  // launchctl exits with status 5 for both bootout and unload, yet disable still succeeds.
  apps.set_exit_status(kLaunchctlTool, {false, 5});
  for (const auto& script_id : id_outcomes) {
    script_id();
    store_launch_at_login(true);
    LogCapture log;
    ASSERT_TRUE(disable_login_item());
    // The second call from the end is bootout, and its domain falls back to gui/501 for each id
    // outcome.
    EXPECT_EQ(apps.process_calls().at(apps.process_calls().size() - 2).at(2), "gui/501");
    EXPECT_EQ(apps.process_calls().back(), (std::vector<std::string>{"/bin/launchctl", "unload", plist().string()}));
    EXPECT_FALSE(load_prefs().launch_at_login);
    EXPECT_EQ(log.take(), "info korvanta_lib::autostart: Korvanta launch-at-login disabled\n");
  }
}

TEST_F(AutostartTest, DisableWithoutAHomeDoesNothing) {
  ::setenv("HOME", "", 1);
  // Without a home, disable succeeds at once and runs no process.
  EXPECT_TRUE(disable_login_item());
  EXPECT_TRUE(apps.process_calls().empty());
}

TEST_F(AutostartTest, DisableReportsAFileThatCannotBeRemoved) {
  // A folder at the plist path cannot be removed as a file, so the remove step fails.
  fs::create_directories(plist() / "occupied");
  auto disabled = disable_login_item();
  ASSERT_FALSE(disabled);
  EXPECT_TRUE(disabled.error().starts_with("remove plist: ")) << disabled.error();
}

TEST_F(AutostartTest, LaunchctlFailuresNameTheArgumentsAndTheStatus) {
  EXPECT_TRUE(run_launchctl({"unload", "/p"}));
  apps.set_exit_status(kLaunchctlTool, {false, 3});
  // The error lists the arguments in brackets with inner quotes escaped, then the status; when the
  // first field is true, the number is reported as a signal instead.
  EXPECT_EQ(run_launchctl({"unload", "/a \"b\""}), fail(R"(launchctl ["unload", "/a \"b\""] exited exit status: 3)"));
  apps.set_exit_status(kLaunchctlTool, {true, 9});
  EXPECT_EQ(run_launchctl({"bootout", "gui/501", "/p"}), fail(R"(launchctl ["bootout", "gui/501", "/p"] exited signal: 9)"));
  apps.fail_spawn("No such file or directory");
  // When the tool cannot start, the error is "launchctl: " followed by the reason.
  EXPECT_EQ(run_launchctl({"unload", "/p"}), fail("launchctl: No such file or directory"));
}

TEST_F(AutostartTest, FirstRunWorkerRefreshesOnlyAfterASuccessfulArmAndWhenEnabled) {
  run_from(executable_in(bundle_named("Korvanta.app")));
  {
    LogCapture log;
    // A failed arm is logged as an error, and no plist is written.
    startup_arm_and_login_item([] { return Status(fail("tap never became stable")); });
    EXPECT_EQ(log.take(), "error korvanta_lib: silent first-run arm failed error=\"tap never became stable\"\n");
    EXPECT_FALSE(fs::exists(plist()));
  }
  store_launch_at_login(false);
  // A successful arm with the preference off writes nothing.
  startup_arm_and_login_item([] { return Status{}; });
  EXPECT_FALSE(fs::exists(plist()));

  store_launch_at_login(true);
  startup_arm_and_login_item([] { return Status{}; });
  EXPECT_TRUE(fs::is_regular_file(plist()));

  // A refresh that fails is dropped without a line.
  run_from("/work/build/Korvanta");
  LogCapture log;
  // Here the arm succeeds but the refresh fails outside a bundle, and that failure is neither
  // logged nor reported.
  startup_arm_and_login_item([] { return Status{}; });
  EXPECT_EQ(log.take(), "");
}

}  // namespace
}  // namespace korvanta
