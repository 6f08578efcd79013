#include "shell/window_icon.h"

#include <array>

namespace korvanta::shell {

namespace {

constexpr int kSize = 32;
// Three tiles of 8 pixels with gaps of 2 and a margin of 2: 2 + 8 + 2 + 8 + 2 + 8 + 2 = 32.
constexpr int kMargin = 2;
constexpr int kTile = 8;
constexpr int kGap = 2;
constexpr std::array<std::uint8_t, 3> kTileColour = {0x3D, 0x7B, 0xF0};
// Each tile's corner pixels are half covered, which rounds the tiles.
constexpr std::uint8_t kCornerAlpha = 0x80;

// The offset of a coordinate inside its tile, or -1 in the margin or a gap.
constexpr int offset_in_tile(int coordinate) {
  const int inner = coordinate - kMargin;
  if (inner < 0 || inner >= 3 * kTile + 2 * kGap) return -1;
  const int offset = inner % (kTile + kGap);
  return offset < kTile ? offset : -1;
}

constexpr std::uint8_t alpha_at(int x, int y) {
  const int dx = offset_in_tile(x);
  const int dy = offset_in_tile(y);
  if (dx < 0 || dy < 0) return 0;
  const bool corner = (dx == 0 || dx == kTile - 1) && (dy == 0 || dy == kTile - 1);
  return corner ? kCornerAlpha : 0xFF;
}

constexpr std::array<std::uint8_t, kSize * kSize * 4> draw() {
  std::array<std::uint8_t, kSize * kSize * 4> pixels{};
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const std::uint8_t alpha = alpha_at(x, y);
      if (alpha == 0) continue;
      const int at = (y * kSize + x) * 4;
      pixels[at] = kTileColour[0];
      pixels[at + 1] = kTileColour[1];
      pixels[at + 2] = kTileColour[2];
      pixels[at + 3] = alpha;
    }
  }
  return pixels;
}

constexpr std::array<std::uint8_t, kSize * kSize * 4> kPixels = draw();

}  // namespace

WindowIcon window_icon() { return {kSize, kSize, kPixels}; }

}  // namespace korvanta::shell
