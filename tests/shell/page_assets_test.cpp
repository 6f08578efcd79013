/*
 * Checks the page assets embedded in the binary against the built page on disk: each stored copy
 * must be smaller and must decompress to exactly the same bytes. respond serves assets by path
 * with their mime type and the policy text it is given, and "/" gets the document. An unknown path
 * answers 404, and an asset that does not decompress answers 500.
 */
#include "shell/page_assets.h"

#include <gtest/gtest.h>


#include "shell/app_context.h"
#include "support/files.h"

namespace korvanta::shell {
namespace {

TEST(PageAssets, EmbeddedFilesDecompressByteEqualToTheBuiltPage) {
  auto assets = embedded_page();
  ASSERT_EQ(assets.size(), 3u);
  std::vector<std::string> paths;
  for (const EmbeddedAsset& asset : assets) {
    paths.emplace_back(asset.path);
    const std::string built = testing_support::read_whole_file(std::string(KORVANTA_PAGE_DIR) + std::string(asset.path));
    ASSERT_FALSE(built.empty()) << asset.path;
    // A stored copy that is not smaller than the built file means compression was not applied.
    EXPECT_LT(asset.compressed.size(), built.size()) << asset.path;
    auto body = decompress(asset);
    ASSERT_TRUE(body) << body.error();
    EXPECT_EQ(*body, built) << asset.path;
  }
  EXPECT_EQ(paths, (std::vector<std::string>{"/index.html", "/assets/index-DaRrnVap.js", "/assets/index-BfID8znb.css"}));
}

TEST(PageAssets, TheDocumentNamesTheScriptAndStyleSheet) {
  // "/" is answered with the document; the policy argument is any text here, since only the body
  // is checked.
  auto page = respond(embedded_page(), "/", "policy");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.mime, "text/html; charset=utf-8");
  EXPECT_NE(page.body.find(R"(<script type="module" src="/assets/index-DaRrnVap.js"></script>)"), std::string::npos);
  EXPECT_NE(page.body.find(R"(<link rel="stylesheet" href="/assets/index-BfID8znb.css">)"), std::string::npos);
  EXPECT_NE(page.body.find(R"(<body class="bg-transparent overflow-hidden m-0 p-0">)"), std::string::npos);
  EXPECT_NE(page.body.find(R"(<div id="root"></div>)"), std::string::npos);
}

TEST(PageAssets, EveryAnswerCarriesThePolicyAndUnknownPathsAreNotFound) {
  const std::string policy = build_app_context().content_security_policy;
  EXPECT_EQ(policy,
            "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self'; img-src 'self' data:; "
            "connect-src 'self'");
  auto script = respond(embedded_page(), "/assets/index-DaRrnVap.js", policy);
  EXPECT_EQ(script.status, 200);
  EXPECT_EQ(script.mime, "text/javascript; charset=utf-8");
  EXPECT_EQ(script.content_security_policy, policy);
  // A path missing from the embedded list, including one that climbs with "..", is not found, yet
  // it still carries the policy.
  auto missing = respond(embedded_page(), "/../etc/passwd", policy);
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.content_security_policy, policy);

  const unsigned char garbage[] = {1, 2, 3, 4};
  // Four bytes that form no valid compressed stream make decompress name the path in its error and
  // make respond answer 500.
  EmbeddedAsset broken{"/broken", "text/plain", garbage, 10};
  EXPECT_EQ(decompress(broken).error(), "Embedded file /broken does not decompress");
  EXPECT_EQ(respond(std::span(&broken, 1), "/broken", policy).status, 500);
}

}  // namespace
}  // namespace korvanta::shell
