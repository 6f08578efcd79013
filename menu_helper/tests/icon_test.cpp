// Where the status item's icon comes from: the two bundle locations, scaling to 18 by 18, and the
// drawn grid whenever no file loads.
#include "icon.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

namespace korvanta::menu {
namespace {

namespace fs = std::filesystem;

struct TempFolder {
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "korvanta-menu-test-XXXXXX").string();
    // mkdtemp replaces the trailing X's in place, so the buffer holds the created folder's name
    // afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    // Removal errors are ignored, so a failed clean-up never throws out of a destructor.
    fs::remove_all(path, ignored);
  }
  fs::path path;
};

// A PNG of one colour, `size` pixels square.
void write_png(const fs::path& file, int size, double red, double green, double blue) {
  // Creates missing parent folders first so the file can be written at any depth. The ASSERT
  // returns only from this helper, not from the calling test.
  fs::create_directories(file.parent_path());
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, red, green, blue);
  cairo_paint(cr);
  cairo_destroy(cr);
  ASSERT_EQ(cairo_surface_write_to_png(surface, file.c_str()), CAIRO_STATUS_SUCCESS);
  cairo_surface_destroy(surface);
}

// Row-major indexing: in an 18-wide icon, (17, 17) is word 17 × 18 + 17 = 323.
std::uint32_t pixel(const Icon& icon, int x, int y) { return icon.argb[static_cast<std::size_t>(y) * icon.width + x]; }

// Opaque pure red and pure blue in ARGB32 words, as a one-colour PNG reads back.
constexpr std::uint32_t kRed = 0xFFFF0000;
constexpr std::uint32_t kBlue = 0xFF0000FF;

TEST(Icon, BundleIsTheAppFolderAroundTheExecutable) {
  // Inside "<name>.app/Contents/MacOS" the bundle is the .app folder; elsewhere it is the
  // executable's folder, with no resources.
  auto inside = locate_bundle("/opt/Korvanta.app/Contents/MacOS/KorvantaMenu");
  EXPECT_EQ(inside.bundle, "/opt/Korvanta.app");
  EXPECT_EQ(inside.resources, "/opt/Korvanta.app/Contents/Resources");
  auto loose = locate_bundle("/work/build/KorvantaMenu");
  EXPECT_EQ(loose.bundle, "/work/build");
  EXPECT_TRUE(loose.resources.empty());
}

TEST(Icon, LoadsTheFirstImageFoundScaledTo18) {
  TempFolder temp;
  fs::path app = temp.path / "apps" / "Korvanta.app";
  BundleLocation bundle = locate_bundle(app / "Contents" / "MacOS" / "KorvantaMenu");

  // A 36-pixel image is scaled down to 18 by 18, so both corners must keep its colour.
  write_png(app / "Contents" / "Resources" / kIconFileName, 36, 0, 0, 1);
  Icon from_resources = loadGridImage(bundle);
  EXPECT_EQ(from_resources.loaded_from, app / "Contents" / "Resources" / kIconFileName);
  ASSERT_EQ(from_resources.argb.size(), 18u * 18u);
  EXPECT_EQ(pixel(from_resources, 0, 0), kBlue);
  EXPECT_EQ(pixel(from_resources, 17, 17), kBlue);
  EXPECT_FALSE(from_resources.is_template);

  // Location A: two components up from the bundle, then "Resources".
  write_png(temp.path / "Resources" / kIconFileName, 9, 1, 0, 0);
  Icon first = loadGridImage(bundle);
  EXPECT_EQ(first.loaded_from, temp.path / "Resources" / kIconFileName);
  EXPECT_EQ(pixel(first, 9, 9), kRed);
}

TEST(Icon, TheBuiltBundleCarriesTheGridImageBesideTheHelper) {
  // The bundle folder comes from the build through this macro, so the test reads the image that is
  // actually shipped.
  const fs::path bundle = KORVANTA_BUNDLE_DIR;
  Icon icon = loadGridImage(locate_bundle(bundle / "Contents" / "MacOS" / "KorvantaMenu"));
  EXPECT_EQ(icon.loaded_from, bundle / "Contents" / "Resources" / kIconFileName);
  ASSERT_EQ(icon.width, kIconSize);
  // Lines of the 3 by 3 grid in the drawn grid's colour, transparent cells between them.
  for (int at : {1, 6, 11, 16}) {
    // Pixels are compared exactly along row 8 and column 8, so any change to the shipped image's
    // colours or line positions fails here.
    EXPECT_EQ(pixel(icon, at, 8), 0xFF59DBEBu) << at;
    EXPECT_EQ(pixel(icon, 8, at), 0xFF59DBEBu) << at;
  }
  EXPECT_EQ(pixel(icon, 3, 3), 0u);
  EXPECT_EQ(pixel(icon, 0, 0), 0u);
}

TEST(Icon, DrawnGridWhenNoFileLoads) {
  TempFolder temp;
  fs::path resources = temp.path / "Korvanta.app" / "Contents" / "Resources";
  BundleLocation bundle = locate_bundle(temp.path / "Korvanta.app" / "Contents" / "MacOS" / "KorvantaMenu");
  fs::path icon = resources / kIconFileName;
  // Each call truncates the icon file and replaces it with exactly these bytes.
  auto write = [&](const std::string& bytes) {
    std::ofstream(icon, std::ios::binary | std::ios::trunc) << bytes;
  };
  fs::create_directories(resources);

  EXPECT_TRUE(loadGridImage(bundle).loaded_from.empty()) << "missing";
  write("not a picture");
  EXPECT_TRUE(loadGridImage(bundle).loaded_from.empty()) << "garbage";
  // 2048 pixels square exceeds the 1024-pixel limit read from the PNG header, so the file is
  // refused before it is decoded.
  write_png(icon, 2048, 1, 0, 0);
  EXPECT_TRUE(loadGridImage(bundle).loaded_from.empty()) << "too many pixels";
  write_png(icon, 16, 1, 0, 0);
  std::string whole;
  {
    std::ifstream in(icon, std::ios::binary);
    whole.assign(std::istreambuf_iterator<char>(in), {});
  }
  // The first half of a valid 16-pixel PNG keeps a good header but lacks image data, so it must
  // still fall back to the grid.
  write(whole.substr(0, whole.size() / 2));
  EXPECT_TRUE(loadGridImage(bundle).loaded_from.empty()) << "truncated";
  fs::remove(icon);
  fs::create_directory(icon);
  EXPECT_TRUE(loadGridImage(bundle).loaded_from.empty()) << "a folder";
  // A bare executable name has no folder and no resources, and must give pixels equal to the drawn
  // grid's.
  EXPECT_EQ(loadGridImage(locate_bundle("KorvantaMenu")).argb, drawFallbackGrid().argb) << "no folder at all";
}

TEST(Icon, FallbackIsAThreeByThreeGridInItsColour) {
  Icon grid = drawFallbackGrid();
  ASSERT_EQ(grid.width, 18);
  ASSERT_EQ(grid.height, 18);
  EXPECT_TRUE(grid.loaded_from.empty());
  EXPECT_FALSE(grid.is_template);
  // Red 0.35, green 0.86, blue 0.92, opaque.
  const std::uint32_t stroke = 0xFF59DCEB;
  // Lines run at 1, 6, 11 and 16 in both directions and are sampled at 3, 9 and 14 along each, so
  // both strokes of each line are checked.
  for (int along : {3, 9, 14}) {
    for (int line : {1, 6, 11, 16}) {
      EXPECT_EQ(pixel(grid, line, along), stroke) << "vertical line " << line << " at " << along;
      EXPECT_EQ(pixel(grid, along, line), stroke) << "horizontal line " << line << " at " << along;
    }
  }
  // Diagonal samples at 3, 4, 8, 9, 13 and 14 fall inside the cells between the lines and must be
  // fully transparent.
  for (int cell : {3, 4, 8, 9, 13, 14}) {
    EXPECT_EQ(pixel(grid, cell, cell), 0u) << "inside cell at " << cell;
  }
}

}  // namespace
}  // namespace korvanta::menu
