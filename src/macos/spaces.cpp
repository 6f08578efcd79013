/*
 * Asks the window server which Space each display shows and keeps the answer as the snapshot in a
 * SpaceState. query_spaces loads the first library that opens, resolves two functions from it,
 * calls them and parses the answer. to_space_snapshot reduces the parsed displays to (index, UUID)
 * pairs. refresh_space_snapshot and on_space_notification store those pairs, and the notification
 * path calls the registered handler only when they changed. install_space_observers connects the
 * notifications to that path once per state.
 */
#include "macos/spaces.h"

#include <array>

#include "platform/os/platform.h"
#include "util/rwlock.h"

namespace korvanta {

namespace {

constexpr std::array<const char*, 3> kLibraryPaths = {
    "/System/Library/PrivateFrameworks/SkyLight.framework/SkyLight",
    "/System/Library/Frameworks/CoreGraphics.framework/CoreGraphics",
    "/System/Library/Frameworks/ApplicationServices.framework/ApplicationServices",
};

constexpr const char* kUnavailable = "CGS Space APIs unavailable";

}  // namespace

Result<std::vector<DisplaySpaces>> query_spaces() {
  // Without a spaces library there is nothing to open, so this fails the same way as a missing
  // library.
  if (os::platform().spaces_library == nullptr) return fail(kUnavailable);
  os::SpacesLibrary& library = *os::platform().spaces_library;
  // The first library that opens decides; a later one is never tried, even when this one lacks a
  // function.
  os::LibraryHandle opened = nullptr;
  for (const char* path : kLibraryPaths) {
    opened = library.open_library(path);
    if (opened != nullptr) break;
  }
  if (opened == nullptr) return fail(kUnavailable);
  os::SymbolAddress connection_function = library.find_symbol(opened, "CGSMainConnectionID");
  os::SymbolAddress copy_function = library.find_symbol(opened, "CGSCopyManagedDisplaySpaces");
  // Both functions are needed: the connection id is the argument of the copy call.
  if (connection_function == nullptr || copy_function == nullptr) return fail(kUnavailable);

  const std::int32_t connection = library.main_connection_id(connection_function);
  std::optional<os::PlistValue> answer = library.copy_managed_display_spaces(copy_function, connection);
  if (!answer) return fail("CGSCopyManagedDisplaySpaces returned null");

  std::vector<DisplaySpaces> displays = parse_managed_display_spaces(*answer);
  // A display being detached may still be listed by the window server; the screen list decides.
  const std::size_t screen_count = os::platform().screens->screens().size();
  // Trims only when the screen list is non-empty. Example: three parsed displays and two screens
  // keep the first two; zero screens keep all three.
  if (screen_count != 0 && displays.size() > screen_count) displays.resize(screen_count);
  return displays;
}

SpaceSnapshot to_space_snapshot(const std::vector<DisplaySpaces>& displays) {
  SpaceSnapshot snapshot;
  snapshot.reserve(displays.size());
  for (const DisplaySpaces& display : displays) {
    snapshot.push_back({display.display_index, display.current_space_uuid});
  }
  return snapshot;
}

Result<SpaceSnapshot> refresh_space_snapshot(SpaceState& spaces) {
  auto displays = query_spaces();
  // A failed query returns before replace_space_snapshot, so the stored snapshot is left
  // untouched.
  RETURN_IF_FAILED(displays);
  SpaceSnapshot snapshot = to_space_snapshot(*displays);
  replace_space_snapshot(spaces, snapshot);
  return snapshot;
}

SpaceSnapshot read_space_snapshot(SpaceState& spaces) { return *spaces.snapshot.read(); }

void replace_space_snapshot(SpaceState& spaces, SpaceSnapshot snapshot) {
  *spaces.snapshot.write() = std::move(snapshot);
}

void set_spaces_changed_handler(SpaceState& spaces, SpacesChangedHandler handler) {
  *spaces.handler.write() = std::move(handler);
}

void install_space_observers(SpaceState& spaces) {
  // A return without observing still completes the once flag, so a later call does not retry when
  // there are no notification centres.
  std::call_once(spaces.observers_installed, [&spaces] {
    os::Notifications* centres = os::platform().notifications;
    if (centres == nullptr) return;
    // Captures spaces by reference; the observers are never removed, so the state must outlive
    // them.
    auto callback = [&spaces] { on_space_notification(spaces); };
    centres->observe(os::NotificationCenter::distributed, os::kSpaceChangedNotification, callback);
    centres->observe(os::NotificationCenter::local, os::kActiveSpaceChangedNotification, callback);
  });
}

void on_space_notification(SpaceState& spaces) {
  // The stored snapshot is read before querying and compared after. The lock is not held in
  // between, so a concurrent replace can land in that gap.
  const SpaceSnapshot stored = read_space_snapshot(spaces);
  auto displays = query_spaces();
  if (!displays) return;
  SpaceSnapshot current = to_space_snapshot(*displays);
  // Vector equality compares count, then each pair in order, so the same Spaces reported in a
  // different order still count as a change.
  if (current == stored) return;
  replace_space_snapshot(spaces, std::move(current));
  // Reads the stored value back because current was moved into the store.
  SpaceSnapshot copy = read_space_snapshot(spaces);
  // The read guard stays alive until the function ends, so the handler runs under the handler
  // lock, as the header's lock order requires.
  auto handler = spaces.handler.read();
  if (*handler) (*handler)(std::move(copy));
}

}  // namespace korvanta
