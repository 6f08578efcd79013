#include "workspace_ops/layers.h"

#include "state/defaults.h"
#include "util/uuid.h"

namespace korvanta {

namespace {

std::string out_of_range(std::size_t index) {
  return "layer_index " + std::to_string(index) + " out of range";
}

void renumber_layers(Screen& screen) {
  for (std::size_t i = 0; i < screen.layers.size(); ++i) screen.layers[i].index = i;
}

}  // namespace

Layer column_layer(const Screen& screen, std::size_t index, std::string name) {
  Desktop columns = default_desktop("", Frame{screen.x, screen.y, screen.width, screen.height});
  Layer layer = std::move(columns.layers.front());
  layer.name = std::move(name);
  layer.index = index;
  return layer;
}

Layer duplicate_of(const Layer& layer, std::size_t index, bool copy_apps) {
  Layer copy;
  copy.id = new_uuid();
  copy.name = layer.name + " copy";
  copy.index = index;
  for (const Section& source : layer.sections) {
    Section section = source;
    section.id = new_uuid();
    section.apps.clear();
    if (copy_apps) {
      for (const AppInstance& app : source.apps) {
        section.apps.push_back(app);
        section.apps.back().id = new_uuid();
      }
    }
    copy.sections.push_back(std::move(section));
  }
  return copy;
}

Status delete_layer_from_screen(Screen& screen, std::size_t layer_index) {
  if (screen.layers.size() <= 1) return fail("Cannot delete the last layer");
  if (layer_index >= screen.layers.size()) return fail(out_of_range(layer_index));
  screen.layers.erase(screen.layers.begin() + static_cast<std::ptrdiff_t>(layer_index));
  renumber_layers(screen);
  if (screen.active_layer >= screen.layers.size()) screen.active_layer = screen.layers.size() - 1;
  return {};
}

Status reorder_screen_layers(Screen& screen, const std::vector<std::size_t>& order) {
  const std::size_t count = screen.layers.size();
  if (order.size() != count) return fail("order must list every layer index exactly once");
  std::vector<bool> seen(count, false);
  for (std::size_t index : order) {
    if (index >= count || seen[index]) return fail("invalid layer order");
    seen[index] = true;
  }
  std::vector<Layer> reordered;
  for (std::size_t index : order) reordered.push_back(std::move(screen.layers[index]));
  screen.layers = std::move(reordered);
  renumber_layers(screen);
  if (screen.active_layer >= count) screen.active_layer = 0;
  return {};
}

}  // namespace korvanta
