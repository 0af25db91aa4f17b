// Benchmarks of readPropertyList over generated listings of the utility's
// shape (bench/generate_listing.py): a few KB, 1 MB and 64 MB, in the XML,
// binary and text forms. Reports bytes of input decoded per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <optional>
#include <string>

#include "plist/plist_reader.h"

namespace {

// Gives nothing only when the file cannot be opened; an empty file gives an empty string, which is
// still handed to the reader.
std::optional<std::string> readFile(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return std::nullopt;
  std::string bytes;
  char buffer[1 << 16];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
  std::fclose(file);
  return bytes;
}

// The file is loaded once, before the timed loop, so disk time stays out of the figures. Each pass
// destroys its result at the end of the loop body, so freeing the tree is timed along with
// building it.
void readListing(benchmark::State& state, const std::string& path) {
  std::optional<std::string> bytes = readFile(path);
  if (!bytes) {
    state.SkipWithError(("cannot read " + path).c_str());
    return;
  }
  for (auto _ : state) {
    auto result = whichimage::readPropertyList(*bytes);
    if (!result) {
      state.SkipWithError(result.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(bytes->size()));
}

}  // namespace

int main(int argc, char** argv) {
  for (const char* form : {"xml", "bplist", "txt"}) {
    for (const char* size : {"small", "1mb", "64mb"}) {
      // For "xml" and "1mb" this is listing-1mb.xml, run as readPropertyList/xml/1mb. All nine
      // pairs must be registered before RunSpecifiedBenchmarks, which runs what is registered by
      // then.
      std::string path = std::string(WHICHIMAGE_LISTING_DIR) + "/listing-" + size + "." + form;
      std::string name = std::string("readPropertyList/") + form + "/" + size;
      benchmark::RegisterBenchmark(name.c_str(), readListing, path)->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
