// The messages for a number whose text cannot be read, the same in the XML
// and the text forms: each names the text, in quotes.
#pragma once

#include <string>
#include <string_view>

namespace whichimage {

std::string invalidIntegerMessage(std::string_view text);
std::string integerOutOfRangeMessage(std::string_view text);
std::string invalidRealMessage(std::string_view text);
std::string realOutOfRangeMessage(std::string_view text);

}  // namespace whichimage
