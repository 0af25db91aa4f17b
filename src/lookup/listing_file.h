// The listing file's name and its exclusive creation in /tmp.
#pragma once

#include <string>

#include "base/result.h"

namespace whichimage {

/// What a listing file's name looks like, its random part written as X's;
/// failures to create one are reported under this name.
inline constexpr char kListingTemplate[] = "/tmp/whichimage-listing-XXXXXXXX";

/// Creates a new, empty listing file readable and writable by its owner alone
/// and returns its path: the template with its X's replaced by random letters
/// and digits. A name that exists already is never opened; another is tried.
Result<std::string> createListingFile();

}  // namespace whichimage
