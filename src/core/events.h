#pragma once
// The event catalogue: every event the core sends to the pages, as one typed table. Each event is
// a type naming the event once and the type of its payload; emitters send through emit_event, so
// neither the name nor the payload's shape is written anywhere else. An event without payload
// carries null.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace korvanta {

struct NoPayload {};

// What the overlay should open as: {"mode": "focus", "reverse": b}; {"mode": "assign"} with the
// frontmost window's pid, bundle_id, app_name and cg_window_id when one was found;
// {"mode": "edit_layout"}. Absent fields are left out.
struct OverlayTrigger {
  std::string mode;
  std::optional<bool> reverse;
  std::optional<std::int32_t> pid;
  std::optional<std::string> bundle_id;
  std::optional<std::string> app_name;
  std::optional<std::uint32_t> cg_window_id;
  friend bool operator==(const OverlayTrigger&, const OverlayTrigger&) = default;
};

struct DigitKey {
  std::uint8_t digit = 0;  // 1 to 9
  std::uint64_t press = 0;  // the key press's input number (see overlay_trigger.h); 0 for a key-up
};
struct AppListKey {
  std::string key;  // "Enter", "ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight", "Home" or "End"
};
// [display index, Space UUID] for each display.
using SpacePairs = std::vector<std::pair<std::uint32_t, std::string>>;

namespace events {

template <class P>
struct Event {
  using Payload = P;
};

struct TriggerOverlay : Event<OverlayTrigger> { static constexpr std::string_view name = "trigger_overlay"; };
struct OverlayHide : Event<NoPayload> { static constexpr std::string_view name = "overlay_hide"; };
struct WorkspaceReset : Event<NoPayload> { static constexpr std::string_view name = "workspace_reset"; };
struct ReplayCoachTips : Event<NoPayload> { static constexpr std::string_view name = "replay_coach_tips"; };
struct SpacesChanged : Event<SpacePairs> { static constexpr std::string_view name = "spaces_changed"; };
struct OverlayDigit : Event<DigitKey> { static constexpr std::string_view name = "korvanta_overlay_digit"; };
struct OverlayDigitUp : Event<DigitKey> { static constexpr std::string_view name = "korvanta_overlay_digit_up"; };
struct AppListNav : Event<AppListKey> { static constexpr std::string_view name = "korvanta_app_list_nav"; };
// Sent by the pages themselves through the shell's emit; the core only relays it.
struct UiSync : Event<nlohmann::json> { static constexpr std::string_view name = "korvanta_ui_sync"; };

}  // namespace events

nlohmann::json payload_json(const NoPayload&);
nlohmann::json payload_json(const OverlayTrigger& trigger);
nlohmann::json payload_json(const DigitKey& digit);
nlohmann::json payload_json(const AppListKey& key);
nlohmann::json payload_json(const SpacePairs& pairs);
nlohmann::json payload_json(const nlohmann::json& value);

// Sends `E` with its payload through any sink with emit(const std::string&, const nlohmann::json&)
// (the window shell, or a test's recorder).
template <class E, class Sink>
void emit_event(Sink& sink, const typename E::Payload& payload) {
  sink.emit(std::string(E::name), payload_json(payload));
}
// Sends `E` with a payload that payload_json made earlier (a copy kept to be sent again).
template <class E, class Sink>
void emit_payload(Sink& sink, const nlohmann::json& payload) {
  sink.emit(std::string(E::name), payload);
}
template <class E, class Sink>
  requires std::is_same_v<typename E::Payload, NoPayload>
void emit_event(Sink& sink) {
  sink.emit(std::string(E::name), nlohmann::json());
}

}  // namespace korvanta
