#pragma once
// Both of the main program's servers as the helper's HTTP client sees them, on the headless host's
// virtual time: every request is recorded with the moment it was sent, and answered as scripted
// per URL (status 200 at once unless told otherwise). An answer slower than the request's time-out
// ends in a time-out error at the time-out, as the real client's total time-out does; a server
// that is down refuses at once.
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "headless_host.h"
#include "http_client.h"

namespace korvanta::menu::testing {

struct Reply {
  int status = 200;
  std::chrono::milliseconds delay{0};
  bool refused = false;
};

inline const Reply kRefused{0, std::chrono::milliseconds{0}, true};

struct SeenRequest {
  HttpRequest request;
  std::chrono::milliseconds at;
};

class FakeServer final : public HttpClient {
 public:
  explicit FakeServer(HeadlessHost& host) : host_(host) {}

  void answer(const std::string& url, Reply reply) { replies_[url] = reply; }
  void down() { everything_ = kRefused; }

  void send(HttpRequest request, HttpDone done) override {
    seen.push_back(SeenRequest{request, host_.now()});
    auto scripted = replies_.find(request.url);
    Reply reply = everything_ ? *everything_ : scripted != replies_.end() ? scripted->second : Reply{};
    Outcome<int> outcome = reply.status;
    std::chrono::milliseconds after = reply.delay;
    if (reply.refused) {
      outcome = std::unexpected(std::string("Connection refused"));
      after = std::chrono::milliseconds{0};
    } else if (reply.delay > request.timeout) {
      outcome = std::unexpected(std::string("Operation timed out"));
      after = request.timeout;
    }
    // The client's own thread, not the main loop: it answers while the menu is open too.
    host_.add_timer(after, false, TimerMode::Common, [done = std::move(done), outcome] { done(outcome); });
  }

  std::vector<SeenRequest> seen;

 private:
  HeadlessHost& host_;
  std::map<std::string, Reply> replies_;
  std::optional<Reply> everything_;
};

}  // namespace korvanta::menu::testing
