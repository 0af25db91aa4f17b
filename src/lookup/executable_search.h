// Finding the user's shell: a name without a slash is searched in PATH the
// way a shell searches for commands.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace whichimage {

/// The lexically cleaned form of path: doubled slashes and "." elements are
/// dropped, and ".." cancels the element before it ("" and "." give ".").
std::string cleanPath(std::string_view path);

/// name quoted for a message: in double quotes, with a backslash before each
/// double quote and backslash and escape sequences for unprintable bytes.
std::string quoteForMessage(std::string_view name);

/// The path of the first entry of pathVariable (split at ':'; an empty entry
/// is the working directory; nullopt or empty means no entries) that holds
/// name as an existing non-directory with an execute bit set. Fails with
/// "exec: \"NAME\": executable file not found in $PATH".
Result<std::string> searchPath(std::string_view name,
                               const std::optional<std::string_view>& pathVariable);

}  // namespace whichimage
