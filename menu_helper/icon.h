#pragma once
// The status item's icon: "tray-template.png" from the application bundle's resources, shown at 18
// by 18 points in its own colours, or, when no such file can be loaded, a drawn 3 by 3 grid.
//
// The bundle is found from the helper's own executable: inside "<name>.app/Contents/MacOS" the
// bundle is the ".app" folder and its resources are "Contents/Resources"; anywhere else the bundle
// is the executable's folder and there are no resources. An image file is read only when it is at
// most 1 MiB and its PNG header names at most 1024 by 1024 pixels; anything else counts as
// unreadable and gives the drawn grid.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace korvanta::menu {

inline constexpr int kIconSize = 18;
inline constexpr const char* kIconFileName = "tray-template.png";

// Pixels in cairo's ARGB32 layout (premultiplied alpha, native-endian 32-bit words), row by row,
// top row first.
struct Icon {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> argb;
  std::filesystem::path loaded_from;  // empty for the drawn grid
  bool is_template = false;           // never set: the icon keeps its colours in any menu bar
};

struct BundleLocation {
  std::filesystem::path bundle;
  std::filesystem::path resources;  // empty when the bundle has none
};

BundleLocation locate_bundle(const std::filesystem::path& executable);

// Location A: the bundle with its last two path components removed, then "Resources"; location
// B: the bundle's resources. The first image that loads wins, scaled to the icon size.
Icon loadGridImage(const BundleLocation& bundle);

Icon drawFallbackGrid();

std::optional<Icon> load_icon_file(const std::filesystem::path& file);

}  // namespace korvanta::menu
