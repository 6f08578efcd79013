#pragma once
// The simulated window server's Spaces: which library paths open and which symbols each offers,
// the Spaces of each display with the one shown, a query that returns null, and Space switches.
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/os/spaces_library.h"

namespace korvanta::sim {

inline constexpr const char* kSkyLightPath = "/System/Library/PrivateFrameworks/SkyLight.framework/SkyLight";

// The Spaces of one display, in the system's display order.
struct SimDisplaySpaces {
  std::string current;              // the Space shown; "" for none
  std::vector<std::string> spaces;  // every Space of the display
  friend bool operator==(const SimDisplaySpaces&, const SimDisplaySpaces&) = default;
};

class SimSpaces final : public os::SpacesLibrary {
 public:
  // A fresh desktop behaves like a current system: SkyLight opens and has both functions.
  SimSpaces();

  os::LibraryHandle open_library(const std::string& path) override;
  os::SymbolAddress find_symbol(os::LibraryHandle library, const std::string& name) override;
  std::int32_t main_connection_id(os::SymbolAddress function) override;
  std::optional<os::PlistValue> copy_managed_display_spaces(os::SymbolAddress copy_spaces,
                                                            std::int32_t connection) override;

  // Libraries: a path that is set opens and offers exactly the given symbols.
  void set_library(const std::string& path, std::set<std::string> symbols);
  void remove_library(const std::string& path);
  void remove_all_libraries();
  // Every path passed to open_library, in call order.
  std::vector<std::string> open_attempts();

  // The Spaces of each display; the answer is built from them as the window server builds it.
  void set_display_spaces(std::vector<SimDisplaySpaces> displays);
  std::vector<SimDisplaySpaces> display_spaces();
  // Shows `space` on the display at `display` (added to its Spaces when new). False for no such display.
  bool switch_space(std::size_t display, const std::string& space);
  // Answers with this tree instead (nullopt: the copier returns null) until set_display_spaces.
  void set_managed_display_spaces(std::optional<os::PlistValue> answer);

 private:
  os::PlistValue build_answer() const;

  std::mutex mutex_;
  std::map<std::string, std::set<std::string>> libraries_;
  std::vector<std::string> open_attempts_;
  std::vector<SimDisplaySpaces> displays_;
  bool answer_overridden_ = false;
  std::optional<os::PlistValue> answer_override_;
  // Stable storage behind the opaque handles and symbol addresses handed out.
  std::map<std::string, std::string> handle_names_;
  std::set<std::string> symbol_names_;
};

}  // namespace korvanta::sim
