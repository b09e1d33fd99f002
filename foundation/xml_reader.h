// Turns XML text into an XMLDocNode tree through expat. Fed in pieces; the
// elements read are appended as children of the target element.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

class XMLDocNode;

class XMLParser {
 public:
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

  void* parser = nullptr;  // XML_Parser
  std::vector<Frame> frames;
  bool failed = false;
  bool rootEnded = false;
  std::string errorText;
  long errorLine = 0;
  long errorColumn = 0;
};
