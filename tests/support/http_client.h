/*
 * A blocking HTTP/1.1 client over one TCP connection to 127.0.0.1. A request goes out either as
 * raw bytes or built with Beast. One response is then read and flattened into a Reply with
 * lower-cased header names. The read buffer belongs to the connection, so bytes past one response
 * stay for the next read on it, while http_send opens a new connection per request.
 */
#pragma once
// A small blocking HTTP client for tests and benchmarks of the loopback servers.
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace korvanta::testing_support {

struct Reply {
  unsigned status = 0;
  std::string body;
  std::map<std::string, std::string> headers;  // names in lower case
  // An exact lookup, so the name must be given in lower case. A missing header gives an empty
  // string, the same as one present with an empty value.
  std::string header(const std::string& name) const {
    auto found = headers.find(name);
    return found == headers.end() ? std::string() : found->second;
  }
};

class HttpConnection {
 public:
  // The throwing form of connect, so a refused port fails the test with an exception rather than
  // leaving an unconnected socket.
  explicit HttpConnection(std::uint16_t port) : socket_(io_) {
    socket_.connect({boost::asio::ip::make_address_v4("127.0.0.1"), port});
  }

  // Sends bytes exactly as given and reads one response.
  Reply send_raw(const std::string& bytes, bool head = false) {
    // head tells the reader not to expect a body, since a HEAD response can carry Content-Length
    // without one.
    boost::asio::write(socket_, boost::asio::buffer(bytes));
    return read_reply(head);
  }

  // Whether the server has closed the connection: reads until the end or the first byte.
  bool closed_by_server() {
    char byte;
    boost::system::error_code ec;
    // The error-code form, so a close returns true instead of throwing. The call blocks until a
    // byte, the end or an error arrives; a byte or any other error gives false.
    socket_.read_some(boost::asio::buffer(&byte, 1), ec);
    return ec == boost::asio::error::eof || ec == boost::asio::error::connection_reset;
  }

  Reply send(const std::string& method, const std::string& target, const std::string& body = "",
             const std::vector<std::pair<std::string, std::string>>& headers = {}) {
    namespace http = boost::beast::http;
    // 11 is the HTTP/1.1 version number as Beast encodes it.
    http::request<http::string_body> request(http::string_to_verb(method), target, 11);
    request.set(http::field::host, "127.0.0.1");
    for (const auto& [name, value] : headers) request.set(name, value);
    request.body() = body;
    // prepare_payload sets Content-Length. A POST gets it even with an empty body, giving
    // Content-Length: 0, while other methods without a body send no length.
    if (!body.empty() || method == "POST") request.prepare_payload();
    http::write(socket_, request);
    return read_reply(method == "HEAD");
  }

 private:
  Reply read_reply(bool head) {
    namespace http = boost::beast::http;
    http::response_parser<http::string_body> parser;
    // Raised to 64 MiB so large test bodies are not refused by the parser's default limit.
    parser.body_limit(64 * 1024 * 1024);
    // skip(true) makes the parser stop after the headers, as a HEAD response has no body to read.
    if (head) parser.skip(true);
    http::read(socket_, buffer_, parser);
    auto response = parser.release();
    Reply reply;
    reply.status = response.result_int();
    reply.body = response.body();
    for (const auto& field : response) {
      std::string name(field.name_string());
      // Lower-cased so header() lookups need not match the server's case. A repeated header keeps
      // only its last value.
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      reply.headers[name] = std::string(field.value());
    }
    return reply;
  }

  // io_ is declared before socket_ so it is constructed first; the socket's constructor takes it.
  boost::asio::io_context io_;
  boost::asio::ip::tcp::socket socket_;
  boost::beast::flat_buffer buffer_;
};

// One request on a connection of its own.
inline Reply http_send(std::uint16_t port, const std::string& method, const std::string& target,
                       const std::string& body = "",
                       const std::vector<std::pair<std::string, std::string>>& headers = {}) {
  return HttpConnection(port).send(method, target, body, headers);
}

}  // namespace korvanta::testing_support
