#include "foundation/xml_document.h"

#include <strings.h>

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <utility>
#include <vector>

#include "foundation/date_time.h"
#include "foundation/exceptions.h"
#include "foundation/file_utils.h"
#include "foundation/text_encoding.h"
#include "foundation/xml_reader.h"

namespace {

bool sameName(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

// A list's first block holds that many entries, so that a short list is
// one allocation; past it the list grows by a factor, as vectors do, so
// that a long run of appends (a member's thousands of spots) moves each
// entry a few times in all. Growing by a fixed step moved every entry at
// each step.
template <typename V>
void reserveFirstBlock(V& list, std::size_t first) {
  if (list.capacity() < first) list.reserve(first);
}

void writeLineEnd(std::ostream& out, int lineEnd) {
  if (lineEnd == XML_EOL_LF) out << '\n';
  else if (lineEnd == XML_EOL_CRLF) out << "\r\n";
}

// XML has no way at all to carry the other control characters.
std::string withoutControls(std::string s) {
  for (char& c : s) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 && u != '\t' && u != '\n' && u != '\r') c = '?';
  }
  return s;
}

// Text content as written: the tree's own escaping, plus what a reader would
// otherwise change or refuse - a carriage return (folded into a line feed by
// every parser) and the "]]>" that may not appear in character data.
std::string escapeContent(const std::string& text) {
  std::string s = withoutControls(xml_escape(text));
  if (s.find('\r') == std::string::npos && s.find("]]>") == std::string::npos) return s;
  std::string out;
  out.reserve(s.size() + 16);
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '\r') out += "&#13;";
    else if (c == '>' && i >= 2 && s[i - 1] == ']' && s[i - 2] == ']') out += "&gt;";
    else out += c;
  }
  return out;
}

// Attribute values: the double quote as its entity, and tabs and line ends as
// character references, since a reader turns them into blanks.
std::string escapeAttribute(const std::string& value) {
  std::string s = withoutControls(xml_escape(value));
  std::string out;
  out.reserve(s.size() + 8);
  for (char c : s) {
    switch (c) {
      case '"': out += "&quot;"; break;
      case '\t': out += "&#9;"; break;
      case '\n': out += "&#10;"; break;
      case '\r': out += "&#13;"; break;
      default: out += c; break;
    }
  }
  return out;
}

// Which Windows-1252 bytes may begin an XML name, and which may follow: the
// letters that both the old and the current rules of XML count as such, so
// that every reader takes the name (the current rules alone would let the
// euro sign, the trade mark sign and two modifier letters through, which expat refuses).
enum : unsigned char { NAME_NONE = 0, NAME_START = 1, NAME_PART = 2 };

unsigned char nameClass(unsigned char b) {
  if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '_' || b == ':') return NAME_START;
  if ((b >= '0' && b <= '9') || b == '-' || b == '.') return NAME_PART;
  switch (b) {
    case 0x83: case 0x8A: case 0x8C: case 0x8E: case 0x9A: case 0x9C: case 0x9E: case 0x9F: return NAME_START;
    case 0xB7: return NAME_PART;
    default: break;
  }
  if (b >= 0xC0 && b != 0xD7 && b != 0xF7) return NAME_START;
  return NAME_NONE;
}

// A name as written: UTF-8, and always one that XML allows. Names read from
// a document are such names already (save for characters that Windows-1252
// lacks, which the reader turns into '_'), so existing files keep theirs.
std::string writtenName(const std::string& name) {
  std::string out;
  out.reserve(name.size() + 1);
  for (char c : name) out += nameClass(static_cast<unsigned char>(c)) == NAME_NONE ? '_' : c;
  if (out.empty() || nameClass(static_cast<unsigned char>(out[0])) != NAME_START) out.insert(out.begin(), '_');
  return cp1252_to_utf8(out);
}

// A comment may hold neither "--" nor end in '-'.
std::string commentText(const std::string& raw) {
  std::string text = withoutControls(raw);
  std::string out;
  for (char c : text) {
    if (c == '-' && !out.empty() && out.back() == '-') out += ' ';
    out += c;
  }
  if (!out.empty() && out.back() == '-') out += ' ';
  return out;
}

void writeComment(std::ostream& out, const std::string& text, int lineEnd) {
  out << "<!-- " << cp1252_to_utf8(commentText(text)) << " -->";
  writeLineEnd(out, lineEnd);
}

std::string formatted(const char* format, double value) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

std::string formatted(const char* format, int value) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

}  // namespace

std::string xml_escape(const std::string& text) {
  if (text.find_first_of("&<") == std::string::npos) return text;
  std::string out;
  out.reserve(text.size() + 16);
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c; break;
    }
  }
  return out;
}

std::string xml_unescape(const std::string& text) {
  if (text.find('&') == std::string::npos) return text;
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&') {
      if (text.compare(i, 5, "&amp;") == 0) { out += '&'; i += 4; continue; }
      if (text.compare(i, 4, "&lt;") == 0) { out += '<'; i += 3; continue; }
      if (text.compare(i, 4, "&gt;") == 0) { out += '>'; i += 3; continue; }
    }
    out += text[i];
  }
  return out;
}

bool xml_bool(const std::string& text) {
  if (text.empty()) return false;
  char c = static_cast<char>(static_cast<unsigned char>(text[0]) & 0x7F);
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return c == 'Y' || c == 'y' || c == 'T' || c == 't';
  return c == '1';
}

XMLDocNode::XMLDocNode(const std::string& t) : tag(t) {}

XMLDocNode::XMLDocNode(const XMLDocNode& other, ShallowCopy)
    : XMLDocumentTypes(other), tag(other.tag), text(other.text), escapeText(other.escapeText),
      attributes(other.attributes) {}

XMLDocNode::XMLDocNode(const XMLDocNode& other) : XMLDocNode(other, ShallowCopy{}) {
  // Pairs of an element to copy from and its copy whose children are still
  // to be made.
  std::vector<std::pair<const XMLDocNode*, XMLDocNode*>> pending{{&other, this}};
  while (!pending.empty()) {
    auto [from, to] = pending.back();
    pending.pop_back();
    for (const auto& child : from->children) {
      XMLDocNode* copy = to->mAddChild(std::unique_ptr<XMLDocNode>(new XMLDocNode(*child, ShallowCopy{})));
      pending.emplace_back(child.get(), copy);
    }
  }
}

XMLDocNode::~XMLDocNode() {
  // Every element below is taken out of its parent before it is freed, so no
  // destructor ever has children of its own to free.
  std::vector<std::unique_ptr<XMLDocNode>> pending = std::move(children);
  while (!pending.empty()) {
    std::unique_ptr<XMLDocNode> node = std::move(pending.back());
    pending.pop_back();
    for (auto& child : node->children) pending.push_back(std::move(child));
    node->children.clear();
  }
}

XMLDocNode* XMLDocNode::mFindChild(const std::string& name) const {
  for (const auto& child : children)
    if (sameName(child->tag, name)) return child.get();
  return nullptr;
}

void XMLDocNode::mFindChildren(const std::string& name, std::vector<XMLDocNode*>* out) const {
  if (!out) return;
  for (const auto& child : children)
    if (sameName(child->tag, name)) out->push_back(child.get());
}

XMLDocNode* XMLDocNode::mFirstChild() const { return children.empty() ? nullptr : children.front().get(); }

XMLDocNode* XMLDocNode::mFindPath(const std::string& path) const {
  std::string p = path.substr(0, 1023);
  const XMLDocNode* node = this;
  std::size_t start = 0;
  for (;;) {
    std::size_t slash = p.find('/', start);
    std::string name = p.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (name.empty()) return nullptr;
    node = node->mFindChild(name);
    if (!node) return nullptr;
    if (slash == std::string::npos) return const_cast<XMLDocNode*>(node);
    start = slash + 1;
  }
}

XMLDocNode* XMLDocNode::mFindDescendant(const std::string& name, bool includeSelf) const {
  if (includeSelf && sameName(tag, name)) return const_cast<XMLDocNode*>(this);
  // Each element's direct children are looked at before its first child's
  // subtree, and that subtree is done before the next child's: the stack holds
  // the elements whose children are still to be looked at, the next on top.
  std::vector<const XMLDocNode*> pending{this};
  while (!pending.empty()) {
    const XMLDocNode* node = pending.back();
    pending.pop_back();
    if (XMLDocNode* direct = node->mFindChild(name)) return direct;
    for (auto it = node->children.rbegin(); it != node->children.rend(); ++it) pending.push_back(it->get());
  }
  return nullptr;
}

bool XMLDocNode::mHasAttribute(const std::string& name) const {
  for (const XMLAttribute& a : attributes)
    if (sameName(a.name, name)) return true;
  return false;
}

std::string XMLDocNode::mGetAttribute(const std::string& name) const {
  for (const XMLAttribute& a : attributes)
    if (sameName(a.name, name)) return a.value;
  return std::string();
}

int XMLDocNode::mGetAttributeInt(const std::string& name) const { return std::atoi(mGetAttribute(name).c_str()); }

double XMLDocNode::mGetAttributeDouble(const std::string& name) const {
  return std::atof(mGetAttribute(name).c_str());
}

bool XMLDocNode::mGetAttributeBool(const std::string& name) const { return xml_bool(mGetAttribute(name)); }

std::string XMLDocNode::mGetAttributeDate(const std::string& name, unsigned formatFlags) const {
  tm_time t = tm_parse(mGetAttribute(name).c_str(), TM_DATE_ISO);
  return tm_format(t, formatFlags);
}

std::string XMLDocNode::mGetChildText(const std::string& name) const {
  XMLDocNode* e = mFindDescendant(name, false);
  return e ? e->text : std::string();
}

int XMLDocNode::mGetChildTextInt(const std::string& name) const {
  XMLDocNode* e = mFindDescendant(name, false);
  return e ? std::atoi(e->text.c_str()) : 0;
}

double XMLDocNode::mGetChildTextDouble(const std::string& name) const {
  XMLDocNode* e = mFindDescendant(name, false);
  return e ? std::atof(e->text.c_str()) : 0.0;
}

bool XMLDocNode::mGetChildBool(const std::string& name) const {
  XMLDocNode* e = mFindDescendant(name, false);
  return e ? xml_bool(e->text) : false;
}

std::string XMLDocNode::mGetDescendantAttribute(const std::string& element, const std::string& attribute) const {
  XMLDocNode* e = mFindDescendant(element, false);
  return e ? e->mGetAttribute(attribute) : std::string();
}

void XMLDocNode::mSetText(const std::string& value) { text = value; }

void XMLDocNode::mSetTextNumber(double value, const char* format) { text = formatted(format, value); }

void XMLDocNode::mSetTextDate(uint32_t seconds) { text = tm_format(seconds, TM_DATE_ISO); }

void XMLDocNode::mSetTextIsoDate(uint32_t seconds) {
  text = tm_format(seconds, TM_DATE_ISO);
  const std::size_t space = text.find(" T");
  if (space != std::string::npos) text.erase(space, 1);
}

void XMLDocNode::mSetTextRaw(const std::string& value) {
  text = value;
  escapeText = false;
}

XMLDocNode* XMLDocNode::mAddChild(XMLDocNode* element) { return mAddChild(std::unique_ptr<XMLDocNode>(element)); }

XMLDocNode* XMLDocNode::mAddChild(std::unique_ptr<XMLDocNode> element) {
  if (!element) return nullptr;
  // An element held by another tree would be freed twice.
  assert(element->parent == nullptr && "an element added as a child belongs to no other element");
  reserveFirstBlock(children, 10);
  element->parent = this;
  children.push_back(std::move(element));
  return children.back().get();
}

XMLDocNode* XMLDocNode::mAddElement(const std::string& name, bool reuse) {
  if (reuse)
    if (XMLDocNode* existing = mFindChild(name)) return existing;
  return mAddChild(std::make_unique<XMLDocNode>(name));
}

XMLDocNode* XMLDocNode::mAddTextElement(const std::string& name, const std::string& value, bool reuse) {
  if (reuse)
    for (const auto& child : children)
      if (sameName(child->tag, name) && child->text == value) return child.get();
  XMLDocNode* e = mAddChild(std::make_unique<XMLDocNode>(name));
  e->text = value;
  return e;
}

XMLDocNode* XMLDocNode::mAddCopy(const XMLDocNode& element) {
  return mAddChild(std::make_unique<XMLDocNode>(element));
}

void XMLDocNode::mRemoveChild(XMLDocNode* element) {
  for (auto it = children.begin(); it != children.end(); ++it) {
    if (it->get() == element) {
      children.erase(it);
      return;
    }
  }
}

void XMLDocNode::mSetAttribute(const std::string& name, const std::string& value) {
  reserveFirstBlock(attributes, 5);
  attributes.push_back(XMLAttribute{name, value, true});
}

void XMLDocNode::mSetAttribute(const std::string& name, const char* value) {
  mSetAttribute(name, std::string(value ? value : ""));
}

void XMLDocNode::mSetAttribute(const std::string& name, int value, const char* format) {
  mSetAttribute(name, formatted(format, value));
}

void XMLDocNode::mSetAttribute(const std::string& name, double value, const char* format) {
  mSetAttribute(name, formatted(format, value));
}

void XMLDocNode::mSetAttribute(const std::string& name, bool value) {
  mSetAttribute(name, std::string(value ? "yes" : "no"));
}

void XMLDocNode::mSetAttributeDate(const std::string& name, uint32_t seconds) {
  mSetAttribute(name, std::string(tm_format(seconds, TM_DATE_ISO)));
}

void XMLDocNode::mReplaceAttributeValues(const std::string& name, const std::string& value) {
  for (XMLAttribute& a : attributes)
    if (sameName(a.name, name)) a.value = value;
}

void XMLDocNode::mForEachElement(const std::function<void(XMLDocNode&)>& visit) {
  std::vector<XMLDocNode*> pending{this};
  while (!pending.empty()) {
    XMLDocNode* node = pending.back();
    pending.pop_back();
    visit(*node);
    for (auto it = node->children.rbegin(); it != node->children.rend(); ++it) pending.push_back(it->get());
  }
}

bool XMLDocNode::mReadFile(const std::string& path, std::string* error) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(os_path(path.c_str()).c_str(), "r"), std::fclose);
  if (!f) throw CTLException("Unable open file '" + path + "'\n");
  std::string why;
  bool ok = mReadStream(f.get(), &why);
  if (!ok && error) *error = path + ": " + why;
  return ok;
}

bool XMLDocNode::mReadStream(std::FILE* file, std::string* error) {
  XMLParser parser(this);
  char piece[16];
  for (;;) {
    std::size_t n = std::fread(piece, 1, sizeof piece, file);
    if (n == 0) break;
    parser.mParse(piece, n, false);
    if (parser.mFailed()) break;
  }
  if (std::ferror(file) && error) {
    *error = "read error";
    return false;
  }
  parser.mParse("", 0, true);
  if (parser.mFailed() && error) *error = parser.mErrorText();
  return !parser.mFailed();
}

bool XMLDocNode::mParseText(const char* data, std::size_t length, bool final, std::string* error) {
  XMLParser parser(this);
  parser.mParse(data, length, final);
  if (parser.mFailed() && error) *error = parser.mErrorText();
  return !parser.mFailed();
}

bool XMLDocNode::mParseText(const std::string& data, std::string* error) {
  return mParseText(data.data(), data.size(), true, error);
}

// The program's texts are Windows-1252; what is written is UTF-8, as the
// declaration says. Raw text is markup already in its written form.
void XMLDocNode::mWriteStartTag(std::ostream& out, const std::string& name, int lineEnd, bool escape) const {
  out << '<' << name;
  // Two attributes of one name would make the element unreadable. An
  // element has a few attributes: the names written are looked up in a
  // list, far cheaper for a few names than a hash set made for each tag.
  std::vector<std::string> seen;
  if (attributes.size() > 1) seen.reserve(attributes.size());
  for (const XMLAttribute& a : attributes) {
    std::string attributeName = writtenName(a.name);
    if (attributes.size() > 1) {
      if (std::find(seen.begin(), seen.end(), attributeName) != seen.end()) continue;
      seen.push_back(attributeName);
    }
    out << ' ' << attributeName;
    if (a.hasValue) out << "=\"" << cp1252_to_utf8(escape ? escapeAttribute(a.value) : a.value) << '"';
  }
  if (children.empty() && text.empty()) return;
  out << '>';
  if (!escapeText) out << text;
  else out << cp1252_to_utf8(escape ? escapeContent(text) : text);
  if (!children.empty()) writeLineEnd(out, lineEnd);
}

void XMLDocNode::mWrite(std::ostream& out, int lineEnd, bool escape) const {
  struct Open {
    const XMLDocNode* node;
    std::size_t nextChild;
    std::string name;
  };
  std::vector<Open> open;
  auto start = [&](const XMLDocNode& node) {
    std::string name = writtenName(node.tag);
    node.mWriteStartTag(out, name, lineEnd, escape);
    open.push_back(Open{&node, 0, std::move(name)});
  };
  start(*this);
  while (!open.empty()) {
    Open& top = open.back();
    const XMLDocNode& node = *top.node;
    if (top.nextChild < node.children.size()) {
      const XMLDocNode& child = *node.children[top.nextChild++];
      assert(child.parent == &node && "a child's parent is the element that holds it");
      start(child);  // top is not used again: start may move it
      continue;
    }
    if (node.children.empty() && node.text.empty()) out << "/>";
    else out << "</" << top.name << '>';
    writeLineEnd(out, lineEnd);
    if (!node.comment.empty()) writeComment(out, node.comment, lineEnd);
    open.pop_back();
  }
}

XMLDocument::XMLDocument() : XMLDocNode("document_root") {}

XMLDocument::XMLDocument(const XMLDocument& other)
    : XMLDocumentTypes(other), XMLDocNode(other), comments(other.comments), doctype(other.doctype) {}

XMLDocument::~XMLDocument() = default;

std::string XMLDocument::mGetComment(std::size_t index) const {
  return index < comments.size() ? comments[index] : std::string();
}

void XMLDocument::mWrite(std::ostream& out, int declaration, int lineEnd, bool escape) const {
  if (!doctype.empty()) declaration = XML_DECL_PLAIN;
  if (declaration == XML_DECL_PLAIN || declaration == XML_DECL_STANDALONE) {
    out << "<?xml version=\"1.0\" encoding=\"utf-8\"";
    if (declaration == XML_DECL_STANDALONE) out << " standalone=\"yes\"";
    out << "?>";
    writeLineEnd(out, lineEnd);
  }
  for (const std::string& line : comments) writeComment(out, line, lineEnd);
  if (!doctype.empty()) {
    // The system literal is a URI, which carries a double quote as %22.
    std::string literal;
    for (char c : withoutControls(doctype)) {
      if (c == '"') literal += "%22";
      else literal += c;
    }
    out << "<!DOCTYPE PROJECT SYSTEM \"" << cp1252_to_utf8(literal) << "\">";
    writeLineEnd(out, lineEnd);
  }
  for (const auto& child : children) child->mWrite(out, lineEnd, escape);
}

std::string XMLDocument::mWriteText(int declaration, int lineEnd, bool escape) const {
  std::ostringstream out;
  mWrite(out, declaration, lineEnd, escape);
  return out.str();
}
