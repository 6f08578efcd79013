#pragma once
// Starts the menu-bar helper, KorvantaMenu, from the folder of the running executable: ends any copy
// of it still running for this user (pkill -U <uid> -x KorvantaMenu, waited for, outcome ignored),
// then starts the helper 400 ms later on a thread of its own, with the program's environment,
// current folder and standard streams. The helper is never waited for, restarted or ended again;
// the process primitive reaps it when it ends.
//
// The clock, the threads, the user id and the processes come from the installed platform, so tests
// run on virtual time with a fake helper and a fake pkill.
#include <chrono>
#include <filesystem>
#include <string>

#include "core/workers.h"

namespace korvanta {

inline constexpr const char* kMenuHelperName = "KorvantaMenu";
inline constexpr const char* kPkillTool = "/usr/bin/pkill";
inline constexpr std::chrono::milliseconds kMenuHelperStartDelay{400};

// Runs on the main thread during set-up and never fails: a missing executable path or helper file
// is logged and nothing is ended or started. The start thread is one of `workers`; the program
// stops with "failed to spawn thread" when it cannot be created.
void launch_menu_helper(Workers& workers, const std::string& pkill_tool = kPkillTool);

// The start thread's body: waits 400 ms, starts the helper and logs its process id, or logs why it
// could not be started. When the program stops during the wait, nothing is started.
void spawn_menu_helper_delayed(const Workers& workers, const std::filesystem::path& helper);

}  // namespace korvanta
