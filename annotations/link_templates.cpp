/*
 * Keeps the web-link templates of categories in memory and in one text file, and turns an entry
 * into a URL or an HTML anchor. annot_link_templates() finds or makes the single workset item,
 * whose store holds the list. An AnnotLinkTemplate is a working copy: mLoad fills it from the
 * store, the caller or the editor's controls change it, and mStore puts it back and rewrites the
 * whole file. Reading goes through mParseLine, which brings older lines into the "%s" form that
 * mBuildUrl fills in.
 */
#include "annotations/link_templates.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "annotations/spot_annotations.h"
#include "foundation/exceptions.h"
#include "foundation/file_utils.h"
#include "foundation/text_utils.h"
#include "panels/alert_panel.h"
#include "window/services/command_services.h"
#include "panels/panel_base.h"
#include "panels/panel_builder.h"
#include "platform/stdio_file.h"
#include "shell/install_paths.h"
#include "shell/text_inputs.h"
#include "window/commands/replaced_file.h"
#include "window/panels/panel_element_state.h"
#include "workset/items/item_flags.h"

namespace {

// Column names for the second header line, in the order in which mParseLine fills the fields and
// mLineText writes them. A change of order has to be made in all three places.
constexpr const char* kFieldNames[] = {"catname", "linkname", "linkurl", "arg_prefix", "arg_postfix", "hidearg"};
// Six fields and the closing marker.
constexpr int kLinkLineTokens = 7;
constexpr std::size_t kShortestLine = 3;
// The item flags a save clears: UNSAVED, UNTITLED, NO_COLL_CHK, DATA_FMT,
// NAME_FMT, SUB_FMT and the four modification bits.
constexpr uint32_t kSavedFlags = 0xf7700;
constexpr const char* kNote =
    "For the Link URL, please enter the URL of the database (including the http://),\n"
    "including any arguments, with a %s where the individual spot annotations will go.";

// The reference to a whole array ties the copy to the field size; a bare pointer or a shorter
// buffer does not compile here.
void put(char (&field)[kLinkFieldBytes], const std::string& text) { str_ncopy(field, text.c_str(), kLinkFieldBytes); }

// The tokens of a line: blanks between them; a token that opens with a
// quote runs to the next quote of its kind; one that reaches the end of the
// line without its end (a closing quote, or white space) is not taken.
std::vector<std::string> line_tokens(const char* line) {
  std::vector<std::string> tokens;
  const char* p = line;
  for (;;) {
    while (*p && char_is_white(*p)) ++p;
    if (!*p) break;
    if (*p == '"' || *p == '\'') {
      const char quote = *p++;
      const char* end = std::strchr(p, quote);
      if (!end) break;
      // An empty pair of quotes gives an empty token. The blank prefix and postfix columns depend
      // on this to keep the later columns in their places.
      tokens.emplace_back(p, end);
      p = end + 1;
      continue;
    }
    const char* end = p;
    while (*end && !char_is_white(*end)) ++end;
    // mReadFile leaves the line feed on a line, so an unquoted last token still ends in white
    // space and is taken; at the end of a file without a line feed it is not.
    if (!*end) break;
    tokens.emplace_back(p, end);
    p = end;
  }
  return tokens;
}

// Exactly one side owns the item: the workset once it is attached, or unattached otherwise. The
// item pointer itself never owns.
struct LinkState {
  WsUrltFileItem* item = nullptr;
  // The item while no workset holds it (no workset is open).
  std::unique_ptr<WsUrltFileItem> unattached;
};
LinkState& link_state() {
  static LinkState s;
  return s;
}

}  // namespace

std::string annot_url_encode(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Bytes are taken as unsigned: a negative char would be out of range for isalnum and would give
  // a wrong index into kHex. A blank, 0x20, becomes "%20".
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += char(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string annot_html_escape(const std::string& text) {
  std::string out;
  // Works on the source one character at a time, so the "&" of an entity just written is not
  // escaped again. Text that already reads "&lt;" comes out as "&amp;lt;".
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// One template.

AnnotLinkTemplate::AnnotLinkTemplate() = default;

AnnotLinkTemplate::AnnotLinkTemplate(const char* categoryName) {
  if (!categoryName) throw CTLException("HA");
  // The lookup uses the field and not the argument, so it compares the name in the form in which
  // templates hold it. Without a stored template just the name is set.
  put(catname, categoryName);
  if (AnnotLinkTemplateStore* store = annot_link_templates())
    if (const AnnotLinkTemplate* stored = store->mFind(catname)) mCopyTexts(*stored);
}

// Copies the six texts and nothing else: the control idents, m_changed and m_hide stay those of
// this template, so one whose controls are already built can be loaded again.
void AnnotLinkTemplate::mCopyTexts(const AnnotLinkTemplate& other) {
  std::memcpy(catname, other.catname, kLinkFieldBytes);
  std::memcpy(linkname, other.linkname, kLinkFieldBytes);
  std::memcpy(linkurl, other.linkurl, kLinkFieldBytes);
  std::memcpy(arg_prefix, other.arg_prefix, kLinkFieldBytes);
  std::memcpy(arg_postfix, other.arg_postfix, kLinkFieldBytes);
  std::memcpy(hidearg, other.hidearg, kLinkFieldBytes);
}

bool AnnotLinkTemplate::mLoad(const char* categoryName) {
  // Cleared even when no template is found; the texts then keep their former values.
  m_changed = false;
  AnnotLinkTemplateStore* store = annot_link_templates();
  const AnnotLinkTemplate* stored = store && categoryName ? store->mFind(categoryName) : nullptr;
  if (!stored) return false;
  mCopyTexts(*stored);
  m_hide = std::strcmp(hidearg, kLinkHideWord) == 0;
  return true;
}

bool AnnotLinkTemplate::mStore() {
  AnnotLinkTemplateStore* store = annot_link_templates();
  if (!store) return false;
  // The word has to be in hidearg before the template is copied into the store, because mLoad
  // derives m_hide from that text.
  put(hidearg, m_hide ? kLinkHideWord : "");
  store->mSetTemplate(*this);
  // When the file cannot be written the store already holds the new template, but m_changed stays
  // set here.
  if (!store->mSaveItem()) return false;
  m_changed = false;
  return true;
}

void AnnotLinkTemplate::mSetUrl(const char* url) {
  // A null URL counts as empty. "a?q={0}" becomes "a?q=%s"; just the first "{0}" is replaced, and
  // m_changed is left to the caller.
  std::string text = url ? url : "";
  if (text.find("%s") == std::string::npos)
    if (const std::size_t at = text.find("{0}"); at != std::string::npos) text.replace(at, 3, "%s");
  put(linkurl, text);
}

void AnnotLinkTemplate::mSetSwissProtDefault() {
  put(linkname, "SwissProt");
  // The text is joined, not formatted, so "%s" stays in the URL as the place for the entry.
  put(linkurl, std::string("http://") + kSwissProtHost + kSwissProtPath + "?%s");
  m_changed = true;
}

void AnnotLinkTemplate::mSetEmptyDefault() {
  put(linkname, "");
  put(linkurl, "http://");
  put(arg_prefix, "");
  put(arg_postfix, "");
  m_changed = true;
}

// Usable means that there is a place for the entry: a "%s" in the URL, or a prefix or postfix that
// is not blank.
bool AnnotLinkTemplate::mIsUsable() const {
  return !(str_blank(arg_prefix) && str_blank(arg_postfix) && !std::strstr(linkurl, "%s"));
}

// The remark is cut before the encoding, which would turn " [" into "%20%5B" and hide it: "P1 [x]"
// goes in as "P1". Only the first "%s" is replaced, as plain text, so other percent signs in the
// template are kept; a URL without "%s" comes back unchanged.
std::string AnnotLinkTemplate::mBuildUrl(const char* entryText) const {
  std::string entry = entryText ? entryText : "";
  // Downloaded entries carry a bracketed remark after the value.
  if (const std::size_t at = entry.find(" ["); at != std::string::npos) entry.erase(at);
  std::string url = linkurl;
  // The entry is data in the address, never a part of its syntax.
  if (const std::size_t at = url.find("%s"); at != std::string::npos) url.replace(at, 2, annot_url_encode(entry));
  return url;
}

std::string AnnotLinkTemplate::mBuildAnchor(const char* entryText) const {
  return "<A HREF=\"" + annot_html_escape(mBuildUrl(entryText)) + "\">\n" + annot_html_escape(linkname) + "</A>\n";
}

void AnnotLinkTemplate::mParseLine(const char* line) {
  *this = AnnotLinkTemplate();
  if (!line || std::strlen(line) <= kShortestLine) return;
  const std::vector<std::string> tokens = line_tokens(line);
  // Pointers to whole arrays, so that put() still sees the field size. The order is that of the
  // columns in the file.
  char (*fields[])[kLinkFieldBytes] = {&catname, &linkname, &linkurl, &arg_prefix, &arg_postfix, &hidearg};
  for (std::size_t i = 0; i < 6 && i < tokens.size(); ++i) put(*fields[i], tokens[i]);
  // The older form. URL "u?", prefix "id=" and postfix "&x" become "u?id=%s&x"; the prefix and
  // postfix are then emptied so that the entry has one place only.
  if (tokens.size() < kLinkLineTokens || tokens[kLinkLineTokens - 1] != kLinkNewMarker) {
    put(linkurl, std::string(linkurl) + arg_prefix + "%s" + arg_postfix);
    put(arg_prefix, "");
    put(arg_postfix, "");
  }
  m_hide = true;
}

std::string AnnotLinkTemplate::mLineText() const {
  auto quoted = [](const char* text) { return std::string("\"") + text + "\""; };
  return quoted(catname) + "\t" + quoted(linkname) + "\t" + quoted(linkurl) + "\t\"\"\t\"\"\t" + quoted(kLinkHideWord) +
         "\t" + quoted(kLinkNewMarker) + "\n";
}

void AnnotLinkTemplate::mBuildControls(PanelBuilder& builder, int32_t firstIdent, int32_t widthGroup) {
  m_firstIdent = firstIdent;
  // With a first ident of 500 the span is 500 to 517, and the URL input is 506.
  m_lastIdent = firstIdent + kLinkControlSpan - 1;
  builder.mAddValueLabel(firstIdent + LINK_NAME_LABEL, ROW_NEW, "Link name", widthGroup);
  builder.mAddTextInput(firstIdent + LINK_NAME, ROW_SAME, linkname, int(kLinkFieldBytes), kLinkInputVisible);
  builder.mAddLabel(firstIdent + LINK_NOTE, ROW_NEW, kNote, kLinkNoteIcon);
  builder.mAddValueLabel(firstIdent + LINK_URL_LABEL, ROW_NEW, "Link URL", widthGroup);
  builder.mAddTextInput(firstIdent + LINK_URL, ROW_SAME, linkurl, int(kLinkFieldBytes), kLinkInputVisible);
}

void AnnotLinkTemplate::mOnControlEvent(const ControlEvent& event) {
  if (mOwnsControl(event.ident)) m_changed = true;
}

void AnnotLinkTemplate::mOnControlAction(CPanel& panel, const ControlEvent& event) {
  if (!mOwnsControl(event.ident)) return;
  m_changed = true;
  if (event.ident == m_firstIdent + LINK_HIDE) m_hide = panel.mIsChecked(event.ident);
}

// Shows the two texts again after code, not the user, has changed them, as the default setters do.
void AnnotLinkTemplate::mRedraw(CPanel& panel) {
  shell_input_show(&panel, m_firstIdent + LINK_NAME, linkname);
  shell_input_show(&panel, m_firstIdent + LINK_URL, linkurl);
}

// ---------------------------------------------------------------------------
// The store.

const AnnotLinkTemplate* AnnotLinkTemplateStore::mFind(const char* categoryName) const {
  if (!categoryName) return nullptr;
  // The result points into m_templates, so a later mSetTemplate or mReadFile can leave it
  // dangling; the callers here copy from it at once.
  for (const AnnotLinkTemplate& t : m_templates)
    if (std::strcmp(t.catname, categoryName) == 0) return &t;
  return nullptr;
}

void AnnotLinkTemplateStore::mSetTemplate(const AnnotLinkTemplate& linkTemplate) {
  m_changed = true;
  for (AnnotLinkTemplate& t : m_templates)
    if (std::strcmp(t.catname, linkTemplate.catname) == 0) {
      t = linkTemplate;
      return;
    }
  m_templates.push_back(linkTemplate);
}

bool AnnotLinkTemplateStore::mReadFile(const std::string& path) {
  plat::StdioFile f = plat::openStdio(path, "r");
  if (!f) return false;
  // Lines are gathered in a local list that replaces m_templates at the end, after the whole file
  // has been read.
  std::vector<AnnotLinkTemplate> read;
  std::string line;
  int c;
  bool more = true;
  while (more) {
    line.clear();
    while ((c = std::fgetc(f.get())) != EOF) {
      line += char(c);
      if (c == '\n') break;
    }
    // A last line without a line feed is still handled: the loop ends only after this pass.
    more = c != EOF;
    if (line.size() < kShortestLine || line[0] == '#') continue;
    AnnotLinkTemplate t;
    t.mParseLine(line.c_str());
    read.push_back(t);
  }
  m_templates = std::move(read);
  m_changed = false;
  return true;
}

std::string AnnotLinkTemplateStore::mFileText() const {
  // The column line starts with "#" too, so mReadFile skips both header lines.
  std::string text = std::string(kLinkHeaderLine) + "\n# ";
  for (std::size_t i = 0; i < 6; ++i) text += std::string("\"") + kFieldNames[i] + "\"" + (i < 5 ? "\t" : "\n");
  for (const AnnotLinkTemplate& t : m_templates) text += t.mLineText();
  return text;
}

bool AnnotLinkTemplateStore::mWriteFile(const std::string& path, bool quiet) {
  const std::string text = mFileText();
  ReplacedFile f(path);
  // The tests run in this order: open, full write, then commit, which puts the new file in place.
  // On failure m_changed stays as it was, so unsaved templates are still reported.
  if (!f || std::fwrite(text.data(), 1, text.size(), f.get()) != text.size() || f.commit() != 0) {
    if (!quiet) annot_alert(ALERT_ERROR, kLinkSaveFailed, path.c_str(), nullptr);
    return false;
  }
  m_changed = false;
  return true;
}

bool AnnotLinkTemplateStore::mSaveItem() { return m_item && m_item->mSaveTemplates(); }

// ---------------------------------------------------------------------------
// The item.

WsUrltFileItem::WsUrltFileItem(std::unique_ptr<AnnotLinkTemplateStore> store)
    : WsFileItem(kLinkItemType, 0, kLinkItemName, 1, 1, 1, 0), m_store(std::move(store)) {
  // The link back lets the store save through its item. The store must not be null.
  m_store->m_item = this;
  mSetDirectory(install_paths().install_prm_dir);
  mSetFileName(kLinkFileName);
}

WsUrltFileItem::~WsUrltFileItem() {
  // When the workset deletes the item, the shared pointer must not outlive it; the next request
  // then looks for an item or makes one.
  if (link_state().item == this) link_state().item = nullptr;
}

void WsUrltFileItem::mSave() { mSaveTemplates(); }

bool WsUrltFileItem::mSaveTemplates() {
  if (!m_store->mWriteFile(mGetFullPath())) return false;
  // The flags are cleared only after the file has been written, so a failed save leaves the item
  // marked as changed.
  mClearFlags(kSavedFlags, false);
  return true;
}

bool WsUrltFileItem::mHasChanges(uint32_t mask) const {
  // The store sets just its own m_changed; it becomes an item flag here, when somebody asks. The
  // cast is needed because setting a flag is not a const call.
  if (m_store->m_changed) const_cast<WsUrltFileItem*>(this)->mSetFlags(WS_MOD_DATA);
  return WsFileItem::mHasChanges(mask);
}

AnnotLinkTemplateStore* annot_link_templates() {
  LinkState& s = link_state();
  if (!s.item) {
    // An item already in the workset is used as it is, without reading the file again.
    Wsitem* root = ws_root_item();
    if (root)
      if (auto* found = dynamic_cast<WsUrltFileItem*>(root->mFindDescendant(kLinkItemType, 0))) s.item = found;
  }
  if (s.item) return s.item->mStore();
  auto item = std::make_unique<WsUrltFileItem>(std::make_unique<AnnotLinkTemplateStore>());
  WsUrltFileItem* made = item.get();
  made->mAttachToRoot(false);
  // The parent tells whether attaching worked and so who owns the item: without one, unattached
  // keeps it alive.
  if (made->mParentNode())
    item.release();  // the workset owns it from here
  else
    s.unattached = std::move(item);
  s.item = made;
  // A missing file is written with its header only; a folder the user may
  // not write stays as it is, and says so only once a template is stored.
  if (!made->mStore()->mReadFile(made->mGetFullPath())) made->mStore()->mWriteFile(made->mGetFullPath(), true);
  return made->mStore();
}

void annot_link_templates_reset() {
  LinkState& s = link_state();
  if (s.item && s.item->mParentNode()) {
    s.item->mDetach();
    // A detached item belongs to nobody, so unattached takes it over and the reset below deletes
    // it. Templates not yet saved are lost.
    s.unattached.reset(s.item);
  }
  s.unattached.reset();
  s.item = nullptr;
}

bool annot_has_link_template(const char* categoryName) {
  AnnotLinkTemplateStore* store = annot_link_templates();
  return store && store->mFind(categoryName);
}
