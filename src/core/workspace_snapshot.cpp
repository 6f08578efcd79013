/*
 * Applies the last-seen Spaces to the live workspace under the write lock and copies it. It then
 * lists windows and displays with no lock held. Finally it hashes the assembled JSON into a digest
 * stored beside it. overlay_snapshot_digest builds the same snapshot without open windows and
 * keeps only the digest.
 */
#include "core/workspace_snapshot.h"

#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

#include "macos/ax.h"
#include "macos/displays.h"
#include "platform/os/platform.h"
#include "state/space_sets.h"
#include "state/workspace_file.h"
#include "util/json_text.h"

namespace korvanta {

namespace {

// The Spaces as last seen; asked of the window server only when nothing is stored yet.
SpaceSnapshot current_spaces(SpaceState& state) {
  SpaceSnapshot spaces = read_space_snapshot(state);
  if (spaces.empty()) {
    // A failed refresh leaves the snapshot empty, and no Spaces are applied then.
    if (auto refreshed = refresh_space_snapshot(state)) spaces = std::move(*refreshed);
  }
  return spaces;
}

// FNV-1a over the snapshot's compact text, as 16 hex digits.
std::string digest_of(const nlohmann::ordered_json& snapshot) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const char c : lossy_compact_json_text(snapshot)) {
    // Each byte is taken as unsigned, so the hash does not depend on whether char is signed.
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  char text[17];
  // %016llx zero-pads to 16 hex digits; the 17-byte buffer holds them and the terminator.
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

}  // namespace

nlohmann::ordered_json workspace_snapshot(AppState& state, SpaceState& spaces, bool include_open_windows) {
  const SpaceSnapshot seen = current_spaces(spaces);
  Workspace copy;
  {
    auto workspace = state.workspace->write();
    // Applied to the live workspace, not only the copy, so later readers see the same Spaces.
    if (!seen.empty()) apply_space_change(*workspace, seen);
    copy = *workspace;
  }
  std::vector<OpenWindow> windows;
  if (include_open_windows) {
    // A failed listing gives an empty list rather than an error.
    if (auto listed = list_open_windows()) windows = std::move(*listed);
  }
  std::vector<DisplayInfo> displays;
  if (auto listed = list_displays()) displays = std::move(*listed);

  nlohmann::ordered_json snapshot = nlohmann::ordered_json::object();
  snapshot["workspace"] = to_ordered_json(copy);
  snapshot["open_windows"] = windows;
  snapshot["displays"] = displays;
  snapshot["accessibility_trusted"] = os::platform().accessibility->is_trusted();
  // Added last, so the digest covers every key above and is not part of its own input.
  snapshot["digest"] = digest_of(snapshot);
  return snapshot;
}

std::string overlay_snapshot_digest(AppState& state, SpaceState& spaces) {
  return workspace_snapshot(state, spaces, false)["digest"].get<std::string>();
}

}  // namespace korvanta
