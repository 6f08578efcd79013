/*
 * Decides whether a host, an Origin or a request names a loopback address. Each check lowercases
 * its input and compares it with three fixed names, each of which may be followed only by a colon
 * and a port. names_foreign_host checks the authority of an absolute-form target first, then the
 * Host header when one is present.
 */
#include "http/loopback.h"

#include <boost/beast/http/field.hpp>
#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace korvanta::http {

namespace {

// One to five decimal digits, such as "8080"; an empty port after the colon gives false.
bool is_port(std::string_view text) {
  return !text.empty() && text.size() <= 5 &&
         std::ranges::all_of(text, [](unsigned char c) { return std::isdigit(c) != 0; });
}

}  // namespace

bool is_loopback_host(std::string_view host) {
  std::string lower(host);
  std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return std::tolower(c); });
  for (std::string_view name : std::array<std::string_view, 3>{"127.0.0.1", "localhost", "[::1]"}) {
    // A prefix match alone is not enough: "localhost:8080" leaves ":8080" and passes, while
    // "localhost.example" leaves ".example" and fails.
    if (!std::string_view(lower).starts_with(name)) continue;
    const std::string_view rest = std::string_view(lower).substr(name.size());
    if (rest.empty() || (rest.front() == ':' && is_port(rest.substr(1)))) return true;
  }
  return false;
}

bool names_foreign_host(const Request& request) {
  // A loopback authority does not settle it: the Host header is still checked. A request with
  // neither is not foreign.
  if (auto authority = target_authority(request); authority && !is_loopback_host(*authority)) return true;
  return request.find(boost::beast::http::field::host) != request.end() &&
         !is_loopback_host(header_value(request, "Host"));
}

bool is_loopback_origin(std::string_view origin) {
  constexpr std::string_view scheme = "http://";
  if (origin.size() < scheme.size()) return false;
  std::string lower_scheme(origin.substr(0, scheme.size()));
  std::ranges::transform(lower_scheme, lower_scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  if (lower_scheme != scheme) return false;
  return is_loopback_host(origin.substr(scheme.size()));
}

}  // namespace korvanta::http
