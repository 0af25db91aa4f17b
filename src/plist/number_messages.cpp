/*
 * Builds the error texts for unreadable numbers, each with the offending text in double quotes
 * between fixed words.
 */
#include "plist/number_messages.h"

namespace whichimage {

namespace {

// The text goes in as it stands: quotes inside it are not escaped, and an empty text shows as "".
std::string numberMessage(std::string_view before, std::string_view text, std::string_view after) {
  std::string message(before);
  message.append("\"").append(text).append("\"").append(after);
  return message;
}

}  // namespace

std::string invalidIntegerMessage(std::string_view text) {
  return numberMessage("invalid integer ", text, "");
}

std::string integerOutOfRangeMessage(std::string_view text) {
  return numberMessage("integer ", text, " out of range");
}

std::string invalidRealMessage(std::string_view text) {
  return numberMessage("invalid real ", text, "");
}

std::string realOutOfRangeMessage(std::string_view text) {
  return numberMessage("real ", text, " out of range");
}

}  // namespace whichimage
