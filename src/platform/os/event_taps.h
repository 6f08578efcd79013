#pragma once
// Keyboard event taps and the run loops that deliver their events. A tap sits in the system's event
// stream at a location (the login session, or the HID level below it) and sees key down, key up and
// modifier-change events; its callback lets each event pass on or deletes it. A tap delivers its
// events through a run-loop source: the thread that adds the source to its run loop and runs the
// loop is the thread on which the callback runs. Handles are held by reference; dropping the last
// copy releases the object.
#include <cstdint>
#include <functional>
#include <memory>

namespace korvanta::os {

enum class TapLocation { session, hid };

// Key events, and the two notices that the system disabled a tap (its callback was too slow, or the
// user's input asked for it).
enum class TapEventType { key_down, key_up, flags_changed, disabled_by_timeout, disabled_by_user_input };

// Modifier bits of an event's flags.
inline constexpr std::uint64_t kCommandFlag = 0x100000;
inline constexpr std::uint64_t kShiftFlag = 0x20000;

// One event as the callback reads it: its type, the virtual key code (keyboard field 9) and flags.
struct TapEvent {
  TapEventType type = TapEventType::key_down;
  std::uint16_t key_code = 0;
  std::uint64_t flags = 0;
  friend bool operator==(const TapEvent&, const TapEvent&) = default;
};

enum class TapVerdict { pass, remove };
using TapCallback = std::function<TapVerdict(const TapEvent& event)>;

// What an implementation keeps for a tap, a run-loop source and a run loop; callers pass them back.
class TapObject {
 public:
  virtual ~TapObject() = default;
};
class RunLoopSourceObject {
 public:
  virtual ~RunLoopSourceObject() = default;
};
class RunLoopObject {
 public:
  virtual ~RunLoopObject() = default;
};
using Tap = std::shared_ptr<TapObject>;
using RunLoopSource = std::shared_ptr<RunLoopSourceObject>;
using RunLoop = std::shared_ptr<RunLoopObject>;

class EventTaps {
 public:
  virtual ~EventTaps() = default;
  // A tap at the head of the stream at `location`, for key down, key up and flags changed, created
  // enabled; null when the system refuses.
  virtual Tap create_keyboard_tap(TapLocation location, TapCallback callback) = 0;
  virtual void enable_tap(const Tap& tap, bool enabled) = 0;
  // The tap's run-loop source; null when it cannot be made.
  virtual RunLoopSource create_run_loop_source(const Tap& tap) = 0;
  // The calling thread's run loop; the same object for the life of the thread.
  virtual RunLoop current_run_loop() = 0;
  virtual void add_source(const RunLoop& loop, const RunLoopSource& source) = 0;
  virtual void remove_source(const RunLoop& loop, const RunLoopSource& source) = 0;
  // Runs the calling thread's run loop until it is stopped or has no source left. A stop made while
  // the loop was not running is kept: the next run returns at once.
  virtual void run(const RunLoop& loop) = 0;
  virtual void stop(const RunLoop& loop) = 0;
  // Creates a keyboard event and posts it into the system's event stream.
  virtual void post_keyboard_event(const TapEvent& event) = 0;
};

// Whether this process may listen to keyboard events (the Input Monitoring permission).
enum class ListenAccess { granted, denied, unknown };

class InputMonitoring {
 public:
  virtual ~InputMonitoring() = default;
  virtual ListenAccess listen_access() = 0;
};

}  // namespace korvanta::os
