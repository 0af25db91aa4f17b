#include "plist/text_reader.h"

namespace whichimage {

Result<PlistValue> readTextPropertyList(std::string_view) {
  return Error{"text property lists are not read yet"};
}

}  // namespace whichimage
