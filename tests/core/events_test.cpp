/*
 * Checks that `emit_event` sends each catalogued event under its wire name, with its payload as
 * compact JSON, through a sink that records the pairs. OverlayHide has no payload and gives
 * "null". Triggers give objects with sorted keys and without the fields that were never set.
 * SpacesChanged gives a list of pairs, and the digit and list-navigation events give small
 * objects.
 */
#include "core/events.h"

#include <gtest/gtest.h>

#include "util/json_text.h"

namespace korvanta {
namespace {

// A sink that keeps each event's name and its payload in the compact text the pages receive.
struct RecordingSink {
  // The emit method is a template, so `emit_event` can hand it any payload type.
  template <class Json>
  void emit(const std::string& event, const Json& payload) {
    events.emplace_back(event, lossy_compact_json_text(payload));
  }
  std::vector<std::pair<std::string, std::string>> events;
};

TEST(EventCatalogue, EachEventGoesOutUnderItsNameWithItsPayloadAsJson) {
  RecordingSink sink;
  emit_event<events::OverlayHide>(sink);
  emit_event<events::TriggerOverlay>(sink, OverlayTrigger{.mode = "focus", .reverse = false});
  emit_event<events::TriggerOverlay>(
      sink, OverlayTrigger{.mode = "assign", .pid = 7, .bundle_id = "b", .app_name = "A", .cg_window_id = 9});
  emit_event<events::SpacesChanged>(sink, SpacePairs{{0, "S1"}, {1, "S2"}});
  emit_event<events::OverlayDigit>(sink, DigitKey{3});
  emit_event<events::AppListNav>(sink, AppListKey{"Home"});
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"overlay_hide", "null"},
      {"trigger_overlay", R"({"mode":"focus","reverse":false})"},
      {"trigger_overlay", R"({"app_name":"A","bundle_id":"b","cg_window_id":9,"mode":"assign","pid":7})"},
      {"spaces_changed", R"([[0,"S1"],[1,"S2"]])"},
      {"korvanta_overlay_digit", R"({"digit":3})"},
      {"korvanta_app_list_nav", R"({"key":"Home"})"},
  };
  // The recorded order must match the order of the calls, and a repeated event name is kept each
  // time.
  EXPECT_EQ(sink.events, expected);
}

}  // namespace
}  // namespace korvanta
