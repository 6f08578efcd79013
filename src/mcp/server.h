#pragma once
// The MCP endpoint: JSON-RPC 2.0 over plain HTTP on the loopback interface. One POST carries one
// request and gets one compact JSON reply; the server keeps no per-client state. GET /health is
// the program's liveness signal.
#include <nlohmann/json.hpp>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/app_state.h"
#include "http/router.h"
#include "http/runtime.h"
#include "http/server.h"
#include "util/result.h"

namespace korvanta::mcp {

inline constexpr std::string_view kMcpBindAddress = "127.0.0.1:3025";
inline constexpr std::size_t kMaxJsonNesting = 128;

// Runs one tools/call (name, arguments) on a blocking-pool thread; may block and may throw.
using CallTool = std::function<Result<nlohmann::json>(const std::string& name, const nlohmann::json& arguments)>;

// The routes: GET /health, POST /mcp and POST /.
http::Router mcp_router(http::Runtime& runtime, CallTool call_tool);

// Parses the address, binds it and serves on the runtime. Every failure is logged and answers
// null; the program goes on without the server.
std::shared_ptr<http::Server> start_mcp_server(http::Runtime& runtime, std::string_view address, CallTool call_tool);

// The program's MCP server on 127.0.0.1:3025 (tests name another address), on `runtime`, calling
// the tools on the shared state. It runs until it is closed or the runtime stops; a failure to start
// is logged, answers null and the program goes on without it.
std::shared_ptr<http::Server> run_mcp_server(http::Runtime& runtime, std::shared_ptr<AppState> state,
                                             std::string_view address = kMcpBindAddress);

}  // namespace korvanta::mcp
