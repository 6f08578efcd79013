#pragma once
// The program's window icon, built into the program: 32 x 32 pixels of raw RGBA (4,096 bytes),
// a 3 x 3 grid of rounded tiles on a transparent ground, as a display divided into sections.
#include <cstdint>
#include <span>

namespace korvanta::shell {

struct WindowIcon {
  int width = 0;
  int height = 0;
  std::span<const std::uint8_t> rgba;  // rows top to bottom, 4 bytes a pixel, alpha not premultiplied
};

WindowIcon window_icon();

}  // namespace korvanta::shell
