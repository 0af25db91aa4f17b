// Decode driver for bench/compare: our readPropertyList (see measure.h).
#include <cstdio>
#include <string_view>

#include "measure.h"
#include "plist/plist_reader.h"

namespace {

// The tree is freed when result goes out of scope, inside the timed call.
int decode(const char* bytes, std::size_t size) {
  auto result = whichimage::readPropertyList(std::string_view(bytes, size));
  if (!result) {
    std::fprintf(stderr, "%s\n", result.error().c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return measureMain(argc, argv, decode); }
