#pragma once
// Who may call a loopback server from a browser. A web page on another site can reach a loopback
// port through DNS rebinding; its requests then carry that site's Origin, or a Host that names it.
#include <string_view>

#include "http/router.h"

namespace korvanta::http {

// http://127.0.0.1, http://localhost or http://[::1], with or without a port.
bool is_loopback_origin(std::string_view origin);
// 127.0.0.1, localhost or [::1], with or without a port.
bool is_loopback_host(std::string_view host);
// Whether the request names a host that is not a loopback one, in its Host header or in a target in
// absolute form (the host such a target names is the one that counts).
bool names_foreign_host(const Request& request);

}  // namespace korvanta::http
