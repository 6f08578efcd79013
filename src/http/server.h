#pragma once
// An HTTP/1.1 server on the runtime: one acceptor on a loopback address, one strand per
// connection, persistent connections, limits on header and body size and on the number of open
// connections, and the per-request log. Whatever a client sends, the server answers or closes that
// connection and goes on serving the others. A client that expects "100 Continue" is sent it once
// the header is accepted; a body framed by neither Content-Length nor a final chunked coding is
// refused with the connection.
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "http/router.h"
#include "http/runtime.h"
#include "util/result.h"

namespace korvanta::http {

struct Limits {
  // The request line and header fields, plus the chunk extensions and trailer fields of a chunked
  // body, together. At most kMaxHeaderBytes; a larger value counts as that.
  std::size_t header_bytes = 16 * 1024;
  std::size_t body_bytes = 2 * 1024 * 1024;
  // A connection that sends nothing for this long is closed.
  std::chrono::seconds idle_timeout{60};
  // Open connections at most; 0 is a quarter of the process's open-file limit, at most 1,024. A new
  // connection at the cap closes the connection that has waited longest for its next request;
  // when every connection has a request in hand, the new one is closed with a logged warning.
  std::size_t max_connections = 0;
};

// Header fields longer than this cannot be stored; a header limit at or below it keeps every field
// shorter.
inline constexpr std::size_t kMaxHeaderBytes = 65535;

// "127.0.0.1:3025" -> an IPv4 socket address.
Result<boost::asio::ip::tcp::endpoint> parse_socket_address(std::string_view text);

class Server {
 public:
  virtual ~Server() = default;
  virtual std::uint16_t port() const = 0;
  // Stops accepting; connections already open are served to their end.
  virtual void close() = 0;
};

// Binds the address (SO_REUSEADDR, never SO_REUSEPORT, so a second listener on the same address
// fails) and starts accepting. The error is the system's text. Accepting keeps the server alive
// until it is closed or the runtime stops, so the caller may drop the handle.
Result<std::shared_ptr<Server>> listen(Runtime& runtime, const boost::asio::ip::tcp::endpoint& address,
                                       Router router, Limits limits = {});

}  // namespace korvanta::http
