/*
 * Manages the per-user launchd agent file. It finds the bundle from the executable's path, writes
 * the plist text, runs launchctl to unload the agent, and records the choice in prefs.
 * refresh_login_item and disable_login_item save the preference only as their last step, so a
 * failure before that leaves the preference as it was. startup_arm_and_login_item runs the
 * first-run arm and only then refreshes the file. The helpers shape error text (a quoted argument
 * list, an exit or signal description) and trim the id tool's output.
 */
#include "startup/autostart.h"

#include <system_error>

#include "startup/first_run.h"
#include "platform/os/platform.h"
#include "state/app_data.h"
#include "util/atomic_file.h"
#include "util/log.h"
#include "util/utf8.h"

namespace korvanta {
namespace {

constexpr const char* kTarget = "korvanta_lib::autostart";
// Returned as it stands when the id tool cannot run, prints ill-formed UTF-8, or prints only
// whitespace.
constexpr const char* kFallbackUserId = "501";

// The parent folder, or none when the path has nothing above it.
std::optional<std::filesystem::path> parent_of(const std::filesystem::path& path) {
  // "/" and the empty path have no relative part, so climbing stops there instead of repeating "/"
  // forever. For "/a/b": "/a", then "/", then none.
  if (!path.has_relative_path()) return std::nullopt;
  return path.parent_path();
}

// The arguments as a list: ["bootout", "gui/501"].
std::string quoted_list(const std::vector<std::string>& arguments) {
  std::string text = "[";
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) text += ", ";
    text += '"';
    for (char c : arguments[i]) {
      // Only quotes and backslashes get a backslash. For example, {"unload", "x"} becomes
      // ["unload", "x"].
      if (c == '"' || c == '\\') text += '\\';
      text += c;
    }
    text += '"';
  }
  return text + "]";
}

std::string describe(const os::ExitStatus& status) {
  // For a signalled process, code holds the signal number.
  if (status.signalled) return "signal: " + std::to_string(status.code);
  return "exit status: " + std::to_string(status.code);
}

std::string_view trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  std::size_t first = text.find_first_not_of(kSpace);
  // All-whitespace text gives an empty view, which login_user_id treats as unusable.
  if (first == std::string_view::npos) return {};
  std::size_t last = text.find_last_not_of(kSpace);
  // For " 42\n": first is 1 and last is 2, so substr(1, 2) gives "42".
  return text.substr(first, last - first + 1);
}

}  // namespace

std::optional<std::filesystem::path> launch_agent_plist_path() {
  const std::string home = home_directory();
  // An empty home directory gives no path. refresh reports this as "no home dir"; disable does
  // nothing.
  if (home.empty()) return std::nullopt;
  return std::filesystem::path(home) / "Library" / "LaunchAgents" / (std::string(kLaunchAgentLabel) + ".plist");
}

std::string xml_escape(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  // Quotes are left alone; the escaped text only ever lands in element content here.
  for (char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

Result<std::string> bundle_path_of(const std::filesystem::path& executable) {
  std::optional<std::filesystem::path> bundle = executable;
  // From /Applications/Korvanta.app/Contents/MacOS/Korvanta, three steps reach
  // /Applications/Korvanta.app. A path too short to climb ends with none and fails.
  for (int level = 0; level < 3 && bundle; ++level) bundle = parent_of(*bundle);
  if (!bundle || bundle->extension() != ".app") return fail(kNotInBundleError);
  // The path is made valid UTF-8 before it goes into the XML.
  return to_utf8_lossy(bundle->string());
}

std::string launch_agent_plist(std::string_view bundle_path) {
  std::string text;
  text += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  text += "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n";
  text += "<plist version=\"1.0\">\n";
  text += "<dict>\n";
  text += "  <key>Label</key>\n";
  text += std::string("  <string>") + kLaunchAgentLabel + "</string>\n";
  text += "  <key>ProgramArguments</key>\n";
  text += "  <array>\n";
  text += "    <string>/usr/bin/open</string>\n";
  // Only the bundle path is escaped; every other string here is a constant.
  text += "    <string>" + xml_escape(bundle_path) + "</string>\n";
  text += "  </array>\n";
  text += "  <key>RunAtLoad</key>\n";
  text += "  <true/>\n";
  text += "  <key>LimitLoadToSessionType</key>\n";
  text += "  <string>Aqua</string>\n";
  text += "</dict>\n";
  text += "</plist>\n";
  return text;
}

Result<Prefs> save_launch_at_login_pref(bool value) {
  return update_prefs([value](Prefs& prefs) { prefs.launch_at_login = value; });
}

Status run_launchctl(const std::vector<std::string>& arguments) {
  auto status = os::platform().processes->run(kLaunchctlTool, arguments);
  if (!status) return fail("launchctl: " + status.error());
  // Two failure shapes: the tool could not start (system text), or it ran and did not succeed (the
  // argument list, and the exit code or signal).
  if (!status->success()) return fail("launchctl " + quoted_list(arguments) + " exited " + describe(*status));
  return {};
}

std::string login_user_id() {
  auto ran = os::platform().processes->run_capturing_output(kIdTool, {"-u"});
  // Output that is not valid UTF-8 is treated as if the tool had not run.
  if (!ran || !is_valid_utf8(ran->output)) return kFallbackUserId;
  std::string_view id = trim(ran->output);
  return id.empty() ? kFallbackUserId : std::string(id);
}

Status refresh_login_item() {
  auto executable = os::platform().processes->own_executable();
  // Having no executable path gives the same error as a folder that is not a bundle.
  if (!executable) return fail(kNotInBundleError);
  auto bundle = bundle_path_of(*executable);
  RETURN_IF_FAILED(bundle);
  auto plist = launch_agent_plist_path();
  if (!plist) return fail("no home dir");
  std::error_code error;
  // create_directories with an error_code does not throw, and an existing folder is not an error.
  std::filesystem::create_directories(plist->parent_path(), error);
  if (error) return fail("mkdir LaunchAgents: " + error.message());
  if (Status written = write_file_atomically(*plist, launch_agent_plist(*bundle)); !written) {
    return fail("write plist: " + written.error());
  }
  // The preference is saved only after the file is written. A failed save therefore leaves the new
  // file in place.
  RETURN_IF_FAILED(save_launch_at_login_pref(true));
  log::info(kTarget, "Korvanta launch-at-login plist updated (runs at next login)", {{"path", plist->string()}});
  return {};
}

Status disable_login_item() {
  auto plist = launch_agent_plist_path();
  if (!plist) return {};
  // Both the bootout form for the gui/<uid> domain and the older unload are tried, and their
  // outcomes are discarded. An agent that was never loaded therefore does not stop the file from
  // being removed.
  const std::string plist_text = to_utf8_lossy(plist->string());
  (void)run_launchctl({"bootout", "gui/" + login_user_id(), plist_text});
  (void)run_launchctl({"unload", plist_text});
  std::error_code error;
  const auto metadata = std::filesystem::status(*plist, error);
  // A missing file is not an error; only an existing file is removed.
  if (!error && std::filesystem::exists(metadata)) {
    std::filesystem::remove(*plist, error);
    if (error) return fail("remove plist: " + error.message());
  }
  RETURN_IF_FAILED(save_launch_at_login_pref(false));
  log::info(kTarget, "Korvanta launch-at-login disabled");
  return {};
}

void startup_arm_and_login_item(const std::function<Status()>& first_run_arm) {
  // A failed arm leaves the login item untouched, even when prefs enable it.
  if (Status armed = first_run_arm(); !armed) {
    // Stopped by the program's end: nothing went wrong.
    if (armed.error() != kArmStopped) log::error("korvanta_lib", "silent first-run arm failed", {{"error", armed.error()}});
    return;
  }
  // The file is rewritten for the bundle that is running now only when prefs already enable it.
  // The refresh's own error is dropped.
  if (load_prefs().launch_at_login) (void)refresh_login_item();
}

}  // namespace korvanta
