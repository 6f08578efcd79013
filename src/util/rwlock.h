#pragma once
// A writer-preferring reader-writer lock. While a writer waits, no new reader gets in, so writers
// are never starved and a try-read fails as soon as a writer is waiting or holding the lock.
// Guarded<T> puts a value behind that lock; Locked<T> puts a value behind a plain mutex. Either
// way the type says which lock covers the value, and the value is reached only through a view
// that holds it.
//
// A wait for the lock may also end on a stop request (the program stopping): the view then does not
// own the lock, and the caller must not touch the value.
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <shared_mutex>
#include <stop_token>
#include <utility>

namespace korvanta {

class RwLock {
 public:
  void lock_shared();
  bool try_lock_shared();
  void unlock_shared();
  void lock();
  bool try_lock();
  void unlock();
  // Wait as lock_shared() and lock() do, unless `stop` is requested first: false then, without the
  // lock (also when it was requested before the call, whether the lock was free or not).
  bool lock_shared(std::stop_token stop);
  bool lock(std::stop_token stop);

 private:
  // Wakes every waiter so that it sees a stop request.
  void wake_all();

  std::mutex mutex_;
  std::condition_variable readers_may_enter_;
  std::condition_variable writer_may_enter_;
  std::size_t active_readers_ = 0;
  std::size_t waiting_writers_ = 0;
  bool writer_active_ = false;
};

// A value behind an RwLock. Callers name the lock they take: read() for a shared view, write() for
// the only mutable one.
template <class T>
class Guarded {
 public:
  template <class... Args>
  explicit Guarded(Args&&... args) : value_(std::forward<Args>(args)...) {}

  class ReadView {
   public:
    explicit ReadView(Guarded& g) : lock_(g.lock_), value_(g.value_) {}
    ReadView(Guarded& g, std::try_to_lock_t) : lock_(g.lock_, std::try_to_lock), value_(g.value_) {}
    ReadView(Guarded& g, std::stop_token stop) : value_(g.value_) {
      if (g.lock_.lock_shared(std::move(stop))) lock_ = std::shared_lock<RwLock>(g.lock_, std::adopt_lock);
    }
    const T& operator*() const { return value_; }
    const T* operator->() const { return &value_; }
    bool owns_lock() const { return lock_.owns_lock(); }

   private:
    std::shared_lock<RwLock> lock_;
    const T& value_;
  };

  class WriteView {
   public:
    explicit WriteView(Guarded& g) : lock_(g.lock_), value_(g.value_) {}
    WriteView(Guarded& g, std::try_to_lock_t) : lock_(g.lock_, std::try_to_lock), value_(g.value_) {}
    WriteView(Guarded& g, std::stop_token stop) : value_(g.value_) {
      if (g.lock_.lock(std::move(stop))) lock_ = std::unique_lock<RwLock>(g.lock_, std::adopt_lock);
    }
    T& operator*() const { return value_; }
    bool owns_lock() const { return lock_.owns_lock(); }
    T* operator->() const { return &value_; }

   private:
    std::unique_lock<RwLock> lock_;
    T& value_;
  };

  ReadView read() { return ReadView(*this); }
  // Never waits: owns_lock() is false when a writer holds or waits for the lock.
  ReadView try_read() { return ReadView(*this, std::try_to_lock); }
  WriteView write() { return WriteView(*this); }
  // Wait for the lock unless `stop` comes first: owns_lock() is false then.
  ReadView read(std::stop_token stop) { return ReadView(*this, std::move(stop)); }
  WriteView write(std::stop_token stop) { return WriteView(*this, std::move(stop)); }
  // Never waits: owns_lock() is false when anyone holds the lock.
  WriteView try_write() { return WriteView(*this, std::try_to_lock); }

 private:
  RwLock lock_;
  T value_;
};

// A value behind a plain mutex, for small state that is read and written whole. lock() gives the
// only view; it holds the mutex for as long as it lives.
template <class T>
class Locked {
 public:
  template <class... Args>
  explicit Locked(Args&&... args) : value_(std::forward<Args>(args)...) {}

  class View {
   public:
    explicit View(Locked& l) : lock_(l.mutex_), value_(l.value_) {}
    T& operator*() const { return value_; }
    T* operator->() const { return &value_; }

   private:
    std::unique_lock<std::mutex> lock_;
    T& value_;
  };

  View lock() { return View(*this); }
  // A copy of the value, taken under the mutex.
  T get() {
    std::lock_guard guard(mutex_);
    return value_;
  }
  void set(T value) {
    std::lock_guard guard(mutex_);
    value_ = std::move(value);
  }

 private:
  std::mutex mutex_;
  T value_;
};

}  // namespace korvanta
