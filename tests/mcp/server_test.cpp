/*
 * HTTP-level tests of start_mcp_server. The fixture starts a server on a free loopback port whose
 * handler passes tool calls to call_tool with a recording operations table. The tests then send
 * requests and compare status, headers and exact reply bytes. They cover the JSON-RPC envelope,
 * media type and body checks, routing, loopback Origin and Host checks, reading large bodies off
 * the single worker, and how tool results and thrown errors become replies. Tests that need their
 * own handler or worker count build a separate server.
 */
#include "mcp/server.h"

#include <gtest/gtest.h>

#include <future>
#include <latch>
#include <stdexcept>

#include "support/http_client.h"
#include "support/recording_operations.h"
#include "mcp/tools.h"
#include "util/log.h"
#include "util/utf8.h"

namespace korvanta::mcp {
namespace {

using nlohmann::json;
using testing_support::http_send;
using testing_support::Reply;

using Headers = std::vector<std::pair<std::string, std::string>>;
// The default header set for post; tests that check media types pass their own.
const Headers kJson = {{"Content-Type", "application/json"}};

class McpServerTest : public ::testing::Test {
 protected:
  // Binding port 0 lets the system choose a port, which is read back afterwards. An ASSERT failure
  // in SetUp ends the test before it runs.
  void SetUp() override {
    server_ = start_mcp_server(runtime_, "127.0.0.1:0", [this](const std::string& name, const json& arguments) {
      return call_tool(name, arguments, workspace_, recorder_.table);
    });
    ASSERT_NE(server_, nullptr);
    port_ = server_->port();
  }

  Reply post(const std::string& body, const Headers& headers = kJson, const std::string& path = "/mcp") {
    return http_send(port_, "POST", path, body, headers);
  }

  Reply call(const std::string& params) {
    // params is pasted in as raw text, so tests can send a name that is not a string or leave out
    // arguments.
    return post(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":)" + params + "}");
  }

  Guarded<Workspace> workspace_;
  // Declared after workspace_ because the recorder keeps a reference to it.
  testing_support::RecordingOperations recorder_{workspace_};
  http::Runtime runtime_{2};
  // Declared after runtime_, so the server is destroyed before the runtime it runs on.
  std::shared_ptr<http::Server> server_;
  std::uint16_t port_ = 0;
};

TEST_F(McpServerTest, RepliesByteForByte) {
  struct Case {
    const char* request;
    const char* reply;
  };
  // Notifications and a null id get a result with no id. Method names are matched
  // case-sensitively. Result members come out sorted by key. tools/call with null params answers
  // with an isError result for an empty tool name, not a JSON-RPC error.
  const Case cases[] = {
      {R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-03-26"}})",
       R"({"jsonrpc":"2.0","id":1,"result":{"capabilities":{"tools":{}},"protocolVersion":"2024-11-05","serverInfo":{"name":"korvanta","version":"0.1.0"}}})"},
      {R"({"jsonrpc":"2.0","id":7,"method":"ping"})", R"({"jsonrpc":"2.0","id":7,"result":{}})"},
      {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", R"({"jsonrpc":"2.0","result":{}})"},
      {R"({"jsonrpc":"2.0","id":null,"method":"ping"})", R"({"jsonrpc":"2.0","result":{}})"},
      {R"({"method":"ping","id":"a\u00e9","jsonrpc":"2.0","extra":[1]})", R"({"jsonrpc":"2.0","id":"aé","result":{}})"},
      {R"({"jsonrpc":"2.0","id":{"b":1,"a":[2,{"d":null,"c":1.5}]},"method":"ping"})",
       R"({"jsonrpc":"2.0","id":{"b":1,"a":[2,{"d":null,"c":1.5}]},"result":{}})"},
      // An id goes back as it came, whatever a double would make of its numbers; compact.
      {R"({"jsonrpc":"2.0","id":6013.6500000000005,"method":"ping"})", R"({"jsonrpc":"2.0","id":6013.6500000000005,"result":{}})"},
      {R"({"jsonrpc":"2.0","id":18446744073709551616,"method":"ping"})", R"({"jsonrpc":"2.0","id":18446744073709551616,"result":{}})"},
      {R"({"jsonrpc":"2.0","id":-123456789012345678901234567890,"method":"ping"})",
       R"({"jsonrpc":"2.0","id":-123456789012345678901234567890,"result":{}})"},
      {R"({"jsonrpc":"2.0","id":12345678901234567.0,"method":"ping"})", R"({"jsonrpc":"2.0","id":12345678901234567.0,"result":{}})"},
      {R"({"jsonrpc":"2.0","id":18446744073709551615,"method":"ping"})", R"({"jsonrpc":"2.0","id":18446744073709551615,"result":{}})"},
      {R"({"jsonrpc":"2.0","id": [ 1E2, {"a" : 1.50, "b":[ ] ,"c":{}} ],"method":"ping"})",
       R"({"jsonrpc":"2.0","id":[1E2,{"a":1.50,"b":[],"c":{}}],"result":{}})"},
      {R"({"jsonrpc":"2.0","id":99999999999999999999,"method":"Ping"})",
       R"({"jsonrpc":"2.0","id":99999999999999999999,"error":{"code":-32601,"message":"Method not found: Ping"}})"},
      {R"({"jsonrpc":"2.0","id":3,"method":"Ping"})",
       R"({"jsonrpc":"2.0","id":3,"error":{"code":-32601,"message":"Method not found: Ping"}})"},
      {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"list_presets"}})",
       R"({"jsonrpc":"2.0","id":1,"result":{"content":[{"text":"{\"op\":\"list_presets\"}","type":"text"}],"isError":false,"structuredContent":{"op":"list_presets"}}})"},
      {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":null})",
       R"({"jsonrpc":"2.0","id":1,"result":{"content":[{"text":"Unknown tool: ","type":"text"}],"isError":true}})"},
  };
  for (const Case& c : cases) {
    // The same reply must come from /mcp, from / and from an absolute-form target, whose port does
    // not have to match the server's.
    for (const char* path : {"/mcp", "/", "http://127.0.0.1:3025/mcp"}) {
      Reply reply = post(c.request, kJson, path);
      EXPECT_EQ(reply.status, 200u) << c.request;
      EXPECT_EQ(reply.header("content-type"), "application/json");
      EXPECT_EQ(reply.body, c.reply) << path << " " << c.request;
    }
  }
}

TEST_F(McpServerTest, OnlyVersionTwoPointZeroIsServed) {
  // Only the exact string 2.0 is accepted: a trailing space, a bare 2 and an empty string all get
  // 400 with -32600, and the id is still echoed.
  for (const char* version : {"1.0", "2.0 ", "2", ""}) {
    Reply reply = post(std::string(R"({"jsonrpc":")") + version + R"(","id":1,"method":"ping"})");
    EXPECT_EQ(reply.status, 400u) << version;
    EXPECT_EQ(reply.body, R"({"jsonrpc":"2.0","id":1,"error":{"code":-32600,"message":"Invalid Request: jsonrpc must be 2.0"}})");
  }
}

TEST_F(McpServerTest, ContentTypeMustBeJson) {
  const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
  struct Case {
    const char* content_type;  // nullptr: no header
    unsigned status;
  };
  // The media type is compared without regard to case, and a +json suffix counts as JSON.
  // Parameters must have the name=value form ("charset" alone or "=utf-8" are refused), while a
  // quoted value is accepted.
  const Case cases[] = {
      {"application/json", 200},          {"application/json; charset=utf-8", 200},
      {"application/json;charset=\"utf-8\"", 200}, {"application/json; charset", 415},
      {"application/json; =utf-8", 415},
      {"Application/JSON", 200},          {"application/vnd.api+json", 200},
      {"text/plain", 415},                {"text/json", 415},
      {"application/jsonx", 415},         {"application/", 415},
      {nullptr, 415},
  };
  for (const Case& c : cases) {
    Headers headers;
    if (c.content_type != nullptr) headers.push_back({"Content-Type", c.content_type});
    Reply reply = post(ping, headers);
    EXPECT_EQ(reply.status, c.status) << (c.content_type ? c.content_type : "none");
    if (c.status == 415) {
      EXPECT_EQ(reply.body, "Expected request with `Content-Type: application/json`");
    }
  }
  // The media type is checked before the body is read, so its size does not matter.
  const std::string oversized(3 * 1024 * 1024, ' ');
  // A body of 3 MiB gets 415 when the type is wrong but 413 when it is JSON, so the size limit
  // only applies once the type check has passed.
  EXPECT_EQ(post(oversized, {{"Content-Type", "text/plain"}}).status, 415u);
  EXPECT_EQ(post(oversized).status, 413u);
}

TEST_F(McpServerTest, BodiesThatAreNotOneRequestObject) {
  // 129 brackets go one level past the 128-level limit. In the second body the request object is
  // level 1 and its params add 127 more, making exactly 128, which is accepted.
  const std::string nested_129 = std::string(129, '[') + std::string(129, ']');
  const std::string nested_128_params = R"({"jsonrpc":"2.0","id":1,"method":"ping","params":)" +
                                        std::string(127, '[') + std::string(127, ']') + "}";
  struct Case {
    std::string body;
    unsigned status;
    std::string prefix;
  };
  const std::string parse = "Failed to parse the request body as JSON: ";
  // Bodies that are not JSON answer 400; JSON that is not one request object answers 422.
  const std::string shape = "Failed to deserialize the JSON body into the target type: ";
  const Case cases[] = {
      {"", 400, parse},
      {"{", 400, parse},
      {"{\"jsonrpc\":\"2.0\",\"method\":\"p\xffng\"}", 400, parse},
      {"\xff", 400, parse},
      {R"({"jsonrpc":"2.0","id":1,"method":"ping","params":[1e400]})", 400, parse + "number overflow"},
      {std::string(R"({"jsonrpc":"2.0","id":1,"method":"ping"})") + std::string("\0{junk", 6), 400,
       parse + "parse error at line 1, column 41: syntax error while parsing value - invalid literal; last read: "},
      {"\xEF\xBB\xBF" R"({"jsonrpc":"2.0","id":1,"method":"ping"})", 400, parse + "parse error at line 1, column 1: "},
      {nested_129, 400, parse + "nested deeper than 128 levels"},
      {nested_128_params, 200, R"({"jsonrpc":"2.0","id":1,"result":{}})"},
      {R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])", 422, shape},
      {"3", 422, shape},
      {R"("ping")", 422, shape},
      {R"({"jsonrpc":"2.0"})", 422, shape + "missing member `method`"},
      {R"({"method":"ping"})", 422, shape + "missing member `jsonrpc`"},
      {R"({"jsonrpc":2,"method":"ping"})", 422, shape},
      {R"({"jsonrpc":"2.0","method":["ping"]})", 422, shape},
      {R"({"jsonrpc":"2.0","id":1,"id":2,"method":"ping"})", 422, shape + "duplicate member `id`"},
      {R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"a":1,"a":2},"x":1,"x":2})", 200,
       R"({"jsonrpc":"2.0","id":1,"result":{}})"},
  };
  for (const Case& c : cases) {
    Reply reply = post(c.body);
    EXPECT_EQ(reply.status, c.status) << c.body.substr(0, 80);
    EXPECT_TRUE(reply.body.starts_with(c.prefix)) << c.body.substr(0, 80) << " -> " << reply.body;
    if (c.status != 200) {
      // Error bodies are plain text, not JSON-RPC envelopes.
      EXPECT_EQ(reply.header("content-type"), "text/plain; charset=utf-8");
    }
    // Even when the request holds bytes that are not UTF-8, the quoted parse error in the reply
    // stays valid UTF-8.
    EXPECT_TRUE(is_valid_utf8(reply.body)) << reply.body;
  }
  // The parser quotes the bytes it read last; one that is not UTF-8 is escaped.
  EXPECT_NE(post("\xff").body.find("'\\xFF'"), std::string::npos) << post("\xff").body;
}

TEST_F(McpServerTest, Routes) {
  struct Case {
    const char* method;
    const char* path;
    unsigned status;
    const char* body;
  };
  // /health answers GET and HEAD only. /mcp and / take only POST. /mcp/ with a trailing slash is a
  // different, unknown path. Absolute targets are routed by their path.
  const Case cases[] = {
      {"GET", "/health", 200, R"({"ok":true,"service":"korvanta-mcp"})"},
      {"HEAD", "/health", 200, ""},
      {"POST", "/health", 405, ""},
      {"GET", "/mcp", 405, ""},
      {"PUT", "/mcp", 405, ""},
      {"OPTIONS", "/mcp", 405, ""},
      {"DELETE", "/", 405, ""},
      {"POST", "/mcp/", 404, ""},
      {"GET", "/nothing", 404, ""},
      {"GET", "http://127.0.0.1:3025/health", 200, R"({"ok":true,"service":"korvanta-mcp"})"},
      {"GET", "http://127.0.0.1:3025/nothing", 404, ""},
  };
  for (const Case& c : cases) {
    Reply reply = http_send(port_, c.method, c.path, "", kJson);
    EXPECT_EQ(reply.status, c.status) << c.method << " " << c.path;
    EXPECT_EQ(reply.body, c.body) << c.method << " " << c.path;
  }
  // 36 is the length of the GET body, which HEAD reports without sending it.
  EXPECT_EQ(http_send(port_, "HEAD", "/health").header("content-length"), "36");
}

TEST_F(McpServerTest, ForeignOriginsAndHostsAreRefused) {
  const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
  const std::string refused_origin =
      R"({"jsonrpc":"2.0","error":{"code":-32600,"message":"Forbidden: Origin is not a loopback origin"}})";
  const std::string refused_host =
      R"({"jsonrpc":"2.0","error":{"code":-32600,"message":"Forbidden: Host is not a loopback host"}})";
  struct Case {
    Headers headers;
    unsigned status;
    std::string body;
    std::string target = "/mcp";  // an absolute target names the host in place of Host
  };
  // Loopback origins pass with any port, including IPv6. The null origin and an https loopback
  // origin are refused. Userinfo before @ does not hide the real host. A foreign Host header is
  // refused even when the absolute target names a loopback host.
  const Case cases[] = {
      {{}, 200, ""},
      {{{"Origin", "http://localhost:5173"}}, 200, ""},
      {{{"Origin", "http://[::1]"}}, 200, ""},
      {{{"Origin", "http://evil.example"}}, 403, refused_origin},
      {{{"Origin", "null"}}, 403, refused_origin},
      {{{"Origin", "https://127.0.0.1"}}, 403, refused_origin},
      {{{"Host", "localhost:3025"}}, 200, ""},
      {{{"Host", "evil.example:3025"}}, 403, refused_host},
      {{}, 403, refused_host, "http://evil.example/mcp"},
      {{}, 403, refused_host, "HTTP://evil.example:3025"},
      {{}, 403, refused_host, "http://127.0.0.1@evil.example/mcp"},
      {{}, 200, "", "http://localhost:3025/mcp"},
      {{{"Host", "evil.example"}}, 403, refused_host, "http://127.0.0.1:3025/mcp"},
  };
  for (const Case& c : cases) {
    Headers headers = kJson;
    headers.insert(headers.end(), c.headers.begin(), c.headers.end());
    Reply reply = post(ping, headers, c.target);
    EXPECT_EQ(reply.status, c.status) << c.target << " " << (c.headers.empty() ? "none" : c.headers[0].second);
    // An empty expected body means only the status is checked for that row.
    if (!c.body.empty()) {
      EXPECT_EQ(reply.body, c.body);
    }
    // No reply sends a CORS allow-origin header, refused or not.
    EXPECT_EQ(reply.header("access-control-allow-origin"), "");
  }
}

// Once a trailer field longer than a header field can be ended the process.
TEST_F(McpServerTest, AnOversizedTrailerIsRefusedAndHealthAnswers) {
  const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
  const std::string request =
      "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n28\r\n" +
      ping + "\r\n0\r\nX-T: " + std::string(65534, 't') + "\r\n\r\n";
  EXPECT_EQ(testing_support::HttpConnection(port_).send_raw(request).status, 400u);
  // A follow-up request on a new connection shows the server kept running after refusing the
  // trailer.
  EXPECT_EQ(http_send(port_, "GET", "/health").status, 200u);
}

// Reading a body runs on the blocking pool, so however long the slowest shapes take, the one
// runtime worker is free to answer /health meanwhile.
TEST(McpServer, HealthAnswersWhileLargeAdversarialBodiesAreRead) {
  // One worker, so /health can only answer while the bodies are read if that reading happens
  // somewhere else.
  http::Runtime runtime(1);
  auto server = start_mcp_server(runtime, "127.0.0.1:0", [](const std::string&, const json&) -> Result<json> {
    return json::object();
  });
  ASSERT_NE(server, nullptr);
  // Just under 2 MiB, so each body stays within the size limit checked below.
  constexpr std::size_t kSize = 2 * 1024 * 1024 - 64;
  // A ping whose params repeat `item` (with "#" standing for a running number) up to the size.
  auto ping_with = [](const std::string& open, const std::string& item, const std::string& close) {
    std::string params = open;
    // Items are added only while the whole request, with about 70 bytes left for the envelope and
    // the closing brackets, stays under kSize. The running number gives the wide object distinct
    // keys: "0":0, "1":0 and so on.
    for (std::size_t i = 0; params.size() + item.size() + close.size() + 70 < kSize; ++i) {
      if (i > 0) params += ',';
      const auto mark = item.find('#');
      params += mark == std::string::npos ? item : item.substr(0, mark) + std::to_string(i) + item.substr(mark + 1);
    }
    return R"({"jsonrpc":"2.0","id":1,"method":"ping","params":)" + params + close + "}";
  };
  // Inside params, which sit in the request object and the params array, these 126 brackets reach
  // 128 levels, the limit.
  const std::string deep = std::string(126, '[') + std::string(126, ']');
  const std::string bodies[] = {
      ping_with("{", "\"#\":0", "}"),                                        // wide object
      ping_with("[", "{}", "]"),                                              // wide array of objects
      ping_with("[", deep, "]"),                                              // nested to the limit, many times
      R"({"jsonrpc":"2.0","id":1,"method":"ping","params":")" + std::string(kSize - 60, 'x') + "\"}",  // long string
  };
  // The context before the sockets on it, so that they go first.
  boost::asio::io_context io;
  std::vector<std::unique_ptr<boost::asio::ip::tcp::socket>> sockets;
  for (const std::string& body : bodies) {
    ASSERT_LE(body.size(), 2u * 1024 * 1024);
    auto socket = std::make_unique<boost::asio::ip::tcp::socket>(io);
    socket->connect({boost::asio::ip::make_address_v4("127.0.0.1"), server->port()});
    const std::string request = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                                "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    // All four requests are written in full before any reply is read, so the server has every body
    // waiting at once.
    boost::asio::write(*socket, boost::asio::buffer(request));
    sockets.push_back(std::move(socket));
  }
  EXPECT_EQ(http_send(server->port(), "GET", "/health").status, 200u);
  // Has every body been answered already? Then /health could have waited for them.
  std::size_t answered = 0;
  for (auto& socket : sockets) answered += socket->available() > 0 ? 1 : 0;
  // If all four sockets already had replies, /health could have waited behind them, so at least
  // one must still be pending.
  EXPECT_LT(answered, 4u);
  for (auto& socket : sockets) {
    boost::beast::flat_buffer buffer;
    boost::beast::http::response<boost::beast::http::string_body> reply;
    // Each large body must still get an ordinary ping result.
    boost::beast::http::read(*socket, buffer, reply);
    EXPECT_EQ(reply.result_int(), 200u);
    EXPECT_EQ(reply.body(), R"({"jsonrpc":"2.0","id":1,"result":{}})");
  }
}

TEST_F(McpServerTest, ToolCallsCarryTheSameValueTwice) {
  Reply reply = call(R"({"name":"split_section","arguments":{"section_id":"s1","axis":"v"}})");
  const json body = json::parse(reply.body);
  const json& result = body["result"];
  EXPECT_EQ(result["isError"], false);
  // The text content is the serialized structuredContent, so clients that read either one see the
  // same value.
  EXPECT_EQ(json::parse(result["content"][0]["text"].get<std::string>()), result["structuredContent"]);
  // The recorder shows that the arguments reached the operation in parameter order, with the axis
  // passed through unchanged.
  EXPECT_EQ(recorder_.calls().back().args, json::parse(R"(["s1","v"])"));

  // A name that is not a string is handled like an empty tool name.
  reply = call(R"({"name":7})");
  EXPECT_EQ(json::parse(reply.body)["result"]["content"][0]["text"], "Unknown tool: ");
  reply = call(R"({"name":"switch_layer","arguments":{"screen_id":"s"}})");
  // A missing required argument is a tool error inside a normal result, not a JSON-RPC error.
  EXPECT_EQ(reply.body,
            R"({"jsonrpc":"2.0","id":1,"result":{"content":[{"text":"layer_index required","type":"text"}],"isError":true}})");
}

TEST_F(McpServerTest, AToolThatThrowsAnswersInternalErrorAndReleasesTheLock) {
  recorder_.on_call = [](const std::string& op) {
    if (op == "rehydrate_workspace") throw std::runtime_error("boom");
  };
  Reply reply = call(R"({"name":"rehydrate_workspace"})");
  EXPECT_EQ(reply.status, 200u);
  // A throwing operation becomes -32603 with the exception text, still with HTTP status 200.
  EXPECT_EQ(reply.body,
            R"({"jsonrpc":"2.0","id":1,"error":{"code":-32603,"message":"Internal error: tool call failed: boom"}})");
  reply = call(R"({"name":"add_layer","arguments":{"screen_id":"s"}})");
  EXPECT_EQ(json::parse(reply.body)["result"]["isError"], false);
  // The next call gets the write lock, which shows the lock taken for the throwing call was
  // released.
  EXPECT_EQ(recorder_.calls().back().lock, "write");
}

TEST_F(McpServerTest, HealthAndPresetsAnswerWhileRehydrationHoldsTheWriteLock) {
  std::latch entered(1), release(1);
  // The hook holds rehydration inside its operation, with the write lock taken, until release is
  // counted down; entered tells the test it got there.
  recorder_.on_call = [&](const std::string& op) {
    if (op != "rehydrate_workspace") return;
    entered.count_down();
    release.wait();
  };
  auto rehydrate = std::async(std::launch::async, [&] { return call(R"({"name":"rehydrate_workspace"})"); });
  entered.wait();
  // get_workspace_state needs the workspace, so it waits behind the held write lock.
  auto snapshot = std::async(std::launch::async, [&] { return call(R"({"name":"get_workspace_state"})"); });
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(http_send(port_, "GET", "/health").status, 200u);
    // /health and list_presets take no workspace lock, so they answer every time while the write
    // lock is held.
    EXPECT_EQ(json::parse(call(R"({"name":"list_presets"})").body)["result"]["isError"], false);
  }
  // The snapshot has not reached its operation yet, so it really is blocked.
  for (const auto& recorded : recorder_.calls()) EXPECT_NE(recorded.op, "get_workspace_state");
  release.count_down();
  EXPECT_EQ(json::parse(rehydrate.get().body)["result"]["isError"], false);
  EXPECT_EQ(json::parse(snapshot.get().body)["result"]["structuredContent"]["op"], "get_workspace_state");
  // Once released, the snapshot runs after rehydration and is the last call recorded.
  EXPECT_EQ(recorder_.calls().back().op, "get_workspace_state");
}

TEST(McpServer, ValuesThatCannotBeWrittenAsJsonGiveAnErrorReply) {
  http::Runtime runtime(1);
  auto server = start_mcp_server(runtime, "127.0.0.1:0", [](const std::string& name, const json&) -> Result<json> {
    // A lone 0xE9 byte is not valid UTF-8, so neither this value nor the error text below can be
    // written as JSON.
    if (name == "bad_value") return json{{"title", "caf\xe9"}};
    return fail("no such window: caf\xe9");
  });
  ASSERT_NE(server, nullptr);
  auto call = [&](const char* name) {
    return http_send(server->port(), "POST", "/mcp",
                     std::string(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":")") + name + "\"}}",
                     kJson);
  };
  Reply value = call("bad_value");
  EXPECT_EQ(value.status, 200u);
  const json result = json::parse(value.body)["result"];
  EXPECT_EQ(result["isError"], true);
  EXPECT_NE(result["content"][0]["text"].get<std::string>().find("UTF-8"), std::string::npos);
  // Any name other than bad_value takes the fail branch. A message that cannot be encoded gives
  // status 500 instead of a JSON-RPC reply.
  Reply error = call("bad_error");
  EXPECT_EQ(error.status, 500u);
  EXPECT_NE(error.body.find("UTF-8"), std::string::npos);
  EXPECT_EQ(http_send(server->port(), "GET", "/health").status, 200u);
}

TEST(McpServer, StartFailuresAreLoggedAndTheProgramGoesOn) {
  http::Runtime runtime(1);
  auto no_tools = [](const std::string&, const json&) -> Result<json> { return fail("none"); };
  log::ScopedCapture capture;
  // The log line for this start shows the address as requested, port 0, not the port actually
  // bound.
  auto first = start_mcp_server(runtime, "127.0.0.1:0", no_tools);
  ASSERT_NE(first, nullptr);
  const std::string address = "127.0.0.1:" + std::to_string(first->port());
  // Binding a port that is already taken returns nullptr and logs the reason instead of stopping
  // the program.
  EXPECT_EQ(start_mcp_server(runtime, address, no_tools), nullptr);
  // 99999 does not fit in a 16-bit port, so the address is refused as bad syntax before any bind
  // is tried.
  EXPECT_EQ(start_mcp_server(runtime, "127.0.0.1:99999", no_tools), nullptr);
  const auto lines = capture.texts("korvanta_lib::mcp::server");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "korvanta_lib::mcp::server: MCP server listening on http://127.0.0.1:0");
  EXPECT_EQ(lines[1], "korvanta_lib::mcp::server: Failed to bind MCP server on " + address + ": Address already in use");
  EXPECT_EQ(lines[2],
            "korvanta_lib::mcp::server: Invalid MCP bind address 127.0.0.1:99999: invalid socket address syntax");
  // Both failure lines are logged at error level.
  for (const auto& event : capture.events()) {
    if (event.text.find("Failed") != std::string::npos || event.text.find("Invalid") != std::string::npos) {
      EXPECT_EQ(event.level, log::Level::error);
    }
  }
  // The first server keeps answering after the failed starts.
  EXPECT_EQ(http_send(first->port(), "GET", "/health").status, 200u);
}

}  // namespace
}  // namespace korvanta::mcp
