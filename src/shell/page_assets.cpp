/*
 * Serves the embedded page by path, decompressing the matched file anew on every request.
 */
#include "shell/page_assets.h"

#include <brotli/decode.h>

namespace korvanta::shell {

Result<std::string> decompress(const EmbeddedAsset& asset) {
  // The buffer holds exactly the recorded size: data that decodes to more or fewer bytes fails
  // rather than being cut short.
  std::string out(asset.size, '\0');
  std::size_t out_size = out.size();
  BrotliDecoderResult result = BrotliDecoderDecompress(
      asset.compressed.size(), asset.compressed.data(), &out_size, reinterpret_cast<std::uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || out_size != asset.size) {
    return fail("Embedded file " + std::string(asset.path) + " does not decompress");
  }
  return out;
}

PageResponse respond(std::span<const EmbeddedAsset> assets, std::string_view path, std::string_view policy) {
  // Both "" and "/" serve /index.html; any other path must match an asset's path exactly.
  if (path.empty() || path == "/") path = "/index.html";
  PageResponse response;
  response.content_security_policy = std::string(policy);
  for (const EmbeddedAsset& asset : assets) {
    if (asset.path != path) continue;
    auto body = decompress(asset);
    // A file that fails to decompress answers 500 with the failure text, not 404.
    if (!body) {
      response.status = 500;
      response.mime = "text/plain";
      response.body = body.error();
      return response;
    }
    response.mime = std::string(asset.mime);
    response.body = std::move(*body);
    return response;
  }
  response.status = 404;
  response.mime = "text/plain";
  response.body = "Not found: " + std::string(path);
  return response;
}

}  // namespace korvanta::shell
