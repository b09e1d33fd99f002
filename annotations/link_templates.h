// The link templates of "openURL" categories: for each category name, the
// web page an entry opens, with "%s" where the entry's text goes. All of
// them live in one text file of the installation ("link_table.urt" in the
// installation-parameter directory), held by a workset item of its own.
//
// The file: two header lines, then one line a template of seven fields,
// each in double quotes and all but the last followed by a tab: category,
// link name, link URL, an empty prefix, an empty postfix, "hide" and the
// marker "new". Lines of the older form (no marker) put the entry between
// a prefix and a postfix instead; they are read into the new form.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "workset/items/file_item.h"

class CPanel;
class PanelBuilder;
struct ControlEvent;

constexpr std::size_t kLinkFieldBytes = 256;
constexpr int32_t kLinkItemType = 29;
constexpr const char* kLinkItemName = "link_table";
constexpr const char* kLinkFileName = "link_table.urt";
constexpr const char* kLinkHeaderLine = "# GELVARA Link Template File";
constexpr const char* kLinkNewMarker = "new";
constexpr const char* kLinkHideWord = "hide";
constexpr const char* kLinkSaveFailed = "Unable to save URL templates.";
// The controls of a template in an editor: its first ident and the 17
// after it.
constexpr int32_t kLinkControlSpan = 18;
// Offsets of the controls from the first ident.
constexpr int32_t LINK_NAME_LABEL = 2;
constexpr int32_t LINK_NAME = 3;
constexpr int32_t LINK_NOTE = 4;
constexpr int32_t LINK_URL_LABEL = 5;
constexpr int32_t LINK_URL = 6;
constexpr int32_t LINK_HIDE = 15;
constexpr int kLinkInputVisible = 60;
constexpr int kLinkNoteIcon = 215;
// Where the SwissProt default looks a key up: the public protein database's
// search page on this host.
constexpr const char* kSwissProtHost = "www.expasy.org";
constexpr const char* kSwissProtPath = "/cgi-bin/sprot-search-de";

class AnnotLinkTemplate {
 public:
  AnnotLinkTemplate();
  // The stored template of the name when there is one (CTLException "HA"
  // for a null name).
  explicit AnnotLinkTemplate(const char* categoryName);

  // The stored template of the name; false without one (or without a store).
  bool mLoad(const char* categoryName);
  // Stores the template and saves the file; false without a store.
  bool mStore();
  // "{0}" becomes "%s" in a URL that has no "%s".
  void mSetUrl(const char* url);
  void mSetSwissProtDefault();
  void mSetEmptyDefault();
  bool mIsUsable() const;
  // The URL with the entry (up to " [") percent-encoded in place of "%s".
  std::string mBuildUrl(const char* entryText) const;
  // An HTML anchor on the built URL, with the URL and the link name escaped.
  std::string mBuildAnchor(const char* entryText) const;
  void mParseLine(const char* line);
  std::string mLineText() const;

  // The category editor's controls of the template.
  void mBuildControls(PanelBuilder& builder, int32_t firstIdent, int32_t widthGroup);
  bool mOwnsControl(int32_t ident) const { return ident >= m_firstIdent && ident < m_firstIdent + kLinkControlSpan; }
  void mOnControlEvent(const ControlEvent& event);
  void mOnControlAction(CPanel& panel, const ControlEvent& event);
  void mRedraw(CPanel& panel);

  bool m_changed = false;
  char catname[kLinkFieldBytes] = {};
  char linkname[kLinkFieldBytes] = {};
  char linkurl[kLinkFieldBytes] = {};
  char arg_prefix[kLinkFieldBytes] = {};
  char arg_postfix[kLinkFieldBytes] = {};
  char hidearg[kLinkFieldBytes] = {};
  bool m_hide = true;
  int32_t m_firstIdent = 0;
  int32_t m_lastIdent = 0;

 private:
  void mCopyTexts(const AnnotLinkTemplate& other);
};

class WsUrltFileItem;

class AnnotLinkTemplateStore {
 public:
  const AnnotLinkTemplate* mFind(const char* categoryName) const;
  // Over the first of the same category, else appended.
  void mSetTemplate(const AnnotLinkTemplate& linkTemplate);
  // False when the file cannot be opened (the store is then unchanged).
  bool mReadFile(const std::string& path);
  // Writes through a temporary renamed into place; a failure leaves the
  // file as it was and, unless quiet, says so with the path.
  bool mWriteFile(const std::string& path, bool quiet = false);
  // Saves the file through the item; false when it could not be written.
  bool mSaveItem();
  // The file's bytes for the templates.
  std::string mFileText() const;

  WsUrltFileItem* m_item = nullptr;
  std::vector<AnnotLinkTemplate> m_templates;
  bool m_changed = false;
};

class WsUrltFileItem : public WsFileItem {
 public:
  explicit WsUrltFileItem(std::unique_ptr<AnnotLinkTemplateStore> store);
  ~WsUrltFileItem() override;

  AnnotLinkTemplateStore* mStore() const { return m_store.get(); }
  void mSave() override;
  bool mSaveTemplates();
  bool mHasChanges(uint32_t mask) const override;

 private:
  std::unique_ptr<AnnotLinkTemplateStore> m_store;
};

// The store of the one link-template item, made and read on first use.
AnnotLinkTemplateStore* annot_link_templates();
// Takes the item out of the workset and deletes it; the next request reads
// the file again.
void annot_link_templates_reset();
bool annot_has_link_template(const char* categoryName);
// Percent-encodes every byte but the unreserved characters of a URL.
std::string annot_url_encode(const std::string& text);
// Escapes &, <, > and " for HTML.
std::string annot_html_escape(const std::string& text);
