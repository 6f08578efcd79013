#pragma once
// Per-Space layer sets. A screen's live layers belong to the Space it shows (active_space_uuid);
// every Space it has been shown on keeps a stored Desktop. These functions move layer sets between
// the live slot and the desktops, re-fit layouts to changed displays and bring a workspace read
// from disk into shape. None of them locks, saves or fails: callers do the locking and saving.
#include <string>
#include <vector>

#include "macos/displays.h"
#include "macos/spaces.h"
#include "state/workspace.h"

namespace korvanta {

struct Origin {
  double x = 0;
  double y = 0;
};

// Copies the live layers, active layer and setup flag into the desktop of the active Space (or the
// first unbound desktop, which takes the Space; or a new desktop when there is neither).
void stash_layers_into_desktop(Screen& screen);

// Makes the stored layers of the active Space live (of the first desktop while unbound).
void restore_layers_from_desktop(Screen& screen);

// True when there is at least one screen and every screen's setup is done.
bool every_screen_set_up(const Workspace& workspace);

// Follows the Spaces now shown: a screen whose Space changed stores its live layers and takes
// those of the new Space, created fresh the first time a Space is seen.
void apply_space_change(Workspace& workspace, const SpaceSnapshot& spaces);

// Queries the Spaces, stores them as the snapshot and applies them; a failed query changes nothing.
void sync_spaces(Workspace& workspace, SpaceState& spaces);

// Fits every screen, stored desktops included, to the current frame of its display. An axis whose
// stored size is not positive, or whose scale would not be finite, is translated only.
void refit_to_displays(std::vector<Screen>& screens, const std::vector<DisplayInfo>& displays);

// Moves every section from old_origin to new_origin and scales it by sx, sy around the origin. A
// value whose result is not finite keeps its stored value, so nothing non-finite is ever stored.
void rescale_layers(std::vector<Layer>& layers, Origin old_origin, Origin new_origin, double sx, double sy);

// Renames legacy section names ("TL", "Col 3", ...) in live and stored layers.
void migrate_section_names(std::vector<Screen>& screens);
std::string migrate_section_name(const std::string& name);

// Brings a workspace read from workspace.json into the shape the rest of the system expects,
// re-fitted to `displays` and synchronised with the Spaces shown now.
void normalise_loaded_workspace(Workspace& workspace, const std::vector<DisplayInfo>& displays, SpaceState& spaces);

}  // namespace korvanta
