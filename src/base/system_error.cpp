#include "base/system_error.h"

#include <cctype>
#include <cstring>
#include <string_view>
#include <utility>

namespace whichimage {

namespace {

bool startsWithCapitalWord(std::string_view text) {
  std::string_view word = text.substr(0, text.find(' '));
  int letters = 0;
  for (char c : word) {
    unsigned char u = static_cast<unsigned char>(c);
    if (std::islower(u)) return false;
    if (std::isupper(u)) ++letters;
  }
  return letters >= 2;
}

}  // namespace

std::string systemErrorDescription(int errnum) {
  // Both programs run on one thread, so strerror's static buffer is safe to
  // use, and it avoids the two incompatible strerror_r variants.
  const char* description = std::strerror(errnum);
  return description != nullptr ? description : "";
}

std::string systemErrorText(int errnum) {
  std::string text = systemErrorDescription(errnum);
  // glibc says "Unknown error N", the BSDs "Unknown error: N".
  if (text.empty() || text.rfind("Unknown error", 0) == 0) {
    return "errno " + std::to_string(errnum);
  }
  if (!startsWithCapitalWord(text)) {
    text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  }
  return text;
}

Error systemError(std::string_view operation, int errnum) {
  std::string message(operation);
  message.append(": ");
  message.append(systemErrorText(errnum));
  return Error{std::move(message)};
}

}  // namespace whichimage
