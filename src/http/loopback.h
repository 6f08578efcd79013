#pragma once
// Who may call a loopback server from a browser. A web page on another site can reach a loopback
// port through DNS rebinding; its requests then carry that site's Origin, or a Host that names it.
#include <string_view>

namespace korvanta::http {

// http://127.0.0.1, http://localhost or http://[::1], with or without a port.
bool is_loopback_origin(std::string_view origin);
// 127.0.0.1, localhost or [::1], with or without a port.
bool is_loopback_host(std::string_view host);

}  // namespace korvanta::http
