#pragma once
// A temporary folder for stand-ins of outside programs: small shell scripts written with the
// execute bit set. The folder is removed with all it holds when the object goes.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "support/files.h"

namespace korvanta::testing_support {

class FakeTools {
 public:
  FakeTools() {
    std::string pattern = (std::filesystem::temp_directory_path() / "korvanta-tools-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~FakeTools() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  FakeTools(const FakeTools&) = delete;
  FakeTools& operator=(const FakeTools&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Writes an executable script at `relative` (its folders are created) whose body is `body`.
  std::filesystem::path script(const std::filesystem::path& relative, const std::string& body) const {
    std::filesystem::path file = path_ / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
    ::chmod(file.c_str(), 0755);
    return file;
  }

  std::string read(const std::filesystem::path& relative) const { return read_whole_file(path_ / relative); }

 private:
  std::filesystem::path path_;
};

}  // namespace korvanta::testing_support
