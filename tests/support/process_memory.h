#pragma once
// What a tree of processes holds in memory, as Linux counts it in /proc: each process's
// proportional set size (PSS), which splits every page that several processes map among them, so
// that the figures of a tree add up to what the tree costs the machine. Header only.
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta::testing_support {

struct ProcessMemory {
  pid_t pid = 0;
  std::string name;      // the kernel's short name of the executable (at most 15 characters)
  double megabytes = 0;  // PSS, in MiB
};

namespace process_memory_detail {

// The first `limit` bytes of a file of /proc, or none when it cannot be read (the process ended).
inline std::optional<std::string> read_small(const std::filesystem::path& path, std::size_t limit = 64 * 1024) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text(limit, '\0');
  in.read(text.data(), static_cast<std::streamsize>(limit));
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

struct Stat {
  std::string name;
  pid_t parent = 0;
};

// "pid (name) state ppid ...": the name may hold spaces and parentheses, so it ends at the last ')'.
inline std::optional<Stat> read_stat(pid_t pid) {
  const auto text = read_small("/proc/" + std::to_string(pid) + "/stat", 4096);
  if (!text) return std::nullopt;
  const std::size_t open = text->find('(');
  const std::size_t close = text->rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open || close + 4 >= text->size()) {
    return std::nullopt;
  }
  Stat stat{text->substr(open + 1, close - open - 1), 0};
  const std::string_view rest = std::string_view(*text).substr(close + 4);  // past ") S "
  std::from_chars(rest.data(), rest.data() + rest.size(), stat.parent);
  return stat;
}

// PSS from smaps_rollup, in MiB; 0 when the process is gone.
inline double read_pss(pid_t pid) {
  const auto text = read_small("/proc/" + std::to_string(pid) + "/smaps_rollup");
  if (!text) return 0;
  const std::size_t at = text->find("\nPss:");
  if (at == std::string::npos) return 0;
  std::string_view rest = std::string_view(*text).substr(at + 5);
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  long kilobytes = 0;
  std::from_chars(rest.data(), rest.data() + rest.size(), kilobytes);
  return static_cast<double>(kilobytes) / 1024.0;
}

struct Entry {
  pid_t pid;
  Stat stat;
};

inline std::vector<Entry> every_process() {
  std::vector<Entry> all;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    pid_t pid = 0;
    const auto [end, failed] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (failed != std::errc{} || end != name.data() + name.size()) continue;
    if (auto stat = read_stat(pid)) all.push_back({pid, std::move(*stat)});
  }
  return all;
}

}  // namespace process_memory_detail

// `root` and every process below it (children, their children, ...), root first.
inline std::vector<ProcessMemory> tree_memory(pid_t root) {
  using namespace process_memory_detail;
  const std::vector<Entry> all = every_process();
  std::vector<ProcessMemory> tree;
  for (const Entry& entry : all) {
    if (entry.pid == root) tree.push_back({root, entry.stat.name, read_pss(root)});
  }
  for (std::size_t i = 0; i < tree.size(); ++i) {
    for (const Entry& entry : all) {
      if (entry.stat.parent == tree[i].pid) tree.push_back({entry.pid, entry.stat.name, read_pss(entry.pid)});
    }
  }
  return tree;
}

// The X server that DISPLAY names (":N" or ":N.S"), found among the processes by its display argument;
// none when DISPLAY names a remote server or none of the processes is it.
inline std::optional<ProcessMemory> x_server_memory() {
  using namespace process_memory_detail;
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || display[0] != ':') return std::nullopt;
  std::string number(display);
  number = number.substr(0, number.find('.'));
  for (const Entry& entry : every_process()) {
    if (entry.stat.name != "Xvfb" && entry.stat.name != "Xorg" && entry.stat.name != "X") continue;
    const auto arguments = read_small("/proc/" + std::to_string(entry.pid) + "/cmdline", 16 * 1024);
    if (!arguments) continue;
    std::string_view rest = *arguments;
    while (!rest.empty()) {
      const std::string_view argument = rest.substr(0, rest.find('\0'));
      if (argument == number) return ProcessMemory{entry.pid, entry.stat.name, read_pss(entry.pid)};
      rest.remove_prefix(std::min(rest.size(), argument.size() + 1));
    }
  }
  return std::nullopt;
}

}  // namespace korvanta::testing_support
