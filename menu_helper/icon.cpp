/*
 * Finds and loads the helper's status icon. locate_bundle tells an app bundle layout apart from a
 * plain folder, and loadGridImage tries icon files in two places. load_icon_file checks a file's
 * size and header before cairo decodes the file and scales it to a kIconSize square. When no file
 * loads, a grid is drawn instead. Both the loaded and the drawn icon pass through icon_from, which
 * copies a cairo surface into the Icon's packed pixels.
 */
#include "icon.h"

#include <cairo.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace korvanta::menu {
namespace {

// The limits are 1 MiB for the file and 1024 pixels per side for the image.
constexpr std::uintmax_t kMaxIconFileBytes = 1 << 20;
constexpr std::uint32_t kMaxIconPixels = 1024;

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;
using Context = std::unique_ptr<cairo_t, decltype(&cairo_destroy)>;

Surface new_icon_surface() {
  return Surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kIconSize, kIconSize), cairo_surface_destroy);
}

Icon icon_from(cairo_surface_t* surface) {
  cairo_surface_flush(surface);
  Icon icon{kIconSize, kIconSize, {}, {}, false};
  icon.argb.resize(static_cast<std::size_t>(kIconSize) * kIconSize);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  int stride = cairo_image_surface_get_stride(surface);
  for (int row = 0; row < kIconSize; ++row) {
    std::memcpy(&icon.argb[static_cast<std::size_t>(row) * kIconSize], data + static_cast<std::size_t>(row) * stride,
                kIconSize * sizeof(std::uint32_t));
  }
  return icon;
}

std::uint32_t big_endian_32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  // For example, the bytes 00 00 01 00 give 256.
  for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// A PNG signature followed by an IHDR chunk whose width and height are within bounds.
bool plausible_png(const std::string& bytes) {
  static const char kSignature[] = "\x89PNG\r\n\x1a\n";
  // Needs at least 24 bytes: the eight signature bytes, the IHDR chunk type at offset 12, the
  // width at 16 and the height at 20.
  if (bytes.size() < 24 || bytes.compare(0, 8, kSignature, 8) != 0) return false;
  if (bytes.compare(12, 4, "IHDR") != 0) return false;
  std::uint32_t width = big_endian_32(bytes, 16);
  std::uint32_t height = big_endian_32(bytes, 20);
  return width > 0 && height > 0 && width <= kMaxIconPixels && height <= kMaxIconPixels;
}

struct PngReader {
  const std::string* bytes;
  std::size_t offset = 0;
};

cairo_status_t read_png(void* closure, unsigned char* data, unsigned int length) {
  auto* reader = static_cast<PngReader*>(closure);
  // cairo asks for exact lengths, and a request past the end fails the decode.
  if (reader->bytes->size() - reader->offset < length) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(data, reader->bytes->data() + reader->offset, length);
  reader->offset += length;
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

BundleLocation locate_bundle(const std::filesystem::path& executable) {
  std::filesystem::path folder = executable.parent_path();
  std::filesystem::path contents = folder.parent_path();
  std::filesystem::path bundle = contents.parent_path();
  // For /A/X.app/Contents/MacOS/X the bundle is /A/X.app and its resources are
  // /A/X.app/Contents/Resources. For /opt/k/bin/k the bundle is the folder /opt/k/bin, with no
  // resources.
  if (folder.filename() == "MacOS" && contents.filename() == "Contents" && bundle.extension() == ".app") {
    return BundleLocation{bundle, contents / "Resources"};
  }
  return BundleLocation{folder, {}};
}

std::optional<Icon> load_icon_file(const std::filesystem::path& file) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
  auto size = std::filesystem::file_size(file, error);
  if (error || size > kMaxIconFileBytes) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  std::string bytes;
  bytes.reserve(size);
  bytes.assign(std::istreambuf_iterator<char>(in), {});
  // The file may have grown since its size was read.
  if (!in.good() && !in.eof()) return std::nullopt;
  // Checked on the bytes actually read, so cairo never receives more than the limit or a header
  // outside the bounds.
  if (bytes.size() > kMaxIconFileBytes || !plausible_png(bytes)) return std::nullopt;

  PngReader reader{&bytes};
  Surface image(cairo_image_surface_create_from_png_stream(read_png, &reader), cairo_surface_destroy);
  if (cairo_surface_status(image.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
  int width = cairo_image_surface_get_width(image.get());
  int height = cairo_image_surface_get_height(image.get());
  if (width <= 0 || height <= 0) return std::nullopt;

  Surface scaled = new_icon_surface();
  Context cr(cairo_create(scaled.get()), cairo_destroy);
  // x and y are scaled separately, so the aspect ratio is not kept: a 64 by 32 image is squeezed
  // to kIconSize on both sides.
  cairo_scale(cr.get(), static_cast<double>(kIconSize) / width, static_cast<double>(kIconSize) / height);
  cairo_set_source_surface(cr.get(), image.get(), 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr.get()), CAIRO_FILTER_GOOD);
  // PAD repeats the edge pixels beyond the image, so filtering at the borders does not blend in
  // transparency.
  cairo_pattern_set_extend(cairo_get_source(cr.get()), CAIRO_EXTEND_PAD);
  cairo_paint(cr.get());
  Icon icon = icon_from(scaled.get());
  icon.loaded_from = file;
  return icon;
}

Icon loadGridImage(const BundleLocation& bundle) {
  // Two folders above the bundle: for /opt/k/bin this tries /opt/Resources, and for /A/X.app it
  // tries /Resources.
  std::filesystem::path beside = bundle.bundle.parent_path().parent_path();
  if (!bundle.bundle.empty()) {
    if (auto icon = load_icon_file(beside / "Resources" / kIconFileName)) return *icon;
  }
  if (!bundle.resources.empty()) {
    if (auto icon = load_icon_file(bundle.resources / kIconFileName)) return *icon;
  }
  return drawFallbackGrid();
}

Icon drawFallbackGrid() {
  Surface surface = new_icon_surface();
  Context cr(cairo_create(surface.get()), cairo_destroy);
  // The grid is symmetric, so its lines sit at the same places from the top as from the bottom.
  cairo_set_source_rgba(cr.get(), 0.35, 0.86, 0.92, 1.0);
  cairo_set_line_width(cr.get(), 1.5);
  // A 15-unit square with three-by-three cells 5 units wide, with edges at 1.5, 6.5, 11.5 and
  // 16.5.
  cairo_rectangle(cr.get(), 1.5, 1.5, 15, 15);
  for (double at : {6.5, 11.5}) {
    cairo_move_to(cr.get(), at, 1.5);
    cairo_line_to(cr.get(), at, 16.5);
    cairo_move_to(cr.get(), 1.5, at);
    cairo_line_to(cr.get(), 16.5, at);
  }
  // A single stroke draws the square and all four lines together.
  cairo_stroke(cr.get());
  return icon_from(surface.get());
}

}  // namespace korvanta::menu
