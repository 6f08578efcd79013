// Every frame the X screen shows while the overlay is used, recorded by a watcher on an X connection
// and a thread of its own: at each damage report it grabs the whole screen and sorts what each
// display shows into a view ("screens": the display's card under "Choose a display"; "layers": the
// layer cards under "Choose a layer"; "bare": nothing over the desktop) or a fault (a banner without
// its panel, a panel under the other view's banner, a plate drawn blank, the scrim composited twice).
// The whole program runs in this process on the demo desktop, whose ultrawide holds two layers.
//
// Ten rounds of Cmd+Tab and digit 1 (the ultrawide: its layers), then a layer digit that restores a
// layer and puts the overlay away, or Escape; the restored layer alternates, so the desktop differs
// from the last opening's at every other Cmd+Tab. Each frame must be a finished view or bare, with
// the scrim at its single value, and each step goes only from the view before it to the view after
// it: the opening never goes bare again once its cards are shown, and a pick or Escape goes to bare
// without another view on the way.
//
// The colours: xcompmgr paints the desktop gray 128 and blends the scrim, black at 0.14, over it
// once: 110 (twice: 94).
#include <gtest/gtest.h>

#include <poll.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/page_eval.h"
#include "support/program_in_process.h"
#include "support/screenshots.h"
#include "support/temp_home.h"
#include "support/two_layer_ultrawide.h"

// Last: Xlib defines Status as a macro.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#undef Status

namespace korvanta {
namespace {

using testing_support::cmd_tab_press;
using testing_support::key_press;
using testing_support::page_eval;
using testing_support::page_wait;
using testing_support::ProgramInProcess;
using testing_support::spin_until;
using testing_support::TempHome;

const std::vector<std::string> kOverlays = {"overlay-0", "overlay-1"};
constexpr unsigned long kDesktop = 0x808080;
constexpr unsigned long kScrim = 0x6e6e6e;

struct Point {
  int x = 0;
  int y = 0;
};

// A plate (a CutoutDigit) is drawn when a point of its glass differs from the point just beside it.
struct Plate {
  Point glass;
  Point beside;
};

// Where to look on one display, in screen coordinates, learned from the pages.
struct DisplayProbes {
  Point scrim[2];                // the window's bottom corners, under no panel
  std::optional<Point> banner;   // inside either banner
  std::optional<Point> display;  // inside "Choose a display" only
  std::optional<Point> card;     // the card's padding
  std::optional<Point> layers;   // the layer panel's padding, outside the card
  std::vector<Plate> card_plates;
  std::vector<Plate> layer_plates;
};

unsigned long colour(XImage* image, Point p) { return XGetPixel(image, p.x, p.y) & 0xffffff; }

std::string hex(unsigned long value) {
  std::ostringstream out;
  out << std::hex << value;
  return out.str();
}

bool plates_drawn(XImage* image, const std::vector<Plate>& plates) {
  for (const Plate& plate : plates) {
    if (colour(image, plate.glass) == colour(image, plate.beside)) return false;
  }
  return true;
}

// What one display shows; the scrim's value is judged apart (see scrim_of).
std::string view_of(XImage* image, const DisplayProbes& p) {
  const unsigned long scrim = colour(image, p.scrim[0]);
  if (colour(image, p.scrim[1]) != scrim) return "scrim " + hex(scrim) + "/" + hex(colour(image, p.scrim[1]));
  auto over = [&](const std::optional<Point>& at) { return at && colour(image, *at) != scrim; };
  if (scrim == kDesktop) {
    const bool anything = over(p.banner) || over(p.card) || over(p.layers);
    return anything ? "no scrim, something drawn" : "bare";
  }
  const bool banner = over(p.banner);
  const bool display_banner = over(p.display);
  const bool layer_panel = over(p.layers);
  const bool card = over(p.card) && !layer_panel;
  if (banner && display_banner && card) {
    return plates_drawn(image, p.card_plates) ? "screens" : "screens, a plate blank";
  }
  if (banner && !display_banner && layer_panel) {
    return plates_drawn(image, p.layer_plates) ? "layers" : "layers, a plate blank";
  }
  std::string fault = "scrim";
  fault += banner ? (display_banner ? ", display banner" : ", layer banner") : ", no banner";
  fault += layer_panel ? ", layer panel" : card ? ", card" : ", no panel";
  return fault;
}

// Whether the display shows the desktop as it is or under the scrim composited once.
bool scrim_of(XImage* image, const DisplayProbes& p) {
  const unsigned long scrim = colour(image, p.scrim[0]);
  return scrim == kDesktop || scrim == kScrim;
}

// One recorded frame: the step it came in, what each display showed, and whether every display
// had its scrim at its single value.
struct Frame {
  int step = 0;
  std::vector<std::string> views;
  bool scrim_once = true;
};

// Grabs the whole screen at each damage report on an X connection and a thread of its own, and
// keeps every frame that differs from the one before it.
class FrameRecorder {
 public:
  explicit FrameRecorder(std::vector<DisplayProbes> probes) : probes_(std::move(probes)) {
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) return;
    int event_base = 0;
    int error_base = 0;
    if (!XDamageQueryExtension(display_, &event_base, &error_base)) return;
    damage_event_ = event_base + XDamageNotify;
    damage_ = XDamageCreate(display_, DefaultRootWindow(display_), XDamageReportNonEmpty);
    XSync(display_, False);
    thread_ = std::jthread([this](std::stop_token stop) { watch(stop); });
  }
  ~FrameRecorder() {
    if (thread_.joinable()) {
      thread_.request_stop();
      thread_.join();
    }
    if (display_ != nullptr) XCloseDisplay(display_);
  }

  bool running() const { return thread_.joinable(); }
  // Frames from now on count for `step`.
  void begin(int step) { step_ = step; }
  std::vector<Frame> frames() const {
    std::lock_guard lock(mutex_);
    return frames_;
  }
  // What the displays showed in the newest frame.
  std::vector<std::string> now() const {
    std::lock_guard lock(mutex_);
    return frames_.empty() ? std::vector<std::string>{} : frames_.back().views;
  }
  std::size_t distinct() const {
    std::lock_guard lock(mutex_);
    return distinct_;
  }
  // Distinct frames with the overlay on a display, and those with a scrim not at its single value.
  std::pair<std::size_t, std::size_t> scrim_twice() const {
    std::lock_guard lock(mutex_);
    return {scrim_twice_, overlay_frames_};
  }

 private:
  void grab() {
    const Window root = DefaultRootWindow(display_);
    XWindowAttributes attributes;
    XGetWindowAttributes(display_, root, &attributes);
    XImage* image = XGetImage(display_, root, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (image == nullptr) return;
    std::uint64_t hash = 14695981039346656037ull;
    const auto* words = reinterpret_cast<const std::uint64_t*>(image->data);
    const std::size_t count = static_cast<std::size_t>(image->bytes_per_line) * image->height / sizeof(std::uint64_t);
    for (std::size_t i = 0; i < count; ++i) hash = (hash ^ words[i]) * 1099511628211ull;
    Frame frame{step_.load(), {}};
    for (const DisplayProbes& p : probes_) {
      frame.views.push_back(view_of(image, p));
      frame.scrim_once = frame.scrim_once && scrim_of(image, p);
    }
    XDestroyImage(image);
    std::lock_guard lock(mutex_);
    if (hash == last_hash_) return;
    last_hash_ = hash;
    ++distinct_;
    if (frame.views != std::vector<std::string>(frame.views.size(), "bare")) ++overlay_frames_;
    if (!frame.scrim_once) ++scrim_twice_;
    const Frame& last = frames_.empty() ? frame : frames_.back();
    if (frames_.empty() || last.views != frame.views || last.step != frame.step) frames_.push_back(std::move(frame));
  }

  void watch(std::stop_token stop) {
    grab();
    while (!stop.stop_requested()) {
      if (XPending(display_) == 0) {
        pollfd connection{ConnectionNumber(display_), POLLIN, 0};
        poll(&connection, 1, 20);
      }
      bool damaged = false;
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        damaged = damaged || event.type == damage_event_;
      }
      if (!damaged) continue;
      XDamageSubtract(display_, damage_, None, None);
      grab();
    }
  }

  const std::vector<DisplayProbes> probes_;
  Display* display_ = nullptr;
  int damage_event_ = 0;
  ::Damage damage_ = 0;
  std::atomic<int> step_{0};
  mutable std::mutex mutex_;
  std::vector<Frame> frames_;
  std::uint64_t last_hash_ = 0;
  std::size_t distinct_ = 0;
  std::size_t overlay_frames_ = 0;
  std::size_t scrim_twice_ = 0;
  std::jthread thread_;
};

// The windows' places on the X screen (global top-left coordinates below the 25-point menu bar).
constexpr Point kOrigin[] = {{0, 25}, {3440, 25}};
constexpr Point kSize[] = {{3440, 1345}, {1920, 1055}};

struct Box {
  double x = 0, y = 0, width = 0, height = 0;
};

std::optional<Box> box_of(ProgramInProcess& program, const std::string& label, const std::string& selector,
                          int index = 0) {
  const auto found = page_eval(program.shell().webview(label),
                               "const e = document.querySelectorAll('" + selector + "')[" + std::to_string(index) +
                                   "]; if (!e) return null; const r = e.getBoundingClientRect();"
                                   "return [r.x, r.y, r.width, r.height];");
  if (!found.is_array()) return std::nullopt;
  return Box{found[0].get<double>(), found[1].get<double>(), found[2].get<double>(), found[3].get<double>()};
}

int count_of(ProgramInProcess& program, const std::string& label, const std::string& selector) {
  return page_eval(program.shell().webview(label), "return document.querySelectorAll('" + selector + "').length;")
      .get<int>();
}

Point at(int display, double x, double y) {
  return {kOrigin[display].x + static_cast<int>(x), kOrigin[display].y + static_cast<int>(y)};
}

Plate plate_at(int display, const Box& plate) {
  return {at(display, plate.x + plate.width * 0.2, plate.y + plate.height * 0.2),
          at(display, plate.x - 8, plate.y + plate.height / 2)};
}

// The overlay, driven as a user does: a key, then the next once the pages are done with it.
struct Driver {
  ProgramInProcess& program;

  bool pages_in(const std::string& mode) {
    return program.overlay_mode() == mode &&
           page_wait(program.shell().webview("overlay-0"),
                     "return document.querySelector('[data-page=overlay][data-activating=false][data-mode=" + mode +
                         "]') !== null || null;") == true;
  }
  void cmd_tab() {
    const std::size_t from = program.calls.size();
    program.post(cmd_tab_press());
    ASSERT_TRUE(program.wait_until_opened(from, kOverlays.size())) << program.call_names(from);
    ASSERT_TRUE(pages_in("SELECT_SCREEN"));
  }
  void digit(std::uint16_t key, const std::string& mode) {
    program.post(key_press(key));
    ASSERT_TRUE(spin_until([&] { return program.overlay_mode() == mode; })) << program.overlay_mode();
    ASSERT_TRUE(pages_in(mode));
  }
  void put_away(std::uint16_t key) {
    const std::size_t from = program.calls.size();
    program.post(key_press(key));
    Process& process = program.process;
    ASSERT_TRUE(spin_until([&] {
      return program.overlay_mode() == "IDLE" && !process.overlay_trigger.overlay_visible &&
             (key == kKeyEscape || program.find_call("ws_raise_layer_windows", from) < program.calls.size());
    })) << program.call_names(from);
  }
};

// What each display learns from the pages: first Cmd+Tab (the cards), then 1 (the layer cards),
// then Escape.
std::vector<DisplayProbes> learn_probes(ProgramInProcess& program, Driver& drive) {
  std::vector<DisplayProbes> probes(2);
  for (int d = 0; d < 2; ++d) {
    probes[d].scrim[0] = at(d, 8, kSize[d].y - 8);
    probes[d].scrim[1] = at(d, kSize[d].x - 8, kSize[d].y - 8);
  }
  drive.cmd_tab();
  for (int d = 0; d < 2; ++d) {
    const std::string& label = kOverlays[d];
    const auto banner = box_of(program, label, ".banner");
    const auto card = box_of(program, label, ".screen-card");
    const auto plate = box_of(program, label, ".screen-card .cutout");
    EXPECT_TRUE(banner && card && plate) << label;
    if (!banner || !card || !plate) return {};
    // Inside the pill's left end, before its text.
    probes[d].banner = at(d, banner->x + 8, banner->y + banner->height / 2);
    probes[d].display = at(d, banner->x + 3, banner->y + banner->height / 2);
    probes[d].card = at(d, card->x + 8, card->y + card->height / 2);
    probes[d].card_plates = {plate_at(d, *plate)};
  }
  drive.digit(testing_support::kKeyDigit1, "SELECT_LAYER");
  const auto banner = box_of(program, "overlay-0", ".banner");
  const auto panel = box_of(program, "overlay-0", ".layer-panel");
  EXPECT_TRUE(banner && panel);
  if (!banner || !panel) return {};
  // The layer banner is the narrower: its left end lies right of the display banner's probe, and
  // the probe of either banner moves inside it.
  EXPECT_GT(kOrigin[0].x + banner->x, probes[0].display->x + 3);
  probes[0].banner = at(0, banner->x + 8, banner->y + banner->height / 2);
  probes[0].layers = at(0, panel->x + 8, panel->y + panel->height / 2);
  EXPECT_LT(probes[0].layers->x, probes[0].card->x - 8) << "the layer panel reaches left of the card";
  for (int i = 0; i < count_of(program, "overlay-0", ".layer-card .cutout"); ++i) {
    if (auto plate = box_of(program, "overlay-0", ".layer-card .cutout", i)) {
      probes[0].layer_plates.push_back(plate_at(0, *plate));
    }
  }
  EXPECT_EQ(probes[0].layer_plates.size(), 2u);
  drive.put_away(kKeyEscape);
  return probes;
}

// The views each display may show in a step: the one before it, then the ones after it, in this
// order, each as long as it likes and never going back.
struct Step {
  std::string name;
  std::vector<std::string> display[2];
};

// Each display's views in the step, in order, one entry per change.
std::string describe(const std::vector<Frame>& frames, int step, int display) {
  std::string seen;
  for (const Frame& frame : frames) {
    if (frame.step == step && (seen.empty() || !seen.ends_with(frame.views[display] + "; "))) {
      seen += frame.views[display] + "; ";
    }
  }
  return seen;
}

// Whether the display's frames in the step follow the allowed views in order.
bool follows(const std::vector<Frame>& frames, int step, int display, const std::vector<std::string>& allowed) {
  std::size_t at = 0;
  for (const Frame& frame : frames) {
    if (frame.step != step) continue;
    while (at < allowed.size() && allowed[at] != frame.views[display]) ++at;
    if (at == allowed.size()) return false;
  }
  return true;
}

void check_frames(ProgramInProcess& program) {
  ASSERT_TRUE(program.wait_until_listening(kOverlays));
  Process& process = program.process;
  ASSERT_TRUE(spin_until([&] { return process.event_tap.state.tap_running && process.event_tap.state.cmd_tab_armed; }));
  Driver drive{program};
  const std::vector<DisplayProbes> probes = learn_probes(program, drive);
  ASSERT_EQ(probes.size(), 2u);
  ASSERT_FALSE(::testing::Test::HasFailure());

  FrameRecorder recorder(probes);
  ASSERT_TRUE(recorder.running()) << "no X connection or damage extension for the watcher";
  // Turns the loop until the screen shows `views`; else says what it shows.
  const auto shows = [&](const std::vector<std::string>& views) -> ::testing::AssertionResult {
    if (spin_until([&] { return recorder.now() == views; }, 20)) return ::testing::AssertionSuccess();
    std::string now;
    for (const std::string& view : recorder.now()) now += "[" + view + "] ";
    testing_support::keep_screen("overlay-frames-not-shown.png");
    return ::testing::AssertionFailure() << "the screen shows " << now << "(kept as overlay-frames-not-shown.png)";
  };
  const std::vector<std::string> bare = {"bare", "bare"};
  ASSERT_TRUE(shows(bare));

  std::vector<Step> steps = {{"idle", {{"bare"}, {"bare"}}}};
  for (int round = 1; round <= 10; ++round) {
    const std::string name = "round " + std::to_string(round);
    const bool restore = round % 2 == 1;
    // Rounds 1, 5 and 9 restore the second layer, 3 and 7 the first: the desktop changes.
    const std::uint16_t layer = round % 4 == 1 ? testing_support::kKeyDigit2 : testing_support::kKeyDigit1;

    recorder.begin(static_cast<int>(steps.size()));
    steps.push_back({name + ": Cmd+Tab", {{"bare", "screens"}, {"bare", "screens"}}});
    drive.cmd_tab();
    ASSERT_TRUE(shows({"screens", "screens"})) << name;

    recorder.begin(static_cast<int>(steps.size()));
    steps.push_back({name + ": 1", {{"screens", "layers"}, {"screens", "bare"}}});
    drive.digit(testing_support::kKeyDigit1, "SELECT_LAYER");
    ASSERT_TRUE(shows({"layers", "bare"})) << name;

    recorder.begin(static_cast<int>(steps.size()));
    steps.push_back({name + (restore ? ": a layer picked" : ": Escape"), {{"layers", "bare"}, {"bare"}}});
    drive.put_away(restore ? layer : kKeyEscape);
    ASSERT_TRUE(shows(bare)) << name;
    if (::testing::Test::HasFailure()) break;
  }
  recorder.begin(static_cast<int>(steps.size()));

  const std::vector<Frame> frames = recorder.frames();
  int faults = 0;
  for (int step = 0; step < static_cast<int>(steps.size()); ++step) {
    for (int d = 0; d < 2; ++d) {
      if (follows(frames, step, d, steps[step].display[d])) continue;
      ++faults;
      ADD_FAILURE() << steps[step].name << ", display " << d << ": " << describe(frames, step, d);
    }
  }
  const auto [twice, overlay_frames] = recorder.scrim_twice();
  EXPECT_EQ(twice, 0u) << "of " << overlay_frames << " distinct frames with the overlay, " << twice
                       << " have a scrim other than black at 0.14 composited once over the desktop";
  std::cout << "frames: " << recorder.distinct() << " distinct, " << frames.size() << " changes of view; " << faults
            << " steps with a wrong frame; scrim not single in " << twice << " of " << overlay_frames << "\n";
}

TEST(OverlayFrames, EveryFrameIsAFinishedViewOrBare) {
  TempHome home;
  ASSERT_TRUE(testing_support::save_seasoned_prefs());
  ProgramInProcess program(KORVANTA_SOURCE_DIR "/fixtures/demo-desktop.json");
  ASSERT_TRUE(program.built) << program.built.error();
  testing_support::prepare_two_layer_ultrawide(*program.process.state);
  EXPECT_EQ(program.run([&] { check_frames(program); }), 0);
}

}  // namespace
}  // namespace korvanta
