#include "http/runtime.h"

namespace korvanta::http {

Runtime::Runtime(std::size_t workers) : io_(static_cast<int>(workers == 0 ? 1 : workers)), work_(io_.get_executor()) {
  for (std::size_t i = 0; i < (workers == 0 ? 1 : workers); ++i) {
    workers_.emplace_back([this] {
      name_current_thread("http-worker");
      io_.run();
    });
  }
}

Runtime::~Runtime() {
  work_.reset();
  io_.stop();
  for (auto& worker : workers_) worker.join();
  blocking_.shutdown();
}

}  // namespace korvanta::http
