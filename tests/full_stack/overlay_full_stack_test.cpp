// The whole program in one run under a virtual X server, on the demo desktop (an ultrawide with a
// side display to its right): a Cmd+Tab posted into the desktop's event stream passes the event
// tap and opens the overlay on both displays; digit 1 picks the ultrawide, whose two layers are
// offered; digit 2 restores the second layer and the overlay goes away. Then ten rounds of
// Cmd+Tab, digit, Escape, each ending idle with every overlay window hidden. Screenshots of the
// panels are kept under the build folder (artefacts/full-stack-*.png). A second run drives the
// simulated Cmd+Tab of the tray server twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtk/gtk.h>

#include "support/http_client.h"
#include "support/page_eval.h"
#include "support/program_in_process.h"
#include "support/screenshots.h"
#include "support/temp_home.h"
#include "support/two_layer_ultrawide.h"

namespace korvanta {
namespace {

using testing_support::capture_screen;
using testing_support::cmd_tab_press;
using testing_support::key_press;
using testing_support::main_loop_pause;
using testing_support::page_eval;
using testing_support::page_wait;
using testing_support::pixel;
using testing_support::ProgramInProcess;
using testing_support::save_artefact;
using testing_support::spin_until;
using testing_support::TempHome;

const std::vector<std::string> kOverlays = {"overlay-0", "overlay-1"};

// What each display shows: a grid of points over its overlay window's area on the X screen (global
// top-left coordinates; both visible frames start below the 25-point menu bar).
struct Rect {
  int x, y, width, height;
};
constexpr Rect kDisplay0{0, 25, 3440, 1345};
constexpr Rect kDisplay1{3440, 25, 1920, 1055};

std::vector<guint32> samples(GdkPixbuf* shot, const Rect& area) {
  std::vector<guint32> points;
  for (int row = 1; row < 20; ++row) {
    for (int column = 1; column < 40; ++column) {
      points.push_back(pixel(shot, area.x + area.width * column / 40, area.y + area.height * row / 20));
    }
  }
  return points;
}

// Every point of an area (the banner's box, whose text the grid passes between).
std::vector<guint32> every_point(GdkPixbuf* shot, const Rect& area) {
  std::vector<guint32> points;
  for (int y = area.y; y < area.y + area.height; ++y) {
    for (int x = area.x; x < area.x + area.width; ++x) points.push_back(pixel(shot, x, y));
  }
  return points;
}

// Whether two sets of points show the same picture, each colour within 2 of the other's: a
// compositing manager that draws its own desktop (mutter) may dither it afresh from one paint to
// the next.
bool looks_alike(const std::vector<guint32>& a, const std::vector<guint32>& b) {
  if (a.size() != b.size()) return false;
  const auto near = [](guint32 x, guint32 y) {
    for (int shift : {0, 8, 16}) {
      const int cx = static_cast<int>((x >> shift) & 0xFF);
      const int cy = static_cast<int>((y >> shift) & 0xFF);
      if (cx - cy > 2 || cy - cx > 2) return false;
    }
    return true;
  };
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!near(a[i], b[i])) return false;
  }
  return true;
}

struct Screenful {
  std::vector<guint32> display0;
  std::vector<guint32> display1;
  std::vector<guint32> banner0;  // display 0's banner
};

// Whether two screenfuls show the same picture (see looks_alike).
bool looks_alike(const Screenful& a, const Screenful& b) {
  return looks_alike(a.display0, b.display0) && looks_alike(a.display1, b.display1) && looks_alike(a.banner0, b.banner0);
}

// Where overlay-0's page lays out its banner, on the X screen.
Rect banner_box(ProgramInProcess& program) {
  const auto box = page_eval(program.shell().webview("overlay-0"),
                             "const r = document.querySelector('.banner').getBoundingClientRect();"
                             "return [r.x, r.y, r.width, r.height].map(Math.round);");
  EXPECT_TRUE(box.is_array() && box.size() == 4) << box.dump();
  if (!box.is_array() || box.size() != 4) return {kDisplay0.x, kDisplay0.y, 0, 0};
  return {kDisplay0.x + box[0].get<int>(), kDisplay0.y + box[1].get<int>(), box[2].get<int>(), box[3].get<int>()};
}

// The centre of each layer card on the X screen, as overlay-0's page lays them out.
std::vector<std::pair<int, int>> layer_card_centres(ProgramInProcess& program) {
  const auto centres = page_eval(program.shell().webview("overlay-0"),
                                 "return [...document.querySelectorAll('.layer-card')].map((e) => {"
                                 " const r = e.getBoundingClientRect(); return [Math.round(r.x + r.width / 2),"
                                 " Math.round(r.y + r.height / 2)]; });");
  std::vector<std::pair<int, int>> points;
  if (!centres.is_array()) return points;
  for (const auto& c : centres) points.emplace_back(kDisplay0.x + c[0].get<int>(), kDisplay0.y + c[1].get<int>());
  return points;
}

// Whether the screen shows something at the point other than the desktop, bare or under the scrim.
bool drawn_over_scrim(std::pair<int, int> at) {
  const std::optional<guint32> rgb = testing_support::screen_pixel(at.first, at.second);
  return rgb && *rgb != 0x808080 && *rgb != 0x6e6e6e;
}

Screenful screenful(GdkPixbuf* shot, const Rect& banner) {
  return {samples(shot, kDisplay0), samples(shot, kDisplay1), every_point(shot, banner)};
}

// Turns the loop until `painted` holds for a fresh screenshot and the next one shows the same (no
// frame caught between two), then keeps that one as `name` and answers what it shows.
template <class Pred>
Screenful screenshot_when(const std::string& name, const Rect& banner, Pred painted) {
  GdkPixbuf* shot = nullptr;
  Screenful seen;
  Screenful before;
  const bool ok = spin_until(
      [&] {
        if (shot) g_object_unref(shot);
        shot = capture_screen();
        before = std::exchange(seen, screenful(shot, banner));
        return painted(seen) && looks_alike(seen, before);
      },
      20);
  EXPECT_TRUE(ok) << name;
  save_artefact(shot, name);
  g_object_unref(shot);
  return seen;
}

// The overlay is idle: no mode, no flag, every overlay window hidden and each page idle.
void expect_idle(ProgramInProcess& program, const std::string& when) {
  Process& process = program.process;
  shell::GtkShell& shell = program.shell();
  EXPECT_TRUE(spin_until([&] {
    return program.overlay_mode() == "IDLE" && !process.overlay_trigger.overlay_visible &&
           !process.overlay_trigger.overlay_ui_active;
  })) << when << ": mode " << program.overlay_mode();
  for (const std::string& label : kOverlays) {
    EXPECT_TRUE(spin_until([&] { return shell.is_visible(label) == false; })) << when << " " << label;
    EXPECT_EQ(page_wait(shell.webview(label), "return document.querySelector('[data-mode=IDLE]') !== null;"), true)
        << when << " " << label;
  }
}

// Cmd+Tab, digit 1 (the ultrawide, which offers its layers), Escape: ten times over.
void check_rounds(ProgramInProcess& program) {
  for (int round = 1; round <= 10; ++round) {
    const std::string name = "round " + std::to_string(round);
    const std::size_t from = program.calls.size();
    program.post(cmd_tab_press());
    ASSERT_TRUE(spin_until([&] { return program.overlay_mode() == "SELECT_SCREEN"; })) << name << program.call_names(from);
    program.post(key_press(testing_support::kKeyDigit1));
    ASSERT_TRUE(spin_until([&] { return program.overlay_mode() == "SELECT_LAYER"; })) << name << program.call_names(from);
    program.post(key_press(kKeyEscape));
    expect_idle(program, name);
  }
}

// Turns the main loop (which the program's pages need) until the request answers.
testing_support::Reply send_on_loop(std::uint16_t port, const std::string& method, const std::string& path);

// What an overlay page is doing: its mode and the display of the screen it works on.
std::string page_state(ProgramInProcess& program, const std::string& label) {
  return page_eval(program.shell().webview(label),
                   "const e = document.querySelector('[data-page=overlay]'); return e.dataset.mode + ' ' + e.dataset.screen;");
}

// "Edit Layout" from the menu, then 1 at once while the overlay is still opening: both pages end
// in the ultrawide's editor and stay there, and the one press opens no window picker.
void check_edit_layout_rounds(ProgramInProcess& program) {
  ASSERT_NE(program.process.tray_server, nullptr);
  const std::uint16_t port = program.process.tray_server->port();
  for (int round = 1; round <= 5; ++round) {
    const std::string name = "edit layout round " + std::to_string(round);
    const std::size_t from = program.calls.size();
    ASSERT_EQ(send_on_loop(port, "POST", "/tray/edit-layout").body, "ok") << name;
    program.post(key_press(testing_support::kKeyDigit1));
    ASSERT_TRUE(spin_until([&] { return program.overlay_mode() == "EDIT_LAYOUT"; })) << name << program.call_names(from);
    for (const std::string& label : kOverlays) {
      ASSERT_EQ(page_wait(program.shell().webview(label),
                          "return document.querySelector('[data-page=overlay][data-activating=false][data-mode=EDIT_LAYOUT]') !== null || null;"),
                true)
          << name << " " << label << ": " << page_state(program, label) << program.call_names(from);
    }
    main_loop_pause(500);
    for (const std::string& label : kOverlays) {
      EXPECT_EQ(page_state(program, label), "EDIT_LAYOUT 0") << name << " " << label << program.call_names(from);
    }
    EXPECT_EQ(program.overlay_mode(), "EDIT_LAYOUT") << name;
    for (std::size_t i = from; i < program.calls.size(); ++i) {
      EXPECT_NE(program.calls[i].args.value("mode", ""), "SELECT_APP") << name << program.call_names(from);
    }
    ASSERT_FALSE(::testing::Test::HasFailure()) << name;
    program.post(key_press(kKeyEscape));
    expect_idle(program, name);
  }
}

// Turns the main loop (which the program's pages need) until the request answers.
testing_support::Reply send_on_loop(std::uint16_t port, const std::string& method, const std::string& path) {
  auto reply = std::async(std::launch::async, [=] { return testing_support::http_send(port, method, path); });
  const guint tick = g_timeout_add(5, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  spin_until([&] { return reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  g_source_remove(tick);
  return reply.get();
}

void check_full_stack(ProgramInProcess& program) {
  Process& process = program.process;
  shell::GtkShell& shell = program.shell();

  // Set-up made one overlay window per display, hidden, with the page loaded and listening, and
  // started an armed tap.
  for (const std::string& label : kOverlays) {
    ASSERT_NE(shell.webview(label), nullptr) << label;
    EXPECT_EQ(shell.is_visible(label), false) << label;
  }
  ASSERT_TRUE(program.wait_until_listening(kOverlays));
  ASSERT_TRUE(spin_until([&] {
    return process.event_tap.state.tap_running && process.event_tap.state.tap_enabled &&
           process.event_tap.state.cmd_tab_armed;
  }));
  GdkPixbuf* bare_shot = capture_screen();
  const Screenful bare = screenful(bare_shot, Rect{0, 0, 0, 0});
  g_object_unref(bare_shot);

  // Cmd+Tab: the tap takes it and the overlay opens on both displays for picking a screen; each
  // page shows its display's card under the banner.
  const std::size_t before_press = program.calls.size();
  program.post(cmd_tab_press());
  const std::size_t first_report = program.wait_for_call("report_overlay_mode", before_press);
  ASSERT_LT(first_report, program.calls.size());
  // Both pages finish opening before the next key, as a user's next key comes after the overlay.
  ASSERT_TRUE(program.wait_until_opened(before_press, kOverlays.size())) << program.call_names(before_press);
  EXPECT_EQ(program.overlay_mode(), "SELECT_SCREEN");
  EXPECT_EQ(process.event_tap.state.tap_cmd_tab_count, 1u);
  EXPECT_TRUE(process.overlay_trigger.overlay_visible && process.overlay_trigger.overlay_ui_active);
  for (const std::string& label : kOverlays) {
    WebKitWebView* view = shell.webview(label);
    EXPECT_EQ(page_wait(view, "return document.querySelectorAll('[data-mode=SELECT_SCREEN] .screen-card').length || null;"),
              1)
        << label;
    EXPECT_EQ(page_eval(view, "return document.body.innerText.includes('Choose a display');"), true) << label;
    EXPECT_EQ(shell.is_visible(label), true) << label;
  }
  // The banner's box while it reads "Choose a display": the wider of the two texts it shows here.
  const Rect banner = banner_box(program);
  const Screenful screens = screenshot_when("full-stack-select-screen.png", banner, [&](const Screenful& now) {
    return !looks_alike(now.display0, bare.display0) && !looks_alike(now.display1, bare.display1);
  });

  // Digit 1 picks the ultrawide: its two layers are offered there, the side display's overlay goes.
  const std::size_t before_screen = program.calls.size();
  program.post(key_press(testing_support::kKeyDigit1));
  ASSERT_TRUE(spin_until([&] { return program.overlay_mode() == "SELECT_LAYER"; }));
  EXPECT_LT(program.find_call("isolate_overlay_screen", before_screen), program.calls.size());
  WebKitWebView* ultrawide = shell.webview("overlay-0");
  EXPECT_EQ(page_wait(ultrawide, "return document.querySelectorAll('[data-mode=SELECT_LAYER] .layer-card').length || null;"),
            2);
  EXPECT_EQ(page_eval(ultrawide, "return document.body.innerText.includes('Choose a layer');"), true);
  EXPECT_TRUE(spin_until([&] { return shell.is_visible("overlay-1") == false; }));
  // The frame that shows the layers: the banner's text has changed, and both layer cards are drawn
  // (a point inside each is neither the scrim nor the desktop), not only the banner over the scrim.
  const std::vector<std::pair<int, int>> cards = layer_card_centres(program);
  EXPECT_EQ(cards.size(), 2u);
  screenshot_when("full-stack-select-layer.png", banner, [&](const Screenful& now) {
    return !looks_alike(now.display0, bare.display0) && !looks_alike(now.display0, screens.display0) &&
           !looks_alike(now.banner0, screens.banner0) && looks_alike(now.display1, bare.display1) && cards.size() == 2 &&
           std::ranges::all_of(cards, [&](const std::pair<int, int>& at) { return drawn_over_scrim(at); });
  });

  // Digit 2 restores the second layer: it becomes active, the overlay is hidden and the page is
  // idle again.
  const std::size_t before_layer = program.calls.size();
  program.post(key_press(testing_support::kKeyDigit2));
  const std::size_t raise = program.wait_for_call("ws_raise_layer_windows", before_layer);
  ASSERT_LT(raise, program.calls.size());
  EXPECT_EQ(program.calls[raise].args.value("layerIndex", -1), 1);
  EXPECT_EQ(process.state->workspace->read()->screens[0].active_layer, 1u);
  EXPECT_EQ(program.overlay_mode(), "IDLE");
  EXPECT_FALSE(process.overlay_trigger.overlay_visible || process.overlay_trigger.overlay_ui_active);
  for (const std::string& label : kOverlays) {
    EXPECT_TRUE(spin_until([&] { return shell.is_visible(label) == false; })) << label;
    EXPECT_EQ(page_wait(shell.webview(label), "return document.querySelector('[data-mode=IDLE]') !== null;"), true)
        << label;
  }

  check_rounds(program);
  check_edit_layout_rounds(program);
}

// Each simulated Cmd+Tab ends as a keystroke ends, with Command released: the next one is taken
// afresh and opens the overlay again.
void check_simulated_cmd_tab(ProgramInProcess& program) {
  Process& process = program.process;
  ASSERT_TRUE(program.wait_until_listening(kOverlays));
  ASSERT_TRUE(spin_until([&] { return process.event_tap.state.tap_running && process.event_tap.state.cmd_tab_armed; }));
  ASSERT_NE(process.tray_server, nullptr);
  const std::uint16_t port = process.tray_server->port();
  for (int call = 1; call <= 2; ++call) {
    const auto reply = nlohmann::json::parse(send_on_loop(port, "POST", "/tray/e2e/simulate-cmd-tab").body);
    EXPECT_EQ(reply["ok"], true) << "call " << call << ": " << reply.dump();
    EXPECT_EQ(reply["overlay_visible"], true) << "call " << call;
    EXPECT_EQ(reply["status"]["tap_cmd_tab_count"], call);
    EXPECT_EQ(send_on_loop(port, "POST", "/tray/hide").body, "ok");
    expect_idle(program, "call " + std::to_string(call));
  }
}

TEST(FullStack, CmdTabOpensTheOverlayAndDigitsPickAScreenThenALayer) {
  TempHome home;
  ASSERT_TRUE(testing_support::save_seasoned_prefs());
  ProgramInProcess program(KORVANTA_SOURCE_DIR "/fixtures/demo-desktop.json");
  ASSERT_TRUE(program.built) << program.built.error();
  testing_support::prepare_two_layer_ultrawide(*program.process.state);
  EXPECT_EQ(program.run([&] { check_full_stack(program); }), 0);
}

TEST(FullStack, EverySimulatedCmdTabOpensTheOverlay) {
  TempHome home;
  ASSERT_TRUE(testing_support::save_seasoned_prefs());
  ProgramInProcess program(KORVANTA_SOURCE_DIR "/fixtures/demo-desktop.json");
  ASSERT_TRUE(program.built) << program.built.error();
  EXPECT_EQ(program.run([&] { check_simulated_cmd_tab(program); }), 0);
}

}  // namespace
}  // namespace korvanta
