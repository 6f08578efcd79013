#pragma once
// Which Space each display shows, asked of the window server; the last answer kept as the
// process-wide Space snapshot; and the observers that hand every real Space change to one handler.
//
// Lock order in a notification: the snapshot lock (released), the snapshot lock again (released),
// then the handler's read lock, held while the handler runs. The handler takes the workspace write
// lock inside it; no path takes the handler lock while holding the workspace lock.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "macos/spaces_parse.h"
#include "util/result.h"
#include "util/rwlock.h"

namespace korvanta {

// The Space shown on one display, as the workspace applies it.
struct ShownSpace {
  std::uint32_t display_index = 0;
  std::string space_uuid;
  friend bool operator==(const ShownSpace&, const ShownSpace&) = default;
};

// (display index, Space UUID) pairs in query order.
using SpaceSnapshot = std::vector<ShownSpace>;

// Called with a copy of the snapshot after every real Space change.
using SpacesChangedHandler = std::function<void(SpaceSnapshot)>;

// The process's Space state, held by the process owner. The observers, once installed, refer to it
// for the rest of the process.
struct SpaceState {
  Guarded<SpaceSnapshot> snapshot;  // empty until the first successful refresh or replace
  Guarded<SpacesChangedHandler> handler;  // at most one; empty until set-up registers it
  std::once_flag observers_installed;
};

// Asks the window server; never touches the stored snapshot. Fails with "CGS Space APIs
// unavailable" or "CGSCopyManagedDisplaySpaces returned null".
Result<std::vector<DisplaySpaces>> query_spaces();

SpaceSnapshot to_space_snapshot(const std::vector<DisplaySpaces>& displays);

// Queries, stores the answer as the snapshot and returns it. A failed query leaves the snapshot as it was.
Result<SpaceSnapshot> refresh_space_snapshot(SpaceState& spaces);

// A copy of the stored snapshot.
SpaceSnapshot read_space_snapshot(SpaceState& spaces);

// Replaces the stored snapshot whole (the Space-change notification stores what it queried).
void replace_space_snapshot(SpaceState& spaces, SpaceSnapshot snapshot);

// Registers the handler; a new one replaces the old.
void set_spaces_changed_handler(SpaceState& spaces, SpacesChangedHandler handler);

// Observes the system's two Space-change notifications (distributed and local centre) with
// on_space_notification. Only the first call for a state does anything; the observers are never
// removed, so `spaces` must live as long as the notification centres deliver.
void install_space_observers(SpaceState& spaces);

// A Space notification: queries the Spaces and, when they differ from the stored snapshot (count,
// display index or Space at any position), stores them and calls the handler with a copy. A failed
// query, or no change, ends it silently; without a handler the snapshot is still stored.
void on_space_notification(SpaceState& spaces);

}  // namespace korvanta
