#include "http/server.h"

#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <charconv>
#include <optional>

#include "util/log.h"

namespace korvanta::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace beast_http = boost::beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

Result<tcp::endpoint> parse_socket_address(std::string_view text) {
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return fail("invalid socket address syntax");
  error_code ec;
  const auto address = asio::ip::make_address_v4(std::string(text.substr(0, colon)), ec);
  if (ec) return fail("invalid socket address syntax");
  const std::string_view port_text = text.substr(colon + 1);
  unsigned port = 0;
  auto [end, parse_error] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  if (port_text.empty() || parse_error != std::errc() || end != port_text.data() + port_text.size() || port > 65535) {
    return fail("invalid socket address syntax");
  }
  return tcp::endpoint(address, static_cast<std::uint16_t>(port));
}

namespace {

struct Shared {
  Router router;
  Limits limits;
};

double milliseconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

std::string version_text(unsigned version) {
  return "HTTP/" + std::to_string(version / 10) + "." + std::to_string(version % 10);
}

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, std::shared_ptr<const Shared> shared)
      : stream_(std::move(socket)), shared_(std::move(shared)) {}

  void start() {
    asio::dispatch(stream_.get_executor(), beast::bind_front_handler(&Session::read, shared_from_this()));
  }

 private:
  void read() {
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(shared_->limits.header_bytes));
    parser_->body_limit(shared_->limits.body_bytes);
    stream_.expires_after(shared_->limits.idle_timeout);
    beast_http::async_read(stream_, buffer_, *parser_, beast::bind_front_handler(&Session::on_read, shared_from_this()));
  }

  void on_read(error_code ec, std::size_t) {
    if (ec == beast_http::error::end_of_stream || ec == beast::error::timeout || ec == asio::error::eof ||
        ec == asio::error::connection_reset || ec == asio::error::operation_aborted) {
      close();
      return;
    }
    if (ec == beast_http::error::body_limit) {
      reject(StatusCode::payload_too_large,
             "Request body larger than " + std::to_string(shared_->limits.body_bytes) + " bytes");
      return;
    }
    if (ec == beast_http::error::header_limit) {
      reject(StatusCode::bad_request, "Request header larger than " + std::to_string(shared_->limits.header_bytes) + " bytes");
      return;
    }
    if (ec.category() == beast_http::make_error_code(beast_http::error::bad_target).category()) {
      reject(StatusCode::bad_request, "Malformed HTTP request: " + ec.message());
      return;
    }
    if (ec) {
      log::debug(log::kHttpRequestTarget, "connection failed", {{"error", ec.message()}});
      close();
      return;
    }
    request_ = parser_->release();
    started_ = std::chrono::steady_clock::now();
    log::debug(log::kHttpRequestTarget, "started processing request",
               {{"method", std::string(request_.method_string())},
                {"uri", std::string(request_.target())},
                {"version", version_text(request_.version())}});
    // The handler may answer from any thread; the answer is written on this connection's strand.
    auto self = shared_from_this();
    shared_->router.dispatch(request_, [self](Response response) {
      asio::post(self->stream_.get_executor(), [self, response = std::move(response)]() mutable {
        self->write(std::move(response));
      });
    });
  }

  void write(Response response) {
    const unsigned status = response.result_int();
    const double latency = milliseconds_since(started_);
    log::debug(log::kHttpRequestTarget, "finished processing request",
               {{"latency_ms", latency}, {"status", status}});
    if (status >= 500) {
      log::error(log::kHttpRequestTarget, "response failed",
                 {{"status", status}, {"latency_ms", latency}});
    }
    response.version(request_.version());
    response.keep_alive(request_.keep_alive());
    send(std::move(response), request_.method() == Method::head);
  }

  // Answers a request that could not be read and closes the connection after it.
  void reject(StatusCode status, std::string text) {
    log::debug(log::kHttpRequestTarget, "request rejected", {{"status", static_cast<unsigned>(status)}, {"reason", text}});
    Response response = make_response(status, kTextType, std::move(text));
    response.keep_alive(false);
    send(std::move(response), false);
  }

  void send(Response response, bool head) {
    if (head) {
      const auto length = response.body().size();
      response.body().clear();
      response.content_length(length);
    } else {
      response.prepare_payload();
    }
    auto held = std::make_shared<Response>(std::move(response));
    stream_.expires_after(shared_->limits.idle_timeout);
    beast_http::async_write(stream_, *held, [self = shared_from_this(), held](error_code ec, std::size_t) {
      self->on_write(ec, held->keep_alive());
    });
  }

  void on_write(error_code ec, bool keep_alive) {
    if (ec || !keep_alive) {
      close();
      return;
    }
    read();
  }

  void close() {
    error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.socket().close(ignored);
  }

  beast::tcp_stream stream_;
  std::shared_ptr<const Shared> shared_;
  beast::flat_buffer buffer_;
  std::optional<beast_http::request_parser<beast_http::string_body>> parser_;
  Request request_;
  std::chrono::steady_clock::time_point started_;
};

class Listener : public Server, public std::enable_shared_from_this<Listener> {
 public:
  Listener(asio::io_context& io, std::shared_ptr<const Shared> shared)
      : io_(io), acceptor_(asio::make_strand(io)), retry_(acceptor_.get_executor()), shared_(std::move(shared)) {}

  Status bind(const tcp::endpoint& address) {
    error_code ec;
    acceptor_.open(address.protocol(), ec);
    if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor_.bind(address, ec);
    if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return fail(ec.message());
    port_ = acceptor_.local_endpoint(ec).port();
    return {};
  }

  void accept() {
    acceptor_.async_accept(asio::make_strand(io_), beast::bind_front_handler(&Listener::on_accept, shared_from_this()));
  }

  std::uint16_t port() const override { return port_; }

  void close() override {
    asio::post(acceptor_.get_executor(), [self = shared_from_this()] {
      error_code ignored;
      self->acceptor_.close(ignored);
    });
  }

 private:
  void on_accept(error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted || !acceptor_.is_open()) return;
    if (!ec) {
      std::make_shared<Session>(std::move(socket), shared_)->start();
      accept();
      return;
    }
    // Out of descriptors or memory: accepting again at once would spin, so wait a little.
    log::debug(log::kHttpRequestTarget, "accept failed", {{"error", ec.message()}});
    retry_.expires_after(std::chrono::milliseconds(100));
    retry_.async_wait([self = shared_from_this()](error_code) { self->accept(); });
  }

  asio::io_context& io_;
  tcp::acceptor acceptor_;
  asio::steady_timer retry_;
  std::shared_ptr<const Shared> shared_;
  std::uint16_t port_ = 0;
};

}  // namespace

Result<std::shared_ptr<Server>> listen(Runtime& runtime, const tcp::endpoint& address, Router router, Limits limits) {
  auto shared = std::make_shared<const Shared>(Shared{std::move(router), limits});
  auto listener = std::make_shared<Listener>(runtime.io(), std::move(shared));
  if (auto bound = listener->bind(address); !bound) return fail(bound.error());
  listener->accept();
  return std::shared_ptr<Server>(listener);
}

}  // namespace korvanta::http
