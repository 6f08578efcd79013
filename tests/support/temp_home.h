#pragma once
// A temporary HOME for one test: a fresh folder that HOME points to while the object lives.
// Afterwards HOME is restored (or unset again) and the folder is removed with all it holds.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace korvanta::testing_support {

class TempHome {
 public:
  TempHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "korvanta-home-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    if (const char* previous = std::getenv("HOME")) previous_ = previous;
    ::setenv("HOME", path_.c_str(), 1);
  }
  ~TempHome() {
    if (previous_) {
      ::setenv("HOME", previous_->c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Where the program keeps its files under this home.
  std::filesystem::path app_data() const { return path_ / "Library" / "Application Support" / "Korvanta"; }

 private:
  std::filesystem::path path_;
  std::optional<std::string> previous_;
};

}  // namespace korvanta::testing_support
