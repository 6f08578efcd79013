#pragma once
// The life of a window's page: what it is (loading, live, gone, hung), and what its window does when
// its web process ends or stops answering.
//
// - Ended (it crashed, the system or the program ended it): the page is gone until a load of it
//   again has finished. The first end is loaded again at once; each end after it in a row, after a
//   delay that doubles (1 s, 2 s, 4 s, ...). A load that has lived a while (30 s) ends the row. An
//   end past the last reload allowed gives the page up: it is gone and loaded again only when its
//   window is next shown (a user asks for it), the row still at its end, so that a page that dies
//   at every load costs a load for each show and no more.
// - Not answering (WebKit says its web process is unresponsive): the page is hung, and counts as
//   gone for the keys of its window. Answering again, it is what it was. Still hung after a while
//   (10 s), its web process is ended, which is one more end as above.
// - A page that loads only when its window is shown (a managed window hidden from the start: the
//   settings window) is not loaded until the first show, and one that ends while its window is
//   hidden is loaded again at the window's next show.
//
// Plain bookkeeping, as come_back: the owner feeds it what happens, keeps one timer for it and does
// what each step says, on one thread. It knows nothing of windows, web views or clocks.
#include <chrono>
#include <cstdint>
#include <optional>

namespace korvanta::shell {

struct PageLifePolicy {
  // The delay before the second reload in a row; each one after it waits twice as long.
  std::chrono::milliseconds first_delay{1000};
  // Reloads in a row before the page is given up.
  int reloads = 4;
  // How long a load lives before the row of ends is over.
  std::chrono::milliseconds lived{30000};
  // How long a page may not answer before its web process is ended.
  std::chrono::milliseconds patience{10000};
  friend bool operator==(const PageLifePolicy&, const PageLifePolicy&) = default;
};

enum class PageIs { unasked, loading, live, gone, hung };

// What the owner does after a step, in this order: says so in the log (`ended`: a warning that the
// page ended, with `reload_in` when it is loaded again later, `when_shown` when at the next show;
// `given_up`: the one error line; `hung` a warning, `answering` a note), sets its timer (stops it,
// or starts it for `timer_in`, replacing the one that ran), ends the page's web process, loads the
// page.
struct PageLifeStep {
  bool ended = false;
  std::optional<std::chrono::milliseconds> reload_in;
  bool when_shown = false;
  bool given_up = false;
  bool hung = false;
  bool answering = false;
  enum class Timer { keep, stop, start } timer = Timer::keep;
  std::chrono::milliseconds timer_in{0};
  bool end_process = false;
  bool load = false;
  friend bool operator==(const PageLifeStep&, const PageLifeStep&) = default;
};

class PageLife {
 public:
  // `loads_while_hidden`: the page is kept loaded whether its window is shown or not.
  PageLife(PageLifePolicy policy, bool loads_while_hidden);

  // The window is made, shown or not.
  PageLifeStep begin(bool shown);
  // The window is shown, or hidden.
  PageLifeStep shown();
  void hidden();
  // A load of the page started, or finished (also a failed one).
  PageLifeStep load_started();
  PageLifeStep load_finished();
  // The page's web process ended.
  PageLifeStep process_ended();
  // WebKit says whether the page's web process answers.
  PageLifeStep responsive(bool answers);
  // The owner's timer fired.
  PageLifeStep timer_fired();

  PageIs is() const { return is_; }
  // Whether no page hears the window's keys: the page is gone or hung.
  bool gone_for_keys() const { return is_ == PageIs::gone || is_ == PageIs::hung; }
  bool given_up() const { return given_up_; }
  // Ends in the row so far.
  int ends() const { return ends_; }

 private:
  enum class Waiting { nothing, reload, show };
  enum class Timing { nothing, lived, reload, patience };
  PageLifeStep load();
  PageLifeStep start_timer(Timing timing, std::chrono::milliseconds in, PageLifeStep step = {});
  PageLifeStep stop_timer(PageLifeStep step = {});
  bool may_load_now() const { return loads_while_hidden_ || shown_; }

  PageLifePolicy policy_;
  bool loads_while_hidden_;
  bool shown_ = false;
  PageIs is_ = PageIs::unasked;
  // What a hung page was before it stopped answering.
  PageIs was_ = PageIs::unasked;
  int ends_ = 0;
  bool given_up_ = false;
  Waiting waiting_ = Waiting::nothing;
  Timing timing_ = Timing::nothing;
};

}  // namespace korvanta::shell
