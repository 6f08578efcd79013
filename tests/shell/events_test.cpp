/*
 * Checks that each typed event emitted through a headless shell on a simulated clock reaches the
 * shell's recorded events under its wire name, with its payload as JSON text, in the order
 * emitted.
 */
#include "core/events.h"

#include <gtest/gtest.h>

#include "platform/sim/sim_time.h"
#include "shell/app_context.h"
#include "shell/headless_shell.h"

namespace korvanta {
namespace {

TEST(EventCatalogue, EachEventGoesOutUnderItsNameWithItsPayloadAsJson) {
  sim::SimClock clock;
  shell::HeadlessShell shell(clock, shell::build_app_context());
  shell.run({});
  emit_event<events::OverlayHide>(shell);
  emit_event<events::TriggerOverlay>(shell, OverlayTrigger{.mode = "focus", .reverse = false});
  // Fields left unset, such as reverse here, are absent from the JSON, and the fields present come
  // out in name order rather than declaration order.
  emit_event<events::TriggerOverlay>(
      shell, OverlayTrigger{.mode = "assign", .pid = 7, .bundle_id = "b", .app_name = "A", .cg_window_id = 9});
  emit_event<events::SpacesChanged>(shell, SpacePairs{{0, "S1"}, {1, "S2"}});
  emit_event<events::OverlayDigit>(shell, DigitKey{3});
  emit_event<events::AppListNav>(shell, AppListKey{"Home"});
  // An event with no payload goes out as "null", and a list of pairs becomes nested arrays.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"overlay_hide", "null"},
      {"trigger_overlay", R"({"mode":"focus","reverse":false})"},
      {"trigger_overlay", R"({"app_name":"A","bundle_id":"b","cg_window_id":9,"mode":"assign","pid":7})"},
      {"spaces_changed", R"([[0,"S1"],[1,"S2"]])"},
      {"korvanta_overlay_digit", R"({"digit":3})"},
      {"korvanta_app_list_nav", R"({"key":"Home"})"},
  };
  EXPECT_EQ(shell.events, expected);
}

}  // namespace
}  // namespace korvanta
