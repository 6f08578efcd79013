#pragma once
// The helper's HTTP seam: one request out, one outcome back. A request carries no body and no
// headers of its own; its time-out bounds the whole exchange. `done` runs once, on the client's own
// thread (never the main thread), with the answer's status code or the reason there was none
// (connection refused, time-out, ...). Fire and forget: a caller that does not care passes no-op.
#include <chrono>
#include <functional>
#include <string>

#include "outcome.h"

namespace korvanta::menu {

enum class Method { Get, Post };

struct HttpRequest {
  Method method = Method::Get;
  std::string url;
  std::chrono::milliseconds timeout{0};
};

using HttpDone = std::function<void(Outcome<int>)>;

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  virtual void send(HttpRequest request, HttpDone done) = 0;
};

}  // namespace korvanta::menu
