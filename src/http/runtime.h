#pragma once
// The asynchronous runtime shared by the program's HTTP servers: an io_context served by a few
// worker threads, and a blocking pool for work that must never hold up a worker.
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <cstddef>
#include <thread>
#include <vector>

#include "http/blocking_pool.h"

namespace korvanta::http {

class Runtime {
 public:
  static constexpr std::size_t kDefaultWorkers = 4;

  explicit Runtime(std::size_t workers = kDefaultWorkers);
  // Stops.
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Joins the blocking pool (a blocking task still running holds this up), then stops and joins the
  // workers, then sends the answers that were handed to a connection but not yet written (those
  // the socket takes at once). Once stopped, nothing runs on the runtime again. Called again, it
  // does nothing.
  void stop();

  boost::asio::io_context& io() { return io_; }
  BlockingPool& blocking() { return blocking_; }

 private:
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  BlockingPool blocking_{"http-blocking"};
  std::vector<std::thread> workers_;
  bool stopped_ = false;  // stop() is called by the owner's thread only
};

}  // namespace korvanta::http
