/*
 * Runs HTTP requests on one worker thread through a libcurl multi handle. send configures an easy
 * handle on the caller's thread and queues its Transfer in incoming_ under the mutex. The worker
 * moves queued transfers into active_ and drives them all; on completion it passes the status code
 * or error text to done on its own thread. stopping_, guarded by the same mutex, ends the worker
 * loop, and the destructor then drops the remaining transfers without reporting them.
 */
#include "curl_client.h"

#include <algorithm>
#include <cstdio>
#include <exception>

namespace korvanta::menu {

// Owns one easy handle and its header list. The error buffer lives here because curl writes into
// it for as long as the easy handle exists.
struct CurlClient::Transfer {
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  HttpDone done;
  char error[CURL_ERROR_SIZE] = {};

  ~Transfer() {
    if (easy) curl_easy_cleanup(easy);
    curl_slist_free_all(headers);
  }
};

namespace {

// Claims every byte so that curl keeps going; returning less would abort the transfer.
size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

void report(const HttpDone& done, Outcome<int> outcome) {
  if (!done) return;
  // An exception from a completion handler is logged and swallowed, so it cannot end the worker
  // thread.
  try {
    done(std::move(outcome));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "KorvantaMenu: request completion failed: %s\n", error.what());
  } catch (...) {
    std::fprintf(stderr, "KorvantaMenu: request completion failed\n");
  }
}

}  // namespace

CurlClient::CurlClient() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  multi_ = curl_multi_init();
  worker_ = std::thread([this] { run(); });
}

CurlClient::~CurlClient() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  // Wakes curl_multi_poll, so the worker sees stopping_ at once rather than after up to a second.
  curl_multi_wakeup(multi_);
  worker_.join();
  for (auto& transfer : active_) curl_multi_remove_handle(multi_, transfer->easy);
  active_.clear();
  incoming_.clear();
  curl_multi_cleanup(multi_);
}

void CurlClient::send(HttpRequest request, HttpDone done) {
  auto transfer = std::make_unique<Transfer>();
  transfer->done = std::move(done);
  transfer->easy = curl_easy_init();
  CURL* easy = transfer->easy;
  if (easy == nullptr) {
    report(transfer->done, std::unexpected(std::string("cannot create a transfer")));
    return;
  }
  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http");
  // An empty proxy turns proxies off, including any proxy set in the environment.
  curl_easy_setopt(easy, CURLOPT_PROXY, "");
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, discard);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->error);
  curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer.get());
  if (request.method == Method::Post) {
    // An empty body, sent as Content-Length 0, without the form content type curl would add.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, "");
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, 0L);
    transfer->headers = curl_slist_append(nullptr, "Content-Type:");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headers);
  } else {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  }
  {
    std::lock_guard lock(mutex_);
    // Once stopping, the request is dropped and its done is never called.
    if (stopping_) return;
    incoming_.push_back(std::move(transfer));
  }
  curl_multi_wakeup(multi_);
}

void CurlClient::start(std::unique_ptr<Transfer> transfer) {
  CURLMcode added = curl_multi_add_handle(multi_, transfer->easy);
  if (added != CURLM_OK) {
    report(transfer->done, std::unexpected(std::string(curl_multi_strerror(added))));
    return;
  }
  active_.push_back(std::move(transfer));
}

void CurlClient::finish(CURL* easy, CURLcode result) {
  auto found = std::find_if(active_.begin(), active_.end(), [easy](const auto& t) { return t->easy == easy; });
  if (found == active_.end()) return;
  std::unique_ptr<Transfer> transfer = std::move(*found);
  active_.erase(found);
  curl_multi_remove_handle(multi_, easy);
  Outcome<int> outcome = std::unexpected(std::string());
  if (result == CURLE_OK) {
    long status = 0;
    // A completed exchange that has no response code leaves status at 0.
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    outcome = static_cast<int>(status);
  } else {
    // curl's detailed message is used first; the generic text for the result code is used when the
    // buffer stayed empty.
    std::string reason = transfer->error[0] != '\0' ? transfer->error : curl_easy_strerror(result);
    outcome = std::unexpected(std::move(reason));
  }
  report(transfer->done, std::move(outcome));
}

void CurlClient::run() {
  try {
    drive();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "KorvantaMenu: HTTP client stopped: %s\n", error.what());
  }
}

void CurlClient::drive() {
  while (true) {
    std::vector<std::unique_ptr<Transfer>> arrived;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      // Swapping under the lock takes every queued transfer at once, and send never waits on
      // transfer work.
      arrived.swap(incoming_);
    }
    for (auto& transfer : arrived) start(std::move(transfer));
    int running = 0;
    curl_multi_perform(multi_, &running);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
      if (message->msg == CURLMSG_DONE) finish(message->easy_handle, message->data.result);
    }
    // Sleeps until there is socket activity, a wakeup from send or the destructor, or one second
    // has passed.
    curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
  }
}

}  // namespace korvanta::menu
