#pragma once
// Layer operations: a screen keeps several arrangements of sections (layers) and uses one of them,
// its active layer. Layers are named by their screen's id and their index; every layer's index
// equals its position. The caller holds the workspace write lock for the whole call.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "state/workspace.h"
#include "util/result.h"

namespace korvanta {

// --- Edits of one screen's layers (no save); a refusal leaves the screen unchanged ---

// A layer of columns covering the screen, laid out as a default layer set is.
Layer column_layer(const Screen& screen, std::size_t index, std::string name);

// A copy with fresh ids for the layer and its sections, named "<name> copy"; with `copy_apps` the
// windows are assigned again under fresh assignment ids, else the sections start empty.
Layer duplicate_of(const Layer& layer, std::size_t index, bool copy_apps);

// Removes the layer and keeps the active number where it can; the last layer cannot go.
Status delete_layer_from_screen(Screen& screen, std::size_t layer_index);

// Puts the layers in the order given (the layer named first comes first); `order` must name every
// index once. The active number stays, so it may now point at another layer.
Status reorder_screen_layers(Screen& screen, const std::vector<std::size_t>& order);

// --- Operations on the live workspace ---

// Appends a column layer (named "Layer {n+1}" without a name) and makes it active without tiling it;
// the screen's layout counts as not set up again.
Result<nlohmann::json> add_layer(Workspace& workspace, const std::string& screen_id,
                                 const std::optional<std::string>& name);
Result<nlohmann::json> rename_layer(Workspace& workspace, const std::string& screen_id,
                                    std::size_t layer_index, const std::string& name);
Result<nlohmann::json> delete_layer(Workspace& workspace, const std::string& screen_id,
                                    std::size_t layer_index);
Result<nlohmann::json> duplicate_layer(Workspace& workspace, const std::string& screen_id,
                                       std::size_t layer_index, bool copy_apps);
Result<nlohmann::json> reorder_layers(Workspace& workspace, const std::string& screen_id,
                                      const std::vector<std::size_t>& order);
// Makes the layer active and saves before moving any window, then tiles it and, with `raise`,
// raises its windows section by section from the left.
Result<nlohmann::json> switch_layer(Workspace& workspace, const std::string& screen_id,
                                    std::size_t layer_index, bool raise);

}  // namespace korvanta
