#pragma once
// How a hidden window kept ready (parked off the screen, its page still drawing) comes back onto the
// screen when it is asked to be shown. A frame its page has made may reach the window after the
// page's word that it drew it (which may be why it is shown now); moved back before that frame, the
// window would show the page as it was for a moment. So it asks the page for the stamp of the view
// the page named last (see gtk/stamped_frames), and comes back once a frame with that stamp, or a
// later one, is in the window.
//
// Nothing waits on the page for good: the window comes back at once when the page stamps nothing,
// when the window has that frame already, or when the page draws nothing more (it is loading afresh,
// its web process ended or does not answer); and at the deadline, whatever the page does. A second
// show on the way keeps the wait's deadline. Stamps count within one load of the page: a reloaded
// page starts again from 1, and no frame of the page before it is taken for one of its own.
//
// Plain bookkeeping: the window's owner feeds it what happens and does what each step says, on one
// thread. It knows nothing of windows, pages or timers.
#include <cstdint>
#include <optional>

namespace korvanta::shell {

// Whether a frame stamped `drawn` shows the view stamped `wanted` or a later one (stamps count up
// to 0xFFFFFF and begin again at 1).
bool stamp_reached(std::uint32_t drawn, std::uint32_t wanted);

// What the owner does after a step: ask the page for its newest stamp (the ask numbered asked()),
// arm the deadline's timer, and move the window back onto the screen (`late` when the deadline
// passed first, which is worth a word in the log). Coming back ends the wait: the timer goes.
struct ComeBackStep {
  bool ask = false;
  bool start_deadline = false;
  bool come_back = false;
  bool late = false;
  friend bool operator==(const ComeBackStep&, const ComeBackStep&) = default;
};

class ComeBack {
 public:
  // Asked to be shown while parked. `page_settled`: the page draws nothing more that could come
  // late (it is loading, or its web process does not answer).
  ComeBackStep show(bool page_settled);
  // The page's answer to ask `ask`: the stamp of the view it named last, none when it stamps
  // nothing. An answer to an older ask than the newest is not heard.
  ComeBackStep answered(std::uint64_t ask, std::optional<std::uint32_t> newest);
  // A frame carrying `stamp` is in the window.
  ComeBackStep drawn(std::uint32_t stamp);
  // The page draws nothing more that could come late: it starts loading afresh (its stamps with
  // it), or its web process ended or stopped answering.
  ComeBackStep page_away(bool new_load);
  // The deadline's timer fired.
  ComeBackStep overdue();
  // Asked to be hidden on its way back: it stays where it is.
  void hide();

  bool on_its_way() const { return on_its_way_; }
  std::uint64_t asked() const { return asked_; }

 private:
  ComeBackStep arrive(bool late = false);
  bool has_newest_frame() const;

  bool on_its_way_ = false;
  std::uint64_t asked_ = 0;
  // The newest ask's answer: the stamp of the frame the window waits for (none: not answered yet).
  std::optional<std::uint32_t> awaited_;
  // The stamp of the last frame in the window that carried one, since the page's load.
  std::optional<std::uint32_t> drawn_;
};

}  // namespace korvanta::shell
