// Turns XML text into an XMLDocNode tree through expat. Fed in pieces; the
// elements read are appended as children of the target element.
#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class XMLDocNode;
struct XML_ParserStruct;  // expat's parser

class XMLParser {
 public:
  // Deepest nesting of elements taken from a document; a deeper one is
  // refused like a malformed one. Far beyond any document the program or its
  // servers write, and shallow enough to keep a damaged or hostile one from
  // building a tree of millions of levels.
  static constexpr std::size_t kMaxDepth = 10000;

  explicit XMLParser(XMLDocNode* target);
  ~XMLParser();
  XMLParser(const XMLParser&) = delete;
  XMLParser& operator=(const XMLParser&) = delete;

  // expat's result: 1 while the text is well-formed, 0 after an error.
  int mParse(const char* data, std::size_t length, bool final);

  bool mFailed() const { return failed; }
  // "<expat's message> at line L, column C"; empty while nothing failed.
  const std::string& mErrorText() const { return errorText; }
  long mErrorLine() const { return errorLine; }
  long mErrorColumn() const { return errorColumn; }
  // True once a top-level element has been read to its end tag.
  bool mDocumentComplete() const { return rootEnded; }

 private:
  struct Frame {
    XMLDocNode* element;
    std::string text;
    bool hasContent;
  };
  static void startElement(void* self, const char* name, const char** attributes);
  static void endElement(void* self, const char* name);
  static void characterData(void* self, const char* data, int length);
  void mStartElement(const char* name, const char** attributes);
  void mEndElement(const char* name);
  int mCharacterData(const char* data, int length);

  struct ParserFree {
    void operator()(XML_ParserStruct* p) const;
  };

  std::vector<Frame> frames;
  bool failed = false;
  bool rootEnded = false;
  // Why the parse was stopped from a handler; empty while expat decides.
  std::string refusal;
  std::string errorText;
  long errorLine = 0;
  long errorColumn = 0;
  // Last, so that it is freed first.
  std::unique_ptr<XML_ParserStruct, ParserFree> parser;
};
