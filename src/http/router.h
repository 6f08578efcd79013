#pragma once
// Requests, responses and routing by method and exact path, shared by the program's HTTP servers.
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/verb.hpp>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta::http {

using Request = boost::beast::http::request<boost::beast::http::string_body>;
using Response = boost::beast::http::response<boost::beast::http::string_body>;
using StatusCode = boost::beast::http::status;
using Method = boost::beast::http::verb;

// Sends the response for a request; may be called from any thread, exactly once.
using Respond = std::function<void(Response)>;
// Handles one request. The request stays valid until `respond` is called.
using Handler = std::function<void(const Request&, Respond)>;
// Looks at a request whose body has not been read yet (its body is empty): an answer refuses the
// request before the body is read. Runs on a runtime worker, so it must be quick.
using Check = std::function<std::optional<Response>(const Request&)>;

inline constexpr std::string_view kJsonType = "application/json";
inline constexpr std::string_view kTextType = "text/plain; charset=utf-8";

Response make_response(StatusCode status, std::string_view content_type, std::string body);
Response empty_response(StatusCode status);

// The value of a header, empty when absent.
std::string_view header_value(const Request& request, std::string_view name);
// `text` without the spaces and tabs HTTP allows around a value or a list element.
std::string_view trim_whitespace(std::string_view text);

// The path of the request target without its query; a target in absolute form
// ("http://host:port/path", as proxies send) gives its path, "/" when it has none.
std::string_view request_path(const Request& request);
// The host and port a target in absolute form names ("host:port" of "http://host:port/path"); none
// for a target that is only a path. Such a target names the host in place of the Host header.
std::optional<std::string_view> target_authority(const Request& request);

class Router {
 public:
  void add(Method method, std::string path, Handler handler, Check check = nullptr);
  // A check in front of every request, routed or not, before the route's own check.
  void guard(Check check);
  // The answer of the guard, else of the check of the route that would handle the request (HEAD
  // goes to the GET route), if it refuses the request.
  std::optional<Response> check(const Request& header) const;
  // A path without a route answers 404, a routed path asked with another method 405 (both with
  // empty bodies); HEAD runs the GET route of the path and the server leaves the body out.
  void dispatch(const Request& request, Respond respond) const;

 private:
  struct Route {
    Method method;
    std::string path;
    Handler handler;
    Check check;
  };
  const Route* find(std::string_view path, Method method) const;

  std::vector<Route> routes_;
  Check guard_;
};

}  // namespace korvanta::http
