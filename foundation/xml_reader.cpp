#include "foundation/xml_reader.h"

#include <expat.h>

#include <cassert>
#include <cstdio>
#include <cstring>
#include <limits>

#include "foundation/exceptions.h"
#include "foundation/text_encoding.h"
#include "foundation/xml_document.h"

namespace {

constexpr char kNameReplacement = '_';

}  // namespace

void XMLParser::ParserFree::operator()(XML_ParserStruct* p) const { XML_ParserFree(p); }

XMLParser::XMLParser(XMLDocNode* target) : parser(XML_ParserCreate(nullptr)) {
  XML_Parser p = parser.get();
  if (!p) throw CTLMemoryException();
  XML_SetUserData(p, this);
  XML_SetElementHandler(p, &XMLParser::startElement, &XMLParser::endElement);
  XML_SetCharacterDataHandler(p, &XMLParser::characterData);
  frames.push_back(Frame{target, {}, false});
}

XMLParser::~XMLParser() = default;

int XMLParser::mParse(const char* data, std::size_t length, bool final) {
  XML_Parser p = parser.get();
  if (failed) return 0;
  int result = 1;
  // expat takes an int length; feed longer texts in slices.
  do {
    std::size_t n = length;
    if (n > static_cast<std::size_t>(std::numeric_limits<int>::max() / 2))
      n = std::numeric_limits<int>::max() / 2;
    bool last = final && n == length;
    result = XML_Parse(p, data, static_cast<int>(n), last ? 1 : 0) == XML_STATUS_OK ? 1 : 0;
    data += n;
    length -= n;
  } while (result && length > 0);
  if (!result) {
    failed = true;
    // A refusal names the start tag it was made at; expat has moved past it.
    if (refusal.empty()) {
      errorLine = static_cast<long>(XML_GetCurrentLineNumber(p));
      errorColumn = static_cast<long>(XML_GetCurrentColumnNumber(p)) + 1;
    }
    char where[64];
    std::snprintf(where, sizeof where, " at line %ld, column %ld", errorLine, errorColumn);
    errorText = (refusal.empty() ? std::string(XML_ErrorString(XML_GetErrorCode(p))) : refusal) + where;
  }
  return result;
}

void XMLParser::startElement(void* self, const char* name, const char** attributes) {
  static_cast<XMLParser*>(self)->mStartElement(name, attributes);
}

void XMLParser::endElement(void* self, const char* name) { static_cast<XMLParser*>(self)->mEndElement(name); }

void XMLParser::characterData(void* self, const char* data, int length) {
  static_cast<XMLParser*>(self)->mCharacterData(data, length);
}

void XMLParser::mStartElement(const char* name, const char** attributes) {
  if (!refusal.empty()) return;  // expat may still report what it had read
  assert(!frames.empty() && frames.size() <= kMaxDepth + 1);
  if (frames.size() > kMaxDepth) {
    XML_Parser p = parser.get();
    refusal = "elements nested deeper than " + std::to_string(kMaxDepth) + " levels";
    errorLine = static_cast<long>(XML_GetCurrentLineNumber(p));
    errorColumn = static_cast<long>(XML_GetCurrentColumnNumber(p)) + 1;
    XML_StopParser(p, XML_FALSE);
    return;
  }
  // expat gives UTF-8; the tree holds the program's Windows-1252 texts. A
  // name character that Windows-1252 lacks becomes '_', so that the name
  // stays one that XML allows.
  XMLDocNode* element =
      frames.back().element->mAddElement(utf8_to_cp1252(name, std::strlen(name), kNameReplacement), false);
  for (const char** a = attributes; a && a[0]; a += 2)
    element->mSetAttribute(utf8_to_cp1252(a[0], std::strlen(a[0]), kNameReplacement),
                           utf8_to_cp1252(a[1], std::strlen(a[1])));
  frames.push_back(Frame{element, {}, false});
}

int XMLParser::mCharacterData(const char* data, int length) {
  if (!refusal.empty()) return length;
  Frame& f = frames.back();
  f.text.append(data, static_cast<std::size_t>(length));
  if (!f.hasContent) {
    for (int i = 0; i < length; ++i) {
      unsigned char c = static_cast<unsigned char>(data[i]);
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') {
        f.hasContent = true;
        break;
      }
    }
  }
  return length;
}

void XMLParser::mEndElement(const char*) {
  if (!refusal.empty()) return;
  if (frames.size() <= 1) return;  // the target's frame belongs to the caller
  Frame& f = frames.back();
  // expat has already replaced every entity reference; decoding once more
  // would turn a text such as "&lt;" into "<", so the text is kept as read.
  if (f.hasContent) f.element->text = utf8_to_cp1252(f.text);
  frames.pop_back();
  if (frames.size() == 1) rootEnded = true;
}
