/*
 * Simulates loading a library by path and calling its two Space functions. Libraries are sets of
 * symbol names, and handles are addresses of strings owned by this object's maps. Opening needs a
 * registered path, a lookup needs the library to list the symbol, and the copy call needs a found
 * symbol plus the id from main_connection_id. The answer is built from the scripted per-display
 * lists unless a test has overridden it.
 */
#include "platform/sim/sim_spaces.h"

#include <algorithm>

namespace korvanta::sim {

namespace {

constexpr std::int32_t kConnection = 0x5a17;

os::PlistValue space_dictionary(const std::string& uuid, std::size_t id) {
  return os::PlistDictionary{{"ManagedSpaceID", static_cast<double>(id)}, {"type", 0}, {"uuid", uuid}};
}

}  // namespace

SimSpaces::SimSpaces() {
  // The default library offers both symbols, so the normal lookup succeeds without scripting.
  libraries_[kSkyLightPath] = {"CGSMainConnectionID", "CGSCopyManagedDisplaySpaces"};
}

os::LibraryHandle SimSpaces::open_library(const std::string& path) {
  std::lock_guard lock(mutex_);
  open_attempts_.push_back(path);
  if (!libraries_.contains(path)) return nullptr;
  // The node of a std::map never moves, so its address is a stable handle.
  return &handle_names_.try_emplace(path, path).first->second;
}

os::SymbolAddress SimSpaces::find_symbol(os::LibraryHandle library, const std::string& name) {
  std::lock_guard lock(mutex_);
  if (library == nullptr) return nullptr;
  // The handle is read back as the path string open_library returned; a library removed after
  // opening makes later lookups fail.
  const std::string& path = *static_cast<const std::string*>(library);
  auto found = libraries_.find(path);
  if (found == libraries_.end() || !found->second.contains(name)) return nullptr;
  // The set keeps one node per path:name pair, so repeated lookups return the same address.
  const std::string& symbol = *symbol_names_.insert(path + ":" + name).first;
  return const_cast<std::string*>(&symbol);
}

std::int32_t SimSpaces::main_connection_id(os::SymbolAddress function) {
  return function == nullptr ? 0 : kConnection;
}

std::optional<os::PlistValue> SimSpaces::copy_managed_display_spaces(os::SymbolAddress copy_spaces,
                                                                     std::int32_t connection) {
  std::lock_guard lock(mutex_);
  if (copy_spaces == nullptr || connection != kConnection) return std::nullopt;
  if (answer_overridden_) return answer_override_;
  return build_answer();
}

void SimSpaces::set_library(const std::string& path, std::set<std::string> symbols) {
  std::lock_guard lock(mutex_);
  libraries_[path] = std::move(symbols);
}

void SimSpaces::remove_library(const std::string& path) {
  std::lock_guard lock(mutex_);
  libraries_.erase(path);
}

void SimSpaces::remove_all_libraries() {
  std::lock_guard lock(mutex_);
  libraries_.clear();
}

std::vector<std::string> SimSpaces::open_attempts() {
  std::lock_guard lock(mutex_);
  return open_attempts_;
}

void SimSpaces::set_display_spaces(std::vector<SimDisplaySpaces> displays) {
  std::lock_guard lock(mutex_);
  displays_ = std::move(displays);
  // New display lists clear any override, so the answer is built from them again.
  answer_overridden_ = false;
  answer_override_.reset();
}

std::vector<SimDisplaySpaces> SimSpaces::display_spaces() {
  std::lock_guard lock(mutex_);
  return displays_;
}

bool SimSpaces::switch_space(std::size_t display, const std::string& space) {
  std::lock_guard lock(mutex_);
  if (display >= displays_.size()) return false;
  SimDisplaySpaces& spaces = displays_[display];
  spaces.current = space;
  // Switching to an unlisted Space appends it; an empty name clears the current Space without
  // listing anything.
  if (!space.empty() && std::ranges::find(spaces.spaces, space) == spaces.spaces.end()) {
    spaces.spaces.push_back(space);
  }
  return true;
}

void SimSpaces::set_managed_display_spaces(std::optional<os::PlistValue> answer) {
  std::lock_guard lock(mutex_);
  answer_overridden_ = true;
  answer_override_ = std::move(answer);
}

// One dictionary per display, shaped like the window server's: an identifier, the current Space
// (absent when none is shown) and the list of Spaces.
os::PlistValue SimSpaces::build_answer() const {
  os::PlistArray answer;
  std::size_t next_id = 1;
  for (std::size_t i = 0; i < displays_.size(); ++i) {
    const SimDisplaySpaces& display = displays_[i];
    os::PlistDictionary entry;
    entry.push_back({"Display Identifier", "sim-display-" + std::to_string(i + 1)});
    os::PlistArray spaces;
    std::size_t current_id = 0;
    for (const std::string& uuid : display.spaces) {
      // Ids run across all displays: two displays with two Spaces each get ids 1, 2 and 3, 4. A
      // current Space missing from the list gets id 0.
      if (uuid == display.current) current_id = next_id;
      spaces.push_back(space_dictionary(uuid, next_id++));
    }
    if (!display.current.empty()) {
      entry.push_back({"Current Space", space_dictionary(display.current, current_id)});
    }
    entry.push_back({"Spaces", std::move(spaces)});
    answer.push_back(std::move(entry));
  }
  return answer;
}

}  // namespace korvanta::sim
