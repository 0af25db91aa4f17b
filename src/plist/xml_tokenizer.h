// A pull tokenizer for the XML that property lists are written in. It checks
// that the bytes are well-formed XML in UTF-8 (names, tags that close in the
// order they opened, references, legal characters) and hands out start tags,
// end tags and character data as slices of the input. Comments, processing
// instructions and document type declarations are checked and passed over.
// Character data is decoded only on request, since most of it (the white
// space between elements) is never needed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace whichimage {

enum class XmlTokenKind { StartTag, EndTag, Text, EndOfInput };

struct XmlToken {
  XmlTokenKind kind = XmlTokenKind::EndOfInput;
  std::string_view name;       ///< a tag's qualified name
  std::string_view text;       ///< character data as it stands in the input
  bool isCData = false;        ///< text is the inside of a CDATA section
  bool needsDecoding = false;  ///< text holds a reference or a carriage return
};

class XmlTokenizer {
 public:
  explicit XmlTokenizer(std::string_view input);

  /// Reads the next token into token; false on a syntax error. An empty-element
  /// tag gives a start tag and then an end tag. EndOfInput only comes when no
  /// element is open: the end of the input inside one is the error
  /// "unexpected EOF", at the input's end.
  [[nodiscard]] bool next(XmlToken& token);

  /// The number of elements open after the last token.
  std::size_t depth() const { return open_.size(); }

  const std::string& errorMessage() const { return errorMessage_; }
  std::size_t errorOffset() const { return errorOffset_; }

 private:
  [[nodiscard]] bool readText(XmlToken& token);
  [[nodiscard]] bool readMarkup(XmlToken& token, bool& produced);
  [[nodiscard]] bool readStartTag(XmlToken& token);
  [[nodiscard]] bool readEndTag(XmlToken& token);
  [[nodiscard]] bool readAttributeValue();
  [[nodiscard]] bool skipComment();
  [[nodiscard]] bool skipProcessingInstruction();
  [[nodiscard]] bool skipDeclaration();
  [[nodiscard]] bool readCData(XmlToken& token);
  [[nodiscard]] bool readName(std::string_view& name);
  [[nodiscard]] bool checkReference(const char*& p);
  [[nodiscard]] bool checkCharacters(const char* begin, const char* end, bool& sawCarriageReturn);
  [[nodiscard]] bool checkMultibyte(const char*& p, const char* end);
  void skipSpace();
  bool atEnd() const { return cursor_ == end_; }
  [[nodiscard]] bool fail(const char* at, std::string message);
  [[nodiscard]] bool failEof();

  const char* begin_;
  const char* cursor_;
  const char* end_;
  std::vector<std::string_view> open_;
  bool closePending_ = false;
  std::string errorMessage_;
  std::size_t errorOffset_ = 0;
};

/// Appends a Text token's character data with references resolved and each
/// carriage return, or carriage return and line feed, turned into a line feed.
void appendCharacterData(const XmlToken& token, std::string& out);

/// The name without its namespace prefix: "x:dict" gives "dict".
std::string_view localName(std::string_view qualifiedName);

}  // namespace whichimage
