/*
 * Runs the panel that relates the columns of a text file to annotation categories, and the import
 * that fills those categories. The open file is read twice over: mReadFileStart takes its first
 * lines for the preview, the column names and the test for an exported file, and mImport rewinds
 * and reads it to the end. Both import paths hand their fields to one ImportRun, which finds the
 * entry for a spot number, changes or makes it, and keeps the counts for the closing message.
 * Relations are addresses of categories owned elsewhere, so they are read through mRelation, which
 * asks the store about them first. The panel deletes itself on Cancel and after an import that
 * ran.
 */
#include "annotations/annotation_import.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <strings.h>
#include <string>
#include <unordered_map>
#include <vector>

#include "annotations/annotation_export.h"
#include "annotations/spot_annotations.h"
#include "detection/gel_spots.h"
#include "detection/gel_spots_numbers.h"
#include "experiment/match_set.h"
#include "foundation/exceptions.h"
#include "panels/alert_panel.h"
#include "panels/multi_select_list.h"
#include "panels/panel_builder.h"
#include "platform/dialogs.h"
#include "platform/window.h"
#include "security/audit_details.h"
#include "window/menus/guide_panels.h"
#include "window/services/command_services.h"
#include "window/windows/gvrwin.h"
#include "window/windows/placement.h"
#include "workset/items/wsitem.h"

namespace {

constexpr int kFieldChars = 60;
constexpr int kCategoryChars = 24;
constexpr int kListChars = 30;
constexpr int kListRows = 8;
constexpr int kTallListRows = 12;
constexpr int kTallScreen = 900;
constexpr std::size_t kColumnNameChars = 39;
// One less than the 256 bytes of m_categoryField, which leaves room for the terminator.
constexpr std::size_t kShownChars = 255;
constexpr int kChoiceRows = 6;
constexpr int kChoiceChars = 40;
constexpr int kChooserIcon = 204;
constexpr int32_t kAddGroup = 4;
constexpr int32_t kImportGroup = 5;
constexpr int kImportIcon = 311;
constexpr int32_t kDelimiterRadios = 6;
constexpr uint32_t kAlignToItemWindow = 0x1211;
constexpr int kAuditCategory = 403;
// Refused lines named in the message; the rest are counted.
constexpr std::size_t kNamedRefusals = 10;
constexpr const char* kMissingPart = "HA";

// Cuts text that is too long and still terminates the buffer. The text goes in as an argument and
// not as the format, so a percent sign in a file's line is copied like any other character.
void copy_cut(char* buffer, std::size_t size, const std::string& text) {
  std::snprintf(buffer, size, "%s", text.c_str());
}

// A tab does not count, because it may be the delimiter: dropping it as leading space would lose
// empty fields.
bool is_space(char c) { return c == ' '; }

}  // namespace

// For "12,,abc" with CR LF the end is first moved back to 7, and the cuts at 2 and 3 then give
// "12", "" and "abc".
std::vector<std::string> annot_import_split(const std::string& line, char delimiter) {
  std::size_t end = line.size();
  while (end > 0 && (line[end - 1] == '\n' || line[end - 1] == '\r')) --end;
  std::vector<std::string> fields;
  bool any = false;
  std::size_t at = 0;
  // Stopping at kAimColumns drops the rest of a longer line. mImport relies on this limit, since
  // it uses field positions as indexes into an array of that size.
  while (fields.size() < std::size_t(kAimColumns)) {
    std::size_t stop = line.find(delimiter, at);
    if (stop == std::string::npos || stop > end) stop = end;
    std::size_t first = at;
    while (first < stop && is_space(line[first])) ++first;
    fields.emplace_back(line, first, stop - first);
    if (stop > first) any = true;
    // A delimiter at the very end still opens one more field: "12," sets at to 3, equal to end,
    // and the next pass adds an empty second field before it stops here.
    if (stop >= end) break;
    at = stop + 1;
  }
  // A line of nothing but delimiters and spaces, such as ", ,", comes back as no fields rather
  // than three empty ones, so the import passes over it like a blank line.
  if (!any) fields.clear();
  return fields;
}

// Reading stops at the first character that is not a digit: "12abc" gives 12, while an empty field
// or "abc" leaves n at 0.
int32_t annot_import_spot_field(const std::string& field) {
  int32_t n = 0;
  for (char c : field) {
    if (c < '0' || c > '9') break;
    // n is at most 9999 before this step, so it reaches at most 99999 before the test below.
    // "12345" passes 1234, becomes 12345 and is turned away. Leading zeros add nothing, whatever
    // their number.
    n = n * 10 + (c - '0');
    // Any longer run is beyond the four-digit form already: stop before the
    // number can overflow.
    if (n > kAimMaxSspField) return kAimNoSpot;
  }
  return ssp_expand(n);
}

// A blank line answers true with an empty string, and so does a last line without LF with its
// text; false means that not one byte was left. A CR before the LF stays in the line, so callers
// have to drop it.
bool annot_read_line(std::FILE* file, std::string* line) {
  line->clear();
  bool any = false;
  // One lock for the line rather than one for each byte.
  flockfile(file);
  for (int c = getc_unlocked(file); c != EOF; c = getc_unlocked(file)) {
    any = true;
    if (c == '\n') break;
    line->push_back(char(c));
  }
  funlockfile(file);
  return any;
}

// With the default options the first line is "1.0,11": version, comma, header on, confirm on.
// Position 0 is left out because it is the spot number and has no category.
std::string annot_import_settings_text(const AnnotImportSettings& s) {
  std::string out = kAimSettingsVersion;
  out += s.delimiter;
  out += s.header ? '1' : '0';
  out += s.confirm ? '1' : '0';
  out += "\r\n";
  for (int i = 1; i < kAimColumns; ++i)
    out += std::to_string(i) + "," + (s.names[std::size_t(i)].empty() ? "-" : s.names[std::size_t(i)]) + "\r\n";
  return out;
}

void annot_import_parse_settings(const std::string& text, AnnotImportSettings* s) {
  // The options are found by offset alone: in "1.0,11" the delimiter is at 3 and the two switches
  // at 4 and 5. A text of fewer than six characters leaves the settings untouched.
  const std::size_t kOptionsAt = std::strlen(kAimSettingsVersion);
  if (text.size() < kOptionsAt + 3) return;
  const char delimiter = text[kOptionsAt];
  // Other characters are ignored and the delimiter already in the settings stays.
  if (delimiter == kAimComma || delimiter == kAimTab) s->delimiter = delimiter;
  s->header = text[kOptionsAt + 1] == '1';
  s->confirm = text[kOptionsAt + 2] == '1';
  // Starts after the two switches and skips whatever ends the first line, with or without a CR.
  std::size_t at = text.find('\n', kOptionsAt + 3);
  if (at == std::string::npos) return;
  ++at;
  // The lines are taken in order; the number before the comma is not read.
  for (int position = 1; position < kAimColumns && at < text.size(); ++position) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    std::string name;
    const std::size_t comma = line.find(',');
    if (comma != std::string::npos) {
      std::size_t stop = comma + 1;
      while (stop < line.size() && !std::isspace(static_cast<unsigned char>(line[stop]))) ++stop;
      name = line.substr(comma + 1, stop - comma - 1);
    }
    // "-" and a line without a comma both clear the position. That differs from a position whose
    // line is absent, which the loop never reaches and which keeps its name.
    s->names[std::size_t(position)] = name == "-" ? std::string() : name;
  }
}

// ---------------------------------------------------------------------------
// The panel.

CImportAnnotations::CImportAnnotations(MatchSet* experiment) : m_experiment(experiment) {
  if (!experiment) throw CTLException(kMissingPart);
  m_master = experiment->mGetGelSpots(0);
  if (!m_master) throw CTLException(kAimNoMaster);
  m_experimentItem = experiment->m_item;
  m_store = annot_store_of(experiment);
  if (m_master->totspots <= 0 || !m_store || !m_experimentItem) throw CTLException(kMissingPart);
  // Comes after the last throw above: a constructor that throws does not run its own destructor,
  // so the mDetachItem there would not undo an earlier attach.
  mAttachItem(m_experimentItem);
  m_standardSet = !m_store->mHasStandardCategories();
  mClearRelations();
}

CImportAnnotations::~CImportAnnotations() {
  mDetachItem();
  mLeaveModalState();
}

void CImportAnnotations::mClearRelations() { m_relations.fill(nullptr); }

void CImportAnnotations::mBuildControls() {
  PanelBuilder b(this);
  b.mAddLabel(AIM_FILE_LABEL, ROW_NEW, "File to import");
  b.mAddTextField(AIM_FILE, ROW_SAME, m_fileField, int(sizeof m_fileField), kFieldChars, false, false, false);
  b.mAddButton(AIM_FILE_PICK, ROW_SAME, "", 0);
  b.mAddLabel(AIM_HEADER_LABEL, ROW_NEW, "Header line");
  b.mAddTextField(AIM_HEADER, ROW_SAME, m_headerLine, int(sizeof m_headerLine), kFieldChars, false, false, false);
  b.mAddLabel(AIM_FIRST_LABEL, ROW_NEW, "First data line");
  b.mAddTextField(AIM_FIRST, ROW_SAME, m_firstLine, int(sizeof m_firstLine), kFieldChars, false, false, false);
  b.mAddCheckBox(AIM_HAS_HEADER, ROW_NEW, "First line is header", 0);
  b.mAddCheckBox(AIM_CONFIRM, ROW_SAME, "Confirm overwrites", 0);
  PanelBuilder delimiter = b.mAddTitledFrame(AIM_DELIMITER_FRAME, ROW_NEW, "Column Delimiter", TITLED_FRAME_ETCHED);
  delimiter.mAddRadioButton(AIM_COMMA, ROW_NEW, "Comma", kDelimiterRadios, 0);
  delimiter.mAddRadioButton(AIM_TAB, ROW_SAME, "Tab", kDelimiterRadios, 0);
  PanelBuilder left = b.mAddFrame(AIM_FRAME_RELATE, ROW_NEW);
  PanelBuilder relate = left.mAddTitledFrame(AIM_RELATE_TITLE, ROW_NEW, "Relate Column to Category", TITLED_FRAME_ETCHED);
  // Left empty here, because the column list is built apart by mBuildColumnList, which looks this
  // frame up by its number and can refill it when the columns change.
  relate.mAddFrame(AIM_LIST_FRAME, ROW_NEW);
  PanelBuilder right = b.mAddFrame(AIM_FRAME_CATEGORY, ROW_SAME);
  PanelBuilder category = right.mAddTitledFrame(AIM_CATEGORY_TITLE, ROW_NEW, "Select Category", TITLED_FRAME_ETCHED);
  category.mAddComboField(AIM_CATEGORY, AIM_CATEGORY_PICK, ROW_NEW, m_categoryField, int(sizeof m_categoryField),
                          kCategoryChars);
  category.mAddButton(AIM_ADD, ROW_NEW, "Add...", kAddGroup);
  category.mAddButton(AIM_STANDARD, ROW_SAME, "Std...", kAddGroup);
  category.mAddCheckBox(AIM_SHOW_DESC, ROW_NEW, "Show description", 0);
  b.mAddButton(AIM_IMPORT, ROW_NEW, "Import", kImportGroup, 0, kImportIcon);
  b.mAddButton(AIM_CANCEL, ROW_SAME, "Cancel", kImportGroup);
  b.mAddButton(AIM_LOAD, ROW_SAME, "Load Settings...", kImportGroup);
  b.mAddButton(AIM_SAVE, ROW_SAME, "Save Settings...", kImportGroup);
  b.mAddButton(AIM_HELP, ROW_SAME, "Help", kImportGroup);
  mSetCancelControl(AIM_CANCEL);
  if (Gvrwin* w = m_experiment->mGetDisplayWindow(false)) {
    PlacementDesc at{};
    at.mClear();
    place_align_to(&at, w, kAlignToItemWindow);
    mSetPlacement(&at);
  }
  mSetTitle(("Import Annotations - " + m_experimentItem->mName()).c_str());
  // A file may have been opened before the panel had controls. Its column names are known by then,
  // but its list had no frame to go into.
  if (!m_columnNames.empty()) mBuildColumnList();
}

void CImportAnnotations::mUpdateControls() {
  const bool open = m_file != nullptr;
  for (int32_t ident : {AIM_FRAME_RELATE, AIM_FRAME_CATEGORY, AIM_IMPORT, AIM_LOAD, AIM_SAVE})
    mEnableControl(ident, open);
  mEnableControl(AIM_STANDARD, m_standardSet);
  // False for row 0, which is the spot number, for the starting value -1 and for all columns of an
  // exported file, so the category field and its picker are disabled in those cases.
  const bool relatable = mRelatable(m_selectedColumn);
  mEnableControl(AIM_CATEGORY, relatable);
  mEnableControl(AIM_CATEGORY_PICK, relatable);
  mSetChecked(AIM_SHOW_DESC, m_showDescription);
  mSetChecked(AIM_HAS_HEADER, m_header);
  mSetChecked(AIM_CONFIRM, m_confirm);
  mSetChecked(AIM_COMMA, m_delimiter == kAimComma);
  mSetChecked(AIM_TAB, m_delimiter == kAimTab);
}

void CImportAnnotations::mOpenFile(const PlacementDesc* placement) {
  plat::OpenFileRequest request;
  request.title = "Select file to import";
  request.mustExist = true;
  const std::string path = annot_answer_path(plat::dialogs().openFiles(request));
  if (!path.empty()) mOpenPath(path, placement);
}

bool CImportAnnotations::mOpenPath(const std::string& path, const PlacementDesc* placement) {
  // The new file is opened before the old one is let go, so a failed open leaves the earlier file
  // and its relations in use. Binary mode keeps line ends as they are in the file.
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    annot_alert(ALERT_ALERT, kAimCannotOpen, path.c_str(), placement);
    return false;
  }
  m_file.reset(file);
  m_path = path;
  copy_cut(m_fileField, sizeof m_fileField, path);
  mRefreshControl(AIM_FILE, false);
  // Has to run before the list is built, since it fills m_columnNames. The relations are dropped
  // because they belonged to the columns of the file before.
  mReadFileStart(true);
  if (!m_columnNames.empty()) mBuildColumnList();
  mUpdateControls();
  return true;
}

// Needs m_delimiter and m_header to be set already. It leaves the file position after the lines it
// read, so whoever reads next must rewind.
void CImportAnnotations::mReadFileStart(bool resetRelations) {
  if (!m_file) return;
  std::rewind(m_file.get());
  m_headerLine[0] = m_firstLine[0] = '\0';
  m_columnNames.clear();
  // Positions mean other columns once the file or the way it is split changes. Loading settings
  // passes false, because the relations it has just made would be lost here.
  if (resetRelations) mClearRelations();
  std::string header, first;
  // An exported file has no header line whatever the option says: its rows
  // name their categories, so its columns relate to nothing.
  annot_read_line(m_file.get(), &first);
  // A first row that is still open counts as exported too, since its text may go on over the next
  // lines. No row is asked for, as only the kind matters.
  m_exported = annot_import_exported_row(first, nullptr) != AnnotRowRead::kNotARow;
  if (m_exported) {
    copy_cut(m_firstLine, sizeof m_firstLine, first);
    mRefreshControl(AIM_HEADER, false);
    mRefreshControl(AIM_FIRST, false);
    m_columnNames = {"Category", "SSP", "Text"};
    return;
  }
  // The test above used up the first line, which has to be read again as the header or as data.
  std::rewind(m_file.get());
  first.clear();
  if (m_header) annot_read_line(m_file.get(), &header);
  copy_cut(m_headerLine, sizeof m_headerLine, header);
  mRefreshControl(AIM_HEADER, false);
  annot_read_line(m_file.get(), &first);
  copy_cut(m_firstLine, sizeof m_firstLine, first);
  mRefreshControl(AIM_FIRST, false);
  // Without a header the first data line supplies the names, so the list still shows one row for
  // each column.
  m_columnNames = annot_import_split(m_header ? header : first, m_delimiter);
}

void CImportAnnotations::mBuildColumnList() {
  if (m_list) m_list->mSaveSizeAndClear();
  m_list.reset();
  const bool tall = plat::screenSize().height >= kTallScreen;
  m_list = std::make_unique<CMultiSelectList>(this, AIM_LIST_FIRST, tall ? kTallListRows : kListRows, kListChars,
                                              false, 0);
  for (std::size_t i = 0; i < m_columnNames.size(); ++i) {
    char row[128];
    std::snprintf(row, sizeof row, "Column %d (%s)", int(i + 1),
                  m_columnNames[i].substr(0, kColumnNameChars).c_str());
    m_list->mAddRow(row, 0);
  }
  // Without a panel record or its list frame the rows are kept but not placed. mBuildControls
  // comes here again when the panel is built and names are known.
  if (!mGetRecord() || !pnl_find(mGetRecord(), AIM_LIST_FRAME)) return;
  PanelBuilder builder(this, AIM_LIST_FRAME);
  m_list->mBuildControls(builder, ROW_NEW);
  builder.mRefresh(false);
}

std::string CImportAnnotations::mCategoryText(const CSpotAnnotCategory& category) const {
  return m_showDescription ? category.mGetTitle(0, 0) : std::string(category.m_text.name);
}

// Read relations through this and not from m_relations: the array may still hold the address of a
// category that has been deleted. For an exported file the answer is null at every position.
CSpotAnnotCategory* CImportAnnotations::mRelation(int position) const {
  if (!mRelatable(position)) return nullptr;
  CSpotAnnotCategory* c = m_relations[std::size_t(position)];
  // A category deleted meanwhile relates nothing.
  return c && m_store->mContainsCategory(c) ? c : nullptr;
}

void CImportAnnotations::mRelate(int position, CSpotAnnotCategory* category) {
  if (mRelatable(position)) m_relations[std::size_t(position)] = category;
}

void CImportAnnotations::mShowSelectedColumnCategory() {
  if (m_selectedColumn == 0) {
    copy_cut(m_categoryField, sizeof m_categoryField, "SSP#");
  } else {
    const CSpotAnnotCategory* c = mRelation(m_selectedColumn);
    copy_cut(m_categoryField, sizeof m_categoryField, c ? mCategoryText(*c).substr(0, kShownChars) : "");
  }
  mRefreshControl(AIM_CATEGORY, false);
}

// The row number is also the field position. Row 0, shown as "Column 1", is the spot number; row
// 1, shown as "Column 2", is position 1 in m_relations.
void CImportAnnotations::mSelectColumn(int row) {
  m_selectedColumn = row;
  mShowSelectedColumnCategory();
  mUpdateControls();
}

void CImportAnnotations::mChooseColumnCategory(const PlacementDesc* placement) {
  if (!mRelatable(m_selectedColumn)) return;
  std::vector<std::string> choices;
  for (int i = 0; i < m_store->mCount(); ++i) choices.push_back(mCategoryText(*m_store->mCategoryAt(i)));
  choices.emplace_back(kAimClear);
  CAlertPanel alert("Select category", kChooserIcon, placement);
  alert.mSetChoiceList(choices, kChoiceRows, kChoiceChars);
  const int chosen = alert.mRun();
  if (chosen < 0 || chosen >= int(choices.size())) return;
  // The choices stand in store order with the clear entry after them. With three categories, 0 to
  // 2 pick one, and 3 equals mCount() and relates the column to nothing.
  mRelate(m_selectedColumn, chosen < m_store->mCount() ? m_store->mCategoryAt(chosen) : nullptr);
  mShowSelectedColumnCategory();
}

void CImportAnnotations::mRelateColumnToCategory(const char* name) {
  if (!mRelatable(m_selectedColumn) || !name) return;
  // When no name matches, the column keeps the relation it had.
  for (int i = 0; i < m_store->mCount(); ++i)
    if (strcasecmp(m_store->mCategoryAt(i)->m_text.name, name) == 0) {
      mRelate(m_selectedColumn, m_store->mCategoryAt(i));
      break;
    }
  mShowSelectedColumnCategory();
}

// True means go ahead, which is also the answer without a question when confirmation is off.
bool CImportAnnotations::mConfirmOverwrite(const std::string& spot, const char* oldText, const std::string& newText,
                                           const PlacementDesc* placement) {
  if (!m_confirm) return true;
  std::string detail = "Would you like to overwrite the existing annotation?\n(Spot " + spot + ", was " +
                       (oldText ? oldText : "") + ", now " + newText + ")";
  detail = detail.substr(0, kShownChars);
  // Only the answer 1 keeps the old text.
  return alert_yes_no(kAimConfirmTitle, detail.c_str(), 1, placement) != 1;
}

namespace {

// One run of an import: the master spot of each number (the first that
// holds it) and, for every category the run fills, its entries by master
// spot (those whose number no master spot holds by key), so that a field
// finds both at once; what the run made, changed and refused.
class ImportRun {
 public:
  struct Lookup {
    CSpotAnnotCategory* category;
    std::vector<CSpotAnnotation*> bySpot;
    std::unordered_map<int32_t, CSpotAnnotation*> others;
  };

  // The panel's constructor refuses a master whose totspots is not above zero, so the conversion
  // to an unsigned size cannot wrap.
  explicit ImportRun(const GelSpots& master) : m_spots(std::size_t(master.totspots)) {
    m_spotOf.reserve(m_spots);
    // Walks downwards so that a lower spot overwrites a higher one: if spots 3 and 7 share a
    // number, 3 is written last and stays. Without numbers the map is empty, and mApply can then
    // make no new entry.
    if (master.sspnum)
      for (int i = master.totspots - 1; i >= 0; --i)
        if (master.sspnum[i] != kSspNoNumber) m_spotOf[master.sspnum[i]] = i;
    m_lookups.reserve(std::size_t(kAimColumns));
  }

  // Built once for each category and then reused, so two columns related to the same category
  // share one lookup, and an entry made through the first is found through the second.
  Lookup* mLookup(CSpotAnnotCategory* c) {
    for (const std::unique_ptr<Lookup>& l : m_lookups)
      if (l->category == c) return l.get();
    Lookup* lookup = m_lookups.emplace_back(std::make_unique<Lookup>(Lookup{c, std::vector<CSpotAnnotation*>(m_spots), {}})).get();
    // When several entries have the same key the first one is kept: bySpot is filled only while
    // empty, and emplace leaves a key that is already there. Entries without a number are left
    // out, as they cannot be told apart by key.
    for (int i = 0; i < c->mCount(); ++i) {
      CSpotAnnotation* e = c->mEntryAt(i);
      if (e->m_key == kSspNoNumber) continue;
      auto spot = m_spotOf.find(e->m_key);
      if (spot == m_spotOf.end()) lookup->others.emplace(e->m_key, e);
      else if (!lookup->bySpot[std::size_t(spot->second)]) lookup->bySpot[std::size_t(spot->second)] = e;
    }
    return lookup;
  }

  // The field's text as the entry of the key in the lookup's category:
  // made, replaced after the question, or left when the same.
  void mApply(Lookup& lookup, int32_t key, const std::string& spotField, const std::string& text,
              CImportAnnotations& panel, const PlacementDesc* placement) {
    // An empty field holds nothing for its column.
    if (text.empty()) return;
    // There are three outcomes. A number held by a master spot finds its entry or gets a new one;
    // a number no master spot holds can only change an entry that already has it; failing both,
    // the field is passed over.
    const auto spot = m_spotOf.find(key);
    CSpotAnnotCategory* c = lookup.category;
    CSpotAnnotation* e = nullptr;
    if (spot != m_spotOf.end()) {
      e = lookup.bySpot[std::size_t(spot->second)];
    } else if (auto other = lookup.others.find(key); other != lookup.others.end()) {
      e = other->second;
    }
    if (e) {
      // The same text ends here, before the question, so importing a file again neither asks about
      // nor counts the entries it left as they were.
      if (!e->mTextDiffers(text.c_str())) return;
      if (!panel.mConfirmOverwrite(spotField, e->mText(), text, placement)) return;
      e->mSetText(text.c_str());
    } else {
      // A new entry needs the index of a master spot, so an unknown number without an entry adds
      // nothing to the count.
      if (spot == m_spotOf.end()) return;
      c->mSetAnnotation(key, spot->second, text.c_str());
      // Takes the entry just made to be the category's last and records it, so that a later line
      // with the same number changes it, after the question, and does not make a second one.
      lookup.bySpot[std::size_t(spot->second)] = c->mEntryAt(c->mCount() - 1);
    }
    // Reached only after a text was set or an entry made, so the flag and the count stay in step.
    c->m_flags |= ANNOT_CHANGED;
    ++m_count;
  }

  // A line that would file entries under the key of every spot without a
  // number.
  void mRefuse(const std::string& spotField) {
    if (m_refused.size() < kNamedRefusals) m_refused.push_back(spotField);
    ++m_refusedCount;
  }

  // The refusals, then the count.
  int mReport(const PlacementDesc* placement) const {
    if (m_refusedCount > 0) {
      std::string named;
      for (const std::string& r : m_refused) named += (named.empty() ? "" : "\n") + r;
      // With 13 refusals, 10 are named and the message ends with "(3 more)".
      if (m_refusedCount > m_refused.size())
        named += "\n(" + std::to_string(m_refusedCount - m_refused.size()) + " more)";
      annot_alert(ALERT_ALERT, kAimNoKey, named.c_str(), placement);
    }
    char text[128];
    std::snprintf(text, sizeof text, kAimCountText, m_count);
    annot_alert(ALERT_INFO, text, nullptr, placement);
    return m_count;
  }

 private:
  std::size_t m_spots;
  std::unordered_map<int32_t, int> m_spotOf;
  // Owned one by one: a field keeps its column's lookup while others come.
  std::vector<std::unique_ptr<Lookup>> m_lookups;
  int m_count = 0;
  std::vector<std::string> m_refused;
  std::size_t m_refusedCount = 0;
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Four or five digits, then an optional reference mark.
bool is_written_ssp(const std::string& field) {
  std::size_t digits = 0;
  while (digits < field.size() && is_digit(field[digits])) ++digits;
  // The count must match exactly: "2305" and "23105R" pass, while "230", "123456" and "2305RR" do
  // not.
  if (digits != std::size_t(kSspShortDigits) && digits != std::size_t(kSspLongDigits)) return false;
  return field.size() == digits || (field.size() == digits + 1 && field[digits] == kSspReferenceMark);
}

}  // namespace

// Tells three cases apart: text that cannot start a row, a row whose closing quote has not come
// yet, and a whole row. The row is filled only in the last case and may be null when just the kind
// is wanted.
AnnotRowRead annot_import_exported_row(const std::string& text, AnnotExportedRow* row) {
  const std::size_t first = text.find(kAimTab);
  if (first == 0 || first == std::string::npos) return AnnotRowRead::kNotARow;
  const std::size_t second = text.find(kAimTab, first + 1);
  if (second == std::string::npos || second + 1 >= text.size() || text[second + 1] != '"') return AnnotRowRead::kNotARow;
  const std::string category = text.substr(0, first);
  const std::string spot = text.substr(first + 1, second - first - 1);
  // A row of the import's own layout may well hold a quoted third field:
  // its first field is a number.
  if (is_written_ssp(category) || !is_written_ssp(spot) || ssp_parse(spot.c_str()) == kSspUnreadable)
    return AnnotRowRead::kNotARow;
  std::size_t end = text.size();
  if (end > 0 && text[end - 1] == '\r') --end;
  // The closing quote must not be the opening one again. If the category is "A" and the spot
  // "2305", the second tab is at 6 and the quote at 7. With nothing after it the end is 8, below
  // 9, so the row is open; a second quote makes it 9, and the text has length 9 - 6 - 3 = 0.
  if (end < second + 3 || text[end - 1] != '"') return AnnotRowRead::kOpen;
  if (row) *row = {category, spot, text.substr(second + 2, end - second - 3)};
  return AnnotRowRead::kRow;
}

int CImportAnnotations::mImport(const PlacementDesc* placement) {
  // The negative answer keeps the panel open, because mOnControlEvent closes it on zero or more.
  if (!m_file) return -1;
  if (m_exported) return mImportExportedRows(placement);
  std::FILE* file = m_file.get();
  std::rewind(file);
  std::string line;
  if (m_header) annot_read_line(file, &line);

  ImportRun run(*m_master);
  std::array<ImportRun::Lookup*, kAimColumns> related{};
  // Relations are looked up once before the loop, so each field then costs an index and not a
  // search through the store. Columns without a category stay null and are skipped.
  for (int position = 1; position < kAimColumns; ++position)
    if (CSpotAnnotCategory* c = mRelation(position)) related[std::size_t(position)] = run.mLookup(c);

  std::vector<std::string> fields, lastFields;
  while (annot_read_line(file, &line)) {
    fields = annot_import_split(line, m_delimiter);
    if (fields.empty()) continue;
    // Kept apart from fields, which a blank line at the end of the file would leave empty, while
    // the audit below goes by the columns of the last line that held text.
    lastFields = fields;
    const int32_t key = annot_import_spot_field(fields[0]);
    // A number beyond four digits skips the whole line; it is neither refused nor counted.
    if (key == kAimNoSpot) continue;
    if (key == kSspNoNumber) {
      // Only a line that would really have filed something is reported: a related column must hold
      // text. Other lines without a number are dropped quietly.
      bool carries = false;
      for (std::size_t i = 1; i < fields.size(); ++i) carries = carries || (related[i] && !fields[i].empty());
      if (carries) run.mRefuse(fields[0]);
      continue;
    }
    for (std::size_t i = 1; i < fields.size(); ++i)
      if (related[i]) run.mApply(*related[i], key, fields[0], fields[i], *this, placement);
  }

  AuditEntryDetails details;
  details.mAddLine(std::string("File to import: ") + m_fileField);
  for (std::size_t i = 1; i < lastFields.size(); ++i)
    if (const CSpotAnnotCategory* c = mRelation(int(i)))
      details.mAddLine("Column " + std::to_string(i) + ": " + c->m_text.name);
  m_experimentItem->mAuditCommand(kAnnotImportCommand, kAuditCategory, details.lines);
  return run.mReport(placement);
}

int CImportAnnotations::mImportExportedRows(const PlacementDesc* placement) {
  std::FILE* file = m_file.get();
  std::rewind(file);
  ImportRun run(*m_master);
  AuditEntryDetails details;
  details.mAddLine(std::string("File to import: ") + m_fileField);
  // Holds the addresses of categories while later rows may add more, so it needs the store to
  // leave existing categories where they are.
  std::vector<const CSpotAnnotCategory*> filled;
  std::string text, line;
  AnnotExportedRow row;
  while (annot_read_line(file, &text)) {
    AnnotRowRead read = annot_import_exported_row(text, &row);
    // Each further line is joined with LF and the whole text is tested again until the closing
    // quote comes. If the file ends first, the row is still open and is skipped below.
    while (read == AnnotRowRead::kOpen && annot_read_line(file, &line)) {
      text += '\n';
      text += line;
      read = annot_import_exported_row(text, &row);
    }
    if (read != AnnotRowRead::kRow) continue;
    // The row test has already turned away spots that ssp_parse cannot read, so only the missing
    // number is left to check.
    const int32_t key = ssp_parse(row.spot.c_str());
    // Comes before the category is looked up, so that a refused row does not leave a new, empty
    // category behind.
    if (key == kSspNoNumber) {
      if (!row.text.empty()) run.mRefuse(row.spot);
      continue;
    }
    CSpotAnnotCategory* category = m_store->mFindCategory(row.category.c_str());
    if (!category) {
      const std::string name = row.category.substr(0, kAnnotNameBytes - 1);
      category = m_store->mAddCategory(name.c_str(), ANNOT_NOT_SAVED);
      details.mAddLine("Add new Category: " + name);
      m_experimentItem->mMarkChanged(true);
    }
    // Lists each category once, in the order the file first names it, even if none of its rows
    // changed anything.
    if (std::find(filled.begin(), filled.end(), category) == filled.end()) filled.push_back(category);
    run.mApply(*run.mLookup(category), key, row.spot, row.text, *this, placement);
  }
  for (const CSpotAnnotCategory* c : filled) details.mAddLine(std::string("Category: ") + c->m_text.name);
  m_experimentItem->mAuditCommand(kAnnotImportCommand, kAuditCategory, details.lines);
  return run.mReport(placement);
}

// The delimiter is stored first because the first lines are split with it. The relations go, since
// the same position may now be a different column.
void CImportAnnotations::mSetDelimiter(char delimiter) {
  m_delimiter = delimiter;
  mReadFileStart(true);
  mBuildColumnList();
}

void CImportAnnotations::mSetFirstLineIsHeader(bool on) {
  m_header = on;
  mReadFileStart(true);
  mBuildColumnList();
}

bool CImportAnnotations::mSaveSettingsTo(const std::string& path, const PlacementDesc* placement) {
  AnnotImportSettings s;
  s.delimiter = m_delimiter;
  s.header = m_header;
  s.confirm = m_confirm;
  // Names are written, not addresses, so that a later load can look them up in whatever store is
  // then at hand.
  for (int i = 1; i < kAimColumns; ++i)
    if (const CSpotAnnotCategory* c = mRelation(i)) s.names[std::size_t(i)] = c->m_text.name;
  const bool written = annot_write_file(path, annot_import_settings_text(s));
  if (!written) annot_alert(ALERT_ALERT, kAimCannotSave, path.c_str(), placement);
  return written;
}

void CImportAnnotations::mSaveSettings(const PlacementDesc* placement) {
  plat::SaveFileRequest request;
  request.title = "Save Import Annotations Settings";
  request.fileName = kAimSettingsName;
  request.filters = {{"Text files", "*.txt"}};
  const std::string path = annot_answer_path(plat::dialogs().saveFile(request));
  if (!path.empty()) mSaveSettingsTo(path, placement);
}

void CImportAnnotations::mLoadSettingsFrom(const std::string& path) {
  std::string text;
  {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) return;
    char block[4096];
    std::size_t n = 0;
    while ((n = std::fread(block, 1, sizeof block, file.get())) > 0) text.append(block, n);
  }
  AnnotImportSettings s;
  // Starts from the present delimiter and names. A position the file does not mention keeps its
  // name, and the loop below then finds its category again.
  s.delimiter = m_delimiter;
  for (int i = 1; i < kAimColumns; ++i)
    if (const CSpotAnnotCategory* c = mRelation(i)) s.names[std::size_t(i)] = c->m_text.name;
  annot_import_parse_settings(text, &s);
  m_delimiter = s.delimiter;
  m_header = s.header;
  m_confirm = s.confirm;
  // Matches names exactly, letter case included. A name that no category has clears the relation
  // at its position.
  for (int i = 1; i < kAimColumns; ++i) {
    CSpotAnnotCategory* found = nullptr;
    for (int k = 0; k < m_store->mCount() && !found; ++k)
      if (s.names[std::size_t(i)] == m_store->mCategoryAt(k)->m_text.name) found = m_store->mCategoryAt(k);
    mRelate(i, found);
  }
  // The loaded options may change how the first lines are split, so they are read again, but the
  // relations set just above must stay.
  mReadFileStart(false);
  mBuildColumnList();
  mShowSelectedColumnCategory();
  mUpdateControls();
}

void CImportAnnotations::mLoadSettings(const PlacementDesc*) {
  plat::OpenFileRequest request;
  request.title = "Load Import Annotations Settings";
  request.filters = {{"Import Annotations Setting Files", "*.txt"}, {"All files (*.*)", "*"}};
  const std::string path = annot_answer_path(plat::dialogs().openFiles(request));
  if (!path.empty()) mLoadSettingsFrom(path);
}

int CImportAnnotations::mOnControlEvent(ControlEvent& event, PlacementDesc& placement) {
  const int32_t ident = event.ident;
  // The list's own controls are asked for first, since their numbers are not among the cases
  // below. An event that leaves no row selected keeps the current column.
  if (m_list && m_list->mOwnsControl(ident)) {
    if (m_list->mFirstSelected() >= 0) mSelectColumn(m_list->mFirstSelected());
    return PANEL_GO_ON;
  }
  switch (ident) {
    case AIM_FILE_PICK: mOpenFile(&placement); break;
    case AIM_HAS_HEADER: mSetFirstLineIsHeader(mIsChecked(AIM_HAS_HEADER)); break;
    case AIM_CONFIRM: m_confirm = mIsChecked(AIM_CONFIRM); break;
    case AIM_COMMA: mSetDelimiter(kAimComma); break;
    case AIM_TAB: mSetDelimiter(kAimTab); break;
    case AIM_CATEGORY_PICK: mChooseColumnCategory(&placement); break;
    case AIM_ADD:
      if (CSpotAnnotCategory* made = m_store->mAddCategoryDialog(&placement)) {
        mRelateColumnToCategory(made->m_text.name);
        m_experimentItem->mMarkChanged(true);
      }
      break;
    case AIM_STANDARD:
      // The categories may have changed, so the field for the selected column is shown afresh.
      m_store->mAddStandardCategories(&placement);
      mShowSelectedColumnCategory();
      break;
    case AIM_SHOW_DESC:
      m_showDescription = mIsChecked(AIM_SHOW_DESC);
      mShowSelectedColumnCategory();
      break;
    case AIM_LOAD: mLoadSettings(&placement); break;
    case AIM_SAVE: mSaveSettings(&placement); break;
    case AIM_IMPORT:
      if (mImport(&placement) >= 0) {
        // The object is gone after this, so the return must follow at once: falling through to
        // mUpdateControls would use freed members. Cancel ends in the same way.
        delete this;
        return PANEL_STOP;
      }
      break;
    case AIM_CANCEL: delete this; return PANEL_STOP;
    case AIM_HELP: guide_services().mShowHelpTopic(kAimHelpTopic); return PANEL_GO_ON;
    default: break;
  }
  mUpdateControls();
  return PANEL_GO_ON;
}

int annot_import_command(CommandRecord* record) {
  // The panel is made inside the call, so what its constructor throws arises there too. An open
  // panel ends with delete this, so the unique_ptr must have let go of it by then.
  return annot_panel_command(record, kAimStartFailed, true,
                             [](MatchSet* experiment) { return std::make_unique<CImportAnnotations>(experiment); });
}
