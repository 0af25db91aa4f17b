#include "plist/xml_reader.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <string>
#include <system_error>
#include <utility>

#include "plist/base64.h"
#include "plist/number_messages.h"
#include "plist/real_number.h"
#include "plist/rfc3339_date.h"
#include "plist/text_position.h"
#include "plist/xml_tokenizer.h"

namespace whichimage {

namespace {

enum class Element {
  Plist,
  Dict,
  Array,
  Key,
  String,
  Integer,
  Real,
  True,
  False,
  Data,
  Date,
  Unknown
};

Element elementNamed(std::string_view qualifiedName) {
  std::string_view name = localName(qualifiedName);
  // By length first: this runs for every element of the document.
  switch (name.size()) {
    case 3:
      if (name == "key") return Element::Key;
      break;
    case 4:
      if (name == "dict") return Element::Dict;
      if (name == "true") return Element::True;
      if (name == "real") return Element::Real;
      if (name == "data") return Element::Data;
      if (name == "date") return Element::Date;
      break;
    case 5:
      if (name == "array") return Element::Array;
      if (name == "false") return Element::False;
      if (name == "plist") return Element::Plist;
      break;
    case 6:
      if (name == "string") return Element::String;
      break;
    case 7:
      if (name == "integer") return Element::Integer;
      break;
  }
  return Element::Unknown;
}

// The reader's messages. Those of the tokenizer come with their line; those
// of numbers (number_messages.h), Base64 and dates come as they are.
std::string syntaxErrorMessage(std::size_t line, const std::string& detail) {
  return "XML syntax error on line " + std::to_string(line) + ": " + detail;
}
std::string unknownElementMessage(std::string_view name) {
  return "encountered unknown element " + std::string(name);
}
constexpr std::string_view kMissingKey = "missing key in dictionary";
constexpr std::string_view kMissingValue = "missing value in dictionary";
constexpr std::string_view kEmptyInteger = "invalid empty <integer/>";

// Reads the digits of an integer in base into magnitude; the text must be
// nothing but digits.
std::errc readMagnitude(std::string_view digits, int base, std::uint64_t& magnitude) {
  if (digits.empty()) return std::errc::invalid_argument;
  const char* end = digits.data() + digits.size();
  std::from_chars_result read = std::from_chars(digits.data(), end, magnitude, base);
  if (read.ptr != end) return std::errc::invalid_argument;
  return read.ec;
}

// An integer is signed exactly when its text begins with "-"; either way the
// digits may be hexadecimal after "0x" or "0X". Nothing else is allowed: no
// white space, no "+".
Result<PlistInteger> readInteger(std::string_view text) {
  if (text.empty()) return Error{std::string(kEmptyInteger)};
  bool isSigned = text.front() == '-';
  std::string_view digits = isSigned ? text.substr(1) : text;
  int base = 10;
  if (digits.starts_with("0x") || digits.starts_with("0X")) {
    base = 16;
    digits.remove_prefix(2);
  }
  std::uint64_t magnitude = 0;
  std::errc status = readMagnitude(digits, base, magnitude);
  constexpr std::uint64_t kMostNegative =
      static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
  if (status == std::errc() && isSigned && magnitude > kMostNegative) {
    status = std::errc::result_out_of_range;
  }
  if (status == std::errc::result_out_of_range) {
    return Error{integerOutOfRangeMessage(text)};
  }
  if (status != std::errc()) return Error{invalidIntegerMessage(text)};
  // Unsigned negation gives the two's complement bits of minus magnitude.
  return PlistInteger{isSigned ? 0 - magnitude : magnitude, isSigned};
}

Result<double> readReal(std::string_view text) {
  RealNumber number = readRealNumber(text);
  if (number.outcome != RealNumber::Outcome::Ok) return Error{invalidRealMessage(text)};
  return number.value;
}

// The white space that XML allows anywhere inside data.
constexpr std::string_view kBase64Spaces = "\t\n\r ";

// Reads one document and hands what it reads to the builder. Each read...
// function is called just after the start tag of its element and returns
// with the element's end tag read, except where it says otherwise. Failures
// return false after recording the detail.
class XmlPlistReader {
 public:
  XmlPlistReader(std::string_view input, TreeBuilder& builder)
      : input_(input), builder_(builder), tokens_(input) {
    builder_.setForm(TreeBuilder::Form::Xml);
  }

  Result<XmlReading> read();

 private:
  [[nodiscard]] bool next(XmlToken& token);
  [[nodiscard]] bool readElement(Element element, std::string_view name, bool& found);
  [[nodiscard]] bool readFirstChild(bool& found);
  [[nodiscard]] bool readArray();
  [[nodiscard]] bool readDictionary();
  [[nodiscard]] bool readCharacterData(std::string* text);
  [[nodiscard]] bool readScalar(Element element);
  [[nodiscard]] bool skipRest(std::size_t level);
  [[nodiscard]] bool fail(std::string detail);

  std::string_view input_;
  TreeBuilder& builder_;
  XmlTokenizer tokens_;
  std::string error_;
  std::string text_;  // reused for the text of strings, numbers, data and dates
};

bool XmlPlistReader::fail(std::string detail) {
  error_ = std::move(detail);
  return false;
}

// Inside the root every tokenizer error is final, and is told by its line.
bool XmlPlistReader::next(XmlToken& token) {
  if (tokens_.next(token)) return true;
  std::size_t line = locate(input_, tokens_.errorOffset()).lineFeedsBefore + 1;
  return fail(syntaxErrorMessage(line, tokens_.errorMessage()));
}

Result<XmlReading> XmlPlistReader::read() {
  // Whatever comes before the root's start tag is passed over, as long as it
  // is well-formed; input that never gets that far is not XML to us, and is
  // left to the text forms.
  XmlToken token;
  do {
    if (!tokens_.next(token) || token.kind == XmlTokenKind::EndOfInput) {
      return XmlReading::NotXml;
    }
  } while (token.kind != XmlTokenKind::StartTag);

  Element element = elementNamed(token.name);
  if (element == Element::Unknown || element == Element::Key) return XmlReading::NotXml;
  bool found = false;
  // The plist wrapper is read by itself, rather than by readElement, because
  // at the root nothing after its first child is read: a listing cut off
  // after its dictionary still reads. It does not count towards the nesting.
  bool ok =
      element == Element::Plist ? readFirstChild(found) : readElement(element, token.name, found);
  if (!ok) return Error{error_};
  // A lone number, data or date is more likely a text-form document that
  // happens to start with a tag, so those go to the text forms.
  if (element == Element::Integer || element == Element::Real || element == Element::Data ||
      element == Element::Date) {
    return XmlReading::NotXml;
  }
  return XmlReading::Read;
}

// Reads the element whose start tag was just read; found is false only for a
// nested plist element without a child, which gives no value.
bool XmlPlistReader::readElement(Element element, std::string_view name, bool& found) {
  found = true;
  switch (element) {
    case Element::Plist: {
      if (!builder_.beginWrapper()) return fail(std::string(TreeBuilder::nestingMessage()));
      std::size_t level = tokens_.depth();
      if (!readFirstChild(found)) return false;
      builder_.endWrapper();
      // Below the root the rest of the element must still be read, so that
      // the enclosing container picks up where the element ends.
      return !found || skipRest(level);
    }
    case Element::Array:
      if (!builder_.beginArray()) return fail(std::string(TreeBuilder::nestingMessage()));
      return readArray();
    case Element::Dict:
      if (!builder_.beginDictionary()) return fail(std::string(TreeBuilder::nestingMessage()));
      return readDictionary();
    case Element::True:
    case Element::False:
      builder_.boolean(element == Element::True);
      return skipRest(tokens_.depth());
    case Element::String:
      text_.clear();
      if (!readCharacterData(&text_)) return false;
      builder_.string(text_);
      return true;
    case Element::Integer:
    case Element::Real:
    case Element::Data:
    case Element::Date:
      return readScalar(element);
    case Element::Key:  // only a dictionary knows what to do with one
    case Element::Unknown:
      break;
  }
  return fail(unknownElementMessage(localName(name)));
}

// Reads up to the end of the first child element and leaves the rest unread;
// without a child, reads up to the end tag and finds nothing.
bool XmlPlistReader::readFirstChild(bool& found) {
  found = false;
  XmlToken token;
  for (;;) {
    if (!next(token)) return false;
    if (token.kind == XmlTokenKind::StartTag) {
      return readElement(elementNamed(token.name), token.name, found);
    }
    if (token.kind != XmlTokenKind::Text) return true;
  }
}

bool XmlPlistReader::readArray() {
  XmlToken token;
  for (;;) {
    if (!next(token)) return false;
    if (token.kind == XmlTokenKind::Text) continue;
    if (token.kind != XmlTokenKind::StartTag) break;
    bool found = false;
    if (!readElement(elementNamed(token.name), token.name, found)) return false;
  }
  builder_.endArray();
  return true;
}

bool XmlPlistReader::readDictionary() {
  std::string key;
  bool keyPending = false;
  XmlToken token;
  for (;;) {
    if (!next(token)) return false;
    if (token.kind == XmlTokenKind::Text) continue;
    if (token.kind != XmlTokenKind::StartTag) break;
    Element element = elementNamed(token.name);
    if (element == Element::Key) {
      // A second key before a value replaces the first.
      key.clear();
      if (!readCharacterData(&key)) return false;
      keyPending = true;
      continue;
    }
    if (!keyPending) return fail(std::string(kMissingKey));
    builder_.key(key);
    bool found = false;
    if (!readElement(element, token.name, found)) return false;
    keyPending = false;
  }
  if (keyPending) return fail(std::string(kMissingValue));
  builder_.endDictionary();
  return true;
}

// Gathers the element's own character data into text, or only reads it
// when text is null; a child element inside it is read (it must be
// well-formed) but adds nothing.
bool XmlPlistReader::readCharacterData(std::string* text) {
  XmlToken token;
  for (;;) {
    if (!next(token)) return false;
    if (token.kind == XmlTokenKind::Text) {
      if (text != nullptr) appendCharacterData(token, *text);
    } else if (token.kind == XmlTokenKind::StartTag) {
      if (!skipRest(tokens_.depth())) return false;
    } else {
      return true;
    }
  }
}

// Numbers, data and dates are read and checked wherever they stand.
bool XmlPlistReader::readScalar(Element element) {
  text_.clear();
  if (!readCharacterData(&text_)) return false;
  switch (element) {
    case Element::Integer: {
      Result<PlistInteger> integer = readInteger(text_);
      if (!integer) return fail(integer.error());
      builder_.integer(integer.value());
      return true;
    }
    case Element::Real: {
      Result<double> real = readReal(text_);
      if (!real) return fail(real.error());
      builder_.real(real.value());
      return true;
    }
    case Element::Data: {
      Result<PlistData> data = decodeSpacedBase64(text_, kBase64Spaces);
      if (!data) return fail(data.error());
      builder_.data(std::move(data).value());
      return true;
    }
    default: {
      Result<PlistDate> date = readRfc3339Date(text_);
      if (!date) return fail(date.error());
      builder_.date(date.value());
      return true;
    }
  }
}

// Reads and drops everything up to the end tag of the element that is open
// at the given level (the tokenizer's depth just after its start tag).
bool XmlPlistReader::skipRest(std::size_t level) {
  XmlToken token;
  for (;;) {
    if (!next(token)) return false;
    if (token.kind == XmlTokenKind::EndOfInput) return true;
    if (token.kind == XmlTokenKind::EndTag && tokens_.depth() < level) return true;
  }
}

}  // namespace

Result<XmlReading> readXmlPropertyList(std::string_view bytes, TreeBuilder& builder) {
  XmlPlistReader reader(bytes, builder);
  return reader.read();
}

}  // namespace whichimage
