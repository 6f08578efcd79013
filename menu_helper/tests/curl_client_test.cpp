// The real HTTP client against loopback sockets: what goes on the wire, and every way an exchange
// can end.
#include "curl_client.h"

#include <gtest/gtest.h>

#include <future>

#include "support/loopback_server.h"

namespace korvanta::menu {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackServer;

// Sends one request and waits (bounded) for its outcome.
Outcome<int> exchange(CurlClient& client, Method method, const std::string& url, std::chrono::milliseconds timeout) {
  // The promise is shared with the callback, so a callback arriving after `exchange` has given up
  // still has a live promise to fill.
  auto promise = std::make_shared<std::promise<Outcome<int>>>();
  auto outcome = promise->get_future();
  client.send(HttpRequest{method, url, timeout}, [promise](Outcome<int> answer) { promise->set_value(answer); });
  // A 30 s bound with a sentinel error, which later checks use to tell a missing callback from an
  // error the client reported.
  if (outcome.wait_for(30s) != std::future_status::ready) return std::unexpected(std::string("test: no outcome"));
  return outcome.get();
}

// Checks the raw request as received: the POST request line, an explicit zero Content-Length, and
// an end at the blank line after the headers, with no body. The listed headers must not appear.
TEST(CurlClient, PostCarriesNoBodyAndNoHeadersOfItsOwn) {
  LoopbackServer server(200);
  CurlClient client;
  EXPECT_EQ(exchange(client, Method::Post, server.url("/tray/show"), 25s), 200);
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const std::string& raw = requests[0];
  EXPECT_TRUE(raw.starts_with("POST /tray/show HTTP/1.1\r\n")) << raw;
  EXPECT_NE(raw.find("\r\nContent-Length: 0\r\n"), std::string::npos) << raw;
  EXPECT_TRUE(raw.ends_with("\r\n\r\n")) << raw;
  for (const char* absent : {"Origin:", "Content-Type:", "Expect:", "Transfer-Encoding:", "User-Agent:"}) {
    EXPECT_EQ(raw.find(absent), std::string::npos) << absent << " in\n" << raw;
  }
}

TEST(CurlClient, StatusOrTheReasonThereIsNone) {
  CurlClient client;
  {
    LoopbackServer server(500);
    auto answer = exchange(client, Method::Get, server.url("/health"), 1500ms);
    // An HTTP error status is a value, not an error: 500 comes back as the outcome's int.
    EXPECT_EQ(answer, 500);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_TRUE(server.requests()[0].starts_with("GET /health HTTP/1.1\r\n"));
  }
  {
    std::string closed_port_url;
    {
      // With zero connections allowed, the server's worker exits at once. Leaving the scope
      // destroys the server and closes its listener, so requests to this port find nothing
      // listening.
      LoopbackServer gone(200, 0);
      closed_port_url = gone.url("/health");
    }
    auto refused = exchange(client, Method::Get, closed_port_url, 1500ms);
    ASSERT_FALSE(refused.has_value());
    EXPECT_NE(refused.error(), "test: no outcome");
  }
  {
    LoopbackServer silent(LoopbackServer::kHang);
    auto timed_out = exchange(client, Method::Get, silent.url("/health"), 200ms);
    ASSERT_FALSE(timed_out.has_value());
    // A silent server and a 200 ms time-out must end in an error whose text says "timed out".
    EXPECT_NE(timed_out.error().find("timed out"), std::string::npos) << timed_out.error();
  }
  // A URL whose scheme is not HTTP still completes the exchange, but as an error rather than a
  // status.
  auto not_http = exchange(client, Method::Get, "file:///etc/passwd", 1500ms);
  EXPECT_FALSE(not_http.has_value());
}

TEST(CurlClient, LoopbackRequestsIgnoreProxySettings) {
  struct Proxy {
    // Points every common proxy variable at a loopback port for the test's length and removes them
    // afterwards. A 200 from the server shows the request went straight to it.
    Proxy() {
      for (const char* name : {"http_proxy", "HTTP_PROXY", "ALL_PROXY", "all_proxy"}) ::setenv(name, "http://127.0.0.1:9", 1);
    }
    ~Proxy() {
      for (const char* name : {"http_proxy", "HTTP_PROXY", "ALL_PROXY", "all_proxy"}) ::unsetenv(name);
    }
  } proxy;
  LoopbackServer server(200);
  CurlClient client;
  EXPECT_EQ(exchange(client, Method::Get, server.url("/health"), 1500ms), 200);
}

TEST(CurlClient, DestroyingAbandonsTransfersInFlight) {
  // The hanging server is declared first, so it outlives the client and keeps the transfer open
  // while the client is destroyed; the callback must never run.
  LoopbackServer silent(LoopbackServer::kHang);
  bool called = false;
  {
    CurlClient client;
    client.send(HttpRequest{Method::Post, silent.url("/tray/quit"), 25s}, [&called](Outcome<int>) { called = true; });
  }
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace korvanta::menu
