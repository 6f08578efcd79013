#pragma once
// The table of workspace operations with every call replaced by a recorder: it records the
// operation, the values it was given and the workspace lock held during it, and answers
// {"op": name}.
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "workspace_ops/operation_table.h"

namespace korvanta::testing_support {

struct RecordedCall {
  std::string op;
  nlohmann::json args;  // the values handed to the operation, in order; absent optionals as null
  std::string lock;     // "none", "read" or "write"
};

inline nlohmann::json value_json(const ArgValue& value) {
  return std::visit(
      [](const auto& v) -> nlohmann::json {
        using T = std::remove_cvref_t<decltype(v)>;
        if constexpr (requires { v.has_value(); }) {
          return v ? nlohmann::json(*v) : nlohmann::json();
        } else if constexpr (std::is_same_v<T, std::uint8_t>) {
          return static_cast<unsigned>(v);
        } else {
          return v;
        }
      },
      value);
}

class RecordingOperations {
 public:
  explicit RecordingOperations(Guarded<Workspace>& workspace) : workspace_(workspace) {
    for (Operation& operation : table) {
      operation.call = [this, name = std::string(operation.name)](const OpTarget&, const ArgValues& values) {
        nlohmann::json args = nlohmann::json::array();
        for (const ArgValue& value : values) args.push_back(value_json(value));
        return record(name, std::move(args));
      };
    }
  }

  std::atomic<bool> intercept_cmd_tab{false};
  OperationTable table = workspace_operations(intercept_cmd_tab);
  // Runs inside every operation, after the call is recorded (to block or throw in a test).
  std::function<void(const std::string& op)> on_call;

  std::vector<RecordedCall> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

  Operation& row(std::string_view name) {
    for (Operation& operation : table) {
      if (operation.name == name) return operation;
    }
    throw std::logic_error("no operation " + std::string(name));
  }

 private:
  OpReply record(const std::string& op, nlohmann::json args) {
    std::string lock = "write";
    if (workspace_.try_write().owns_lock()) {
      lock = "none";
    } else if (workspace_.try_read().owns_lock()) {
      lock = "read";
    }
    {
      std::lock_guard guard(mutex_);
      calls_.push_back(RecordedCall{op, std::move(args), lock});
    }
    if (on_call) on_call(op);
    return nlohmann::json{{"op", op}};
  }

  Guarded<Workspace>& workspace_;
  mutable std::mutex mutex_;
  std::vector<RecordedCall> calls_;
};

}  // namespace korvanta::testing_support
