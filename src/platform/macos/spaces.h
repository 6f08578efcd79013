#pragma once
// Which Space each display shows, asked of the window server, and the last answer kept as the
// process-wide Space snapshot.
#include <cstdint>
#include <string>
#include <vector>

#include "spaces_parse.h"
#include "util/result.h"

namespace korvanta {

// The Space shown on one display, as the workspace applies it.
struct ShownSpace {
  std::uint32_t display_index = 0;
  std::string space_uuid;
  friend bool operator==(const ShownSpace&, const ShownSpace&) = default;
};

// (display index, Space UUID) pairs in query order.
using SpaceSnapshot = std::vector<ShownSpace>;

// Asks the window server; never touches the stored snapshot. Fails with "CGS Space APIs
// unavailable" or "CGSCopyManagedDisplaySpaces returned null".
Result<std::vector<DisplaySpaces>> query_spaces();

SpaceSnapshot to_space_snapshot(const std::vector<DisplaySpaces>& displays);

// Queries, stores the answer as the snapshot and returns it. A failed query leaves the snapshot as it was.
Result<SpaceSnapshot> refresh_space_snapshot();

// A copy of the stored snapshot; empty until the first successful refresh or replace.
SpaceSnapshot read_space_snapshot();

// Replaces the stored snapshot whole (the Space-change notification stores what it queried).
void replace_space_snapshot(SpaceSnapshot snapshot);

}  // namespace korvanta
