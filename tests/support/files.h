#pragma once
// Reading a whole file in tests: its bytes exactly as stored, or an empty text when it cannot be
// opened (a test that needs the file to exist says so with its own assertion).
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace korvanta::testing_support {

inline std::string read_whole_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace korvanta::testing_support
