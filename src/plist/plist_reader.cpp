/*
 * Picks the form of a property list from its bytes, runs the matching reader into a TreeBuilder
 * and takes the root from that builder. Bytes that start with the binary magic go to the binary
 * reader alone. Anything else is tried as XML, and as text only when the XML reader succeeds with
 * a result other than Read. A reader's failure ends the reading at once, with no try at the next
 * form.
 */
#include "plist/plist_reader.h"

#include <string>
#include <utility>

#include "plist/binary_reader.h"
#include "plist/text_reader.h"
#include "plist/xml_reader.h"

namespace whichimage {

namespace {

constexpr std::string_view kBinaryMagic = "bplist";

Error readingError(std::string_view formName, const std::string& detail) {
  std::string message = "plist: error parsing ";
  message.append(formName);
  message.append(" property list: ");
  message.append(detail);
  return Error{std::move(message)};
}

}  // namespace

// Each reader hands what it reads to a builder and says only whether it
// succeeded; the tree is the builder's, taken here once the reading is done.
Result<std::optional<PlistValue>> readPropertyList(std::string_view bytes, const Reach& reach) {
  // substr() cuts its length to what there is, so input shorter than the magic, even empty,
  // compares unequal and goes on to XML.
  if (bytes.substr(0, kBinaryMagic.size()) == kBinaryMagic) {
    TreeBuilder builder(reach);
    Status binary = readBinaryPropertyList(bytes, builder);
    if (!binary) return readingError("binary", binary.error());
    return builder.takeRoot();
  }
  {
    TreeBuilder builder(reach);
    Result<XmlReading> xml = readXmlPropertyList(bytes, builder);
    if (!xml) return readingError("XML", xml.error());
    if (xml.value() == XmlReading::Read) return builder.takeRoot();
  }
  // A fresh builder, so that the text reader starts with nothing from the XML attempt.
  TreeBuilder builder(reach);
  Status text = readTextPropertyList(bytes, builder);
  if (!text) return readingError("text", text.error());
  return builder.takeRoot();
}

Result<std::optional<PlistDictionary>> decodeTopLevelDictionary(std::string_view bytes,
                                                                const Reach& reach) {
  Result<std::optional<PlistValue>> root = readPropertyList(bytes, reach);
  if (!root) return Error{root.error()};
  std::optional<PlistValue>& value = root.value();
  if (!value) return std::optional<PlistDictionary>();
  PlistDictionary* dictionary = value->asDictionary();
  if (dictionary == nullptr) {
    std::string message = "plist: type mismatch: tried to decode plist type `";
    message.append(kindName(value->kind()));
    message.append("' into value of type `top-level dictionary of PlistValue'");
    return Error{std::move(message)};
  }
  return std::optional<PlistDictionary>(std::move(*dictionary));
}

}  // namespace whichimage
