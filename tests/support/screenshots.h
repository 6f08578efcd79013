#pragma once
// Screenshots of the X screen as the X server composes it, read over the GDK display of the test's
// process, and kept under the build folder (KORVANTA_ARTEFACT_DIR) for a person to look at.
// Header only; GDK only.
#include <optional>
#include <string>

#include <gdk/gdk.h>
#include <gtest/gtest.h>

namespace korvanta::testing_support {

// The whole screen now; the caller unrefs it.
inline GdkPixbuf* capture_screen() {
  GdkWindow* root = gdk_get_default_root_window();
  return gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
}

// The point's colour as 0xRRGGBB.
inline guint32 pixel(GdkPixbuf* shot, int x, int y) {
  const guchar* p =
      gdk_pixbuf_read_pixels(shot) + y * gdk_pixbuf_get_rowstride(shot) + x * gdk_pixbuf_get_n_channels(shot);
  return (guint32(p[0]) << 16) | (guint32(p[1]) << 8) | p[2];
}

// The colour of one point of the screen now; none when the server would not give it.
inline std::optional<guint32> screen_pixel(int x, int y) {
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, 1, 1);
  if (shot == nullptr) return std::nullopt;
  const guint32 rgb = pixel(shot, 0, 0);
  g_object_unref(shot);
  return rgb;
}

// Keeps the screenshot as KORVANTA_ARTEFACT_DIR/name (a PNG).
inline void save_artefact(GdkPixbuf* shot, const std::string& name) {
  const std::string folder = KORVANTA_ARTEFACT_DIR;
  g_mkdir_with_parents(folder.c_str(), 0755);
  GError* error = nullptr;
  EXPECT_TRUE(gdk_pixbuf_save(shot, (folder + "/" + name).c_str(), "png", &error, nullptr))
      << (error ? error->message : "");
  g_clear_error(&error);
}

// Keeps the whole screen now as KORVANTA_ARTEFACT_DIR/name.
inline void keep_screen(const std::string& name) {
  GdkPixbuf* shot = capture_screen();
  save_artefact(shot, name);
  g_object_unref(shot);
}

}  // namespace korvanta::testing_support
