/*
 * Keeps each screen's live layers in step with the Space it shows. A screen holds one live layer
 * list plus one desktop per Space, keyed by space_uuid, with an empty uuid marking a desktop not
 * yet bound to a Space. Stashing copies the live layers into the active Space's desktop and
 * restoring copies a desktop back; apply_space_change stashes, finds or makes the shown Space's
 * desktop, then restores it. normalise_loaded_workspace runs on a loaded workspace and fills in
 * desktops. It then renames legacy section names, drops windowless apps, refits to the displays
 * and syncs with the Spaces.
 */
#include "state/space_sets.h"

#include <algorithm>
#include <cmath>

#include "state/defaults.h"

namespace korvanta {

namespace {

Desktop* desktop_of_space(Screen& screen, const std::string& space_uuid) {
  // The first matching desktop wins. The pointer goes stale when desktops grows, so callers look
  // it up again after a push_back.
  auto found = std::ranges::find(screen.desktops, space_uuid, &Desktop::space_uuid);
  return found == screen.desktops.end() ? nullptr : &*found;
}

void store_live_layers(const Screen& screen, Desktop& desktop) {
  desktop.layers = screen.layers;
  desktop.active_layer = screen.active_layer;
  desktop.layout_setup_done = screen.layout_setup_done;
}

// The factor that takes a stored size to the display's: 1 (translate only) when the stored size is
// not positive or the quotient is not finite, as for a stored width of 1e-310.
double refit_factor(double display_size, double stored_size) {
  // Written as !(x > 0) so that NaN is also caught.
  if (!(stored_size > 0)) return 1;
  const double factor = display_size / stored_size;
  return std::isfinite(factor) ? factor : 1;
}

// A re-fitted value that overflowed keeps the stored one: a non-finite value would be saved as null.
double finite_or(double refitted, double stored) { return std::isfinite(refitted) ? refitted : stored; }

template <class Visit>
void for_each_layer_list(Screen& screen, Visit visit) {
  visit(screen.layers);
  for (Desktop& desktop : screen.desktops) visit(desktop.layers);
}

template <class Visit>
void for_each_section(std::vector<Screen>& screens, Visit visit) {
  for (Screen& screen : screens) {
    for_each_layer_list(screen, [&](std::vector<Layer>& layers) {
      for (Layer& layer : layers) {
        for (Section& section : layer.sections) visit(section);
      }
    });
  }
}

bool all_ascii_digits(std::string_view text) {
  // Empty text is rejected, so "Col " with nothing after it keeps its name.
  return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

Frame frame_of(const Screen& screen) { return Frame{screen.x, screen.y, screen.width, screen.height}; }

}  // namespace

void stash_layers_into_desktop(Screen& screen) {
  // A screen with neither live layers nor desktops is left as it is.
  if (screen.layers.empty() && screen.desktops.empty()) return;
  const std::string& active = screen.active_space_uuid;
  if (!active.empty()) {
    if (Desktop* bound = desktop_of_space(screen, active)) {
      store_live_layers(screen, *bound);
      return;
    }
  }
  // With no desktop bound to the active Space, an unbound one is reused and bound to that Space,
  // if there is one.
  if (Desktop* unbound = desktop_of_space(screen, "")) {
    if (!active.empty()) unbound->space_uuid = active;
    store_live_layers(screen, *unbound);
    return;
  }
  // With nothing to reuse, a new desktop is made only when there are live layers to store.
  if (screen.layers.empty()) return;
  Desktop desktop;
  desktop.space_uuid = active;
  store_live_layers(screen, desktop);
  screen.desktops.push_back(std::move(desktop));
}

void restore_layers_from_desktop(Screen& screen) {
  const bool unbound = screen.active_space_uuid.empty();
  const Desktop* source = nullptr;
  // With no active Space the first desktop is the source, and its Space, if set, becomes the
  // active one.
  if (unbound) {
    if (!screen.desktops.empty()) source = &screen.desktops.front();
  } else {
    source = desktop_of_space(screen, screen.active_space_uuid);
  }
  if (source == nullptr) return;
  screen.layers = source->layers;
  // The active layer is clamped into range: 5 with three layers gives 2, and no layers gives 0.
  screen.active_layer = source->layers.empty() ? 0 : std::min(source->active_layer, source->layers.size() - 1);
  screen.layout_setup_done = source->layout_setup_done;
  if (unbound && !source->space_uuid.empty()) screen.active_space_uuid = source->space_uuid;
}

bool every_screen_set_up(const Workspace& workspace) {
  // A workspace with no screens counts as not set up.
  return !workspace.screens.empty() &&
         std::ranges::all_of(workspace.screens, [](const Screen& s) { return s.layout_setup_done; });
}

void apply_space_change(Workspace& workspace, const SpaceSnapshot& spaces) {
  for (Screen& screen : workspace.screens) {
    auto pair = std::ranges::find(spaces, screen.display_index, &ShownSpace::display_index);
    // A screen whose display is missing from the snapshot, or that shows no Space, keeps its
    // state.
    if (pair == spaces.end() || pair->space_uuid.empty()) continue;
    const std::string& shown = pair->space_uuid;
    // Already on the shown Space with live layers: only the set-up flag is refreshed from that
    // Space's desktop.
    if (shown == screen.active_space_uuid && !screen.layers.empty()) {
      if (const Desktop* desktop = desktop_of_space(screen, shown)) {
        screen.layout_setup_done = desktop->layout_setup_done;
      }
      continue;
    }
    stash_layers_into_desktop(screen);
    // An unbound desktop is claimed for the shown Space before a fresh default one is made at the
    // screen's frame.
    if (desktop_of_space(screen, shown) == nullptr) {
      if (Desktop* unbound = desktop_of_space(screen, "")) {
        unbound->space_uuid = shown;
      } else {
        screen.desktops.push_back(default_desktop(shown, frame_of(screen)));
      }
    }
    screen.active_space_uuid = shown;
    restore_layers_from_desktop(screen);
  }
  // The workspace flag is recomputed from every screen after all of them have changed.
  workspace.layout_setup_done = every_screen_set_up(workspace);
}

void sync_spaces(Workspace& workspace, SpaceState& spaces) {
  auto snapshot = refresh_space_snapshot(spaces);
  // A failed refresh leaves the workspace as it was.
  if (!snapshot) return;
  apply_space_change(workspace, *snapshot);
}

void rescale_layers(std::vector<Layer>& layers, Origin old_origin, Origin new_origin, double sx, double sy) {
  for (Layer& layer : layers) {
    for (Section& section : layer.sections) {
      // Positions scale about the old origin and then move to the new one. Example: a stored
      // screen at x 0 and 1000 wide, on a display at x 1920 and 2000 wide, gives sx 2, so a
      // section at x 250 and 300 wide moves to 1920 + 500 = 2420 and is 600 wide.
      section.x = finite_or(new_origin.x + sx * (section.x - old_origin.x), section.x);
      section.y = finite_or(new_origin.y + sy * (section.y - old_origin.y), section.y);
      section.width = finite_or(sx * section.width, section.width);
      section.height = finite_or(sy * section.height, section.height);
    }
  }
}

void refit_to_displays(std::vector<Screen>& screens, const std::vector<DisplayInfo>& displays) {
  for (Screen& screen : screens) {
    auto display = std::ranges::find(displays, screen.display_index, &DisplayInfo::index);
    // A screen whose display is gone keeps its stored geometry.
    if (display == displays.end()) continue;
    const double sx = refit_factor(display->width, screen.width);
    const double sy = refit_factor(display->height, screen.height);
    const Origin old_origin{screen.x, screen.y};
    const Origin new_origin{display->x, display->y};
    for_each_layer_list(screen, [&](std::vector<Layer>& layers) {
      rescale_layers(layers, old_origin, new_origin, sx, sy);
    });
    // The screen's frame is overwritten only after the factors and the old origin were taken from
    // it.
    screen.x = display->x;
    screen.y = display->y;
    screen.width = display->width;
    screen.height = display->height;
    screen.name = display->name;
  }
}

std::string migrate_section_name(const std::string& name) {
  if (name == "TL") return "Top Left";
  if (name == "TR") return "Top Right";
  if (name == "BL") return "Bottom Left";
  if (name == "BR") return "Bottom Right";
  constexpr std::string_view kLegacyColumn = "Col ";
  // "Col 3" becomes "Column 3", while "Col 3a" keeps its name.
  if (name.starts_with(kLegacyColumn) && all_ascii_digits(std::string_view(name).substr(kLegacyColumn.size()))) {
    return "Column " + name.substr(kLegacyColumn.size());
  }
  return name;
}

void migrate_section_names(std::vector<Screen>& screens) {
  for_each_section(screens, [](Section& section) { section.name = migrate_section_name(section.name); });
}

void normalise_loaded_workspace(Workspace& workspace, const std::vector<DisplayInfo>& displays, SpaceState& spaces) {
  for (Screen& screen : workspace.screens) {
    if (!screen.desktops.empty()) {
      const std::string& first_space = screen.desktops.front().space_uuid;
      // An unbound screen whose first desktop has a Space adopts that Space before the layers are
      // reconciled.
      if (screen.active_space_uuid.empty() && !first_space.empty()) screen.active_space_uuid = first_space;
      // The live layers win over the stored copy.
      if (!screen.layers.empty()) {
        stash_layers_into_desktop(screen);
      } else {
        restore_layers_from_desktop(screen);
      }
    } else if (!screen.layers.empty()) {
      // Written before per-Space desktops existed: the live layers become the unbound desktop.
      const bool done = screen.layout_setup_done || workspace.layout_setup_done;
      Desktop desktop;
      desktop.layers = screen.layers;
      desktop.active_layer = screen.active_layer;
      desktop.layout_setup_done = done;
      screen.desktops.push_back(std::move(desktop));
      screen.layout_setup_done = done;
    } else {
      Desktop desktop = default_desktop("", frame_of(screen));
      screen.layers = desktop.layers;
      screen.active_layer = 0;
      screen.layout_setup_done = false;
      screen.desktops.push_back(std::move(desktop));
    }
  }
  // Renaming runs after every screen has desktops, so the stored copies are renamed along with the
  // live layers.
  migrate_section_names(workspace.screens);
  workspace.layout_setup_done = every_screen_set_up(workspace);
  for_each_section(workspace.screens, [](Section& section) {
    // Apps with a window id of 0 are dropped from every section, live and stored.
    std::erase_if(section.apps, [](const AppInstance& app) { return app.cg_window_id == 0; });
  });
  // The refit runs before the Space sync, so a default desktop made for a newly shown Space takes
  // the refitted frame.
  refit_to_displays(workspace.screens, displays);
  sync_spaces(workspace, spaces);
}

}  // namespace korvanta
