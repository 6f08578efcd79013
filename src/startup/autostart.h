#pragma once
// The launch-at-login agent: a per-user launchd property list,
// ~/Library/LaunchAgents/app.korvanta.desktop.plist, that runs "/usr/bin/open" on the application
// bundle when the user logs in to a graphical session. Refreshing writes the file for the running
// bundle and never loads it into launchd, so it takes effect at the next login; disabling unloads
// and removes it. Both record the choice in prefs.json's `launch_at_login`.
//
// The bundle is the folder three levels above the running executable (Korvanta.app/Contents/MacOS/
// Korvanta) and must end in ".app". The system tools run through the process primitive by absolute
// path: "/bin/launchctl" and "/usr/bin/id".
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "state/prefs.h"
#include "util/result.h"

namespace korvanta {

inline constexpr const char* kLaunchAgentLabel = "app.korvanta.desktop";
inline constexpr const char* kLaunchctlTool = "/bin/launchctl";
inline constexpr const char* kIdTool = "/usr/bin/id";
inline constexpr const char* kNotInBundleError = "Not running inside Korvanta.app — cannot register login item";

// ~/Library/LaunchAgents/app.korvanta.desktop.plist; none without a home directory.
std::optional<std::filesystem::path> launch_agent_plist_path();

// "&" -> "&amp;", "<" -> "&lt;", ">" -> "&gt;"; nothing else changes.
std::string xml_escape(std::string_view text);

// The bundle that holds `executable` (three folders up), as UTF-8 text with ill-formed bytes
// replaced; kNotInBundleError when a parent is missing or the bundle's extension is not ".app".
Result<std::string> bundle_path_of(const std::filesystem::path& executable);

// The agent file's whole content for this bundle path (escaped here).
std::string launch_agent_plist(std::string_view bundle_path);

// Stores `launch_at_login` in prefs.json; the save's error text passes through unchanged.
Result<Prefs> save_launch_at_login_pref(bool value);

// Runs launchctl with `arguments` and waits for it. Fails with "launchctl: <system text>" when it
// cannot start, or "launchctl [\"a\", \"b\"] exited <status>" when it does not exit with code 0.
Status run_launchctl(const std::vector<std::string>& arguments);

// The user id as "/usr/bin/id -u" prints it, trimmed; "501" when the tool cannot run or prints
// nothing usable.
std::string login_user_id();

// Writes the agent file for the running bundle (creating ~/Library/LaunchAgents when missing) and
// stores `launch_at_login` true. Errors: kNotInBundleError, "no home dir", "mkdir LaunchAgents: ...",
// "write plist: ...", or the preference save's text (the file is written by then).
Status refresh_login_item();

// Unloads the agent (launchctl bootout gui/<uid> and unload; their outcome is ignored), removes the
// file when there is one and stores `launch_at_login` false. Without a home directory nothing is
// done. Errors: "remove plist: ..." or the preference save's text.
Status disable_login_item();

// The first-run worker's body: runs `first_run_arm`; when it fails, logs "silent first-run arm
// failed" and leaves the login item alone; when it succeeds and prefs enable the login item,
// refreshes it (an error of the refresh is dropped).
void startup_arm_and_login_item(const std::function<Status()>& first_run_arm);

}  // namespace korvanta
