// Decode driver for bench/compare: our readPropertyList (see measure.h).
#include <cstdio>
#include <cstdlib>

#include "measure.h"
#include "plist/plist_reader.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  std::size_t size = 0;
  char* bytes = measureReadFile(argv[1], &size);
  if (bytes == nullptr) return 1;
  int count = std::atoi(argv[2]);
  long before = measureRssKb();
  std::printf("times:");
  for (int i = 0; i < count; ++i) {
    double start = measureNow();
    auto result = whichimage::readPropertyList(std::string_view(bytes, size));
    double seconds = measureNow() - start;
    if (!result) {
      std::fprintf(stderr, "%s\n", result.error().c_str());
      return 1;
    }
    std::printf(" %.9f", seconds);
  }
  std::printf("\nmemory: %ld %ld\n", before, measurePeakKb());
  std::free(bytes);
  return 0;
}
