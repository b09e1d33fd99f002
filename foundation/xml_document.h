// The element tree through which every XML file and message of the program is
// built, queried and written. Names are compared without regard to case.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

// Holds only the common ground of the XML classes.
class XMLDocumentTypes {
 public:
  virtual ~XMLDocumentTypes() = default;
};

struct XMLAttribute {
  std::string name;
  std::string value;
  bool hasValue = true;  // false: written as the bare name
};

// Line ends of the writers: 1 "\n", 2 "\r\n", anything else none.
enum : int { XML_EOL_NONE = 0, XML_EOL_LF = 1, XML_EOL_CRLF = 2 };
// Declarations of XMLDocument::mWrite: 1 plain, 3 standalone, others none.
enum : int { XML_DECL_NONE = 0, XML_DECL_PLAIN = 1, XML_DECL_STANDALONE = 3 };

class XMLDocNode : public virtual XMLDocumentTypes {
 public:
  XMLDocNode() = default;
  explicit XMLDocNode(const std::string& tag);
  // Deep copy of tag, text, escape flag, attributes and children; the comment
  // stays behind.
  XMLDocNode(const XMLDocNode& other);
  XMLDocNode& operator=(const XMLDocNode&) = delete;
  // Copying, searching, writing and freeing work through the tree without a
  // call per level, so that no depth of nesting can exhaust the stack.
  ~XMLDocNode() override;

  // Queries.
  XMLDocNode* mFindChild(const std::string& name) const;
  bool mHasChild(const std::string& name) const { return mFindChild(name) != nullptr; }
  void mFindChildren(const std::string& name, std::vector<XMLDocNode*>* out) const;
  XMLDocNode* mFirstChild() const;
  XMLDocNode* mFindPath(const std::string& path) const;
  // Direct children are preferred to deeper elements.
  XMLDocNode* mFindDescendant(const std::string& name, bool includeSelf) const;
  bool mHasAttribute(const std::string& name) const;
  std::string mGetAttribute(const std::string& name) const;
  int mGetAttributeInt(const std::string& name) const;
  double mGetAttributeDouble(const std::string& name) const;
  bool mGetAttributeBool(const std::string& name) const;
  std::string mGetAttributeDate(const std::string& name, unsigned formatFlags) const;
  std::string mGetText() const { return text; }
  std::string mGetChildText(const std::string& name) const;
  int mGetChildTextInt(const std::string& name) const;
  double mGetChildTextDouble(const std::string& name) const;
  bool mGetChildBool(const std::string& name) const;
  std::string mGetDescendantAttribute(const std::string& element, const std::string& attribute) const;

  // Edits.
  void mSetText(const std::string& value);
  void mSetTextNumber(double value, const char* format = "%lf");
  void mSetTextDate(uint32_t seconds);
  // The interchange form the documents of other programs read,
  // yyyy-mm-ddThh:mm:ssZ (UTC), where the house form of mSetTextDate has a
  // space before the "T"; 0 stays "unknown".
  void mSetTextIsoDate(uint32_t seconds);
  // For text that already is markup, as the writer makes it (UTF-8):
  // written as it is.
  void mSetTextRaw(const std::string& value);
  XMLDocNode* mAddChild(XMLDocNode* element);
  XMLDocNode* mAddChild(std::unique_ptr<XMLDocNode> element);
  XMLDocNode* mAddElement(const std::string& name, bool reuse = false);
  XMLDocNode* mAddTextElement(const std::string& name, const std::string& value, bool reuse = false);
  XMLDocNode* mAddCopy(const XMLDocNode& element);
  void mRemoveChild(XMLDocNode* element);
  // Always appends; lookups see the first attribute of a name.
  void mSetAttribute(const std::string& name, const std::string& value);
  void mSetAttribute(const std::string& name, const char* value);
  void mSetAttribute(const std::string& name, int value, const char* format = "%d");
  void mSetAttribute(const std::string& name, double value, const char* format = "%lf");
  void mSetAttribute(const std::string& name, bool value);
  void mSetAttributeDate(const std::string& name, uint32_t seconds);
  // Every attribute of this element with that name (any case) gets value.
  void mReplaceAttributeValues(const std::string& name, const std::string& value);
  // Calls visit for this element and every element below it, in document
  // order. visit may change an element's own texts and attributes.
  void mForEachElement(const std::function<void(XMLDocNode&)>& visit);

  // Reading. The file's or text's elements become children of this element.
  // The input is a document's bytes (UTF-8 unless it declares otherwise); the
  // texts of the tree are Windows-1252, as the program keeps them.
  // A malformed document keeps what was built before the error; the result
  // tells whether the text was well-formed and *error gets the parser's
  // message with its line and column.
  bool mReadFile(const std::string& path, std::string* error = nullptr);
  bool mReadStream(std::FILE* file, std::string* error = nullptr);
  bool mParseText(const char* data, std::size_t length, bool final, std::string* error = nullptr);
  bool mParseText(const std::string& data, std::string* error = nullptr);

  // Names that XML cannot carry are written with '_' for each character it
  // refuses (and a leading '_' where the first may not begin a name); of
  // attributes written under the same name only the first is written, the one
  // that lookups see.
  void mWrite(std::ostream& out, int lineEnd, bool escape) const;

  std::size_t mChildCount() const { return children.size(); }
  XMLDocNode* mChild(std::size_t i) const { return children[i].get(); }
  std::size_t mAttributeCount() const { return attributes.size(); }
  const XMLAttribute& mAttribute(std::size_t i) const { return attributes[i]; }

  std::string tag;
  std::string text;
  std::string comment;
  XMLDocNode* parent = nullptr;
  bool escapeText = true;

 private:
  friend class XMLDocument;
  struct ShallowCopy {};
  // Everything but the children.
  XMLDocNode(const XMLDocNode& other, ShallowCopy);
  void mWriteStartTag(std::ostream& out, const std::string& name, int lineEnd, bool escape) const;

  std::vector<std::unique_ptr<XMLDocNode>> children;
  std::vector<XMLAttribute> attributes;
};

class XMLDocument : public XMLDocNode {
 public:
  XMLDocument();
  XMLDocument(const XMLDocument& other);
  ~XMLDocument() override;

  // A DOCTYPE text turns declaration kind 3 into kind 1.
  void mWrite(std::ostream& out, int declaration, int lineEnd, bool escape) const;
  std::string mWriteText(int declaration, int lineEnd, bool escape) const;

  void mAddComment(const std::string& line) { comments.push_back(line); }
  std::size_t mCommentCount() const { return comments.size(); }
  std::string mGetComment(std::size_t index) const;
  void mSetDoctype(const std::string& value) { doctype = value; }
  std::string mGetDoctype() const { return doctype; }

 private:
  std::vector<std::string> comments;
  std::string doctype;
};

// '&', '<' and '>' as entities, but only in a text holding '&' or '<'.
std::string xml_escape(const std::string& text);
// "&amp;", "&lt;" and "&gt;" decoded in a text holding '&'.
std::string xml_unescape(const std::string& text);
// The yes/no rule of the tree: 'Y' or 'T' in either case, or '1'.
bool xml_bool(const std::string& text);
