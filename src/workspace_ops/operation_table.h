#pragma once
// The one table of workspace operations behind the two front doors: the MCP tools (keys in
// snake_case) and the page's ws_ commands (keys in camelCase). Each row names the operation, the
// workspace lock it runs under, its parameters (key stem and kind, in reading order) and the call.
// Each door reads the parameters with its own readers and rejection texts; run_operation takes the
// row's lock around the call, so the lock discipline exists here only: the event tap's try-read of
// the workspace lock relies on no operation holding it longer than its call.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "state/workspace.h"
#include "util/result.h"
#include "util/rwlock.h"

namespace korvanta {

enum class OpLock { none, read, write };

enum class ParamKind {
  text,
  optional_text,
  pid,            // a process id
  optional_pid,
  window_number,  // a window-server number; 0 is refused after reading
  optional_u32,
  index,          // a list position
  index_list,
  number,
  shortcut_key,       // 0 to 255; the operation checks 1 to 9
  flag,               // false unless given
  flag_default_true,  // true unless given
};

struct OpParam {
  std::string_view stem;  // the key in snake_case: "screen_id" (MCP) or "screenId" (page)
  ParamKind kind;
  bool page_only = false;  // read (and type-checked) by the page's command only; never reaches the call
};

// One parameter's value; the alternative follows the kind (see value_of_kind in the source).
using ArgValue = std::variant<std::string, std::optional<std::string>, std::int32_t, std::optional<std::int32_t>,
                              std::uint32_t, std::optional<std::uint32_t>, std::size_t, std::vector<std::size_t>,
                              double, std::uint8_t, bool>;
// The values handed to a call, in parameter order, page-only parameters left out.
using ArgValues = std::vector<ArgValue>;
using OpReply = Result<nlohmann::json>;

// The live workspace as the row's lock gives it: both pointers under the write lock, `read` only
// under the read lock, neither without a lock.
struct OpTarget {
  Workspace* write = nullptr;
  const Workspace* read = nullptr;
};
using OpCall = std::function<OpReply(const OpTarget& target, const ArgValues& values)>;

struct Operation {
  std::string_view name;  // the MCP tool; the page's command is "ws_" followed by it
  OpLock lock;
  std::vector<OpParam> params;
  OpCall call;
  std::stop_token stopping;  // the program's stopping signal
};
using OperationTable = std::vector<Operation>;

// The answer of a call that the program's stopping cut short or kept from beginning.
inline constexpr std::string_view kProgramStopping = "the program is stopping";

// The 26 rows (get_workspace_state and the 25 workspace operations) in MCP catalogue order, calling
// the workspace engine, each observing `stopping`. Applying a preset also sets `intercept_cmd_tab`,
// the flag the Cmd+Tab interceptor reads; it must outlive the table. Throws std::logic_error when a
// row's parameters or lock do not fit its call.
OperationTable workspace_operations(std::atomic<bool>& intercept_cmd_tab, std::stop_token stopping = {});

const Operation* find_operation(const OperationTable& table, std::string_view name);

// The parameters a door reads: every one for the page, those that are not page-only for MCP.
std::vector<OpParam> params_read(const Operation& operation, bool page);

// The checks after every parameter is read, the same for both doors: a window number of 0 is
// refused with "cg_window_id required to assign a window".
Status check_values(const Operation& operation, const ArgValues& values);

// The value of the parameter `stem` among the call's values, when the call takes it.
const ArgValue* value_of(const Operation& operation, const ArgValues& values, std::string_view stem);

// Takes `lock` on the workspace (waiting as long as needed), runs `work` and releases the lock, also
// when `work` throws. Every workspace operation and lookup of the two doors takes its lock here.
// Once `stopping` is requested the wait ends and `work` does not run: the answer is kProgramStopping.
OpReply with_workspace_lock(Guarded<Workspace>& workspace, OpLock lock,
                            const std::function<OpReply(const OpTarget& target)>& work,
                            std::stop_token stopping = {});

// with_workspace_lock for one row and its values, observing the row's stopping signal. Once the
// lock is held it logs "operation running" with the row's name (debug). A row without a call
// answers "{name} is not available in this build".
OpReply run_operation(const Operation& operation, Guarded<Workspace>& workspace, const ArgValues& values);

inline constexpr std::string_view kWindowNumberRequired = "cg_window_id required to assign a window";

}  // namespace korvanta
