/*
 * Turns each event payload type into the JSON the pages receive; emit_event picks the overload by
 * the event's payload type.
 */
#include "core/events.h"

namespace korvanta {

nlohmann::json payload_json(const OverlayTrigger& trigger) {
  nlohmann::json value = {{"mode", trigger.mode}};
  // Each optional field is written only when set, so an unset one is absent rather than null.
  if (trigger.reverse) value["reverse"] = *trigger.reverse;
  if (trigger.pid) value["pid"] = *trigger.pid;
  if (trigger.bundle_id) value["bundle_id"] = *trigger.bundle_id;
  if (trigger.app_name) value["app_name"] = *trigger.app_name;
  if (trigger.cg_window_id) value["cg_window_id"] = *trigger.cg_window_id;
  return value;
}

nlohmann::json payload_json(const NoPayload&) { return nullptr; }
nlohmann::json payload_json(const DigitKey& digit) {
  // A key-up (press 0) sends only the digit, e.g. {"digit": 3}; a key press also carries its
  // number.
  if (digit.press == 0) return {{"digit", digit.digit}};
  return {{"digit", digit.digit}, {"press", digit.press}};
}
nlohmann::json payload_json(const AppListKey& key) { return {{"key", key.key}}; }
nlohmann::json payload_json(const SpacePairs& pairs) {
  nlohmann::json list = nlohmann::json::array();
  // Each pair becomes a two-element array, giving [[display, uuid], ...].
  for (const auto& [display, uuid] : pairs) list.push_back({display, uuid});
  return list;
}
nlohmann::json payload_json(const nlohmann::json& value) { return value; }

}  // namespace korvanta
