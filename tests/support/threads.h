#pragma once
// Spawners for tests. RecordingThreads keeps each body instead of running it, so a test sees what
// was started and runs it (all, or one by name) when it wants; JoiningThreads starts real threads and joins every one of
// them (and what they start) before it goes away.
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/os/time.h"

namespace korvanta::testing_support {

class RecordingThreads final : public os::Threads {
 public:
  bool spawn(const std::string& name, std::function<void()> body) override {
    std::lock_guard lock(mutex_);
    if (refuse) return false;
    names_.push_back(name);
    bodies_.push_back(std::move(body));
    return true;
  }

  std::vector<std::string> names() const {
    std::lock_guard lock(mutex_);
    return names_;
  }

  // Runs every body started so far that has not run yet, and what those start, in the order they
  // were started.
  void run_all() {
    for (std::size_t next = 0;; ++next) {
      std::function<void()> body;
      {
        std::lock_guard lock(mutex_);
        if (next >= bodies_.size()) return;
        body = std::exchange(bodies_[next], nullptr);
      }
      if (body) body();  // not one that run() has run already
    }
  }

  // Runs every body started so far that has not run yet, the newest first: the order a busy machine
  // may give threads started one after another. What those start is left for later.
  void run_newest_first() {
    std::vector<std::function<void()>> started;
    {
      std::lock_guard lock(mutex_);
      for (auto& body : bodies_) {
        if (body) started.push_back(std::exchange(body, nullptr));
      }
    }
    for (auto it = started.rbegin(); it != started.rend(); ++it) (*it)();
  }

  // Runs the first body started under `name` that has not run yet; false when there is none.
  bool run(const std::string& name) {
    std::function<void()> body;
    {
      std::lock_guard lock(mutex_);
      for (std::size_t i = 0; i < names_.size() && !body; ++i) {
        if (names_[i] == name && bodies_[i]) body = std::exchange(bodies_[i], nullptr);
      }
    }
    if (!body) return false;
    body();
    return true;
  }

  bool refuse = false;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> names_;
  std::vector<std::function<void()>> bodies_;
};

class JoiningThreads final : public os::Threads {
 public:
  ~JoiningThreads() override { join_all(); }

  bool spawn(const std::string& name, std::function<void()> body) override {
    std::lock_guard lock(mutex_);
    threads_.emplace_back(std::move(body));
    ids_.emplace_back(name, threads_.back().get_id());
    return true;
  }

  // The id of the first thread started under this name.
  std::thread::id id_of(const std::string& name) const {
    std::lock_guard lock(mutex_);
    for (const auto& [started, id] : ids_) {
      if (started == name) return id;
    }
    return {};
  }

  void join_all() {
    while (true) {
      std::vector<std::thread> batch;
      {
        std::lock_guard lock(mutex_);
        batch.swap(threads_);
      }
      if (batch.empty()) return;
      for (std::thread& thread : batch) thread.join();
    }
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::thread> threads_;
  std::vector<std::pair<std::string, std::thread::id>> ids_;
};

}  // namespace korvanta::testing_support
