// A window's page through the events of its life: what each step has the owner do, and what the
// page is after it.
#include "shell/page_life.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvanta::shell {
namespace {

// One value for each PageLife call that run makes; hide stands for hidden(), which returns no
// step.
enum class E { begin_shown, begin_hidden, show, hide, started, finished, ended, unanswering, answering, timer };

// What a step has the owner do, in a few words ("" for nothing), then what the page is.
std::string said(const PageLifeStep& step, const PageLife& life) {
  std::string out;
  const auto add = [&](const std::string& word) { out += (out.empty() ? "" : " ") + word; };
  if (step.ended) add("ended");
  // Delays print as millisecond counts, so a first delayed reload reads reload-in-100.
  if (step.reload_in) add("reload-in-" + std::to_string(step.reload_in->count()));
  if (step.when_shown) add("when-shown");
  if (step.given_up) add("GIVEN-UP");
  if (step.hung) add("hung");
  if (step.answering) add("answering");
  if (step.timer == PageLifeStep::Timer::stop) add("timer-stop");
  if (step.timer == PageLifeStep::Timer::start) add("timer-" + std::to_string(step.timer_in.count()));
  if (step.end_process) add("END-PROCESS");
  if (step.load) add("LOAD");
  static const char* const kIs[] = {"unasked", "loading", "live", "gone", "hung"};
  return (out.empty() ? "-" : out) + " | " + kIs[static_cast<int>(life.is())] + (life.gone_for_keys() ? " (no keys)" : "");
}

std::vector<std::string> run(bool loads_while_hidden, const std::vector<E>& events) {
  // With these numbers, the first end of a row reloads at once, the second after 100 ms, the third
  // after 200 ms, and the fourth is given up. A load that stays live for 5000 ms ends the row. A
  // page that does not answer for 2000 ms has its process ended.
  PageLife life({.first_delay = std::chrono::milliseconds(100), .reloads = 3, .lived = std::chrono::milliseconds(5000),
                 .patience = std::chrono::milliseconds(2000)},
                loads_while_hidden);
  std::vector<std::string> trace;
  for (E e : events) {
    // Each event starts from a default step, so hide, which sets none, prints only "-" and the
    // page state.
    PageLifeStep step;
    switch (e) {
      case E::begin_shown: step = life.begin(true); break;
      case E::begin_hidden: step = life.begin(false); break;
      case E::show: step = life.shown(); break;
      // hidden() returns nothing; it only changes what later events do.
      case E::hide: life.hidden(); break;
      case E::started: step = life.load_started(); break;
      case E::finished: step = life.load_finished(); break;
      case E::ended: step = life.process_ended(); break;
      case E::unanswering: step = life.responsive(false); break;
      case E::answering: step = life.responsive(true); break;
      case E::timer: step = life.timer_fired(); break;
    }
    trace.push_back(said(step, life));
  }
  return trace;
}

struct Case {
  const char* name;
  bool loads_while_hidden;
  std::vector<E> events;
  std::vector<std::string> trace;
};

TEST(PageLife, EachEventOfAPagesLifeAndWhatItsWindowDoes) {
  // In the "ends in a row" case, a load that finishes starts the 5000 ms lived timer, and each end
  // before that timer fires counts toward the row: 100 ms, then 200 ms, then GIVEN-UP with the
  // timer stopped. A show then loads again, and once the row is given up, a later end waits for a
  // show. When the lived timer fires it prints "- | live", and the next end reloads at once again.
  const Case cases[] = {
      {"kept loaded while hidden: loaded at once, live once loaded",
       true,
       {E::begin_hidden, E::started, E::finished},
       {"LOAD | loading", "- | loading", "- | live"}},
      {"loaded when shown: nothing until the first show",
       false,
       {E::begin_hidden, E::hide, E::show, E::started, E::finished, E::show},
       {"- | unasked", "- | unasked", "LOAD | loading", "- | loading", "- | live", "- | live"}},
      {"the first end: loaded again at once, gone for keys until that load has finished",
       true,
       {E::begin_hidden, E::started, E::finished, E::ended, E::started, E::finished},
       {"LOAD | loading", "- | loading", "- | live", "ended LOAD | gone (no keys)", "- | gone (no keys)",
        "timer-5000 | live"}},
      {"ends in a row: delays that double, then given up with one error, loaded again at a show",
       true,
       {E::begin_hidden, E::finished, E::ended, E::finished, E::ended, E::timer, E::finished, E::ended, E::timer,
        E::finished, E::ended, E::show, E::finished, E::ended},
       {"LOAD | loading", "- | live", "ended LOAD | gone (no keys)", "timer-5000 | live",
        "ended reload-in-100 timer-100 | gone (no keys)", "LOAD | gone (no keys)", "timer-5000 | live",
        "ended reload-in-200 timer-200 | gone (no keys)", "LOAD | gone (no keys)", "timer-5000 | live",
        "GIVEN-UP timer-stop | gone (no keys)", "LOAD | gone (no keys)", "timer-5000 | live",
        "ended when-shown timer-stop | gone (no keys)"}},
      {"a load that lived a while ends the row: the next end is loaded again at once",
       true,
       {E::begin_hidden, E::finished, E::ended, E::finished, E::ended, E::timer, E::finished, E::timer, E::ended},
       {"LOAD | loading", "- | live", "ended LOAD | gone (no keys)", "timer-5000 | live",
        "ended reload-in-100 timer-100 | gone (no keys)", "LOAD | gone (no keys)", "timer-5000 | live", "- | live",
        "ended LOAD | gone (no keys)"}},
      {"hung: no keys, a warning; answering again: live, with no end counted",
       true,
       {E::begin_hidden, E::finished, E::unanswering, E::answering, E::ended},
       {"LOAD | loading", "- | live", "hung timer-2000 | hung (no keys)", "answering timer-stop | live",
        "ended LOAD | gone (no keys)"}},
      {"hung for good: its process ended, which is one more end",
       true,
       {E::begin_hidden, E::finished, E::unanswering, E::timer, E::ended, E::finished},
       {"LOAD | loading", "- | live", "hung timer-2000 | hung (no keys)", "END-PROCESS | hung (no keys)",
        "ended LOAD | gone (no keys)", "timer-5000 | live"}},
      {"hung while loading, answering again: loading still",
       true,
       {E::begin_hidden, E::unanswering, E::finished, E::answering},
       {"LOAD | loading", "hung timer-2000 | hung (no keys)", "- | hung (no keys)", "answering timer-stop | live"}},
      {"a gone page is not hung: its process is not there to answer",
       true,
       {E::begin_hidden, E::finished, E::ended, E::unanswering},
       {"LOAD | loading", "- | live", "ended LOAD | gone (no keys)", "- | gone (no keys)"}},
      {"loaded when shown, ended while hidden: loaded again at the next show, not at once",
       false,
       {E::begin_shown, E::finished, E::hide, E::ended, E::show, E::finished},
       {"LOAD | loading", "- | live", "- | live", "ended when-shown | gone (no keys)", "LOAD | gone (no keys)",
        "timer-5000 | live"}},
      {"loaded when shown, hidden while a reload waits: loaded at the next show",
       false,
       {E::begin_shown, E::finished, E::ended, E::finished, E::ended, E::hide, E::timer, E::show},
       {"LOAD | loading", "- | live", "ended LOAD | gone (no keys)", "timer-5000 | live",
        "ended reload-in-100 timer-100 | gone (no keys)", "- | gone (no keys)", "- | gone (no keys)",
        "LOAD | gone (no keys)"}},
      {"a show of a page waiting for its delay does not load it sooner",
       true,
       {E::begin_hidden, E::finished, E::ended, E::finished, E::ended, E::show, E::timer},
       {"LOAD | loading", "- | live", "ended LOAD | gone (no keys)", "timer-5000 | live",
        "ended reload-in-100 timer-100 | gone (no keys)", "- | gone (no keys)", "LOAD | gone (no keys)"}},
  };
  for (const Case& c : cases) {
    // SCOPED_TRACE labels any failure with the name of the case that produced it.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(c.loads_while_hidden, c.events), c.trace);
  }
}

}  // namespace
}  // namespace korvanta::shell
