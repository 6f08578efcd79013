#include "http/server.h"

#include <fcntl.h>

#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/write.hpp>
#include <algorithm>
#include <charconv>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "util/log.h"
#include "util/open_files.h"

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

// The bytes the header fields take on the wire, near enough: name, ": ", value, CRLF.
std::size_t field_bytes(const Request& request) {
  std::size_t total = 0;
  for (const auto& field : request) total += field.name_string().size() + field.value().size() + 4;
  return total;
}

// Host is how a server tells its names apart and how the loopback servers refuse foreign sites, so
// it must be there exactly once in HTTP/1.1 and at most once in HTTP/1.0.
std::optional<std::string> host_fault(const Request& request) {
  const auto [first, last] = request.equal_range(beast_http::field::host);
  const auto hosts = std::distance(first, last);
  if (hosts > 1) return "Malformed HTTP request: more than one Host header";
  if (hosts == 0 && request.version() >= 11) return "Malformed HTTP request: no Host header";
  return std::nullopt;
}

// A body is framed by Content-Length or by a chunked coding; any other transfer coding leaves its
// length unknown, and what follows could pass for another request.
std::optional<std::string> transfer_coding_fault(const Request& header, bool chunked) {
  if (header.find(beast_http::field::transfer_encoding) == header.end() || chunked) return std::nullopt;
  return "Malformed HTTP request: the last transfer coding is not chunked";
}

// What the client expects before it sends the body: nothing, a "100 Continue" (ignored in HTTP/1.0,
// whose clients cannot be sent one), or something this server cannot do.
enum class Expectation { none, go_ahead, unmet };

Expectation expectation(const Request& header) {
  const auto [first, last] = header.equal_range(beast_http::field::expect);
  if (first == last) return Expectation::none;
  for (auto field = first; field != last; ++field) {
    const std::string_view value = trim_whitespace(std::string_view(field->value().data(), field->value().size()));
    if (!beast::iequals(value, "100-continue")) return Expectation::unmet;
  }
  return header.version() >= 11 ? Expectation::go_ahead : Expectation::none;
}

class Session;

// The open connections of one server and which of them wait for a request, oldest first.
class Connections {
 public:
  explicit Connections(std::size_t cap) : cap_(cap) {}

  struct Admission {
    bool admitted = true;
    std::weak_ptr<Session> evicted;  // to be closed, its place taken by the new connection
  };

  Admission admit(const std::shared_ptr<Session>& session) {
    std::lock_guard lock(mutex_);
    Admission admission;
    if (open_.size() >= cap_) {
      if (idle_.empty()) return Admission{false, {}};
      const auto oldest = idle_.begin();
      const auto victim = open_.find(oldest->second);
      admission.evicted = victim->second.session;
      open_.erase(victim);
      idle_.erase(oldest);
    }
    open_.emplace(session.get(), Entry{session, std::nullopt});
    return admission;
  }

  // Idle: waiting for a request or reading one; not idle: a request is being handled or answered.
  void set_idle(const Session* session, bool idle) {
    std::lock_guard lock(mutex_);
    const auto found = open_.find(session);
    if (found == open_.end()) return;  // evicted
    auto& since = found->second.idle_since;
    if (idle && since) return;  // idle already: it keeps its place in the line
    if (since) idle_.erase(*since);
    since.reset();
    if (idle) {
      since = next_++;
      idle_.emplace(*since, session);
    }
  }

  void remove(const Session* session) {
    std::lock_guard lock(mutex_);
    const auto found = open_.find(session);
    if (found == open_.end()) return;
    if (found->second.idle_since) idle_.erase(*found->second.idle_since);
    open_.erase(found);
  }

  std::size_t cap() const { return cap_; }

 private:
  struct Entry {
    std::weak_ptr<Session> session;
    std::optional<std::uint64_t> idle_since;
  };
  const std::size_t cap_;
  std::mutex mutex_;
  std::unordered_map<const Session*, Entry> open_;
  std::map<std::uint64_t, const Session*> idle_;
  std::uint64_t next_ = 0;
};

class Session : public std::enable_shared_from_this<Session> {
 public:
  // The most a refused connection reads and drops before it closes.
  static constexpr std::size_t kDrainBytes = 16 * 1024 * 1024;

  Session(tcp::socket socket, std::shared_ptr<const Shared> shared, std::shared_ptr<Connections> connections)
      : stream_(std::move(socket)),
        shared_(std::move(shared)),
        connections_(std::move(connections)),
        buffer_(shared_->limits.header_bytes) {
    // Chunk extensions count against the header limit, so no request can stream them forever.
    on_chunk_header_ = [this](std::uint64_t, beast::string_view extensions, error_code& ec) {
      extension_bytes_ += extensions.size();
      if (header_bytes_ + extension_bytes_ > shared_->limits.header_bytes) ec = beast_http::error::header_limit;
    };
  }

  ~Session() { connections_->remove(this); }

  void start() {
    // Writes that the socket cannot take at once fail with would_block instead of waiting.
    error_code ignored;
    stream_.socket().non_blocking(true, ignored);
    asio::dispatch(stream_.get_executor(), beast::bind_front_handler(&Session::read, shared_from_this()));
  }

  // Closes the connection to make room for a new one.
  void evict() {
    asio::post(stream_.get_executor(), [self = shared_from_this()] {
      log::debug(log::kHttpRequestTarget, "closed an idle connection to make room for a new one");
      self->close();
    });
  }

  // Closes a connection that was never started.
  void refuse() { close(); }

 private:
  // The header is read first: it is checked, and the route may refuse the request, before the body
  // is read at all. The read buffer never holds more than the header limit.
  void read() {
    connections_->set_idle(this, true);
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(shared_->limits.header_bytes));
    // The body limit is applied once the header is checked (a Content-Length over it would end the
    // header read before the route could refuse the request for another reason).
    parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
    parser_->on_chunk_header(on_chunk_header_);
    header_bytes_ = 0;
    extension_bytes_ = 0;
    stream_.expires_after(shared_->limits.idle_timeout);
    beast_http::async_read_header(stream_, buffer_, *parser_,
                                  beast::bind_front_handler(&Session::on_header, shared_from_this()));
  }

  void on_header(error_code ec, std::size_t header_bytes) {
    if (ended_by(ec)) return;
    header_bytes_ = header_bytes;
    const Request& header = parser_->get();
    if (auto fault = host_fault(header)) return reject(StatusCode::bad_request, std::move(*fault));
    if (auto fault = transfer_coding_fault(header, parser_->chunked())) {
      return reject(StatusCode::bad_request, std::move(*fault));
    }
    started_ = std::chrono::steady_clock::now();
    log::debug(log::kHttpRequestTarget, "started processing request",
               {{"method", std::string(header.method_string())},
                {"uri", std::string(header.target())},
                {"version", version_text(header.version())}});
    if (auto refusal = shared_->router.check(header)) {
      // The body stays unread, so the connection cannot carry another request.
      request_ = header;
      return answer(std::move(*refusal), false);
    }
    if (const auto length = parser_->content_length(); length && *length > shared_->limits.body_bytes) {
      return reject(StatusCode::payload_too_large, body_limit_text());
    }
    const Expectation expected = expectation(header);
    if (expected == Expectation::unmet) {
      request_ = header;
      return answer(make_response(StatusCode::expectation_failed, kTextType, "Only 100-continue can be expected"),
                    false);
    }
    parser_->body_limit(shared_->limits.body_bytes);
    header_field_bytes_ = field_bytes(header);
    // The request is accepted as far as its header goes: a client waiting to be told so sends its
    // body after this.
    if (expected == Expectation::go_ahead && !parser_->is_done()) {
      static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      return asio::async_write(stream_, asio::buffer(kContinue.data(), kContinue.size()),
                               [self = shared_from_this()](error_code ec, std::size_t) {
                                 if (ec) return self->close();
                                 self->read_body();
                               });
    }
    read_body();
  }

  void read_body() {
    beast_http::async_read(stream_, buffer_, *parser_, beast::bind_front_handler(&Session::on_read, shared_from_this()));
  }

  void on_read(error_code ec, std::size_t) {
    if (ended_by(ec)) return;
    // Trailer fields join the header fields.
    const std::size_t trailer_bytes = field_bytes(parser_->get()) - header_field_bytes_;
    if (header_bytes_ + extension_bytes_ + trailer_bytes > shared_->limits.header_bytes) {
      return reject(StatusCode::bad_request, header_limit_text());
    }
    if (auto fault = host_fault(parser_->get())) return reject(StatusCode::bad_request, std::move(*fault));
    request_ = parser_->release();
    connections_->set_idle(this, false);
    // The handler may answer from any thread; the answer is written on this connection's strand.
    auto self = shared_from_this();
    shared_->router.dispatch(request_, [self](Response response) {
      asio::post(self->stream_.get_executor(), [self, response = std::move(response)]() mutable {
        self->answer(std::move(response), self->request_.keep_alive());
      });
    });
  }

  // Whether the read failed: the connection is then answered and closed, or just closed.
  bool ended_by(error_code ec) {
    if (!ec) return false;
    if (ec == beast_http::error::end_of_stream || ec == beast::error::timeout || ec == asio::error::eof ||
        ec == asio::error::connection_reset || ec == asio::error::operation_aborted) {
      close();
    } else if (ec == beast_http::error::body_limit) {
      reject(StatusCode::payload_too_large, body_limit_text());
    } else if (ec == beast_http::error::header_limit || ec == beast_http::error::buffer_overflow) {
      reject(StatusCode::bad_request, header_limit_text());
    } else if (ec.category() == beast_http::make_error_code(beast_http::error::bad_target).category()) {
      reject(StatusCode::bad_request, "Malformed HTTP request: " + ec.message());
    } else {
      log::debug(log::kHttpRequestTarget, "connection failed", {{"error", ec.message()}});
      close();
    }
    return true;
  }

  std::string body_limit_text() const {
    return "Request body larger than " + std::to_string(shared_->limits.body_bytes) + " bytes";
  }
  std::string header_limit_text() const {
    return "Request header larger than " + std::to_string(shared_->limits.header_bytes) + " bytes";
  }

  void answer(Response response, bool keep_alive) {
    const unsigned status = response.result_int();
    const double latency = milliseconds_since(started_);
    log::debug(log::kHttpRequestTarget, "finished processing request",
               {{"latency_ms", latency}, {"status", status}});
    if (status >= 500) {
      log::error(log::kHttpRequestTarget, "response failed",
                 {{"status", status}, {"latency_ms", latency}});
    }
    response.version(request_.version());
    response.keep_alive(keep_alive);
    // The handler is done with the request: its body (up to the body limit) is not kept while the
    // connection waits for the next one.
    std::string().swap(request_.body());
    send(std::move(response), request_.method() == Method::head);
  }

  // Answers a request that could not be read and closes the connection after it.
  void reject(StatusCode status, std::string text) {
    log::debug(log::kHttpRequestTarget, "request rejected", {{"status", static_cast<unsigned>(status)}, {"reason", text}});
    connections_->set_idle(this, false);
    Response response = make_response(status, kTextType, std::move(text));
    response.keep_alive(false);
    send(std::move(response), false);
  }

  // An answer almost always fits the socket's send buffer, so it is written at once, here; only
  // what the socket does not take yet is left to an asynchronous write. Either way no other worker
  // is woken to carry on.
  void send(Response response, bool head) {
    if (head) {
      const auto length = response.body().size();
      response.body().clear();
      response.content_length(length);
    } else {
      response.prepare_payload();
    }
    outgoing_.emplace(std::move(response));
    const bool keep_alive = outgoing_->message.keep_alive();
    // The client may send its next request, or open another connection, the moment the answer
    // reaches it: a kept-alive connection counts as idle from here, so it is idle by the time the
    // client can see the answer. An eviction meanwhile is a close posted to this strand, which runs
    // only after this handler. When the answer does not go out at once the connection is busy again.
    if (keep_alive) connections_->set_idle(this, true);
    error_code ec;
    beast_http::write(stream_.socket(), outgoing_->serializer, ec);
    if (ec != asio::error::would_block && ec != asio::error::try_again) return on_write(ec, keep_alive);
    if (keep_alive) connections_->set_idle(this, false);
    stream_.expires_after(shared_->limits.idle_timeout);
    beast_http::async_write(stream_, outgoing_->serializer, [self = shared_from_this(), keep_alive](error_code ec, std::size_t) {
      self->on_write(ec, keep_alive);
    });
  }

  void on_write(error_code ec, bool keep_alive) {
    outgoing_.reset();
    if (ec) return close();
    if (!keep_alive) return linger();
    read();
  }

  // Ends a connection whose client may still be sending (a refused request's body, say): closing
  // with unread bytes would reset the connection and could destroy the answer before the client
  // reads it. So the sending side is shut and what still comes is read and dropped, up to a bound,
  // until the client closes. Meanwhile the connection counts as idle.
  void linger() {
    error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    connections_->set_idle(this, true);
    drain_left_ = kDrainBytes;
    drain_buffer_.resize(16 * 1024);
    drain();
  }

  void drain() {
    stream_.expires_after(shared_->limits.idle_timeout);
    stream_.async_read_some(asio::buffer(drain_buffer_), [self = shared_from_this()](error_code ec, std::size_t n) {
      if (ec || n >= self->drain_left_) return self->close();
      self->drain_left_ -= n;
      self->drain();
    });
  }

  void close() {
    error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.socket().close(ignored);
  }

  beast::tcp_stream stream_;
  std::shared_ptr<const Shared> shared_;
  std::shared_ptr<Connections> connections_;
  beast::flat_buffer buffer_;
  std::optional<beast_http::request_parser<beast_http::string_body>> parser_;
  std::function<void(std::uint64_t, beast::string_view, error_code&)> on_chunk_header_;
  std::size_t header_bytes_ = 0;        // of the request line and header fields
  std::size_t header_field_bytes_ = 0;  // of the header fields alone, before any trailer joins them
  std::size_t extension_bytes_ = 0;
  std::vector<char> drain_buffer_;
  std::size_t drain_left_ = 0;
  Request request_;
  std::chrono::steady_clock::time_point started_;
  // The answer being written and how far it has got.
  struct Outgoing {
    explicit Outgoing(Response response) : message(std::move(response)), serializer(message) {}
    Response message;
    beast_http::response_serializer<beast_http::string_body> serializer;
  };
  std::optional<Outgoing> outgoing_;
};

// Child processes (the menu-bar helper, the webviews' own processes) must not inherit a server's
// sockets: a child holding the listening socket keeps the port taken after the program has ended.
void keep_from_children(int descriptor) { ::fcntl(descriptor, F_SETFD, ::fcntl(descriptor, F_GETFD) | FD_CLOEXEC); }

class Listener : public Server, public std::enable_shared_from_this<Listener> {
 public:
  Listener(asio::io_context& io, std::shared_ptr<const Shared> shared)
      : io_(io),
        acceptor_(asio::make_strand(io)),
        retry_(acceptor_.get_executor()),
        shared_(std::move(shared)),
        connections_(std::make_shared<Connections>(shared_->limits.max_connections)) {}

  Status bind(const tcp::endpoint& address) {
    error_code ec;
    acceptor_.open(address.protocol(), ec);
    if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor_.bind(address, ec);
    if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return fail(ec.message());
    keep_from_children(acceptor_.native_handle());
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
      keep_from_children(socket.native_handle());
      auto session = std::make_shared<Session>(std::move(socket), shared_, connections_);
      auto admission = connections_->admit(session);
      if (!admission.admitted) {
        log::warn(log::kHttpRequestTarget, "refused a connection: every open connection has a request in hand",
                  {{"open_connections", connections_->cap()}});
        session->refuse();
      } else {
        if (auto evicted = admission.evicted.lock()) evicted->evict();
        session->start();
      }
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
  std::shared_ptr<Connections> connections_;
  std::uint16_t port_ = 0;
};

}  // namespace

Result<std::shared_ptr<Server>> listen(Runtime& runtime, const tcp::endpoint& address, Router router, Limits limits) {
  limits.header_bytes = std::min(limits.header_bytes, kMaxHeaderBytes);
  if (limits.max_connections == 0) limits.max_connections = std::clamp<std::size_t>(open_file_limit() / 4, 1, 1024);
  auto shared = std::make_shared<const Shared>(Shared{std::move(router), limits});
  auto listener = std::make_shared<Listener>(runtime.io(), std::move(shared));
  RETURN_IF_FAILED(listener->bind(address));
  listener->accept();
  return std::shared_ptr<Server>(listener);
}

}  // namespace korvanta::http
