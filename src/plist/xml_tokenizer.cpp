/*
 * Splits XML into start tags, end tags, character data and the end of input, one token for each
 * successful call of next, checking the syntax on the way. The functions share one cursor: next
 * picks a function by the bytes under it, and that function leaves it just past what it read.
 * Comments, processing instructions and declarations are checked and passed over without a token.
 * The stack of open names pairs each end tag with its start. Text is handed on undecoded, and
 * appendCharacterData later resolves its references and line ends, relying on the checks made
 * here.
 */
#include "plist/xml_tokenizer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "base/hex_digit.h"
#include "base/utf8.h"

namespace whichimage {

namespace {

constexpr std::string_view kCommentOpen = "<!--";
constexpr std::string_view kCDataOpen = "<![CDATA[";

unsigned char byteAt(const char* p) { return static_cast<unsigned char>(*p); }

// Bytes that may stand in character data as they are: everything printable
// in ASCII except the two that start markup and references, plus tab and line
// feed. Scanning runs of these is the reader's hot loop, so it is one lookup
// per byte; everything else takes the slow path.
constexpr std::array<bool, 256> makePlainTextTable() {
  // Carriage return stays false because it must be turned into a line feed, and bytes from 0x80 up
  // stay false because their UTF-8 has to be checked.
  std::array<bool, 256> table{};
  for (int c = 0x20; c < 0x80; ++c) table[static_cast<std::size_t>(c)] = true;
  table['<'] = false;
  table['&'] = false;
  table['\t'] = true;
  table['\n'] = true;
  return table;
}
constexpr std::array<bool, 256> kPlainText = makePlainTextTable();

// Names are checked only as far as ASCII goes; any well-formed UTF-8 beyond
// it is accepted as a name character.
constexpr std::uint8_t kNameStartBit = 1;
constexpr std::uint8_t kNameCharBit = 2;

constexpr std::array<std::uint8_t, 256> makeNameTable() {
  std::array<std::uint8_t, 256> table{};
  for (int c = 0; c < 256; ++c) {
    // Bytes from 0x80 up get both bits, so a loop over name characters must test for them
    // separately and send them through checkMultibyte, or malformed UTF-8 would pass as part of a
    // name.
    bool start =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
    bool inside = start || (c >= '0' && c <= '9') || c == '-' || c == '.';
    table[static_cast<std::size_t>(c)] =
        static_cast<std::uint8_t>((start ? kNameStartBit : 0) | (inside ? kNameCharBit : 0));
  }
  return table;
}
constexpr std::array<std::uint8_t, 256> kNameTable = makeNameTable();

bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isNameStart(unsigned char c) { return (kNameTable[c] & kNameStartBit) != 0; }
bool isNameChar(unsigned char c) { return (kNameTable[c] & kNameCharBit) != 0; }

// Applied to the value of a numeric reference, so that &#0; and &#xD800; are refused although
// their digits are fine.
bool isLegalCodePoint(std::uint32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

std::string illegalCharacter(std::uint32_t codePoint) {
  std::string message = "illegal character code U+";
  appendHexDigits(message, codePoint, 4, HexLetters::Upper);
  return message;
}

// Appends what the reference after '&' stands for and returns the byte after
// its ';'. The tokenizer checked the reference when it read the text.
const char* appendReference(const char* p, const char* end, std::string& out) {
  if (*p == '#') {
    ++p;
    int base = 10;
    if (*p == 'x') {
      base = 16;
      ++p;
    }
    // This sum cannot overflow, since checkReference refused values above 0x10FFFF. For &#x41; it
    // runs 4, then 4 * 16 + 1 = 65, the letter A.
    std::uint32_t codePoint = 0;
    for (; p < end && *p != ';'; ++p) {
      codePoint = codePoint * static_cast<std::uint32_t>(base) +
                  static_cast<std::uint32_t>(hexDigitValue(*p));
    }
    appendUtf8(out, codePoint);
    return p + 1;
  }
  const char* semicolon = p;
  while (semicolon < end && *semicolon != ';') ++semicolon;
  std::string_view name(p, static_cast<std::size_t>(semicolon - p));
  // Exactly one of these matches, as checkReference lets no other name through.
  if (name == "lt") out.push_back('<');
  if (name == "gt") out.push_back('>');
  if (name == "amp") out.push_back('&');
  if (name == "apos") out.push_back('\'');
  if (name == "quot") out.push_back('"');
  return semicolon + 1;
}

}  // namespace

XmlTokenizer::XmlTokenizer(std::string_view input)
    : begin_(input.data()), cursor_(input.data()), end_(input.data() + input.size()) {}

// The offset is in bytes from the start of the input; the XML reader turns it into a line number.
bool XmlTokenizer::fail(const char* at, std::string message) {
  errorOffset_ = static_cast<std::size_t>(at - begin_);
  errorMessage_ = std::move(message);
  return false;
}

bool XmlTokenizer::failEof() { return fail(end_, "unexpected EOF"); }

bool XmlTokenizer::next(XmlToken& token) {
  token = XmlToken{};
  // An element written as <a/> gives two tokens, and its end tag is delivered here on the
  // following call. This must come before the test for the end of input: the name is still on
  // open_, so a document ending in <a/> would otherwise fail as cut off.
  if (closePending_) {
    closePending_ = false;
    token.kind = XmlTokenKind::EndTag;
    token.name = open_.back();
    open_.pop_back();
    return true;
  }
  for (;;) {
    if (atEnd()) {
      if (!open_.empty()) return failEof();
      token.kind = XmlTokenKind::EndOfInput;
      return true;
    }
    if (*cursor_ != '<') return readText(token);
    // Stays false for markup that gives no token, and the loop then goes on. Text around a comment
    // therefore arrives as two tokens, which the caller has to join.
    bool produced = false;
    if (!readMarkup(token, produced)) return false;
    if (produced) return true;
  }
}

bool XmlTokenizer::readText(XmlToken& token) {
  const char* start = cursor_;
  const char* p = cursor_;
  bool needsDecoding = false;
  for (;;) {
    while (p < end_ && kPlainText[byteAt(p)]) ++p;
    if (p == end_ || *p == '<') break;
    unsigned char c = byteAt(p);
    if (c == '&') {
      if (!checkReference(p)) return false;
      needsDecoding = true;
    } else if (c == '\r') {
      // The table stops the fast scan at a carriage return, so it has to be stepped over by hand;
      // the two checks beside it move p themselves.
      needsDecoding = true;
      ++p;
    } else if (c >= 0x80) {
      if (!checkMultibyte(p, end_)) return false;
    } else {
      return fail(p, illegalCharacter(c));
    }
  }
  // The cursor moves once the whole run has been checked. The run is not empty, because next calls
  // this on a byte other than '<', which is either accepted or fails.
  cursor_ = p;
  token.kind = XmlTokenKind::Text;
  token.text = std::string_view(start, static_cast<std::size_t>(p - start));
  token.needsDecoding = needsDecoding;
  return true;
}

bool XmlTokenizer::readMarkup(XmlToken& token, bool& produced) {
  std::string_view rest(cursor_, static_cast<std::size_t>(end_ - cursor_));
  if (rest.size() < 2) return failEof();
  switch (rest[1]) {
    case '/':
      produced = true;
      return readEndTag(token);
    case '?':
      return skipProcessingInstruction();
    case '!':
      if (rest.starts_with(kCommentOpen)) return skipComment();
      if (rest.starts_with(kCDataOpen)) {
        produced = true;
        return readCData(token);
      }
      // "<!-" or "<![CD" at the very end may still have become either.
      if (kCommentOpen.starts_with(rest) || kCDataOpen.starts_with(rest)) return failEof();
      return skipDeclaration();
    default:
      produced = true;
      return readStartTag(token);
  }
}

bool XmlTokenizer::readName(std::string_view& name) {
  const char* start = cursor_;
  // A missing name is not a failure here: the name comes back empty with the cursor unmoved, and
  // each caller must test for that and give its own message.
  if (atEnd() || !isNameStart(byteAt(cursor_))) {
    name = {};
    return true;
  }
  for (;;) {
    while (cursor_ < end_ && byteAt(cursor_) < 0x80 && isNameChar(byteAt(cursor_))) ++cursor_;
    if (cursor_ == end_ || byteAt(cursor_) < 0x80) break;
    if (!checkMultibyte(cursor_, end_)) return false;
  }
  name = std::string_view(start, static_cast<std::size_t>(cursor_ - start));
  return true;
}

void XmlTokenizer::skipSpace() {
  while (cursor_ < end_ && isSpace(byteAt(cursor_))) ++cursor_;
}

bool XmlTokenizer::readStartTag(XmlToken& token) {
  const char* tagStart = cursor_;
  ++cursor_;
  std::string_view name;
  if (!readName(name)) return false;
  if (name.empty()) {
    if (atEnd()) return failEof();
    return fail(tagStart, "expected element name after <");
  }
  for (;;) {
    // Remembered to tell whether any white space was skipped: <a b="1"c="2"> fails at the c, while
    // '>' or '/' may follow the name or a value directly.
    const char* beforeSpace = cursor_;
    skipSpace();
    if (atEnd()) return failEof();
    if (*cursor_ == '>' || *cursor_ == '/') break;
    std::string_view attribute;
    if (cursor_ == beforeSpace) return fail(cursor_, "expected white space before attribute");
    if (!readName(attribute)) return false;
    if (attribute.empty())
      return fail(cursor_, "expected attribute name in element <" + std::string(name) + ">");
    skipSpace();
    if (atEnd()) return failEof();
    if (*cursor_ != '=')
      return fail(cursor_, "missing attribute value in element <" + std::string(name) + ">");
    ++cursor_;
    skipSpace();
    if (atEnd()) return failEof();
    if (*cursor_ != '"' && *cursor_ != '\'') {
      return fail(cursor_, "unquoted attribute value in element <" + std::string(name) + ">");
    }
    // The value is checked but not kept, so a start tag's token carries its name and no
    // attributes.
    if (!readAttributeValue()) return false;
  }
  if (*cursor_ == '/') {
    ++cursor_;
    if (atEnd()) return failEof();
    if (*cursor_ != '>') return fail(cursor_, "expected /> in element <" + std::string(name) + ">");
    closePending_ = true;
  }
  ++cursor_;
  // Pushed for a self-closing element too, since the pending end tag takes its name from here.
  open_.push_back(name);
  token.kind = XmlTokenKind::StartTag;
  token.name = name;
  return true;
}

bool XmlTokenizer::readAttributeValue() {
  const char quote = *cursor_;
  const char* p = cursor_ + 1;
  for (;;) {
    if (p == end_) return failEof();
    unsigned char c = byteAt(p);
    // Tested first, so the opening kind of quote ends the value while the other kind is ordinary
    // content.
    if (c == static_cast<unsigned char>(quote)) break;
    if (c == '<') return fail(p, "unescaped < inside attribute value");
    if (c == '&') {
      if (!checkReference(p)) return false;
    } else if (c >= 0x80) {
      if (!checkMultibyte(p, end_)) return false;
    } else if (c < 0x20 && !isSpace(c)) {
      return fail(p, illegalCharacter(c));
    } else {
      ++p;
    }
  }
  cursor_ = p + 1;
  return true;
}

bool XmlTokenizer::readEndTag(XmlToken& token) {
  const char* tagStart = cursor_;
  cursor_ += 2;
  std::string_view name;
  if (!readName(name)) return false;
  skipSpace();
  // Tested before the empty name, so that input ending right after "</" is reported as cut off
  // rather than as a missing name.
  if (atEnd()) return failEof();
  if (name.empty()) return fail(tagStart, "expected element name after </");
  if (*cursor_ != '>') {
    return fail(cursor_, "invalid characters between </" + std::string(name) + " and >");
  }
  ++cursor_;
  if (open_.empty()) return fail(tagStart, "unexpected end element </" + std::string(name) + ">");
  // The names are compared with their prefixes: <a:b> is not closed by </b>, although localName
  // gives b for both.
  if (open_.back() != name) {
    return fail(tagStart, "element <" + std::string(open_.back()) + "> closed by </" +
                              std::string(name) + ">");
  }
  open_.pop_back();
  token.kind = XmlTokenKind::EndTag;
  token.name = name;
  return true;
}

bool XmlTokenizer::skipComment() {
  std::string_view rest(cursor_, static_cast<std::size_t>(end_ - cursor_));
  // The search starts after the opening, or the "-->" within "<!-->" would close the comment with
  // its own dashes.
  std::size_t close = rest.find("-->", kCommentOpen.size());
  if (close == std::string_view::npos) return failEof();
  // checkCharacters needs somewhere to report this; a comment's text is dropped, so the answer is
  // not used.
  bool sawCarriageReturn = false;
  if (!checkCharacters(cursor_ + kCommentOpen.size(), cursor_ + close, sawCarriageReturn)) {
    return false;
  }
  cursor_ += close + 3;
  return true;
}

bool XmlTokenizer::skipProcessingInstruction() {
  const char* start = cursor_;
  cursor_ += 2;
  std::string_view target;
  if (!readName(target)) return false;
  if (target.empty()) {
    if (atEnd()) return failEof();
    return fail(start, "expected target name after <?");
  }
  std::string_view rest(cursor_, static_cast<std::size_t>(end_ - cursor_));
  // An XML declaration comes through here as well. Its content is checked for legal characters and
  // nothing more, so an encoding it names has no effect.
  std::size_t close = rest.find("?>");
  if (close == std::string_view::npos) return failEof();
  bool sawCarriageReturn = false;
  if (!checkCharacters(cursor_, cursor_ + close, sawCarriageReturn)) return false;
  cursor_ += close + 2;
  return true;
}

// A declaration such as <!DOCTYPE plist PUBLIC "..." "...">, possibly with an
// internal subset in brackets that holds declarations and comments of its
// own. Nothing in it matters to a property list, so it is only followed far
// enough to find its end: quoted text and comments may hold a '>'.
bool XmlTokenizer::skipDeclaration() {
  const char* start = cursor_;
  cursor_ += 2;
  std::string_view keyword;
  if (!readName(keyword)) return false;
  if (keyword.empty()) {
    if (atEnd()) return failEof();
    return fail(start, "expected comment, CDATA section or declaration after <!");
  }
  char quote = 0;
  int bracketDepth = 0;
  for (;;) {
    if (atEnd()) return failEof();
    unsigned char c = byteAt(cursor_);
    if (c >= 0x80) {
      if (!checkMultibyte(cursor_, end_)) return false;
      continue;
    }
    if (c < 0x20 && !isSpace(c)) return fail(cursor_, illegalCharacter(c));
    // Inside quotes everything but the matching quote is inert, including brackets and '>'.
    if (quote != 0) {
      if (c == static_cast<unsigned char>(quote)) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = static_cast<char>(c);
    } else if (c == '[') {
      ++bracketDepth;
    } else if (c == ']') {
      if (bracketDepth > 0) --bracketDepth;
    } else if (c == '<' && bracketDepth > 0 &&
               std::string_view(cursor_, static_cast<std::size_t>(end_ - cursor_))
                   .starts_with(kCommentOpen)) {
      // Without this step an apostrophe in a comment would open a quotation and hide the
      // declaration's end. skipComment has already moved the cursor, hence no further step.
      if (!skipComment()) return false;
      continue;
    } else if (c == '>' && bracketDepth == 0) {
      ++cursor_;
      return true;
    }
    ++cursor_;
  }
}

bool XmlTokenizer::readCData(XmlToken& token) {
  const char* content = cursor_ + kCDataOpen.size();
  std::string_view rest(content, static_cast<std::size_t>(end_ - content));
  std::size_t close = rest.find("]]>");
  if (close == std::string_view::npos) return failEof();
  bool sawCarriageReturn = false;
  if (!checkCharacters(content, content + close, sawCarriageReturn)) return false;
  cursor_ = content + close + 3;
  token.kind = XmlTokenKind::Text;
  token.text = std::string_view(content, close);
  token.isCData = true;
  // References stay literal in a CDATA section, so carriage returns are the one reason to decode
  // it.
  token.needsDecoding = sawCarriageReturn;
  return true;
}

// Leaves the cursor alone and accepts '<' and '&', which have no meaning in the places it is used
// for.
bool XmlTokenizer::checkCharacters(const char* begin, const char* end, bool& sawCarriageReturn) {
  const char* p = begin;
  while (p < end) {
    unsigned char c = byteAt(p);
    if (c >= 0x80) {
      if (!checkMultibyte(p, end)) return false;
      continue;
    }
    if (c == '\r') {
      sawCarriageReturn = true;
    } else if (c < 0x20 && !isSpace(c)) {
      return fail(p, illegalCharacter(c));
    }
    ++p;
  }
  return true;
}

// Checks one reference at p (on its '&') and moves p past its ';'.
bool XmlTokenizer::checkReference(const char*& p) {
  const char* start = p++;
  // Reads p when called, so the message shows the reference as far as it was followed: "&a b" is
  // shown as "&a (no semicolon)".
  auto invalid = [&](bool withSemicolon) {
    std::string shown(start, static_cast<std::size_t>(p - start));
    return fail(start,
                "invalid character entity " + shown + (withSemicolon ? ";" : " (no semicolon)"));
  };
  if (p < end_ && *p == '#') {
    ++p;
    int base = 10;
    if (p < end_ && *p == 'x') {
      base = 16;
      ++p;
    }
    // Kept to recognise a reference without digits, such as "&#;" or "&#x;".
    const char* digits = p;
    // With the cap below, the largest intermediate value is 0x110000 * 16 + 15 = 0x110000F, which
    // fits in 32 bits.
    std::uint32_t codePoint = 0;
    for (; p < end_; ++p) {
      int digit = base == 16 ? hexDigitValue(*p) : (isDigit(byteAt(p)) ? *p - '0' : -1);
      if (digit < 0) break;
      // Saturate above the last code point so that long inputs cannot wrap.
      codePoint = std::min<std::uint32_t>(
          codePoint * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(digit),
          0x110000);
    }
    if (p == end_) return failEof();
    if (*p != ';') return invalid(false);
    if (p == digits || !isLegalCodePoint(codePoint)) return invalid(true);
    ++p;
    return true;
  }
  const char* name = p;
  while (p < end_ && isNameChar(byteAt(p)) && byteAt(p) < 0x80) ++p;
  if (p == end_) return failEof();
  if (*p != ';') return invalid(false);
  std::string_view entity(name, static_cast<std::size_t>(p - name));
  // Entities declared in a document's internal subset are not known here and fail like any other
  // name.
  if (entity != "lt" && entity != "gt" && entity != "amp" && entity != "apos" && entity != "quot") {
    return invalid(true);
  }
  ++p;
  return true;
}

// Checks the UTF-8 sequence that starts at p and moves p past it. A sequence
// cut short by the end of the input is the end of the input, not bad UTF-8:
// a listing cut off in mid-write must read as one.
bool XmlTokenizer::checkMultibyte(const char*& p, const char* end) {
  Utf8Decoding decoded = decodeUtf8(std::string_view(p, static_cast<std::size_t>(end - p)));
  if (decoded.outcome == Utf8Decoding::Outcome::Truncated) {
    // When end is the close of a comment or section rather than of the input, more bytes do
    // follow, so the short sequence is an error of its own.
    return end == end_ ? failEof() : fail(p, "invalid UTF-8");
  }
  if (decoded.outcome != Utf8Decoding::Outcome::Ok) return fail(p, "invalid UTF-8");
  // U+FFFE and U+FFFF are well-formed UTF-8 but not XML characters.
  if (decoded.codePoint == 0xFFFE || decoded.codePoint == 0xFFFF) {
    return fail(p, illegalCharacter(decoded.codePoint));
  }
  p += decoded.length;
  return true;
}

// Adds to out without clearing it, so that a caller can gather an element's text from several
// tokens. It must be given tokens that next produced, since references are not checked again.
void appendCharacterData(const XmlToken& token, std::string& out) {
  std::string_view text = token.text;
  if (!token.needsDecoding) {
    out.append(text);
    return;
  }
  const char* p = text.data();
  const char* end = p + text.size();
  // Start of the stretch not yet copied; it is appended in one piece when something needs
  // replacing, and at the end.
  const char* run = p;
  while (p < end) {
    // Both "\r\n" and a lone "\r" become one "\n".
    if (*p == '\r') {
      out.append(run, p);
      out.push_back('\n');
      ++p;
      if (p < end && *p == '\n') ++p;
      run = p;
    } else if (*p == '&' && !token.isCData) {
      out.append(run, p);
      // The result goes straight to out and is not scanned again: &amp;lt; gives the text "&lt;",
      // and &#13; stays a carriage return.
      p = appendReference(p + 1, end, out);
      run = p;
    } else {
      ++p;
    }
  }
  out.append(run, p);
}

// Cuts at the first colon: "a:b" gives "b" and "a:b:c" gives "b:c". A name with nothing before or
// after that colon is returned whole, so the result is empty only for an empty name.
std::string_view localName(std::string_view qualifiedName) {
  std::size_t colon = qualifiedName.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == qualifiedName.size()) {
    return qualifiedName;
  }
  return qualifiedName.substr(colon + 1);
}

}  // namespace whichimage
