#pragma once
// The page's files, built into the program Brotli-compressed and decompressed when served.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "util/result.h"

namespace korvanta::shell {

struct EmbeddedAsset {
  std::string_view path;  // "/index.html", "/assets/..."
  std::string_view mime;
  std::span<const unsigned char> compressed;
  std::size_t size = 0;  // decompressed
};

// The page built with the program (defined in the generated assets file).
std::span<const EmbeddedAsset> embedded_page();

Result<std::string> decompress(const EmbeddedAsset& asset);

struct PageResponse {
  int status = 200;
  std::string mime;
  std::string body;
  std::string content_security_policy;
};

// Answers a request for `path` under the app's scheme. "/" is the page itself. Every answer
// carries the content security policy.
PageResponse respond(std::span<const EmbeddedAsset> assets, std::string_view path, std::string_view policy);

}  // namespace korvanta::shell
