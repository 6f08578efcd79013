/*
 * Marks each frame of a page with a count of its view changes and reads that count back out of the
 * frame. A script in a separate world paints the count into a 1×1 element at the top-left whenever
 * the joined data-view names change, and ask_newest_stamp asks the same world for its latest
 * count. StampedFrames::draw renders the webview into a reused buffer, takes the top-left pixel as
 * the stamp and hides it under its neighbour before copying the buffer into the window.
 */
#include "shell/gtk/stamped_frames.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace korvanta::shell {

namespace {

// The injected script and the query must use this same world name; otherwise the query finds no
// newestStamp and answers -1.
constexpr const char* kShellWorld = "korvanta-shell";

// Runs in the shell's script world from the start of every page. The page names what it draws in
// `data-view` attributes; each change of the names, taken together, is a new stamp. Pages that
// name nothing stamp nothing. Changes to the stamp's own element are not looked at.
constexpr const char* kStampScript = R"JS(
(() => {
  let count = 0;
  let mark = null;
  let named = "";
  const ours = (node) => node === mark;
  const views = () => Array.from(document.querySelectorAll("[data-view]"), (e) => e.getAttribute("data-view")).join("\n");
  const look = () => {
    if (!document.documentElement) return;
    const now = views();
    if (now === named) return;
    named = now;
    count = count % 0xFFFFFF + 1;
    if (!mark || !mark.isConnected) {
      mark = document.createElement("korvanta-frame-stamp");
      mark.setAttribute("aria-hidden", "true");
      mark.style.cssText = "display:block;position:fixed;left:0;top:0;width:1px;height:1px;margin:0;" +
        "padding:0;border:0;pointer-events:none;z-index:2147483647;contain:strict";
      document.documentElement.appendChild(mark);
    }
    mark.style.backgroundColor = `rgb(${(count >> 16) & 255}, ${(count >> 8) & 255}, ${count & 255})`;
  };
  new MutationObserver((records) => {
    const theirs = records.some((r) => !ours(r.target) &&
      !(r.type === "childList" && [...r.addedNodes, ...r.removedNodes].every(ours)));
    if (theirs) look();
  }).observe(document, { subtree: true, childList: true, attributes: true, attributeFilter: ["data-view"] });
  globalThis.newestStamp = () => (mark && mark.isConnected ? count : -1);
})();
)JS";

constexpr const char* kAskNewestStamp =
    "return typeof globalThis.newestStamp === 'function' ? globalThis.newestStamp() : -1;";

// The stamp is the pixel's 24 RGB bits. The script counts 1..0xFFFFFF and wraps 0xFFFFFF to 1
// (0xFFFFFF % 0xFFFFFF + 1), so 0 is never a stamp.
constexpr std::uint32_t kStampMask = 0xFFFFFF;

using Answer = std::function<void(std::optional<std::uint32_t>)>;

void on_answer(GObject* view, GAsyncResult* result, gpointer data) {
  // Owning the heap callback here frees it on every path; a cancelled query answers nothing, and
  // any other failure answers none.
  std::unique_ptr<Answer> answered(static_cast<Answer*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  const bool cancelled = error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  std::optional<std::uint32_t> stamp;
  if (value != nullptr && jsc_value_is_number(value)) {
    const double number = jsc_value_to_double(value);
    // Only 1..0xFFFFFF counts as a stamp, so the script's -1 answers none.
    if (number >= 1 && number <= kStampMask) stamp = static_cast<std::uint32_t>(number);
  }
  g_clear_error(&error);
  if (value != nullptr) g_object_unref(value);
  if (!cancelled) (*answered)(stamp);
}

}  // namespace

void install_frame_stamps(WebKitUserContentManager* manager) {
  // Injected at document start so the observer sees the page's first naming; top frame only, and
  // with no allow or block lists it runs on every URL.
  WebKitUserScript* script =
      webkit_user_script_new_for_world(kStampScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kShellWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

void ask_newest_stamp(WebKitWebView* view, GCancellable* stopping, Answer answered) {
  webkit_web_view_call_async_javascript_function(view, kAskNewestStamp, -1, nullptr, kShellWorld, nullptr, stopping,
                                                 on_answer, new Answer(std::move(answered)));
}

StampedFrames::~StampedFrames() {
  if (buffer_ != nullptr) cairo_surface_destroy(buffer_);
}

std::optional<std::uint32_t> StampedFrames::draw(GtkWidget* view, cairo_t* cr) {
  GdkRectangle clip;
  if (!gdk_cairo_get_clip_rectangle(cr, &clip)) return std::nullopt;
  const int width = std::max(gtk_widget_get_allocated_width(view), 1);
  const int height = std::max(gtk_widget_get_allocated_height(view), 1);
  // The buffer is recreated only when the size changes; otherwise pixels outside this clip stay
  // from earlier frames, which is why only the clip is cleared below.
  if (buffer_ == nullptr || cairo_image_surface_get_width(buffer_) != width ||
      cairo_image_surface_get_height(buffer_) != height) {
    if (buffer_ != nullptr) cairo_surface_destroy(buffer_);
    buffer_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  }
  cairo_t* into = cairo_create(buffer_);
  cairo_rectangle(into, clip.x, clip.y, clip.width, clip.height);
  cairo_clip(into);
  // Clearing the clip to transparent first keeps see-through parts of the new frame from being
  // laid over the old one.
  cairo_set_operator(into, CAIRO_OPERATOR_CLEAR);
  cairo_paint(into);
  cairo_set_operator(into, CAIRO_OPERATOR_OVER);
  GTK_WIDGET_GET_CLASS(view)->draw(view, into);
  cairo_destroy(into);

  std::optional<std::uint32_t> stamp;
  // Only a region that starts at the origin holds the stamp pixel; any other partial redraw
  // returns none and leaves the corner as it was already replaced.
  if (clip.x == 0 && clip.y == 0) {
    cairo_surface_flush(buffer_);
    // Cairo's ARGB32 pixels are native-endian 32-bit words with alpha in the top byte; at full
    // alpha the low 24 bits are the colour unchanged, so 0xFF00002A reads as stamp 42.
    auto* corner = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(buffer_));
    // The stamp is opaque; a see-through pixel there is the page's own (no stamp drawn yet).
    if ((corner[0] >> 24) == 0xFF) stamp = corner[0] & kStampMask;
    // The right neighbour covers the stamp so it never reaches the screen, and a 1-pixel-wide
    // buffer gets transparent instead; cairo needs the flush before and the dirty mark after
    // direct writes.
    corner[0] = width > 1 ? corner[1] : 0;
    cairo_surface_mark_dirty_rectangle(buffer_, 0, 0, 1, 1);
  }

  cairo_save(cr);
  // SOURCE replaces the window's pixels, see-through ones included, instead of blending with them;
  // save and restore give `cr` back its operator.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, buffer_, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
  return stamp;
}

}  // namespace korvanta::shell
