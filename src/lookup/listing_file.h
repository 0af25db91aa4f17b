// The listing file's name and its exclusive creation in /tmp.
#pragma once

#include <string>

#include "base/result.h"

namespace whichimage {

/// What a listing file's name looks like, its random part written as X's;
/// failures to create one are reported under this name.
inline constexpr char kListingTemplate[] = "/tmp/whichimage-listing-XXXXXXXX";

/// The template with its X's replaced by random letters and digits; attempt
/// counts the names drawn so far for one file.
std::string randomListingName(int attempt);

/// Where createListingFile draws its candidate names from.
using ListingNameSource = std::string (*)(int attempt);

/// Creates a new, empty listing file readable and writable by its owner alone
/// and returns its path, the first name from nextName that does not exist
/// yet: a name that exists already is never opened. Gives up after 100 names
/// as "open /tmp/whichimage-listing-XXXXXXXX: file exists".
Result<std::string> createListingFile(ListingNameSource nextName = randomListingName);

}  // namespace whichimage
