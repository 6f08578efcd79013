#pragma once
// The running applications as the window system knows them, and starting applications by URL.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvanta::os {

enum class ActivationPolicy { regular, accessory, prohibited };

struct RunningApplication {
  std::int32_t pid = 0;
  std::string bundle_id;  // "" when the application has none
  std::string name;       // the localized name; "" when it has none
  ActivationPolicy policy = ActivationPolicy::regular;
  friend bool operator==(const RunningApplication&, const RunningApplication&) = default;
};

class Applications {
 public:
  virtual ~Applications() = default;
  // In the system's order.
  virtual std::vector<RunningApplication> running() = 0;
  virtual std::optional<RunningApplication> frontmost() = 0;
  // Activates the application, ignoring the others; false when the system refuses.
  virtual bool activate(std::int32_t pid) = 0;
  virtual std::int32_t own_pid() = 0;
  // Where the application with this bundle id is installed; none when it is not.
  virtual std::optional<std::string> url_for_bundle_id(const std::string& bundle_id) = 0;
  // Opens a URL (starting the application it names); false when the system reports failure.
  virtual bool open_url(const std::string& url) = 0;
};

}  // namespace korvanta::os
