#pragma once
// A one-connection-at-a-time HTTP server on 127.0.0.1 for the real client's tests. It records each
// request exactly as it arrived (head and any body its Content-Length announces) and answers with
// a fixed status, or holds the connection without answering until the client gives up or the
// server is destroyed. It serves at most `max_connections` and reads at most 16 KiB per request.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace korvanta::menu::testing {

class LoopbackServer {
 public:
  static constexpr int kHang = 0;

  explicit LoopbackServer(int status, int max_connections = 4) : status_(status) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener_, 8) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe(stop_) != 0) {
      throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    worker_ = std::thread([this, max_connections] {
      for (int served = 0; served < max_connections; ++served) {
        if (!wait_readable(listener_)) return;
        int connection = ::accept(listener_, nullptr, nullptr);
        if (connection < 0) return;
        serve(connection);
        ::close(connection);
      }
    });
  }

  ~LoopbackServer() {
    char stop = 1;
    (void)::write(stop_[1], &stop, 1);
    worker_.join();
    ::close(listener_);
    ::close(stop_[0]);
    ::close(stop_[1]);
  }

  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

  std::vector<std::string> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  // False once the server is told to stop.
  bool wait_readable(int fd) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    int ready;
    while ((ready = ::poll(fds, 2, -1)) < 0 && errno == EINTR) {
    }
    return ready > 0 && (fds[1].revents & POLLIN) == 0;
  }

  void serve(int connection) {
    std::string request;
    char buffer[4096];
    std::size_t wanted = std::string::npos;
    while (request.size() < 16 * 1024 && (wanted == std::string::npos || request.size() < wanted)) {
      if (!wait_readable(connection)) return;
      ssize_t got = ::read(connection, buffer, sizeof(buffer));
      if (got <= 0) break;
      request.append(buffer, static_cast<std::size_t>(got));
      auto head_end = request.find("\r\n\r\n");
      if (head_end != std::string::npos && wanted == std::string::npos) {
        std::size_t body = 0;
        auto field = request.find("Content-Length: ");
        if (field != std::string::npos && field < head_end) body = std::strtoul(request.c_str() + field + 16, nullptr, 10);
        wanted = head_end + 4 + body;
      }
    }
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
    }
    if (status_ == kHang) {
      // Until the client closes the connection or the server stops.
      while (wait_readable(connection) && ::read(connection, buffer, sizeof(buffer)) > 0) {
      }
      return;
    }
    std::string reply = "HTTP/1.1 " + std::to_string(status_) + " Status\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
    (void)::send(connection, reply.data(), reply.size(), MSG_NOSIGNAL);
  }

  int status_;
  int listener_ = -1;
  int stop_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  std::thread worker_;
  std::mutex mutex_;
  std::vector<std::string> requests_;
};

}  // namespace korvanta::menu::testing
