#include "http/runtime.h"

#include <exception>

#include "util/log.h"

namespace korvanta::http {

namespace {

// Serves the runtime until it stops. An exception out of one connection's handler ends only that
// handler (its connection closes as it unwinds): it is logged and the worker goes on serving.
void serve(boost::asio::io_context& io) {
  for (;;) {
    try {
      io.run();
      return;
    } catch (const std::exception& e) {
      log::error(log::kHttpRequestTarget, "a connection failed with an exception", {{"error", e.what()}});
    } catch (...) {
      log::error(log::kHttpRequestTarget, "a connection failed with an exception");
    }
  }
}

}  // namespace

Runtime::Runtime(std::size_t workers) : io_(static_cast<int>(workers == 0 ? 1 : workers)), work_(io_.get_executor()) {
  for (std::size_t i = 0; i < (workers == 0 ? 1 : workers); ++i) {
    workers_.emplace_back([this] {
      name_current_thread("http-worker");
      serve(io_);
    });
  }
}

Runtime::~Runtime() { stop(); }

void Runtime::stop() {
  if (stopped_) return;
  stopped_ = true;
  // The blocking tasks first, so that every answer they owe has been handed to its connection.
  blocking_.shutdown();
  work_.reset();
  io_.stop();
  for (auto& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
  // The workers may have stopped before they wrote the last answers handed over: what is ready to
  // run (those writes among it) runs once more, here; nothing waits for further input.
  io_.restart();
  try {
    io_.poll();
  } catch (const std::exception& e) {
    log::error(log::kHttpRequestTarget, "a connection failed with an exception", {{"error", e.what()}});
  } catch (...) {
    log::error(log::kHttpRequestTarget, "a connection failed with an exception");
  }
}

}  // namespace korvanta::http
