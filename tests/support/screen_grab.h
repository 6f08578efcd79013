#pragma once
// A rectangle of the X screen as the X server composes it, read over a connection the caller owns
// (never the program's own, whose main thread must not wait on the X server for a test): through
// shared memory where the server offers it, so that reading a whole display costs a copy and not
// tens of megabytes through the socket; else through XGetImage.
//
// Header only; include it after every header of the program's own (Xlib's macros, such as Status
// and None, would clash with the program's names).
#include <cstring>
#include <span>
#include <vector>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

namespace korvanta::testing_support {

class ScreenGrab {
 public:
  ScreenGrab(Display* display, int x, int y, int width, int height)
      : display_(display), x_(x), y_(y), width_(width), height_(height) {
    if (width <= 0 || height <= 0 || !XShmQueryExtension(display)) return;
    const int screen = DefaultScreen(display);
    image_ = XShmCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen), ZPixmap,
                             nullptr, &segment_, static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (image_ == nullptr) return;
    segment_.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(image_->bytes_per_line) * image_->height,
                            IPC_CREAT | 0600);
    if (segment_.shmid >= 0) {
      segment_.shmaddr = image_->data = static_cast<char*>(shmat(segment_.shmid, nullptr, 0));
      segment_.readOnly = False;
      // Marked for removal now: it goes once both sides have let go of it, whatever ends this process.
      attached_ = segment_.shmaddr != reinterpret_cast<char*>(-1) && XShmAttach(display, &segment_);
      shmctl(segment_.shmid, IPC_RMID, nullptr);
      if (attached_) XSync(display, False);
    }
    if (!attached_) {
      if (segment_.shmaddr != nullptr && segment_.shmaddr != reinterpret_cast<char*>(-1)) shmdt(segment_.shmaddr);
      image_->data = nullptr;
      XDestroyImage(image_);
      image_ = nullptr;
    }
  }
  ~ScreenGrab() {
    if (image_ == nullptr) return;
    XShmDetach(display_, &segment_);
    XSync(display_, False);
    shmdt(segment_.shmaddr);
    image_->data = nullptr;
    XDestroyImage(image_);
  }
  ScreenGrab(const ScreenGrab&) = delete;
  ScreenGrab& operator=(const ScreenGrab&) = delete;

  // Reads the rectangle now; false when the server would not give it.
  bool take() {
    if (image_ != nullptr) {
      if (!XShmGetImage(display_, DefaultRootWindow(display_), image_, x_, y_, AllPlanes)) return false;
      pixels_.assign(image_->data, image_->data + static_cast<std::size_t>(image_->bytes_per_line) * image_->height);
      return true;
    }
    XImage* image = XGetImage(display_, DefaultRootWindow(display_), x_, y_, static_cast<unsigned>(width_),
                              static_cast<unsigned>(height_), AllPlanes, ZPixmap);
    if (image == nullptr) return false;
    bytes_per_line_ = image->bytes_per_line;
    pixels_.assign(image->data, image->data + static_cast<std::size_t>(image->bytes_per_line) * image->height);
    XDestroyImage(image);
    return true;
  }

  // What the last take read, row after row; empty before the first.
  std::span<const char> pixels() const { return pixels_; }
  int bytes_per_line() const { return image_ != nullptr ? image_->bytes_per_line : bytes_per_line_; }
  // One row of the last take.
  std::span<const char> row(int y) const {
    const auto line = static_cast<std::size_t>(bytes_per_line());
    if (y < 0 || y >= height_ || pixels_.size() < line * static_cast<std::size_t>(y + 1)) return {};
    return std::span<const char>(pixels_).subspan(line * static_cast<std::size_t>(y), line);
  }
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  Display* display_;
  int x_, y_, width_, height_;
  XImage* image_ = nullptr;  // in shared memory, when the server offers it
  XShmSegmentInfo segment_{};
  bool attached_ = false;
  int bytes_per_line_ = 0;
  std::vector<char> pixels_;
};

}  // namespace korvanta::testing_support
