#include "mcp/server.h"

#include <boost/beast/http/field.hpp>
#include <algorithm>
#include <cctype>
#include <exception>
#include <optional>

#include "http/loopback.h"
#include "mcp/tools.h"
#include "util/allocator.h"
#include "util/json_read.h"
#include "util/json_text.h"
#include "util/log.h"
#include "util/utf8.h"

namespace korvanta::mcp {

namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;
using http::Request;
using http::Respond;
using http::Response;
using http::StatusCode;

constexpr const char* kTarget = "korvanta_lib::mcp::server";
constexpr std::size_t kLargeBodyBytes = 512 * 1024;

// The id is kept as the client wrote it (as compact text), so that it goes back unchanged whatever
// its numbers: a client matches replies to requests by it.
using IdText = std::optional<std::string>;

struct JsonRpcRequest {
  std::string jsonrpc;
  IdText id;  // a JSON null counts as absent
  std::string method;
  // Its text: only tools/call reads params, so only then is it built (it may be most of a large
  // body). None when absent.
  std::optional<std::string> params;
};

Response text_reply(StatusCode status, std::string text) {
  return http::make_response(status, http::kTextType, std::move(text));
}

// Envelope members in declared order: jsonrpc, id, then result or error.
template <class Value>
Response json_rpc_reply(StatusCode status, const IdText& id, std::string_view member, const Value& value) {
  auto text = compact_json_text(value);
  if (!text) return text_reply(StatusCode::internal_server_error, text.error());
  std::string reply;
  reply.reserve(text->size() + (id ? id->size() : 0) + 40);
  reply.append(R"({"jsonrpc":"2.0")");
  if (id) reply.append(R"(,"id":)").append(*id);
  reply.append(",\"").append(member).append("\":").append(*text).append("}");
  return http::make_response(status, http::kJsonType, std::move(reply));
}

Response result_reply(const IdText& id, const Json& result) { return json_rpc_reply(StatusCode::ok, id, "result", result); }

Response error_reply(StatusCode status, const IdText& id, int code, std::string message) {
  OrderedJson error;
  error["code"] = code;
  error["message"] = std::move(message);
  return json_rpc_reply(status, id, "error", error);
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

bool is_token_char(unsigned char c) {
  return std::isalnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_token(std::string_view text) { return !text.empty() && std::ranges::all_of(text, is_token_char); }

// What follows the type and subtype: `; name=value` pairs, each value a token or a quoted string.
// Empty parameters (";;") are allowed.
bool are_media_type_parameters(std::string_view text) {
  std::size_t i = 0;
  auto skip_blanks = [&] {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  };
  auto token_end = [&] {
    std::size_t end = i;
    while (end < text.size() && is_token_char(text[end])) ++end;
    return end;
  };
  for (;;) {
    skip_blanks();
    if (i == text.size()) return true;
    if (text[i++] != ';') return false;
    skip_blanks();
    if (i == text.size() || text[i] == ';') continue;
    const std::size_t name_end = token_end();
    if (name_end == i || name_end == text.size() || text[name_end] != '=') return false;
    i = name_end + 1;
    if (i < text.size() && text[i] == '"') {
      for (++i; i < text.size() && text[i] != '"'; ++i) {
        if (text[i] == '\\') ++i;
      }
      if (i >= text.size()) return false;
      ++i;
    } else {
      const std::size_t value_end = token_end();
      if (value_end == i) return false;
      i = value_end;
    }
  }
}

// application/json, or an application type whose subtype ends in "+json"; parameters allowed.
bool is_json_media_type(std::string_view content_type) {
  const std::size_t parameters = std::min(content_type.find(';'), content_type.size());
  if (!are_media_type_parameters(content_type.substr(parameters))) return false;
  const std::string_view trimmed = http::trim_whitespace(content_type.substr(0, parameters));
  const auto slash = trimmed.find('/');
  if (slash == std::string_view::npos) return false;
  const std::string type = lower(trimmed.substr(0, slash));
  const std::string subtype = lower(trimmed.substr(slash + 1));
  if (!is_token(type) || !is_token(subtype) || type != "application") return false;
  return subtype == "json" || subtype.ends_with("+json");
}

// Browsers on other sites can reach a loopback port through DNS rebinding; such a request names
// that site in its Origin or its Host (or an absolute target). Clients that send no Origin are not
// browsers.
std::optional<Response> refuse_foreign_caller(const Request& request) {
  if (request.find(boost::beast::http::field::origin) != request.end() &&
      !http::is_loopback_origin(http::header_value(request, "Origin"))) {
    return error_reply(StatusCode::forbidden, std::nullopt, -32600, "Forbidden: Origin is not a loopback origin");
  }
  if (http::names_foreign_host(request)) {
    return error_reply(StatusCode::forbidden, std::nullopt, -32600, "Forbidden: Host is not a loopback host");
  }
  return std::nullopt;
}

// Who may call and in what media type, decided from the header before the body is read.
std::optional<Response> check_mcp_header(const Request& header) {
  if (auto refusal = refuse_foreign_caller(header)) return refusal;
  if (!is_json_media_type(http::header_value(header, "Content-Type"))) {
    return text_reply(StatusCode::unsupported_media_type, "Expected request with `Content-Type: application/json`");
  }
  return std::nullopt;
}

std::expected<JsonRpcRequest, Response> read_body(const Request& request) {
  const std::string& body = request.body();
  const std::string parse_prefix = "Failed to parse the request body as JSON: ";
  if (json_nesting_exceeds(body, kMaxJsonNesting)) {
    return std::unexpected(text_reply(StatusCode::bad_request, parse_prefix + "nested deeper than " +
                                                                   std::to_string(kMaxJsonNesting) + " levels"));
  }
  // Only the members read below refuse the request when given twice.
  std::string duplicate;
  static constexpr std::string_view kAsText[] = {"id", "params"};
  auto document = parse_ordered_json_document(
      body,
      [&](std::size_t depth, const std::string& key) {
        const bool known = key == "jsonrpc" || key == "id" || key == "method" || key == "params";
        if (depth == 1 && known && duplicate.empty()) duplicate = key;
      },
      kAsText);
  // Syntax errors and numbers too large for a double ("1e400") alike.
  // The parser's message quotes the bytes it read last, which need not be UTF-8.
  if (!document) {
    return std::unexpected(text_reply(StatusCode::bad_request, parse_prefix + escape_invalid_utf8(document.error())));
  }
  const OrderedJson& parsed = document->value;
  const std::string shape_prefix = "Failed to deserialize the JSON body into the target type: ";
  auto refuse = [&](std::string why) {
    return std::unexpected(text_reply(StatusCode::unprocessable_entity, shape_prefix + why));
  };
  if (!parsed.is_object()) return refuse("expected a JSON-RPC request object, found " + std::string(parsed.type_name()));
  if (!duplicate.empty()) return refuse("duplicate member `" + duplicate + "`");
  JsonRpcRequest rpc;
  for (const char* key : {"jsonrpc", "method"}) {
    auto found = parsed.find(key);
    if (found == parsed.end()) return refuse(std::string("missing member `") + key + "`");
    if (!found->is_string()) {
      return refuse(std::string("member `") + key + "` must be a string, found " + found->type_name());
    }
  }
  rpc.jsonrpc = parsed.at("jsonrpc").get<std::string>();
  rpc.method = parsed.at("method").get<std::string>();
  std::optional<std::string>& id = document->texts[0];
  if (id && *id != "null") rpc.id = std::move(id);
  rpc.params = std::move(document->texts[1]);
  return rpc;
}

Json initialize_result() {
  return {{"capabilities", {{"tools", Json::object()}}},
          {"protocolVersion", "2024-11-05"},
          {"serverInfo", {{"name", "korvanta"}, {"version", "0.1.0"}}}};
}

// The value a tool answered, or its error text, as a tools/call result.
Json tool_call_result(const Result<Json>& outcome) {
  if (outcome) {
    auto text = compact_json_text(*outcome);
    if (text) {
      return {{"content", Json::array({{{"text", *text}, {"type", "text"}}})},
              {"isError", false},
              {"structuredContent", *outcome}};
    }
    return tool_call_result(fail(text.error()));
  }
  return {{"content", Json::array({{{"text", outcome.error()}, {"type", "text"}}})}, {"isError", true}};
}

struct ToolCall {
  std::string name;
  Json arguments = Json::object();
};

// The tool's name and arguments, taken out of params, not copied: they may be megabytes.
ToolCall tool_call_of(const std::optional<std::string>& params_text) {
  ToolCall call;
  if (!params_text) return call;
  // The text came out of a document already read whole, so it reads again; a key given twice in
  // it keeps its later value, as it did there.
  auto params = parse_json_document(*params_text, {});
  if (!params || !params->is_object()) return call;
  if (auto found = params->find("name"); found != params->end() && found->is_string()) {
    call.name = found->get<std::string>();
  }
  if (auto found = params->find("arguments"); found != params->end()) call.arguments = std::move(*found);
  return call;
}

// Runs on a blocking-pool thread: the tool may block.
Response run_tool_call(const CallTool& call_tool, const JsonRpcRequest& rpc) {
  const auto [name, arguments] = tool_call_of(rpc.params);
  // Nothing thrown by a tool may cross into the pool thread; the lock it held is released by the
  // unwinding.
  try {
    return result_reply(rpc.id, tool_call_result(call_tool(name, arguments)));
  } catch (const std::exception& e) {
    return error_reply(StatusCode::ok, rpc.id, -32603, std::string("Internal error: tool call failed: ") + e.what());
  } catch (...) {
    return error_reply(StatusCode::ok, rpc.id, -32603, "Internal error: tool call failed");
  }
}

// Runs on a blocking-pool thread: reading a large body takes time no runtime worker may spend.
Response handle_mcp_request(const CallTool& call_tool, const Request& request) {
  auto rpc = read_body(request);
  if (!rpc) return std::move(rpc.error());
  if (rpc->jsonrpc != "2.0") {
    return error_reply(StatusCode::bad_request, rpc->id, -32600, "Invalid Request: jsonrpc must be 2.0");
  }
  const std::string& method = rpc->method;
  if (method == "initialize") return result_reply(rpc->id, initialize_result());
  if (method == "notifications/initialized" || method == "ping") return result_reply(rpc->id, Json::object());
  if (method == "tools/list") return result_reply(rpc->id, {{"tools", mcp_tools_list()}});
  if (method == "tools/call") return run_tool_call(call_tool, *rpc);
  return error_reply(StatusCode::ok, rpc->id, -32601, "Method not found: " + method);
}

}  // namespace

http::Router mcp_router(http::Runtime& runtime, CallTool call_tool) {
  http::Router router;
  // The answer never changes: its text is built once.
  const std::string health = lossy_compact_json_text(Json{{"ok", true}, {"service", "korvanta-mcp"}});
  router.add(http::Method::get, "/health", [health](const Request&, Respond respond) {
    respond(http::make_response(StatusCode::ok, http::kJsonType, health));
  });
  auto rpc = [&runtime, call_tool = std::move(call_tool)](const Request& request, Respond respond) {
    runtime.blocking().spawn([call_tool, &request, respond = std::move(respond)] {
      // Read before the answer goes: the request is the connection's until then.
      const bool large = request.body().size() >= kLargeBodyBytes;
      std::optional<Response> reply;
      try {
        reply = handle_mcp_request(call_tool, request);
      } catch (const std::exception& e) {
        reply = text_reply(StatusCode::internal_server_error, escape_invalid_utf8(e.what()));
      } catch (...) {
        reply = text_reply(StatusCode::internal_server_error, "Internal error");
      }
      respond(std::move(*reply));
      // The document of a large body was megabytes in small pieces, now free in the arenas.
      if (large) give_back_free_memory();
    });
  };
  router.add(http::Method::post, "/mcp", rpc, check_mcp_header);
  router.add(http::Method::post, "/", rpc, check_mcp_header);
  return router;
}

std::shared_ptr<http::Server> start_mcp_server(http::Runtime& runtime, std::string_view address, CallTool call_tool) {
  auto endpoint = http::parse_socket_address(address);
  if (!endpoint) {
    log::error(kTarget, "Invalid MCP bind address " + std::string(address) + ": " + endpoint.error());
    return nullptr;
  }
  auto server = http::listen(runtime, *endpoint, mcp_router(runtime, std::move(call_tool)));
  if (!server) {
    log::error(kTarget, "Failed to bind MCP server on " + std::string(address) + ": " + server.error());
    return nullptr;
  }
  log::info(kTarget, "MCP server listening on http://" + std::string(address));
  return *server;
}

std::shared_ptr<http::Server> run_mcp_server(http::Runtime& runtime, std::shared_ptr<AppState> state,
                                             std::string_view address) {
  return start_mcp_server(runtime, address,
                   [state = std::move(state)](const std::string& name, const Json& arguments) {
                     return mcp_call_tool(name, arguments, *state);
                   });
}

}  // namespace korvanta::mcp
