/*
 * Tests the Spaces query through the simulated desktop. It covers which system library is opened
 * to reach the two CGS symbols, how refresh stores into SpaceState while a plain query does not,
 * and how results are cut to the screen count. The fixture sets two screens whose current Spaces
 * are S1 (of S1 and S2) and S3.
 */
#include "macos/spaces.h"

#include <gtest/gtest.h>

#include "platform/sim/sim_desktop.h"

namespace korvanta {
namespace {

// These are the library paths, in the order they are tried to open.
constexpr const char* kSkyLight = "/System/Library/PrivateFrameworks/SkyLight.framework/SkyLight";
constexpr const char* kCoreGraphics = "/System/Library/Frameworks/CoreGraphics.framework/CoreGraphics";
constexpr const char* kApplicationServices =
    "/System/Library/Frameworks/ApplicationServices.framework/ApplicationServices";

class SpacesQuery : public ::testing::Test {
 protected:
  SpacesQuery() {
    desktop.set_screens({{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}, "A"}, {{1920, 0, 1920, 1080}, {1920, 0, 1920, 1080}, "B"}});
    desktop.spaces.set_display_spaces({{"S1", {"S1", "S2"}}, {"S3", {"S3"}}});
  }
  sim::SimDesktop desktop;
  os::ScopedPlatform use{desktop.platform()};
  SpaceState spaces;
};

TEST_F(SpacesQuery, RefreshStoresTheCurrentSpaceOfEachDisplay) {
  auto snapshot = refresh_space_snapshot(spaces);
  ASSERT_TRUE(snapshot.has_value()) << snapshot.error();
  const SpaceSnapshot expected = {{0, "S1"}, {1, "S3"}};
  EXPECT_EQ(*snapshot, expected);
  EXPECT_EQ(read_space_snapshot(spaces), expected);

  // A plain query answers without replacing what is stored.
  desktop.spaces.switch_space(0, "S2");
  auto queried = query_spaces();
  ASSERT_TRUE(queried.has_value());
  EXPECT_EQ(queried->at(0), (DisplaySpaces{0, "S2"}));
  EXPECT_EQ(read_space_snapshot(spaces), expected);
}

// Only the first library that opens is searched for the two symbols. If either symbol is missing
// there, no later library is tried and the query fails.
TEST_F(SpacesQuery, FirstLibraryThatOpensDecides) {
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, std::set<std::string>>> libraries;
    std::vector<std::string> tried;
    bool works;
  };
  const std::set<std::string> both = {"CGSMainConnectionID", "CGSCopyManagedDisplaySpaces"};
  const std::vector<Case> cases = {
      {"SkyLight first", {{kSkyLight, both}, {kCoreGraphics, both}}, {kSkyLight}, true},
      {"falls through to CoreGraphics", {{kCoreGraphics, both}}, {kSkyLight, kCoreGraphics}, true},
      {"ApplicationServices last", {{kApplicationServices, both}}, {kSkyLight, kCoreGraphics, kApplicationServices}, true},
      {"a symbol missing in the first that opens is final",
       {{kSkyLight, {"CGSMainConnectionID"}}, {kCoreGraphics, both}}, {kSkyLight}, false},
      {"the other symbol missing", {{kCoreGraphics, {"CGSCopyManagedDisplaySpaces"}}, {kApplicationServices, both}},
       {kSkyLight, kCoreGraphics}, false},
      {"nothing opens", {}, {kSkyLight, kCoreGraphics, kApplicationServices}, false},
  };
  for (const Case& c : cases) {
    // A fresh desktop per case gets its own platform scope, nested over the fixture's for the
    // case's duration.
    sim::SimDesktop local;
    local.set_screens(desktop.screens());
    local.spaces.set_display_spaces({{"S1", {"S1"}}});
    // Cleared so that only the libraries the case lists can open.
    local.spaces.remove_all_libraries();
    for (const auto& [path, symbols] : c.libraries) local.spaces.set_library(path, symbols);
    os::ScopedPlatform use_local(local.platform());
    auto result = query_spaces();
    EXPECT_EQ(local.spaces.open_attempts(), c.tried) << c.what;
    if (c.works) {
      EXPECT_TRUE(result.has_value()) << c.what;
    } else {
      ASSERT_FALSE(result.has_value()) << c.what;
      EXPECT_EQ(result.error(), "CGS Space APIs unavailable") << c.what;
    }
  }
}

// With no library the stored snapshot stays empty. After a good refresh, a null answer fails with
// its own message and leaves the earlier S1/S3 snapshot in place.
TEST_F(SpacesQuery, FailuresLeaveTheSnapshotAsItWas) {
  desktop.spaces.remove_all_libraries();
  auto unavailable = refresh_space_snapshot(spaces);
  ASSERT_FALSE(unavailable.has_value());
  EXPECT_EQ(unavailable.error(), "CGS Space APIs unavailable");
  EXPECT_TRUE(read_space_snapshot(spaces).empty());

  desktop.spaces.set_library(kSkyLight, {"CGSMainConnectionID", "CGSCopyManagedDisplaySpaces"});
  ASSERT_TRUE(refresh_space_snapshot(spaces).has_value());
  desktop.spaces.set_managed_display_spaces(std::nullopt);
  auto null_answer = refresh_space_snapshot(spaces);
  ASSERT_FALSE(null_answer.has_value());
  EXPECT_EQ(null_answer.error(), "CGSCopyManagedDisplaySpaces returned null");
  EXPECT_EQ(read_space_snapshot(spaces), (SpaceSnapshot{{0, "S1"}, {1, "S3"}}));
}

// Three displays against two screens keep only positions 0 and 1.
TEST_F(SpacesQuery, EntriesBeyondTheScreenCountAreCut) {
  desktop.spaces.set_display_spaces({{"S1", {"S1"}}, {"S3", {"S3"}}, {"S9", {"S9"}}});
  auto displays = query_spaces();
  ASSERT_TRUE(displays.has_value());
  EXPECT_EQ(*displays, (std::vector<DisplaySpaces>{{0, "S1"}, {1, "S3"}}));

  // With no screens listed at all nothing is cut.
  desktop.set_screens({});
  displays = query_spaces();
  ASSERT_TRUE(displays.has_value());
  EXPECT_EQ(displays->size(), 3u);
}

}  // namespace
}  // namespace korvanta
