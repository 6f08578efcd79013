#pragma once
// The system's notification centres: the distributed centre, which carries notifications between
// processes, and the process's local (workspace) centre. Observers are kept for the life of the
// process and are called on whatever thread the centre delivers on, as soon as a notification is
// posted (the centre never holds one back).
#include <functional>
#include <string>

namespace korvanta::os {

enum class NotificationCenter { distributed, local };

// Posted by the system when a display switches to another Space: on the distributed centre, and
// on the workspace (local) centre.
inline constexpr const char* kSpaceChangedNotification = "com.apple.spaces.didChangeSpace";
inline constexpr const char* kActiveSpaceChangedNotification = "NSWorkspaceActiveSpaceDidChangeNotification";

// The notification's own arguments (centre, observer, name, object, user info) are not passed on:
// nothing here reads them.
using NotificationCallback = std::function<void()>;

class Notifications {
 public:
  virtual ~Notifications() = default;
  // Calls `callback` for every notification of that name posted on that centre, from any sender.
  virtual void observe(NotificationCenter center, const std::string& name, NotificationCallback callback) = 0;
  virtual void post(NotificationCenter center, const std::string& name) = 0;
};

}  // namespace korvanta::os
