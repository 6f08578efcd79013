#pragma once
// The HTTP client of the running helper, on libcurl: one worker thread drives every transfer at
// once, so a slow answer never holds up another request or the main thread. Requests go straight
// to their loopback address (no proxy, whatever the environment says), only over plain HTTP, with
// the request's time-out as the limit of the whole exchange; answers' bodies are discarded.
// Destroying the client abandons the transfers still running (their `done` is not called) and
// joins the worker.
#include <curl/curl.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "http_client.h"

namespace korvanta::menu {

class CurlClient final : public HttpClient {
 public:
  CurlClient();
  ~CurlClient() override;
  CurlClient(const CurlClient&) = delete;
  CurlClient& operator=(const CurlClient&) = delete;

  void send(HttpRequest request, HttpDone done) override;

 private:
  struct Transfer;
  void run();
  void drive();
  void start(std::unique_ptr<Transfer> transfer);
  void finish(CURL* easy, CURLcode result);

  CURLM* multi_ = nullptr;
  std::mutex mutex_;
  bool stopping_ = false;
  std::vector<std::unique_ptr<Transfer>> incoming_;
  std::vector<std::unique_ptr<Transfer>> active_;
  std::thread worker_;
};

}  // namespace korvanta::menu
