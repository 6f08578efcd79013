#pragma once
// Operations that change the rectangles of one layer: split, add, merge, delete, set a frame, swap a
// shortcut key, rename. Each refuses before touching anything, changes the layer in memory, saves the
// workspace and moves the layer's windows to their new rectangles. The caller holds the workspace
// write lock for the whole call.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "state/workspace.h"
#include "util/result.h"

namespace korvanta {

inline constexpr std::size_t kMaxSectionsPerLayer = 9;

// --- Bookkeeping shared by the section, template and layer operations ---

// Two assignments name the same window: equal non-zero window numbers, or, when either has no
// window number, equal assignment ids.
bool same_app_instance(const AppInstance& a, const AppInstance& b);

// The key the next window appended to these apps gets: one past the largest key, at most 9.
std::uint8_t next_app_key(const std::vector<AppInstance>& apps);

// Appends a copy of `app` with the next key, unless `apps` already holds the same window.
void move_app_into_section(std::vector<AppInstance>& apps, const AppInstance& app);

// The k-th section (from 1) gets key min(k, 9).
void renumber_section_keys(Layer& layer);

// "vertical", "col" and "v" cut top to bottom; any other text cuts left to right.
bool split_axis_is_vertical(std::string_view axis);

bool frame_is_finite(const Section& section);

// --- Edits of one layer (no save, no window moves); a refusal leaves the layer unchanged ---

// Halves the section and inserts the new half after it; returns the new section's id.
Result<std::string> split_section_in_layer(Layer& layer, const std::string& section_id, bool vertical);

// Halves the largest section (the last of equal ones); returns the new section's id.
Result<std::string> add_section_to_layer(Layer& layer);

// `keep_id` takes the bounding box of both sections and the absorbed section's windows.
Status merge_sections_in_layer(Layer& layer, const std::string& keep_id, const std::string& absorb_id);

// The section's area and windows go to the neighbour sharing the longest edge with it; without one,
// its windows go to the first remaining section and its area stays uncovered.
Status delete_section_from_layer(Layer& layer, const std::string& section_id);

// Gives the section `key`; sections displaced take the free keys in increasing order.
void set_shortcut_in_layer(Layer& layer, const std::string& section_id, std::uint8_t key);

// --- Operations on the live workspace ---

Result<nlohmann::json> split_section(Workspace& workspace, const std::string& section_id,
                                     const std::string& axis);
Result<nlohmann::json> add_section(Workspace& workspace, const std::string& screen_id,
                                   std::size_t layer_index);
Result<nlohmann::json> merge_sections(Workspace& workspace, const std::string& keep_id,
                                      const std::string& absorb_id);
Result<nlohmann::json> delete_section(Workspace& workspace, const std::string& section_id);
// Stores the frame as given (no clamping); works on stored Spaces' layers too. Re-tiles only that
// section.
Result<nlohmann::json> set_section_frame(Workspace& workspace, const std::string& section_id, double x,
                                         double y, double width, double height);
Result<nlohmann::json> set_section_shortcut(Workspace& workspace, const std::string& section_id,
                                            std::uint8_t shortcut_key);
Result<nlohmann::json> rename_section(Workspace& workspace, const std::string& section_id,
                                      const std::string& name);

}  // namespace korvanta
