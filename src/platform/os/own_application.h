#pragma once
// This program as an application of the window system: its activation policy (a Dock icon and a
// menu bar, or neither), bringing itself forward, and its presentation options, among them the one
// that hides the Dock. The window system wants these calls on the main thread only.
#include <cstdint>

#include "platform/os/applications.h"

namespace korvanta::os {

// The presentation option that hides the Dock (not the one that only auto-hides it, bit 0).
inline constexpr std::uint64_t kPresentationHideDock = std::uint64_t{1} << 1;
// The activation option "ignoring other applications".
inline constexpr std::uint64_t kActivateIgnoringOtherApps = 2;

class OwnApplication {
 public:
  virtual ~OwnApplication() = default;
  // False when the system refuses the policy.
  virtual bool set_activation_policy(ActivationPolicy policy) = 0;
  // The application object's own activation, ignoring the other applications.
  virtual void activate_ignoring_other_apps() = 0;
  // The running-application record's activation, with activation options.
  virtual void activate_running_application(std::uint64_t options) = 0;
  virtual std::uint64_t presentation_options() = 0;
  virtual void set_presentation_options(std::uint64_t options) = 0;
};

}  // namespace korvanta::os
