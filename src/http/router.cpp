/*
 * Builds responses, reads header values, and splits a request target, absolute form included, into
 * its path and authority. Router keeps its routes in the order added and matches the exact path
 * and method, with HEAD taken as GET. check runs the guard, then the matched route's check.
 * dispatch calls the matched handler, or else answers 404, or 405 with an Allow list.
 */
#include "http/router.h"

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/field.hpp>
#include <algorithm>

namespace korvanta::http {

namespace beast_http = boost::beast::http;

Response make_response(StatusCode status, std::string_view content_type, std::string body) {
  // 11 is Beast's encoding of HTTP/1.1.
  Response response(status, 11);
  response.set(beast_http::field::content_type, content_type);
  response.body() = std::move(body);
  return response;
}

Response empty_response(StatusCode status) { return Response(status, 11); }

std::string_view header_value(const Request& request, std::string_view name) {
  auto found = request.find(name);
  if (found == request.end()) return {};
  // The view points into the request's own field storage, so it is valid only while the request
  // is.
  return std::string_view(found->value().data(), found->value().size());
}

std::string_view trim_whitespace(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

namespace {

// A target in absolute form ("http://host:port/path?query"), cut into its authority and the rest.
struct AbsoluteTarget {
  std::string_view authority;
  std::string_view rest;  // from the path on; empty when there is no path
};

std::optional<AbsoluteTarget> absolute_target(const Request& request) {
  const std::string_view target(request.target().data(), request.target().size());
  const auto scheme_end = target.find("://");
  if (target.starts_with('/') || scheme_end == std::string_view::npos) return std::nullopt;
  const std::string_view scheme = target.substr(0, scheme_end);
  if (!boost::beast::iequals(scheme, "http") && !boost::beast::iequals(scheme, "https")) return std::nullopt;
  const std::string_view after = target.substr(scheme_end + 3);
  const auto end = std::min(after.find_first_of("/?#"), after.size());
  return AbsoluteTarget{after.substr(0, end), after.substr(end)};
}

}  // namespace

std::string_view request_path(const Request& request) {
  std::string_view path(request.target().data(), request.target().size());
  if (auto absolute = absolute_target(request)) {
    // A rest such as "?x" or an empty one has no path, so the path becomes "/".
    path = absolute->rest.starts_with('/') ? absolute->rest : std::string_view("/");
  }
  // With no '?', find returns npos and substr keeps the whole path.
  return path.substr(0, path.find('?'));
}

std::optional<std::string_view> target_authority(const Request& request) {
  if (auto absolute = absolute_target(request)) return absolute->authority;
  return std::nullopt;
}

void Router::add(Method method, std::string path, Handler handler, Check check) {
  // There is no check for duplicates; find returns the first route added for a path and method.
  routes_.push_back(Route{method, std::move(path), std::move(handler), std::move(check)});
}

void Router::guard(Check check) { guard_ = std::move(check); }

namespace {

Method routed_method(const Request& request) {
  return request.method() == Method::head ? Method::get : request.method();
}

}  // namespace

const Router::Route* Router::find(std::string_view path, Method method) const {
  for (const Route& route : routes_) {
    if (route.path == path && route.method == method) return &route;
  }
  return nullptr;
}

std::optional<Response> Router::check(const Request& header) const {
  if (guard_) {
    // A refusal from the guard wins, and the route's own check is not run.
    if (auto refusal = guard_(header)) return refusal;
  }
  const Route* route = find(request_path(header), routed_method(header));
  // No matching route, or a route with no check, lets the request through.
  return route && route->check ? route->check(header) : std::nullopt;
}

void Router::dispatch(const Request& request, Respond respond) const {
  const std::string_view path = request_path(request);
  if (const Route* route = find(path, routed_method(request))) {
    route->handler(request, std::move(respond));
    return;
  }
  // Lists the methods of every route with this path, in the order they were added, with HEAD after
  // GET: GET and POST routes give "GET,HEAD,POST".
  std::string allowed;
  for (const Route& route : routes_) {
    if (route.path != path) continue;
    if (!allowed.empty()) allowed += ',';
    allowed += beast_http::to_string(route.method);
    if (route.method == Method::get) allowed += ",HEAD";
  }
  // No route has this path under any method.
  if (allowed.empty()) {
    respond(empty_response(StatusCode::not_found));
    return;
  }
  Response response = empty_response(StatusCode::method_not_allowed);
  response.set(beast_http::field::allow, allowed);
  respond(std::move(response));
}

}  // namespace korvanta::http
