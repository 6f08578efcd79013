/*
 * Finds the menu helper beside the running executable, ends this user's running copies of it, and
 * hands the delayed start to a worker thread. launch_menu_helper does the checks and the pkill on
 * its caller's thread. spawn_menu_helper_delayed runs on the worker and starts the detached
 * process after the delay, unless the workers are stopping.
 */
#include "startup/menu_helper_launcher.h"

#include <system_error>

#include "platform/os/platform.h"
#include "util/fatal.h"
#include "util/log.h"

namespace korvanta {
namespace {

constexpr const char* kTarget = "korvanta_lib::tray_http";

}  // namespace

void launch_menu_helper(Workers& workers, const std::string& pkill_tool) {
  os::Platform& platform = os::platform();
  auto executable = platform.processes->own_executable();
  if (!executable) {
    log::warn(kTarget, "cannot resolve current_exe for KorvantaMenu");
    return;
  }
  const std::filesystem::path helper = std::filesystem::path(*executable).parent_path() / kMenuHelperName;
  std::error_code error;
  // The error_code overload keeps a failed status call from throwing; an error and a missing file
  // are handled the same way.
  const auto metadata = std::filesystem::status(helper, error);
  if (error || !std::filesystem::exists(metadata)) {
    log::error(kTarget, "KorvantaMenu helper missing from bundle", {{"path", helper.string()}});
    return;
  }
  // Only this user's own copies: another account's helper is none of this program's business.
  (void)platform.processes->run(pkill_tool, {"-U", std::to_string(platform.users->user_id()), "-x", kMenuHelperName});
  // Refused because the program is stopping (a quit during set-up), there is nothing to start.
  if (!workers.spawn("korvanta-menu-helper", [&workers, helper] { spawn_menu_helper_delayed(workers, helper); }) &&
      !workers.stopping()) {
    fatal("failed to spawn thread");
  }
}

void spawn_menu_helper_delayed(const Workers& workers, const std::filesystem::path& helper) {
  // A false answer from sleep_for ends the thread before anything is started.
  if (!workers.sleep_for(kMenuHelperStartDelay)) return;
  os::Platform& platform = os::platform();
  auto pid = platform.processes->spawn_detached(helper.string(), {});
  if (!pid) {
    log::error(kTarget, "failed to spawn KorvantaMenu", {{"error", pid.error()}, {"path", helper.string()}});
    return;
  }
  log::info(kTarget, "spawned KorvantaMenu helper", {{"pid", static_cast<std::uint32_t>(*pid)}});
}

}  // namespace korvanta
