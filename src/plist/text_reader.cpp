#include "plist/text_reader.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "base/hex_digit.h"
#include "base/utf16.h"
#include "base/utf8.h"
#include "plist/base64.h"
#include "plist/gnustep_date.h"
#include "plist/number_messages.h"
#include "plist/real_number.h"
#include "plist/text_encoding.h"
#include "plist/text_position.h"

namespace whichimage {

namespace {

// The reader's messages. Each is followed by the position where reading
// stopped; those of numbers (number_messages.h) name the text instead.
constexpr std::string_view kGarbageAfterEnd = "garbage after end of document";
constexpr std::string_view kEofInBlockComment = "unexpected eof in block comment";
constexpr std::string_view kEofInQuotedString = "unexpected eof in quoted string";
constexpr std::string_view kInvalidUnquotedString =
    "invalid unquoted string (found an unquoted character that should be quoted?)";
constexpr std::string_view kEofInDictionary = "unexpected eof in dictionary";
constexpr std::string_view kMissingEquals = "missing = in dictionary";
constexpr std::string_view kMissingSemicolon = "missing ; in dictionary";
constexpr std::string_view kEofInArray = "unexpected eof in array";
constexpr std::string_view kInvalidExtendedValue = "invalid GNUStep extended value";
constexpr std::string_view kUnterminatedExtendedValue = "unterminated GNUStep extended value";
constexpr std::string_view kEmptyExtendedValue = "empty GNUStep extended value";
constexpr std::string_view kUnknownExtendedValueType = "unknown GNUStep extended value type ";
constexpr std::string_view kBase64ExpectedBracket = "invalid GNUStep base64 data (expected ']')";
constexpr std::string_view kBase64ExpectedAngle = "invalid GNUStep base64 data (expected '>')";
constexpr std::string_view kInvalidBase64 = "invalid GNUStep base64 data: ";
constexpr std::string_view kUnevenHexDigits = "uneven number of hex digits in data";
constexpr std::string_view kEofInData = "unexpected eof in data";
constexpr std::string_view kUnexpectedHexDigit = "unexpected hex digit ";

constexpr std::string_view kWhiteSpaceCharacters = " \t\n\r\v\f";

// Character classes, looked up through unsigned char.
enum CharacterClass : std::uint8_t {
  kWhiteSpace = 1,
  kUnquoted = 2,  // may stand in an unquoted string
};

constexpr std::array<std::uint8_t, 256> makeCharacterClasses() {
  std::array<std::uint8_t, 256> classes{};
  for (std::size_t c = 0x21; c < 0x7F; ++c) classes[c] = kUnquoted;
  // Bytes of UTF-8 sequences are letters of other scripts: they need no quotes.
  for (std::size_t c = 0x80; c < 0x100; ++c) classes[c] = kUnquoted;
  for (char c : std::string_view("\"'(),;<=>[\\]`{}")) classes[static_cast<unsigned char>(c)] = 0;
  for (char c : kWhiteSpaceCharacters) classes[static_cast<unsigned char>(c)] = kWhiteSpace;
  return classes;
}

constexpr std::array<std::uint8_t, 256> kCharacterClasses = makeCharacterClasses();

bool hasClass(char c, CharacterClass characterClass) {
  return (kCharacterClasses[static_cast<unsigned char>(c)] & characterClass) != 0;
}

// The number reader of typed integers and reals.
Result<PlistInteger> readTypedInteger(std::string_view text) {
  const char* first = text.data();
  const char* last = first + text.size();
  std::from_chars_result read{};
  PlistInteger value;
  if (text.front() == '-') {
    std::int64_t number = 0;
    read = std::from_chars(first, last, number);
    value = PlistInteger{static_cast<std::uint64_t>(number), true};
  } else {
    read = std::from_chars(first, last, value.bits);
  }
  if (read.ec == std::errc::result_out_of_range) return Error{integerOutOfRangeMessage(text)};
  if (read.ec != std::errc() || read.ptr != last) return Error{invalidIntegerMessage(text)};
  return value;
}

Result<double> readTypedReal(std::string_view text) {
  RealNumber number = readRealNumber(text);
  if (number.outcome == RealNumber::Outcome::OutOfRange) return Error{realOutOfRangeMessage(text)};
  if (number.outcome != RealNumber::Outcome::Ok) return Error{invalidRealMessage(text)};
  return number.value;
}

// A recursive-descent reader over the whole text. It keeps a cursor into the
// text; every failure records where the cursor stood, and that position is
// turned into a line and a character only when the message is built.
//
// Each read... step starts at the cursor (or just after the character that
// opened its value, where it says so), hands the value it read to the builder
// and returns true; or returns false after fail() has recorded why.
class TextReader {
 public:
  TextReader(std::string_view text, TreeBuilder& builder)
      : begin_(text.data()), cursor_(begin_), end_(begin_ + text.size()), builder_(builder) {
    builder_.setForm(TreeBuilder::Form::OpenStep);
  }

  Status read();

 private:
  enum class Container { Dictionary, BracelessDictionary, Array };

  [[nodiscard]] bool readDocument();
  [[nodiscard]] bool readValue();
  [[nodiscard]] bool readNested(Container container);
  [[nodiscard]] bool readDictionaryBody(bool braceless);
  [[nodiscard]] bool readEntry();
  [[nodiscard]] bool readArrayBody();
  [[nodiscard]] bool readUnquotedString(std::string_view& text);
  [[nodiscard]] bool readQuotedString(std::string_view& text);
  void appendEscape(std::string& text);
  void appendUtf16Escape(std::string& text);
  char32_t takeHexUnit();
  [[nodiscard]] bool readHexData();
  [[nodiscard]] bool readTypedValue();
  [[nodiscard]] bool readBase64Data();
  [[nodiscard]] bool skipWhiteSpaceAndComments();
  const char* findCommentEnd(const char* from) const;
  std::string takeCharacterForMessage();
  bool atEnd() const { return cursor_ == end_; }
  void extensionRead() { builder_.setForm(TreeBuilder::Form::Gnustep); }
  [[nodiscard]] bool fail(std::string_view message, const char* where);

  const char* begin_;
  const char* cursor_;
  const char* end_;
  TreeBuilder& builder_;
  std::string unescaped_;  // reused for each quoted string with escapes
  std::string error_;
};

Status TextReader::read() {
  if (!readDocument()) return Error{std::move(error_)};
  return {};
}

// Whether the value at the cursor, after white space and comments, is a
// string, quoted or not.
bool startsString(char c) { return c != '{' && c != '(' && c != '<'; }

// Text of nothing but white space and comments reads as a dictionary
// without braces and without entries: an empty document is an empty
// dictionary.
bool TextReader::readDocument() {
  if (!skipWhiteSpaceAndComments()) return false;
  if (atEnd()) return readNested(Container::BracelessDictionary);
  const bool rootIsString = startsString(*cursor_);
  if (!readValue() || !skipWhiteSpaceAndComments()) return false;
  if (atEnd()) return true;
  if (!rootIsString) return fail(kGarbageAfterEnd, cursor_);
  // A string followed by more text is the first key of a dictionary written
  // without its braces, as in a strings file: read the whole text again. The
  // dictionary replaces the string as the builder's root.
  cursor_ = begin_;
  return readNested(Container::BracelessDictionary);
}

// The message, followed by the position of where unless where is null.
bool TextReader::fail(std::string_view message, const char* where) {
  error_.assign(message);
  if (where == nullptr) return false;
  TextPosition position = locate(std::string_view(begin_, static_cast<std::size_t>(end_ - begin_)),
                                 static_cast<std::size_t>(where - begin_));
  error_.append(" at line ");
  error_.append(std::to_string(position.lineFeedsBefore));
  error_.append(" character ");
  error_.append(std::to_string(position.bytesIntoLine));
  return false;
}

// Reads the value at the cursor, after white space and comments. At the end
// of the text there is no value, and nothing is read: the caller reports
// what is missing.
bool TextReader::readValue() {
  if (!skipWhiteSpaceAndComments()) return false;
  if (atEnd()) return true;
  std::string_view text;
  switch (*cursor_++) {
    case '{':
      return readNested(Container::Dictionary);
    case '(':
      return readNested(Container::Array);
    case '"':
      if (!readQuotedString(text)) return false;
      builder_.string(text);
      return true;
    case '<':
      if (!atEnd() && *cursor_ == '*') {
        ++cursor_;
        extensionRead();
        return readTypedValue();
      }
      if (!atEnd() && *cursor_ == '[') {
        ++cursor_;
        extensionRead();
        return readBase64Data();
      }
      return readHexData();
    default:
      --cursor_;
      if (!readUnquotedString(text)) return false;
      builder_.string(text);
      return true;
  }
}

// Each container is a level of nesting while its body is read; the
// dictionary without braces too.
bool TextReader::readNested(Container container) {
  const bool isArray = container == Container::Array;
  if (!(isArray ? builder_.beginArray() : builder_.beginDictionary())) {
    return fail(TreeBuilder::nestingMessage(), cursor_);
  }
  return isArray ? readArrayBody() : readDictionaryBody(container != Container::Dictionary);
}

// After "{", or at the start of the text for a dictionary without braces,
// which ends at the end of the text instead of at "}".
bool TextReader::readDictionaryBody(bool braceless) {
  for (;;) {
    if (!skipWhiteSpaceAndComments()) return false;
    if (atEnd()) {
      if (braceless) break;
      return fail(kEofInDictionary, cursor_);
    }
    if (*cursor_ == '}') {
      if (braceless) return fail(kGarbageAfterEnd, cursor_);
      ++cursor_;
      break;
    }
    if (!readEntry()) return false;
  }
  builder_.endDictionary();
  return true;
}

// One "key = value;" or "key;" at the cursor.
bool TextReader::readEntry() {
  std::string_view key;
  if (*cursor_ == '"') {
    ++cursor_;
    if (!readQuotedString(key)) return false;
  } else if (!readUnquotedString(key)) {
    return false;
  }
  builder_.key(key);

  if (!skipWhiteSpaceAndComments()) return false;
  if (atEnd()) return fail(kMissingEquals, cursor_);
  const char separator = *cursor_++;
  if (separator == ';') {
    // "key;" is the short form of strings files for a key that is its own value.
    builder_.string(key);
    return true;
  }
  if (separator != '=') return fail(kMissingEquals, cursor_);
  if (!readValue() || !skipWhiteSpaceAndComments()) return false;
  if (atEnd() || *cursor_++ != ';') return fail(kMissingSemicolon, cursor_);
  return true;
}

// After "(". Commas separate the values; a stray or trailing comma is passed
// over.
bool TextReader::readArrayBody() {
  for (;;) {
    if (!skipWhiteSpaceAndComments()) return false;
    if (atEnd()) return fail(kEofInArray, cursor_);
    if (*cursor_ == ')') {
      ++cursor_;
      break;
    }
    if (*cursor_ == ',') {
      ++cursor_;
      continue;
    }
    if (!readValue()) return false;
  }
  builder_.endArray();
  return true;
}

bool TextReader::readUnquotedString(std::string_view& text) {
  const char* start = cursor_;
  while (!atEnd() && hasClass(*cursor_, kUnquoted)) ++cursor_;
  if (cursor_ == start) return fail(kInvalidUnquotedString, cursor_);
  text = std::string_view(start, static_cast<std::size_t>(cursor_ - start));
  return true;
}

// After the opening quote. Most strings hold no escape and are one slice of
// the text; the others are copied piece by piece into unescaped_, which text
// then views until the next quoted string.
bool TextReader::readQuotedString(std::string_view& text) {
  const char* start = cursor_;
  while (!atEnd() && *cursor_ != '"' && *cursor_ != '\\') ++cursor_;
  if (atEnd()) return fail(kEofInQuotedString, cursor_);
  if (*cursor_ == '"') {
    text = std::string_view(start, static_cast<std::size_t>(cursor_ - start));
    ++cursor_;
    return true;
  }
  unescaped_.assign(start, cursor_);
  for (;;) {
    start = cursor_;
    while (!atEnd() && *cursor_ != '"' && *cursor_ != '\\') ++cursor_;
    unescaped_.append(start, cursor_);
    if (atEnd()) return fail(kEofInQuotedString, cursor_);
    if (*cursor_++ == '"') {
      text = unescaped_;
      return true;
    }
    appendEscape(unescaped_);
  }
}

// After a backslash.
void TextReader::appendEscape(std::string& text) {
  if (atEnd()) return;  // the caller reports the unterminated string
  const char c = *cursor_++;
  switch (c) {
    case 'a':
      text.push_back('\a');
      return;
    case 'b':
      text.push_back('\b');
      return;
    case 'f':
      text.push_back('\f');
      return;
    case 'n':
      text.push_back('\n');
      return;
    case 'r':
      text.push_back('\r');
      return;
    case 't':
      text.push_back('\t');
      return;
    case 'v':
      text.push_back('\v');
      return;
    case 'U':
      appendUtf16Escape(text);
      return;
    default:
      break;
  }
  if (c >= '0' && c <= '7') {
    char32_t value = static_cast<char32_t>(c - '0');
    for (int digits = 1; digits < 3 && !atEnd() && *cursor_ >= '0' && *cursor_ <= '7'; ++digits) {
      value = value * 8 + static_cast<char32_t>(*cursor_++ - '0');
    }
    appendUtf8(text, value);
    return;
  }
  // "\\", "\"" and any other character stand for themselves.
  text.push_back(c);
}

// Up to four hexadecimal digits at the cursor, consumed.
char32_t TextReader::takeHexUnit() {
  char32_t value = 0;
  for (int digits = 0; digits < 4 && !atEnd() && hexDigitValue(*cursor_) >= 0; ++digits) {
    value = value * 16 + static_cast<char32_t>(hexDigitValue(*cursor_++));
  }
  return value;
}

// After "\U": one UTF-16 unit. A character outside the basic plane is written
// as two such escapes, a high and a low surrogate; they are joined into one
// character. A surrogate without its partner becomes U+FFFD.
void TextReader::appendUtf16Escape(std::string& text) {
  char32_t unit = takeHexUnit();
  if (isHighSurrogate(unit) && end_ - cursor_ >= 2 && cursor_[0] == '\\' && cursor_[1] == 'U') {
    const char* afterHigh = cursor_;
    cursor_ += 2;
    char32_t low = takeHexUnit();
    if (isLowSurrogate(low)) {
      appendUtf8(text, joinSurrogatePair(unit, low));
      return;
    }
    cursor_ = afterHigh;
  }
  appendUtf8(text, unit);
}

// After "<": hexadecimal digits, two to a byte, with white space anywhere
// between them, up to ">".
bool TextReader::readHexData() {
  PlistData bytes;
  int pending = -1;  // the high half of a byte whose low half is still to come
  for (;;) {
    if (atEnd()) return fail(kEofInData, cursor_);
    const char c = *cursor_;
    if (c == '>') {
      ++cursor_;
      if (pending >= 0) return fail(kUnevenHexDigits, cursor_);
      builder_.data(std::move(bytes));
      return true;
    }
    if (hasClass(c, kWhiteSpace)) {
      ++cursor_;
      continue;
    }
    const int digit = hexDigitValue(c);
    if (digit < 0) {
      std::string message(kUnexpectedHexDigit);
      message.append("`").append(takeCharacterForMessage()).append("'");
      return fail(message, cursor_);
    }
    ++cursor_;
    if (pending < 0) {
      pending = digit;
    } else {
      bytes.push_back(static_cast<unsigned char>(pending * 16 + digit));
      pending = -1;
    }
  }
}

// After "<*": a type letter, the value's text, ">". The text may stand in
// quotes, as some writers put it.
bool TextReader::readTypedValue() {
  if (atEnd()) return fail(kInvalidExtendedValue, cursor_);
  if (*cursor_ == '>') {
    ++cursor_;
    return fail(kInvalidExtendedValue, cursor_);
  }
  const char type = *cursor_;
  if (type != 'I' && type != 'R' && type != 'B' && type != 'D') {
    std::string message(kUnknownExtendedValueType);
    message.append("`").append(takeCharacterForMessage()).append("'");
    return fail(message, cursor_);
  }
  ++cursor_;
  if (!atEnd() && *cursor_ == '"') ++cursor_;
  const char* start = cursor_;
  const void* close = std::memchr(cursor_, '>', static_cast<std::size_t>(end_ - cursor_));
  if (close == nullptr) {
    cursor_ = end_;
    return fail(kUnterminatedExtendedValue, cursor_);
  }
  cursor_ = static_cast<const char*>(close);
  if (cursor_ == start) return fail(kEmptyExtendedValue, cursor_);
  std::string_view text(start, static_cast<std::size_t>(cursor_ - start));
  ++cursor_;
  if (text.back() == '"') text.remove_suffix(1);
  // Only a pair of quotes was inside ("<*I\"\">"): as empty as "<*I>".
  if (text.empty()) return fail(kEmptyExtendedValue, cursor_);

  // The number reader's failures carry no position.
  switch (type) {
    case 'I': {
      Result<PlistInteger> integer = readTypedInteger(text);
      if (!integer) return fail(integer.error(), nullptr);
      builder_.integer(integer.value());
      return true;
    }
    case 'R': {
      Result<double> real = readTypedReal(text);
      if (!real) return fail(real.error(), nullptr);
      builder_.real(real.value());
      return true;
    }
    case 'B':
      builder_.boolean(text.front() == 'Y');
      return true;
    default: {
      Result<PlistDate> date = readGnustepDate(text);
      if (!date) return fail(date.error(), cursor_);
      builder_.date(date.value());
      return true;
    }
  }
}

// After "<[": Base64 up to "]>", white space allowed anywhere inside.
bool TextReader::readBase64Data() {
  const char* start = cursor_;
  const void* close = std::memchr(cursor_, ']', static_cast<std::size_t>(end_ - cursor_));
  if (close == nullptr) {
    cursor_ = end_;
    return fail(kBase64ExpectedBracket, cursor_);
  }
  std::string_view encoded(start,
                           static_cast<std::size_t>(static_cast<const char*>(close) - start));
  cursor_ = static_cast<const char*>(close) + 1;
  if (atEnd()) return fail(kBase64ExpectedAngle, cursor_);
  if (*cursor_++ != '>') return fail(kBase64ExpectedAngle, cursor_);

  Result<PlistData> bytes = decodeSpacedBase64(encoded, kWhiteSpaceCharacters);
  if (!bytes) return fail(std::string(kInvalidBase64) + bytes.error(), cursor_);
  builder_.data(std::move(bytes).value());
  return true;
}

bool TextReader::skipWhiteSpaceAndComments() {
  for (;;) {
    while (!atEnd() && hasClass(*cursor_, kWhiteSpace)) ++cursor_;
    if (end_ - cursor_ < 2 || cursor_[0] != '/') return true;
    if (cursor_[1] == '/') {
      while (!atEnd() && *cursor_ != '\n' && *cursor_ != '\r') ++cursor_;
    } else if (cursor_[1] == '*') {
      const char* close = findCommentEnd(cursor_ + 2);
      if (close == nullptr) return fail(kEofInBlockComment, cursor_);
      cursor_ = close + 2;
    } else {
      return true;
    }
  }
}

const char* TextReader::findCommentEnd(const char* from) const {
  while (from < end_) {
    const void* star = std::memchr(from, '*', static_cast<std::size_t>(end_ - from));
    if (star == nullptr) return nullptr;
    const char* at = static_cast<const char*>(star);
    if (at + 1 < end_ && at[1] == '/') return at;
    from = at + 1;
  }
  return nullptr;
}

// Consumes the character at the cursor and returns it as it should appear in
// a message: a whole UTF-8 sequence, or U+FFFD for a malformed byte.
std::string TextReader::takeCharacterForMessage() {
  std::size_t length =
      utf8SequenceLength(std::string_view(cursor_, static_cast<std::size_t>(end_ - cursor_)));
  if (length == 0) {
    ++cursor_;
    return "\xEF\xBF\xBD";
  }
  std::string character(cursor_, length);
  cursor_ += length;
  return character;
}

}  // namespace

Status readTextPropertyList(std::string_view bytes, TreeBuilder& builder) {
  std::string converted;
  Result<std::string_view> text = textAsUtf8(bytes, converted);
  if (!text) return Error{text.error()};
  TextReader reader(text.value(), builder);
  return reader.read();
}

}  // namespace whichimage
