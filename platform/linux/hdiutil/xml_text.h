// Text inside an XML document. A path on Linux is any run of bytes but "/"
// and NUL; an XML 1.0 document holds only valid UTF-8 and, below the blank,
// only tab, line feed and carriage return: not even a character reference can
// carry the others. Such a text is left out of the listing, never written.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace whichimage::hdiutil {

/// Why text cannot stand in an XML document, or nothing when it can.
std::optional<std::string> xmlTextProblem(std::string_view text);

/// Appends text as XML character data: "&", "<" and ">" as entity
/// references, carriage return as a character reference (a parser would turn
/// a literal one into a line feed), everything else byte for byte. The text
/// must be free of problems.
void appendEscapedXmlText(std::string& out, std::string_view text);

}  // namespace whichimage::hdiutil
