/*
 * Drives a page's recovery as a state machine without side effects: each event updates what the
 * page is, what a reload waits for and which single timer runs, and returns a PageLifeStep the
 * caller carries out. Starting a timer replaces the one running. Process ends are counted in
 * ends_, and a page that stays live for the lived time after an end clears the count.
 */
#include "shell/page_life.h"

#include <algorithm>

namespace korvanta::shell {

PageLife::PageLife(PageLifePolicy policy, bool loads_while_hidden)
    : policy_(policy), loads_while_hidden_(loads_while_hidden) {}

PageLifeStep PageLife::begin(bool shown) {
  shown_ = shown;
  return may_load_now() ? load() : PageLifeStep{};
}

PageLifeStep PageLife::shown() {
  shown_ = true;
  // A show loads a page never loaded, or a gone one held for a show; a gone page awaiting its
  // reload timer keeps waiting for it.
  if (is_ == PageIs::unasked || (is_ == PageIs::gone && waiting_ == Waiting::show)) return load();
  return {};
}

void PageLife::hidden() { shown_ = false; }

PageLifeStep PageLife::load_started() {
  // While hung, loads only change the state to return to once the page answers.
  if (is_ == PageIs::hung) {
    was_ = PageIs::loading;
    return {};
  }
  // A page loaded again after its end stays gone until that load has finished.
  if (is_ == PageIs::gone) return {};
  is_ = PageIs::loading;
  return timing_ == Timing::lived ? stop_timer() : PageLifeStep{};
}

PageLifeStep PageLife::load_finished() {
  if (is_ == PageIs::hung) {
    was_ = PageIs::live;
    return {};
  }
  is_ = PageIs::live;
  waiting_ = Waiting::nothing;
  return ends_ > 0 ? start_timer(Timing::lived, policy_.lived) : PageLifeStep{};
}

PageLifeStep PageLife::process_ended() {
  ++ends_;
  is_ = PageIs::gone;
  PageLifeStep step{.ended = true};
  // Past the reload limit nothing reloads until a show; given_up is reported on the first such end
  // only, until the lived timer clears it.
  if (ends_ > policy_.reloads) {
    waiting_ = Waiting::show;
    if (!given_up_) {
      // Said once, as an error, in place of the warning of one more end.
      given_up_ = true;
      step = {.given_up = true};
    } else {
      step.when_shown = true;
    }
    return stop_timer(step);
  }
  if (!may_load_now()) {
    waiting_ = Waiting::show;
    step.when_shown = true;
    return stop_timer(step);
  }
  if (ends_ == 1) {
    PageLifeStep now = load();
    now.ended = true;
    return now;
  }
  // Backoff from the second end: ends 2, 3 and 4 wait first_delay times 1, 2 and 4; the shift
  // stops growing at 20.
  const std::chrono::milliseconds delay = policy_.first_delay * (std::int64_t{1} << std::min(ends_ - 2, 20));
  waiting_ = Waiting::reload;
  step.reload_in = delay;
  return start_timer(Timing::reload, delay, step);
}

PageLifeStep PageLife::responsive(bool answers) {
  if (!answers) {
    if (is_ != PageIs::loading && is_ != PageIs::live) return {};
    was_ = is_;
    is_ = PageIs::hung;
    return start_timer(Timing::patience, policy_.patience, {.hung = true});
  }
  if (is_ != PageIs::hung) return {};
  is_ = was_;
  const PageLifeStep step{.answering = true};
  // Answering again restarts the lived timer for a live page that has ended before, otherwise it
  // stops the patience timer.
  return is_ == PageIs::live && ends_ > 0 ? start_timer(Timing::lived, policy_.lived, step) : stop_timer(step);
}

PageLifeStep PageLife::timer_fired() {
  const Timing fired = timing_;
  timing_ = Timing::nothing;
  switch (fired) {
    case Timing::lived:
      ends_ = 0;
      given_up_ = false;
      return {};
    case Timing::reload:
      if (may_load_now()) return load();
      waiting_ = Waiting::show;
      return {};
    case Timing::patience: return {.end_process = true};
    case Timing::nothing: return {};
  }
  return {};
}

PageLifeStep PageLife::load() {
  // A gone page stays gone through the load, so load_started leaves it so; only load_finished
  // makes it live.
  if (is_ != PageIs::gone) is_ = PageIs::loading;
  waiting_ = Waiting::nothing;
  return stop_timer({.load = true});
}

PageLifeStep PageLife::start_timer(Timing timing, std::chrono::milliseconds in, PageLifeStep step) {
  timing_ = timing;
  step.timer = PageLifeStep::Timer::start;
  step.timer_in = in;
  return step;
}

PageLifeStep PageLife::stop_timer(PageLifeStep step) {
  if (timing_ == Timing::nothing) return step;
  timing_ = Timing::nothing;
  step.timer = PageLifeStep::Timer::stop;
  return step;
}

}  // namespace korvanta::shell
