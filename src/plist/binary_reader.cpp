#include "plist/binary_reader.h"

namespace whichimage {

Result<PlistValue> readBinaryPropertyList(std::string_view) {
  return Error{"binary property lists are not read yet"};
}

}  // namespace whichimage
