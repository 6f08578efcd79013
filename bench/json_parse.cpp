// Time per MiB of the strict JSON reader on adversarial 2 MiB documents: wide objects, wide arrays
// of objects, nesting to the request limit, long strings. Each shape is read by both forms of the
// reader (declared order, as request bodies are; byte order, as the data files are). The closing
// line gives the slowest shape's time per MiB as a multiple of the fastest's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "mcp/server.h"
#include "util/json_read.h"

namespace {

using namespace korvanta;

constexpr std::size_t kSize = 2 << 20;  // 2 MiB

// Repeats `item` (separated by commas) inside `open` ... `close` until the text reaches 2 MiB.
std::string repeated(const std::string& open, const std::function<std::string(std::size_t)>& item,
                     const std::string& close) {
  std::string text = open;
  for (std::size_t i = 0; text.size() + close.size() < kSize; ++i) {
    if (i > 0) text += ',';
    text += item(i);
  }
  return text + close;
}

std::map<std::string, std::string> shapes() {
  const std::size_t depth = mcp::kMaxJsonNesting - 1;  // inside the top-level array
  const std::string nest = std::string(depth, '[') + std::string(depth, ']');
  return {
      {"wide_object",
       repeated("{", [](std::size_t i) { return "\"k" + std::to_string(i) + "\":" + std::to_string(i); }, "}")},
      {"array_of_empty_objects", repeated("[", [](std::size_t) { return std::string("{}"); }, "]")},
      {"array_of_objects",
       repeated("[", [](std::size_t i) { return "{\"id\":" + std::to_string(i) + ",\"x\":1.5}"; }, "]")},
      {"array_of_numbers", repeated("[", [](std::size_t i) { return std::to_string(i) + ".25"; }, "]")},
      {"deep_nesting_128", repeated("[", [&](std::size_t) { return nest; }, "]")},
      {"long_string", "\"" + std::string(kSize - 2, 'a') + "\""},
      {"long_escaped_string", [] {
         std::string text = "\"";
         while (text.size() + 9 < kSize) text += "\\u00e9\\n";
         return text + "\"";
       }()},
  };
}

template <bool kDeclaredOrder>
void BM_Parse(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    if constexpr (kDeclaredOrder) {
      auto value = parse_ordered_json_document(text, {});
      if (!value) state.SkipWithError(value.error().c_str());
      benchmark::DoNotOptimize(value);
    } else {
      auto value = parse_json_document(text);
      if (!value) state.SkipWithError(value.error().c_str());
      benchmark::DoNotOptimize(value);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["MiB"] = static_cast<double>(text.size()) / (1 << 20);
}

// Prints the table as usual, then each shape's time per MiB and the slowest as a multiple of the
// fastest.
class PerMibReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      per_mib_.emplace_back(run.GetAdjustedRealTime() / run.counters.at("MiB"), run.benchmark_name());
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    if (per_mib_.empty()) return;
    std::ranges::sort(per_mib_);
    std::printf("\ntime per MiB (ms):\n");
    for (const auto& [ms, name] : per_mib_) std::printf("  %-36s %8.2f\n", name.c_str(), ms);
    std::printf("slowest / fastest = %.1f\n", per_mib_.back().first / per_mib_.front().first);
  }

 private:
  std::vector<std::pair<double, std::string>> per_mib_;
};

}  // namespace

int main(int argc, char** argv) {
  static const std::map<std::string, std::string> texts = shapes();
  for (const auto& [name, text] : texts) {
    benchmark::RegisterBenchmark(("ordered/" + name).c_str(), BM_Parse<true>, text)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("plain/" + name).c_str(), BM_Parse<false>, text)->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  PerMibReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
}
