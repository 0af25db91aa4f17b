#include "plist/xml_reader.h"

namespace whichimage {

Result<XmlReading> readXmlPropertyList(std::string_view) {
  return Error{"XML property lists are not read yet"};
}

}  // namespace whichimage
