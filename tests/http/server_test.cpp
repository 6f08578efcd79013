#include "http/server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/post.hpp>
#include <chrono>
#include <future>
#include <latch>
#include <stdexcept>

#include "http/loopback.h"
#include "support/http_client.h"
#include "util/log.h"

namespace korvanta::http {
namespace {

using testing_support::http_send;
using testing_support::HttpConnection;

class HttpServerTest : public ::testing::Test {
 protected:
  std::uint16_t start(Router router, Limits limits = {}) {
    auto server = listen(runtime_, *parse_socket_address("127.0.0.1:0"), std::move(router), limits);
    EXPECT_TRUE(server.has_value()) << server.error();
    server_ = *server;
    return server_->port();
  }

  static Router hello_router() {
    Router router;
    router.add(Method::get, "/hello", [](const Request&, Respond respond) {
      respond(make_response(StatusCode::ok, kTextType, "hello"));
    });
    router.add(Method::post, "/echo", [](const Request& request, Respond respond) {
      respond(make_response(StatusCode::ok, kTextType, request.body()));
    });
    return router;
  }

  Runtime runtime_{2};
  std::shared_ptr<Server> server_;
};

TEST_F(HttpServerTest, RoutesByMethodAndExactPath) {
  const auto port = start(hello_router());
  struct Case {
    const char* method;
    const char* target;
    unsigned status;
    const char* body;
  };
  const Case cases[] = {
      {"GET", "/hello", 200, "hello"},
      {"GET", "/hello?x=1", 200, "hello"},
      {"POST", "/hello", 405, ""},
      {"PUT", "/echo", 405, ""},
      {"OPTIONS", "/echo", 405, ""},
      {"GET", "/hello/", 404, ""},
      {"GET", "/", 404, ""},
      {"POST", "/nothing", 404, ""},
  };
  for (const Case& c : cases) {
    auto reply = http_send(port, c.method, c.target);
    EXPECT_EQ(reply.status, c.status) << c.method << " " << c.target;
    EXPECT_EQ(reply.body, c.body) << c.method << " " << c.target;
  }
  EXPECT_EQ(http_send(port, "POST", "/hello").header("allow"), "GET,HEAD");
}

TEST_F(HttpServerTest, HeadAnswersLikeGetWithoutTheBody) {
  const auto port = start(hello_router());
  HttpConnection connection(port);
  auto head = connection.send("HEAD", "/hello");
  EXPECT_EQ(head.status, 200u);
  EXPECT_EQ(head.header("content-length"), "5");
  EXPECT_EQ(head.body, "");
  // The connection stays usable: no stray body bytes were sent.
  auto get = connection.send("GET", "/hello");
  EXPECT_EQ(get.body, "hello");
}

// Far more than a loopback socket takes at once: the part written at once and the part written as
// the client reads join up, and the connection carries the next request.
TEST_F(HttpServerTest, AnAnswerLargerThanTheSocketTakesArrivesWhole) {
  std::string big(32 * 1024 * 1024, 'b');
  for (std::size_t i = 0; i < big.size(); i += 4096) big[i] = static_cast<char>('a' + (i / 4096) % 26);
  Router router = hello_router();
  router.add(Method::get, "/big", [&big](const Request&, Respond respond) {
    respond(make_response(StatusCode::ok, kTextType, big));
  });
  HttpConnection connection(start(std::move(router)));
  EXPECT_TRUE(connection.send("GET", "/big").body == big);
  EXPECT_EQ(connection.send("GET", "/hello").body, "hello");
}

// The guard sees every request, routed or not; a route's own check also covers HEAD on that GET route.
TEST_F(HttpServerTest, TheGuardAndRouteChecksRefuseBeforeAnyHandler) {
  std::atomic<int> handled{0};
  auto refuse_when = [](std::string_view header) -> Check {
    return [header](const Request& request) -> std::optional<Response> {
      if (header_value(request, header).empty()) return std::nullopt;
      return make_response(StatusCode::forbidden, kTextType, "no");
    };
  };
  Router router;
  router.add(Method::get, "/hello", [&](const Request&, Respond respond) {
    ++handled;
    respond(make_response(StatusCode::ok, kTextType, "hello"));
  }, refuse_when("X-Route"));
  router.guard(refuse_when("X-Guard"));
  const auto port = start(std::move(router));
  for (const char* method : {"GET", "HEAD"}) {
    EXPECT_EQ(http_send(port, method, "/hello", "", {{"X-Route", "1"}}).status, 403u) << method;
    EXPECT_EQ(http_send(port, method, "/hello", "", {{"X-Guard", "1"}}).status, 403u) << method;
  }
  EXPECT_EQ(http_send(port, "POST", "/nothing", "", {{"X-Guard", "1"}}).status, 403u);
  EXPECT_EQ(http_send(port, "POST", "/nothing", "", {{"X-Route", "1"}}).status, 404u);
  EXPECT_EQ(handled.load(), 0);
  EXPECT_EQ(http_send(port, "GET", "/hello").body, "hello");
}

TEST_F(HttpServerTest, OversizedOrMalformedRequestsAreRefused) {
  Limits limits;
  limits.body_bytes = 1024;
  limits.header_bytes = 1024;
  const auto port = start(hello_router(), limits);
  EXPECT_EQ(http_send(port, "POST", "/echo", std::string(1024, 'a')).status, 200u);
  auto too_big = http_send(port, "POST", "/echo", std::string(1025, 'a'));
  EXPECT_EQ(too_big.status, 413u);
  EXPECT_EQ(too_big.body, "Request body larger than 1024 bytes");
  auto long_header = http_send(port, "GET", "/hello", "", {{"X-Filler", std::string(2000, 'x')}});
  EXPECT_EQ(long_header.status, 400u);
  EXPECT_EQ(HttpConnection(port).send_raw("GARBAGE\r\n\r\n").status, 400u);
  // The server goes on serving.
  EXPECT_EQ(http_send(port, "GET", "/hello").body, "hello");
}

// Framing that once ended the process or grew its memory without bound, and HTTP/1.1 rules on the
// target and Host. The header limit asked for is above what a field can hold, so it counts as the
// largest that is safe.
TEST_F(HttpServerTest, RequestFramingIsCheckedAndTheServerGoesOn) {
  Limits limits;
  limits.header_bytes = 1024 * 1024;
  const auto port = start(hello_router(), limits);
  const std::string post = "POST /echo HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nhi\r\n";
  const std::string long_value(65534, 't');
  std::string many_trailers;
  for (int i = 0; i < 3; ++i) many_trailers += "X-T" + std::to_string(i) + ": " + std::string(30000, 't') + "\r\n";
  struct Case {
    std::string name;
    std::string request;
    unsigned status;
    std::string body;
  };
  const Case cases[] = {
      {"small trailer", post + "0\r\nX-T: ok\r\n\r\n", 200, "hi"},
      {"trailer value of 65,534 bytes", post + "0\r\nX-T: " + long_value + "\r\n\r\n", 400, ""},
      {"trailer name of 65,534 bytes", post + "0\r\n" + long_value + ": t\r\n\r\n", 400, ""},
      {"trailers larger than the header limit", post + "0\r\n" + many_trailers + "\r\n", 400, ""},
      {"chunk extensions larger than the header limit",
       post + "1;x=" + std::string(40000, 'e') + "\r\na\r\n1;x=" + std::string(40000, 'e') + "\r\nb\r\n0\r\n\r\n", 400, ""},
      {"header field of 65,534 bytes", "GET /hello HTTP/1.1\r\nHost: 127.0.0.1\r\nX-H: " + long_value + "\r\n\r\n", 400, ""},
      {"absolute form", "GET http://127.0.0.1:3025/hello?x=1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 200, "hello"},
      {"absolute form, upper-case scheme", "GET HTTP://localhost/hello HTTP/1.1\r\nHost: localhost\r\n\r\n", 200, "hello"},
      {"absolute form without a path", "GET http://127.0.0.1:3025 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 404, ""},
      {"two Host headers", "GET /hello HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: evil.example\r\n\r\n", 400, ""},
      {"Host in a trailer", post + "0\r\nHost: evil.example\r\n\r\n", 400, ""},
      {"HTTP/1.1 without Host", "GET /hello HTTP/1.1\r\n\r\n", 400, ""},
      {"HTTP/1.0 without Host", "GET /hello HTTP/1.0\r\n\r\n", 200, "hello"},
      {"garbage", "GARBAGE\r\n\r\n", 400, ""},
  };
  for (const Case& c : cases) {
    auto reply = HttpConnection(port).send_raw(c.request);
    EXPECT_EQ(reply.status, c.status) << c.name;
    if (c.status == 200) { EXPECT_EQ(reply.body, c.body) << c.name; }
    EXPECT_EQ(http_send(port, "GET", "/hello").body, "hello") << "after " << c.name;
  }
}

// Without Content-Length or a final chunked coding a body has no known end, and its bytes could
// pass for a request of their own: the request is refused and its connection closed.
TEST_F(HttpServerTest, ATransferCodingThatDoesNotEndInChunkedIsRefusedAndTheConnectionClosed) {
  const auto port = start(hello_router());
  const std::string smuggled = "GET /hello HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  for (const std::string coding : {"gzip", "identity", "chunked, gzip", "gzip, chunked, identity"}) {
    HttpConnection connection(port);
    auto reply = connection.send_raw("POST /echo HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: " + coding +
                                     "\r\n\r\n" + smuggled);
    EXPECT_EQ(reply.status, 400u) << coding;
    EXPECT_EQ(reply.header("connection"), "close") << coding;
    EXPECT_TRUE(connection.closed_by_server()) << coding << ": the body was served as a request";
  }
  EXPECT_EQ(http_send(port, "GET", "/hello").body, "hello");
}

// A client may send the header alone and wait to be told to go on. It is told once the header is
// accepted; a request refused on its header is answered at once instead, and an expectation the
// server cannot meet is refused. The idle time-out only bounds how long a wrong server keeps the
// test waiting.
TEST_F(HttpServerTest, AClientThatExpectsContinueIsToldToGoOnOrRefusedAtOnce) {
  Limits limits;
  limits.body_bytes = 1024;
  limits.idle_timeout = std::chrono::seconds(10);
  Router router = hello_router();
  router.guard([](const Request& request) -> std::optional<Response> {
    if (header_value(request, "X-Refuse").empty()) return std::nullopt;
    return make_response(StatusCode::forbidden, kTextType, "no");
  });
  const auto port = start(std::move(router), limits);
  auto post = [](std::string version, std::string fields) {
    return "POST /echo HTTP/" + version + "\r\nHost: 127.0.0.1\r\n" + fields + "\r\n";
  };
  struct Case {
    std::string name;
    std::string header;
    std::string body_sent_with_header;
    unsigned first;  // 100: the body is sent after it and the echo comes next
  };
  const Case cases[] = {
      {"accepted", post("1.1", "Expect: 100-continue\r\nContent-Length: 5\r\n"), "", 100},
      {"accepted, chunked", post("1.1", "Expect: 100-Continue\r\nTransfer-Encoding: chunked\r\n"), "", 100},
      {"body too large", post("1.1", "Expect: 100-continue\r\nContent-Length: 2000\r\n"), "", 413},
      {"refused by the guard", post("1.1", "Expect: 100-continue\r\nX-Refuse: 1\r\nContent-Length: 5\r\n"), "", 403},
      {"another expectation", post("1.1", "Expect: something-else\r\nContent-Length: 5\r\n"), "", 417},
      {"HTTP/1.0", post("1.0", "Expect: 100-continue\r\nContent-Length: 5\r\n"), "hello", 200},
      {"no body to wait for", post("1.1", "Expect: 100-continue\r\nContent-Length: 0\r\n"), "", 200},
  };
  for (const Case& c : cases) {
    HttpConnection connection(port);
    auto first = connection.send_raw(c.header + c.body_sent_with_header);
    ASSERT_EQ(first.status, c.first) << c.name;
    if (c.first == 100) {
      const bool chunked = c.name.ends_with("chunked");
      auto echo = connection.send_raw(chunked ? "5\r\nhello\r\n0\r\n\r\n" : "hello");
      EXPECT_EQ(echo.status, 200u) << c.name;
      EXPECT_EQ(echo.body, "hello") << c.name;
      // The connection carries the next request.
      EXPECT_EQ(connection.send("GET", "/hello").body, "hello") << c.name;
    } else if (c.first == 200) {
      EXPECT_EQ(first.body, c.body_sent_with_header) << c.name;
    } else {
      EXPECT_EQ(first.header("connection"), "close") << c.name;
    }
  }
}

TEST(HttpRuntime, AnExceptionInAHandlerDoesNotStopTheWorker) {
  Runtime runtime(1);
  log::ScopedCapture capture;
  boost::asio::post(runtime.io(), [] { throw std::runtime_error("one connection's fault"); });
  std::promise<void> served;
  boost::asio::post(runtime.io(), [&served] { served.set_value(); });
  served.get_future().wait();
  const auto events = capture.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, log::Level::error);
  EXPECT_NE(events[0].text.find("one connection's fault"), std::string::npos) << events[0].text;
}

// A new connection at the cap closes the connection that has waited longest, so a health check
// always gets through; when every connection has a request in hand, the new one is refused.
TEST_F(HttpServerTest, AtTheConnectionCapTheOldestIdleConnectionIsClosed) {
  Limits limits;
  limits.max_connections = 3;
  const auto port = start(hello_router(), limits);
  std::vector<std::unique_ptr<HttpConnection>> idle;
  for (int i = 0; i < 3; ++i) {
    idle.push_back(std::make_unique<HttpConnection>(port));
    EXPECT_EQ(idle.back()->send("GET", "/hello").body, "hello");
  }
  EXPECT_EQ(http_send(port, "GET", "/hello").body, "hello");
  EXPECT_TRUE(idle[0]->closed_by_server());
  EXPECT_EQ(idle[2]->send("GET", "/hello").body, "hello");
}

// A server of its own: connections closed by an earlier client may still count until the server
// has seen them go, and one of those would be closed in place of refusing the new connection.
TEST_F(HttpServerTest, AtTheConnectionCapWithEveryConnectionBusyANewOneIsRefused) {
  Limits limits;
  limits.max_connections = 3;
  std::latch release(1);
  std::atomic<int> entered = 0;
  Router router = hello_router();
  router.add(Method::get, "/slow", [this, &entered, &release](const Request&, Respond respond) {
    runtime_.blocking().spawn([&entered, &release, respond] {
      entered.fetch_add(1);
      entered.notify_all();
      release.wait();
      respond(make_response(StatusCode::ok, kTextType, "slow"));
    });
  });
  const auto port = start(std::move(router), limits);
  std::vector<std::future<std::string>> slow;
  for (int i = 0; i < 3; ++i) {
    slow.push_back(std::async(std::launch::async, [port] { return http_send(port, "GET", "/slow").body; }));
  }
  for (int seen = entered.load(); seen < 3; seen = entered.load()) entered.wait(seen);
  log::ScopedCapture capture;
  HttpConnection refused(port);
  EXPECT_TRUE(refused.closed_by_server());
  release.count_down();
  for (auto& reply : slow) EXPECT_EQ(reply.get(), "slow");
  EXPECT_EQ(http_send(port, "GET", "/hello").body, "hello");
  std::vector<std::string> warnings;
  for (const auto& event : capture.events()) {
    if (event.level == log::Level::warn) warnings.push_back(event.text);
  }
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(warnings[0].starts_with("http_request_log: refused a connection")) << warnings[0];
}

TEST_F(HttpServerTest, ASecondListenerOnTheSameAddressFails) {
  const auto port = start(hello_router());
  auto address = *parse_socket_address("127.0.0.1:" + std::to_string(port));
  auto second = listen(runtime_, address, hello_router());
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error(), "Address already in use");
}

TEST(SocketAddress, ParsesIpv4AndPort) {
  auto parsed = parse_socket_address("127.0.0.1:3025");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->port(), 3025);
  EXPECT_EQ(parsed->address().to_string(), "127.0.0.1");
  for (const char* bad : {"127.0.0.1", "localhost:3025", "127.0.0.1:", "127.0.0.1:65536", "127.0.0.1:30x", ":80"}) {
    EXPECT_FALSE(parse_socket_address(bad).has_value()) << bad;
  }
}

TEST_F(HttpServerTest, ALongBlockingTaskDoesNotHoldUpOtherRequests) {
  std::latch entered(1), release(1);
  Router router = hello_router();
  router.add(Method::post, "/slow", [this, &entered, &release](const Request&, Respond respond) {
    runtime_.blocking().spawn([&entered, &release, respond] {
      entered.count_down();
      release.wait();
      respond(make_response(StatusCode::ok, kTextType, "slow"));
    });
  });
  const auto port = start(std::move(router));
  auto slow = std::async(std::launch::async, [port] { return http_send(port, "POST", "/slow").body; });
  entered.wait();
  for (int i = 0; i < 8; ++i) EXPECT_EQ(http_send(port, "GET", "/hello").body, "hello");
  release.count_down();
  EXPECT_EQ(slow.get(), "slow");
}

TEST(BlockingPool, StartsAThreadForEveryTaskThatWouldWait) {
  constexpr int kTasks = 64;
  BlockingPool pool("test-blocking", 512);
  std::latch all_running(kTasks), release(1);
  for (int i = 0; i < kTasks; ++i) {
    pool.spawn([&] {
      all_running.count_down();
      release.wait();
    });
  }
  all_running.wait();  // would never return if any task waited for a busy thread
  release.count_down();
  pool.shutdown();
}

TEST(BlockingPool, ReusesIdleThreadsAndKeepsToItsCap) {
  BlockingPool pool("test-blocking", 2);
  std::latch first_done(1);
  pool.spawn([&] { first_done.count_down(); });
  first_done.wait();
  std::latch all_done(6);
  for (int i = 0; i < 6; ++i) pool.spawn([&] { all_done.count_down(); });
  all_done.wait();
  EXPECT_LE(pool.thread_count(), 2u);
}

// The system may be slow to create a thread; a spawn that needs no new thread, or another new
// one, goes ahead meanwhile.
TEST(BlockingPool, ASpawnDoesNotWaitBehindAThreadBeingCreated) {
  std::latch creating(1), release(1);
  std::atomic<int> creations = 0;
  BlockingPool pool("test-blocking", 4, [&](std::function<void()> run) {
    if (creations.fetch_add(1) == 0) {
      creating.count_down();
      release.wait();
    }
    return std::thread(std::move(run));
  });
  std::latch first_ran(1), second_ran(1);
  std::thread first([&] { pool.spawn([&] { first_ran.count_down(); }); });
  creating.wait();
  // The first spawn is inside its thread's creation: this one must not wait for it to end.
  pool.spawn([&] { second_ran.count_down(); });
  second_ran.wait();
  release.count_down();
  first.join();
  first_ran.wait();
  EXPECT_EQ(pool.thread_count(), 2u);
}

TEST_F(HttpServerTest, RequestLogLayerLogsServerErrorsAtErrorLevel) {
  Router router;
  router.add(Method::get, "/broken", [](const Request&, Respond respond) {
    respond(make_response(StatusCode::internal_server_error, kTextType, "no"));
  });
  const auto port = start(std::move(router));
  log::ScopedCapture capture;
  EXPECT_EQ(http_send(port, "GET", "/broken").status, 500u);
  EXPECT_EQ(http_send(port, "GET", "/missing").status, 404u);
  std::vector<log::Level> levels;
  std::vector<std::string> errors;
  for (const auto& event : capture.events()) {
    if (event.target != log::kHttpRequestTarget) continue;
    levels.push_back(event.level);
    if (event.level == log::Level::error) errors.push_back(event.text);
  }
  // Two requests, each with a start and a finish event at debug, and one error for the 500.
  EXPECT_EQ(std::ranges::count(levels, log::Level::debug), 4);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(errors[0].starts_with("http_request_log: response failed status=500")) << errors[0];
}

TEST(Loopback, OriginsAndHosts) {
  struct Case {
    const char* origin;
    bool loopback;
  };
  const Case origins[] = {
      {"http://127.0.0.1", true},        {"http://127.0.0.1:5173", true}, {"http://localhost:3000", true},
      {"HTTP://LOCALHOST", true},        {"http://[::1]:8080", true},     {"https://localhost", false},
      {"http://evil.example", false},    {"http://localhost.evil.example", false},
      {"http://127.0.0.1.nip.io", false}, {"null", false},                {"http://localhost:", false},
      {"http://127.0.0.1:80/path", false}, {"", false},
  };
  for (const Case& c : origins) EXPECT_EQ(is_loopback_origin(c.origin), c.loopback) << c.origin;
  const Case hosts[] = {
      {"127.0.0.1:3025", true}, {"localhost", true},       {"[::1]:3025", true},
      {"evil.example:3025", false}, {"127.0.0.2", false}, {"localhost:3025x", false},
  };
  for (const Case& c : hosts) EXPECT_EQ(is_loopback_host(c.origin), c.loopback) << c.origin;
}

}  // namespace
}  // namespace korvanta::http
