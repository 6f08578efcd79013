// How a parked window comes back onto the screen: the events of its page and its owner, in the
// orders a slow run gives them, and the one event after which the window is back.
#include "shell/come_back.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvanta::shell {
namespace {

struct Event {
  enum Kind { show, show_settled, answer, answer_none, answer_older_ask, frame, reload, unanswering, overdue, hide };
  Kind kind;
  std::uint32_t stamp = 0;
};

struct Case {
  const char* name;
  std::vector<Event> events;
  int back_after;  // index of the event after which the window is back; -1: still parked
  bool late = false;
};

// Feeds the events; answers the index of the event whose step brought the window back (-1 for
// none) and whether that was late. Fails when a step asks for a second deadline within one wait.
std::pair<int, bool> run(const std::vector<Event>& events) {
  ComeBack window;
  int deadlines = 0;
  for (int i = 0; i < static_cast<int>(events.size()); ++i) {
    const Event& e = events[static_cast<std::size_t>(i)];
    ComeBackStep step;
    switch (e.kind) {
      case Event::show: step = window.show(false); break;
      case Event::show_settled: step = window.show(true); break;
      case Event::answer: step = window.answered(window.asked(), e.stamp); break;
      case Event::answer_none: step = window.answered(window.asked(), std::nullopt); break;
      case Event::answer_older_ask: step = window.answered(window.asked() - 1, e.stamp); break;
      case Event::frame: step = window.drawn(e.stamp); break;
      case Event::reload: step = window.page_away(true); break;
      case Event::unanswering: step = window.page_away(false); break;
      case Event::overdue: step = window.overdue(); break;
      case Event::hide: window.hide(); break;
    }
    deadlines += step.start_deadline;
    EXPECT_LE(deadlines, 1) << "the wait's deadline started again at event " << i;
    if (step.come_back) {
      EXPECT_FALSE(window.on_its_way());
      return {i, step.late};
    }
  }
  return {-1, false};
}

TEST(ComeBack, AParkedWindowComesBackOnceItsNewestFrameIsInOrWhenNothingCanComeLate) {
  using E = Event;
  const Case cases[] = {
      {"a page that stamps nothing", {{E::show}, {E::answer_none}}, 1},
      {"a page loading or not answering when shown", {{E::show_settled}}, 0},
      {"the newest frame in already", {{E::frame, 5}, {E::show}, {E::answer, 5}}, 2},
      {"a later frame in already", {{E::frame, 6}, {E::show}, {E::answer, 5}}, 2},
      {"the newest frame after the answer", {{E::frame, 4}, {E::show}, {E::answer, 5}, {E::frame, 5}}, 3},
      {"an older frame after the answer", {{E::show}, {E::answer, 5}, {E::frame, 4}}, -1},
      {"the newest frame before the answer", {{E::show}, {E::frame, 5}, {E::answer, 5}}, 2},
      {"stamps begun again at 1 after 0xFFFFFF", {{E::frame, 0xFFFFFF}, {E::show}, {E::answer, 1}, {E::frame, 2}}, 3},
      {"the answer to an older ask", {{E::show}, {E::show}, {E::answer_older_ask, 3}, {E::frame, 3}}, -1},
      {"a second show waits for its own answer", {{E::show}, {E::answer, 5}, {E::show}, {E::frame, 5}, {E::answer, 6}},
       -1},
      {"a second show's answer", {{E::show}, {E::answer, 5}, {E::show}, {E::answer, 5}, {E::frame, 5}}, 4},
      {"the page's process ends on the way", {{E::show}, {E::answer, 5}, {E::reload}}, 2},
      {"the page stops answering on the way", {{E::show}, {E::unanswering}}, 1},
      {"the page never draws its newest frame", {{E::show}, {E::answer, 5}, {E::frame, 4}, {E::overdue}}, 3, true},
      {"the page never answers", {{E::show}, {E::overdue}}, 1, true},
      {"a second show keeps the first one's deadline", {{E::show}, {E::show}, {E::overdue}}, 2, true},
      {"hidden on the way", {{E::show}, {E::hide}, {E::answer, 5}, {E::frame, 5}, {E::overdue}}, -1},
      // A reloaded page counts from 1 again: the frames of the page before it, with higher
      // stamps, are not its newest.
      {"a reloaded page's first view", {{E::frame, 9}, {E::reload}, {E::show}, {E::answer, 1}, {E::frame, 1}}, 4},
      {"a reloaded page's view not drawn yet", {{E::frame, 9}, {E::reload}, {E::show}, {E::answer, 1}}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [back_after, late] = run(c.events);
    EXPECT_EQ(back_after, c.back_after);
    EXPECT_EQ(late, c.late);
  }
}

TEST(ComeBack, ShownAgainAfterComingBackItWaitsAfresh) {
  ComeBack window;
  EXPECT_TRUE(window.show(false).start_deadline);
  EXPECT_TRUE(window.overdue().late);
  const ComeBackStep again = window.show(false);
  EXPECT_TRUE(again.ask && again.start_deadline);
  EXPECT_FALSE(window.answered(window.asked(), 7).come_back);
  EXPECT_TRUE(window.drawn(7).come_back);
  EXPECT_EQ(window.overdue(), ComeBackStep{}) << "a deadline of a wait that ended";
}

}  // namespace
}  // namespace korvanta::shell
