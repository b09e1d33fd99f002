#include "security/audit_report.h"

#include <algorithm>
#include <limits>
#include <unordered_set>

#include "foundation/exceptions.h"
#include "panels/panel_builder.h"
#include "panels/text_editors.h"
#include "security/audit_details.h"
#include "security/audit_services_impl.h"
#include "shell/help_engine.h"
#include "window/commands/app_flags.h"
#include "window/commands/command_table.h"
#include "window/graphics/device_record.h"
#include "window/graphics/fonts.h"
#include "window/graphics/text.h"
#include "window/graphics/vgc.h"
#include "window/services/app_services.h"
#include "window/services/command_services.h"
#include "window/services/image_services.h"
#include "window/services/security_services.h"
#include "window/windows/gvrwin.h"
#include "workset/items/file_item.h"
#include "workset/items/item_flags.h"
#include "workset/items/wsitem.h"
#include "workset/services/audit_services.h"

static_assert(int(GVR_ITEM_SCAN) == int(WS_KIND_SCAN) && int(GVR_ITEM_FILTERED) == int(WS_KIND_FILTERED) &&
              int(GVR_ITEM_GAUSSIAN) == int(WS_KIND_GAUSSIAN));

namespace {

// Report flags: the panel toolkit's open mode 770, page navigation,
// rubber-band selection of cells, one audit report per document, and
// frozen (changes of the document do not rebuild it by themselves).
constexpr uint32_t kAuditReportFlags =
    REPORT_PALETTE_WINDOW | REPORT_SHOW_NAVIGATION | REPORT_SELECT_DRAG | REPORT_UNIQUE_PER_ITEM | REPORT_FROZEN;
static_assert(kAuditReportFlags == 0xc85);

constexpr int32_t kAuditReportFont = MEDIUM_SANS_FONT;
constexpr uint32_t kLeft = 1;
// Cell flags.
constexpr uint32_t kTitleFlags = REPORT_SHOWN_OFF_SCREEN | REPORT_CELL_CENTRED;
constexpr uint32_t kColumnNameFlags =
    REPORT_SHOWN_EVERYWHERE | REPORT_CELL_NOT_SELECTABLE | REPORT_CELL_BORDER | REPORT_CELL_CENTRED;
constexpr uint32_t kSelectableFlags = REPORT_SHOWN_EVERYWHERE | REPORT_CELL_FILL | REPORT_CELL_BORDER | kLeft;
constexpr uint32_t kPlainFlags = kSelectableFlags | REPORT_CELL_NOT_SELECTABLE;
constexpr uint32_t kDateFlags = REPORT_SHOWN_OFF_SCREEN | kLeft;
constexpr uint32_t kPageFlags = REPORT_SHOWN_OFF_SCREEN | REPORT_CELL_RIGHT;
static_assert(kTitleFlags == 0xe000002 && kColumnNameFlags == 0xf000112 && kSelectableFlags == 0xf000031 &&
              kPlainFlags == 0xf000131 && kDateFlags == 0xe000001 && kPageFlags == 0xe000004);

// The header rows: two shown everywhere but on the screen (the title and a
// blank line), then the column names.
constexpr int32_t kTitleRow = 0;
constexpr int32_t kColumnNameRow = 2;
// The settings' values.
enum : size_t { kFieldBits = 0, kCategoryBits = 1, kSecondCategoryBits = 2, kOptionBits = 3 };
constexpr int32_t kFirstCategory = AUDIT_FILTER_SAVE;            // 201
constexpr int32_t kLastCategory = AUDIT_FILTER_OVERLAY;          // 205
constexpr int32_t kFirstSecondCategory = AUDIT_FILTER_SPOT;      // 401
constexpr int32_t kLastSecondCategory = AUDIT_FILTER_IDENTIFY;   // 404

constexpr const char* kOptionsTitle = "Audit Report Options";
constexpr const char* kCommentEditorTitle = "Audit Trail Comment Editor";
constexpr int32_t kOptionsButtonGroup = 1;
constexpr int32_t kCommentButtonGroup = 1;
constexpr uint32_t kAuditReportCommandFlags = CFR_GUEST_OK;
constexpr const char* kWidthProbe = "AaBbGgMmWw0123456789/:.-";
// A column narrowed to fit the page keeps the room of its name and of a
// time of day at least.
constexpr const char* kNarrowestWrap = "00:00:00";

CReportCellDesc cell(const CWindowRect& r, const std::string& text, uint32_t background, uint32_t flags) {
  return report_cell_desc(r, text, kAuditReportFont, background, flags);
}

// The bit of a field or category code in its word of the settings; -1 for
// a code the word does not hold.
int setting_bit(int32_t code, int32_t first, int32_t last) { return code >= first && code <= last ? code - first : -1; }

std::string file_of(const AuditTrail* trail) {
  if (!trail || !trail->owner) return {};
  std::string name = trail->owner->mGetFileName();
  return name.empty() ? trail->owner->mName() : name;
}

// The lines of a comment for the record of its change.
void add_comment_lines(std::vector<std::string>* lines, const char* head, const std::string& comment) {
  const uint32_t count = AuditTrail::mCountLines(comment.c_str());
  lines->push_back(head + (comment.empty() ? std::string("(none)") : AuditTrail::mGetLine(comment.c_str(), 0)));
  for (uint32_t i = 1; i < count; ++i) lines->push_back("  " + AuditTrail::mGetLine(comment.c_str(), i));
}

}  // namespace

// ---------------------------------------------------------------- the document

Wsitem* audit_document_of(Wsitem* item) {
  if (!item) return nullptr;
  Wsitem* top = item->mGetTopItem();
  return top ? top : item;
}

AuditEntryList audit_collect_entries(Wsitem* document, const std::vector<CAuditFilter>& filters) {
  std::vector<AuditTrail*> trails;
  if (document) document->mCollectAuditTrails(trails);
  AuditEntryList list(std::vector<const AuditTrail*>(trails.begin(), trails.end()));
  list.mMerge(filters);
  return list;
}

void audit_refresh_reports(const AuditTrail* trail) {
  if (trail && trail->owner) CReport::mUpdateReportsOfItem(audit_document_of(trail->owner));
}

std::string AuditReportVerdict::mText() const {
  switch (state) {
    case AuditSealState::Sealed: return kAuditReportVerified;
    case AuditSealState::Broken:
      return kAuditReportNotVerified + std::to_string(first_bad_entry) + (file.empty() ? "" : " of " + file);
    default: return kAuditReportNotSealed;
  }
}

AuditReportVerdict audit_report_verdict(const std::vector<AuditTrail*>& trails) {
  AuditReportVerdict v;
  bool all_sealed = !trails.empty();
  for (const AuditTrail* t : trails) {
    // A trail that could not be read is verified from nowhere.
    const bool broken = t->m_sealState == AuditSealState::Broken || t->m_preserved;
    if (broken) {
      v.state = AuditSealState::Broken;
      v.broken = t;
      v.first_bad_entry = t->m_sealState == AuditSealState::Broken && t->m_firstBadEntry ? t->m_firstBadEntry : 1;
      if (trails.size() > 1) v.file = file_of(t);
      return v;
    }
    if (t->m_sealState != AuditSealState::Sealed) all_sealed = false;
  }
  v.state = all_sealed ? AuditSealState::Sealed : AuditSealState::NotSealed;
  return v;
}

// ---------------------------------------------------------------- the report

CAuditReport::CAuditReport(Gvrwin* window) {
  m_flags = (m_flags & REPORT_HAS_HELP) | kAuditReportFlags;
  mSetHelpTopic(kAuditReportHelpTopic);
  mAttach(window);
  mSetTitle(kAuditReportTitle);
}

CAuditReport::~CAuditReport() {
  // The claim goes with the callback that made it.
  mReleaseItem();
}

void CAuditReport::mAttach(Gvrwin* window) { mAttachDocument(audit_document_of(gvrwin_slot_item(window))); }

void CAuditReport::mAttachDocument(Wsitem* document) {
  mSetItem(document, REPORT_CLAIM_WATCH);
  mLoadSettings();
}

ws_watch_callback CAuditReport::mGetItemCallback() { return &CAuditReport::mOnAuditItemEvent; }

void CAuditReport::mOnAuditItemEvent(int event, Wsitem* item, void* report) { CReport::mOnItemEvent(event, item, report); }

ReportSettingsEntry CAuditReport::mDefaultSettings() {
  ReportSettingsEntry e;
  e.name = kAuditReportSettingsName;
  e.data = {kAuditReportAllFields, kAuditReportAllCategories, kAuditReportAllSecondCategories, kAuditReportAllOptions,
            0, 0};
  loadReportDefaults(&e);
  return e;
}

void CAuditReport::mLoadSettings() {
  m_filters.clear();
  m_fields.clear();
  mApplySettings(mDefaultSettings());
}

void CAuditReport::mApplySettings(const ReportSettingsEntry& s) {
  std::vector<AuditEntryField> fields;
  for (const AuditEntryField& f : audit_entry_fields()) {
    const int bit = setting_bit(f.code, AUDIT_FIELD_TIME, AUDIT_FIELD_APP_VERSION);
    if (bit >= 0 && (s.data[kFieldBits] >> bit) & 1) fields.push_back(f);
  }
  std::vector<CAuditFilter> filters;
  for (const CAuditFilter& c : audit_category_filters()) {
    int bit = setting_bit(c.code, kFirstCategory, kLastCategory);
    if (bit >= 0 ? (s.data[kCategoryBits] >> bit) & 1 : false) {
      filters.push_back(c);
      continue;
    }
    bit = setting_bit(c.code, kFirstSecondCategory, kLastSecondCategory);
    if (bit >= 0 && (s.data[kSecondCategoryBits] >> bit) & 1) filters.push_back(c);
  }
  mSetFields(fields);
  mSetFilters(filters);
  const int32_t options = s.data[kOptionBits];
  mSetOptions(options & AUDIT_REPORT_EXPAND_DETAILS, options & AUDIT_REPORT_EXPAND_COMMENTS,
              options & AUDIT_REPORT_AUTOZOOM);
}

void CAuditReport::mSetFilters(const std::vector<CAuditFilter>& filters) {
  m_filters = filters;
  mForgetRows();
}

void CAuditReport::mSetFields(const std::vector<AuditEntryField>& fields) {
  m_fields = fields;
  mForgetRows();
}

void CAuditReport::mSetOptions(bool expand_details, bool expand_comments, bool autozoom) {
  m_expandDetails = expand_details;
  m_expandComments = expand_comments;
  m_autozoom = autozoom;
  mForgetRows();
}

// ---- rows ----

std::vector<AuditTrail*> CAuditReport::mTrails() const {
  std::vector<AuditTrail*> trails;
  if (mItem()) mItem()->mCollectAuditTrails(trails);
  return trails;
}

bool CAuditReport::mRowsAreCurrent() const {
  if (!m_rows.valid) return false;
  const std::vector<AuditTrail*> trails = mTrails();
  if (trails.size() != m_rows.stamps.size()) return false;
  for (size_t i = 0; i < trails.size(); ++i)
    if (trails[i] != m_rows.stamps[i].first || trails[i]->mStamp() != m_rows.stamps[i].second) return false;
  return true;
}

uint32_t CAuditReport::mRowsOf(const AuditTrailEntry* entry) const {
  if (!entry) return 0;
  uint32_t rows = 1;
  if (m_expandDetails) rows = std::max(rows, entry->mDetailCount());
  if (m_expandComments) rows = std::max(rows, AuditTrail::mCountLines(entry->m_comment.m_buffer));
  return rows;
}

void CAuditReport::mMakeRows() {
  Rows r;
  const std::vector<AuditTrail*> trails = mTrails();
  for (AuditTrail* t : trails) r.stamps.emplace_back(t, t->mStamp());
  AuditEntryList list(std::vector<const AuditTrail*>(trails.begin(), trails.end()));
  list.mMerge(m_filters);
  r.entries = list.mEntries();
  r.verdict = audit_report_verdict(trails);
  // The entries from the first that differs from its seal on.
  std::unordered_set<const AuditTrailEntry*> unverified;
  for (const AuditTrail* t : trails) {
    if (t->m_sealState != AuditSealState::Broken) continue;
    for (uint32_t i = t->m_firstBadEntry ? t->m_firstBadEntry - 1 : 0; i < t->mEntryCount(); ++i)
      unverified.insert(t->mEntry(i));
  }
  r.unverified.reserve(r.entries.size());
  for (const AuditTrailEntry* e : r.entries) r.unverified.push_back(!unverified.empty() && unverified.count(e) != 0);
  // Entries close in time share a second: each text is made once.
  r.times.reserve(r.entries.size());
  for (size_t k = 0; k < r.entries.size(); ++k) {
    if (k > 0 && r.entries[k]->m_time == r.entries[k - 1]->m_time)
      r.times.push_back(r.times.back());
    else
      r.times.push_back(r.entries[k]->mFieldText(AUDIT_FIELD_TIME, 0));
  }
  r.valid = true;
  m_rows = std::move(r);
  mNumberRows();
}

void CAuditReport::mNumberRows() {
  Rows& r = m_rows;
  r.first_rows.clear();
  r.first_rows.reserve(r.entries.size());
  int64_t row = 0;
  for (size_t k = 0; k < r.entries.size(); ++k) {
    uint32_t rows = mRowsOf(r.entries[k]);
    if (!r.wrapped.empty())
      for (const AuditEntryField& f : m_fields)
        if (auto at = r.wrapped.find(mWrapKey(k, f.code)); at != r.wrapped.end())
          rows = std::max(rows, uint32_t(at->second.size()));
    // The bands count rows in 32 bits; a trail beyond that is cut there.
    if (row + rows > std::numeric_limits<int32_t>::max()) {
      r.entries.resize(k);
      r.unverified.resize(k);
      r.times.resize(std::min(r.times.size(), k));
      break;
    }
    r.first_rows.push_back(int32_t(row));
    row += rows;
  }
  r.total = int32_t(row);
}

void CAuditReport::mEnsureRows() {
  if (!mRowsAreCurrent()) mMakeRows();
}

const std::vector<const AuditTrailEntry*>& CAuditReport::mEntries() {
  mEnsureRows();
  return m_rows.entries;
}

int32_t CAuditReport::mBodyRows() {
  mEnsureRows();
  return m_rows.total;
}

AuditReportVerdict CAuditReport::mVerdict() {
  mEnsureRows();
  return m_rows.verdict;
}

std::string CAuditReport::mTitleLine() { return mGetTitle() + " - " + mVerdict().mText(); }

const AuditTrailEntry* CAuditReport::mEntryOfRow(int32_t row, uint32_t* line) {
  mEnsureRows();
  if (row < 0 || row >= m_rows.total || m_rows.first_rows.empty()) return nullptr;
  // The last entry whose first row is at or before the row.
  auto at = std::upper_bound(m_rows.first_rows.begin(), m_rows.first_rows.end(), row) - 1;
  if (line) *line = uint32_t(row - *at);
  return m_rows.entries[size_t(at - m_rows.first_rows.begin())];
}

// ---- texts ----

std::string CAuditReport::mCommentLine(const AuditTrailEntry* entry, uint32_t line) const {
  std::string text = AuditTrail::mGetLine(entry ? entry->m_comment.m_buffer : nullptr, line);
  if (mCurrentMode() != REPORT_MODE_EXPORT && text.size() > kAuditReportCommentShown)
    text = text.substr(0, kAuditReportCommentShown) + "...";
  return text;
}

std::string CAuditReport::mCellTextAt(int32_t field, size_t k, uint32_t line) const {
  if (field == AUDIT_FIELD_TIME && k < m_rows.times.size()) return line == 0 ? m_rows.times[k] : std::string();
  return mCellText(field, m_rows.entries[k], line);
}

std::string CAuditReport::mCellText(int32_t field, const AuditTrailEntry* entry, uint32_t line) const {
  if (!entry) return {};
  switch (field) {
    case AUDIT_FIELD_DETAIL: return entry->mGetDetailLine(line);
    case AUDIT_FIELD_COMMENT: return mCommentLine(entry, line);
    default: return line == 0 ? entry->mFieldText(field, 0) : std::string();
  }
}

int32_t CAuditReport::mColumnWidth(vgc* g, int32_t field) {
  mEnsureRows();
  // Measured once per font; only a comment's text differs in an export
  // (shown whole). The probe tells fonts that share an address apart.
  const void* font = g->device ? g->device->font : nullptr;
  const int32_t probe = vgi_text_width(g, kWidthProbe);
  const bool whole = field == AUDIT_FIELD_COMMENT && mCurrentMode() == REPORT_MODE_EXPORT;
  for (const Rows::Width& w : m_rows.widths)
    if (w.field == field && w.font == font && w.probe == probe && w.whole == whole) return w.width;
  std::string name;
  for (const AuditEntryField& f : m_fields)
    if (f.code == field) name = f.name;
  int32_t width = vgi_text_width(g, name.c_str());
  for (size_t k = 0; k < m_rows.entries.size(); ++k) {
    const AuditTrailEntry* e = m_rows.entries[k];
    uint32_t lines = 1;
    if (field == AUDIT_FIELD_DETAIL) lines = std::max<uint32_t>(1, e->mDetailCount());
    if (field == AUDIT_FIELD_COMMENT) lines = AuditTrail::mCountLines(e->m_comment.m_buffer);
    for (uint32_t i = 0; i < lines; ++i) width = std::max(width, vgi_text_width(g, mCellTextAt(field, k, i).c_str()));
  }
  m_rows.widths.push_back({field, font, probe, whole, width});
  return width;
}

std::vector<int32_t> CAuditReport::mFittedWidths(vgc* g, const std::vector<int32_t>& measured, int64_t room) {
  int64_t wanted = 0;
  for (int32_t w : measured) wanted += w;
  if (room <= 0 || wanted <= room || measured.size() != m_fields.size()) return measured;
  // No column narrower than its name or a time of day: the least each may
  // take.
  const int32_t narrowest = vgi_text_width(g, kNarrowestWrap);
  std::vector<int32_t> least(measured.size());
  int64_t least_total = 0;
  for (size_t j = 0; j < measured.size(); ++j) {
    least[j] = std::min(measured[j], std::max(narrowest, vgi_text_width(g, m_fields[j].name.c_str())));
    least_total += least[j];
  }
  // Even those do not fit: the columns go on the pages across, none wider
  // than a page.
  if (least_total > room) return mPageBoundWidths(g, measured, room);
  auto narrowed = [&](int32_t cap) {
    std::vector<int32_t> out(measured.size());
    for (size_t j = 0; j < measured.size(); ++j) out[j] = std::max(least[j], std::min(measured[j], cap));
    return out;
  };
  auto sum = [](const std::vector<int32_t>& v) {
    int64_t total = 0;
    for (int32_t w : v) total += w;
    return total;
  };
  // The widest cap at which the row fits (the sum grows with the cap).
  int32_t lo = 0, hi = *std::max_element(measured.begin(), measured.end());
  while (lo < hi) {
    const int32_t mid = lo + (hi - lo + 1) / 2;
    if (sum(narrowed(mid)) <= room) lo = mid;
    else hi = mid - 1;
  }
  return narrowed(lo);
}

std::vector<int32_t> CAuditReport::mPageBoundWidths(vgc* g, const std::vector<int32_t>& measured, int64_t room) {
  if (room <= 0) return measured;
  const int64_t widest = std::max<int64_t>(room, vgi_text_width(g, kNarrowestWrap));
  std::vector<int32_t> out(measured);
  for (int32_t& w : out) w = int32_t(std::min<int64_t>(w, widest));
  return out;
}

uint32_t CAuditReport::mTextLines(int32_t field, const AuditTrailEntry* entry) const {
  if (field == AUDIT_FIELD_DETAIL && m_expandDetails) return std::max<uint32_t>(1, entry->mDetailCount());
  if (field == AUDIT_FIELD_COMMENT && m_expandComments)
    return std::max<uint32_t>(1, AuditTrail::mCountLines(entry->m_comment.m_buffer));
  return 1;
}

std::vector<std::string> CAuditReport::mCellLines(vgc* g, int32_t field, size_t k, int32_t width) const {
  const uint32_t lines = mTextLines(field, m_rows.entries[k]);
  std::vector<std::string> out;
  for (uint32_t i = 0; i < lines; ++i) {
    const std::string text = mCellTextAt(field, k, i);
    size_t start = 0;
    // At least one segment for each line, empty ones too.
    do {
      const std::string rest = text.substr(start);
      if (vgi_text_width(g, rest.c_str()) <= width) {
        out.push_back(rest);
        break;
      }
      // The longest beginning that fits, at least one character.
      size_t lo = 1, hi = rest.size() - 1;
      while (lo < hi) {
        const size_t mid = lo + (hi - lo + 1) / 2;
        if (vgi_text_width(g, rest.substr(0, mid).c_str()) <= width) lo = mid;
        else hi = mid - 1;
      }
      // Broken at its last blank (which goes) or after its last slash of a
      // path or a date where there is one, else inside the word.
      const size_t blank = rest.rfind(' ', lo), slash = rest.rfind('/', lo - 1);
      const bool at_blank = blank != std::string::npos && blank > 0;
      const bool at_slash = slash != std::string::npos && (!at_blank || slash >= blank);
      if (at_slash) {
        out.push_back(rest.substr(0, slash + 1));
        start += slash + 1;
      } else if (at_blank) {
        out.push_back(rest.substr(0, blank));
        start += blank + 1;
      } else {
        out.push_back(rest.substr(0, lo));
        start += lo;
      }
    } while (start < text.size());
  }
  return out;
}

void CAuditReport::mWrapCells(vgc* g, const std::vector<int32_t>& widths, const std::vector<int32_t>& measured) {
  // Wrapped once per font and widths: formatting again costs nothing.
  const void* font = g->device ? g->device->font : nullptr;
  const int32_t probe = vgi_text_width(g, kWidthProbe);
  if (m_rows.wrap_font == font && m_rows.wrap_probe == probe && m_rows.wrap_widths == widths) return;
  m_rows.wrap_font = font;
  m_rows.wrap_probe = probe;
  m_rows.wrap_widths = widths;
  m_rows.wrapped.clear();
  for (size_t j = 0; j < m_fields.size() && j < widths.size(); ++j) {
    // Only a narrowed column holds a cell wider than itself.
    if (widths[j] >= measured[j]) continue;
    const int32_t field = m_fields[j].code;
    for (size_t k = 0; k < m_rows.entries.size(); ++k) {
      std::vector<std::string> lines = mCellLines(g, field, k, widths[j]);
      if (lines.size() > mTextLines(field, m_rows.entries[k]))
        m_rows.wrapped.emplace(mWrapKey(k, field), std::move(lines));
    }
  }
  mNumberRows();
}

std::string CAuditReport::mShownText(int32_t field, size_t k, uint32_t line) const {
  if (!m_rows.wrapped.empty())
    if (auto at = m_rows.wrapped.find(mWrapKey(k, field)); at != m_rows.wrapped.end())
      return line < at->second.size() ? at->second[line] : std::string();
  return mCellTextAt(field, k, line);
}

// ---- layout and cells ----

void CAuditReport::mLayout(vgc* g) {
  if (!g) return;
  // The entries are taken afresh when a trail has changed since.
  mEnsureRows();
  vgi_set_font(g, kAuditReportFont, 0, 0.0f);
  const int32_t h = vgi_text_height(g, "W");
  std::vector<int32_t> measured;
  for (const AuditEntryField& f : m_fields) measured.push_back(mColumnWidth(g, f.code));
  // A row fits the page across: long texts wrap onto more rows of their
  // entry. An export has no page and keeps every line whole.
  // On the screen, whose page is the window the user widens and pages
  // through, the columns keep their widths but none is wider than the page.
  std::vector<int32_t> widths = measured;
  const int64_t room = int64_t(m_page_width) - int64_t(m_fields.size()) * 2 * m_dimensions.mMargin();
  if (mCurrentMode() == REPORT_MODE_SCREEN) widths = mPageBoundWidths(g, measured, room);
  else if (mCurrentMode() != REPORT_MODE_EXPORT) widths = mFittedWidths(g, measured, room);
  mWrapCells(g, widths, measured);
  mAddHeaderRows(h, 2, REPORT_SHOWN_OFF_SCREEN);
  mAddHeaderRows(h, 1, REPORT_SHOWN_EVERYWHERE);
  mAddBodyRows(h, m_rows.total, REPORT_SHOWN_EVERYWHERE);
  for (int32_t w : widths) mAddBodyColumns(w, 1, REPORT_SHOWN_EVERYWHERE);
  mAddFooterRows(h, 1, REPORT_SHOWN_EVERYWHERE);
}

void CAuditReport::mBuildCells(vgc* g) {
  if (!g) return;
  mEnsureRows();
  if (m_rows.entries.empty()) return;
  vgi_set_font(g, kAuditReportFont, 0, 0.0f);
  vgi_set_color(g, REPORT_TAG_TEXT);
  vgi_set_line_width(g, 1);
  mAddTextCell(g, cell(mRowExtent(REPORT_HEADER_ROWS, kTitleRow), mTitleLine(), 0, kTitleFlags), REPORT_NO_INDEX);
  const int32_t first_column = mPageFirstColumn(), last_column = mPageLastColumn();
  const int32_t columns = int32_t(m_fields.size());
  for (int32_t j = first_column; j >= 0 && j <= last_column && j < columns; ++j)
    mAddTextCell(g,
                 cell(mCellRect(REPORT_HEADER_ROWS, kColumnNameRow, REPORT_BODY_COLUMNS, j), m_fields[size_t(j)].name,
                      0, kColumnNameFlags),
                 REPORT_NO_INDEX);
  const int32_t first_row = mPageFirstRow(), last_row = std::min(mPageLastRow(), m_rows.total - 1);
  if (first_row >= 0 && first_row <= last_row) {
    // The page's rows follow each other: one search for the first entry.
    size_t k = size_t(std::upper_bound(m_rows.first_rows.begin(), m_rows.first_rows.end(), first_row) -
                      m_rows.first_rows.begin() - 1);
    for (int32_t i = first_row; i <= last_row; ++i) {
      while (k + 1 < m_rows.first_rows.size() && m_rows.first_rows[k + 1] <= i) ++k;
      const AuditTrailEntry* e = m_rows.entries[k];
      const uint32_t line = uint32_t(i - m_rows.first_rows[k]);
      const uint32_t background = m_rows.unverified[k]           ? AUDIT_REPORT_TAG_UNVERIFIED
                                  : e->m_filter == AUDIT_FILTER_SIGNATURE ? AUDIT_REPORT_TAG_SIGNATURE
                                                                  : AUDIT_REPORT_TAG_ENTRY;
      for (int32_t j = first_column; j >= 0 && j <= last_column && j < columns; ++j) {
        const int32_t field = m_fields[size_t(j)].code;
        const bool selectable = field == AUDIT_FIELD_DETAIL || field == AUDIT_FIELD_COMMENT;
        mAddTextCell(g,
                     cell(mCellRect(REPORT_BODY_ROWS, i, REPORT_BODY_COLUMNS, j), mShownText(field, k, line),
                          background, selectable ? kSelectableFlags : kPlainFlags),
                     mMakeCellIndex(i, j));
      }
    }
  }
  report_add_date_and_page(this, g, kAuditReportFont, kDateFlags, kPageFlags);
}

// ---- the options, selection and editing ----

int CAuditReport::mRunOptionsDialog() {
  CAuditReportOptions options(this);
  const int result = options.mRunModal(kAuditReportOpenFlags);
  if (result == 0 && mEntries().empty()) {
    app_commands().mAlert(ALERT_ALERT, kAuditReportNone, kAuditReportNoneDetail, m_drawing_window);
    return -1;
  }
  return result;
}

void CAuditReport::mOnCellsSelected(const std::vector<ReportCellIndex>& cells) {
  for (ReportCellIndex index : cells) {
    int32_t row = 0, column = 0;
    mSplitCellIndex(index, &row, &column);
    if (column < 0 || size_t(column) >= m_fields.size() || m_fields[size_t(column)].code != AUDIT_FIELD_DETAIL)
      continue;
    // Each highlight takes the one before away: the last Detail cell shows.
    if (const AuditTrailEntry* e = mEntryOfRow(row, nullptr)) e->mHighlight(m_autozoom);
  }
}

bool CAuditReport::mMayEditComment(std::string* message, std::string* detail) const {
  Wsitem* document = mItem();
  if (document && document->mIsSigned(false)) {
    *message = kAuditCommentSigned;
    *detail = kAuditCommentSignedDetail;
    return false;
  }
  WsAuditServices& audit = ws_audit_services();
  if (app_flags_test(APP_CFR_MODE) && !cfr_user_has_level(audit.mChangeRightsLevel(), audit.mUseLocalGroups())) {
    *message = kAuditCommentNoRights;
    *detail = kAuditCommentNoRightsDetail;
    return false;
  }
  return true;
}

void CAuditReport::mChangeComment(AuditTrailEntry* entry, const std::string& text) {
  if (!entry || !entry->trail) return;
  const std::string old = entry->mGetComment();
  if (old == text) return;
  // The record first: a comment never changes without one.
  std::vector<std::string> lines;
  lines.push_back("Entry: " + entry->mFieldText(AUDIT_FIELD_TIME, 0) + " " + entry->mGetDescription());
  add_comment_lines(&lines, "Old comment: ", old);
  add_comment_lines(&lines, "New comment: ", text);
  WsAuditServicesImpl::mAddDetailedEntry(entry->trail, kAuditCommentChanged, entry->m_filter,
                                         AuditEntryDetails::mFromLines(lines));
  entry->mSetComment(text.c_str());
  entry->mMarkTrailUnsaved(true);
}

bool CAuditReport::mOnCellEdit(ReportCellIndex index) {
  int32_t row = 0, column = 0;
  mSplitCellIndex(index, &row, &column);
  const AuditTrailEntry* found = mEntryOfRow(row, nullptr);
  if (!found) return false;
  // The report holds the entries for showing; editing one changes it.
  auto* entry = const_cast<AuditTrailEntry*>(found);
  const bool locked = entry->m_locked != 0;
  if (locked) app_commands().mAlert(ALERT_INFO, kAuditEntryLocked, kAuditEntryLockedDetail, m_drawing_window);
  if (column < 0 || size_t(column) >= m_fields.size() || m_fields[size_t(column)].code != AUDIT_FIELD_COMMENT)
    return false;
  std::string message, detail;
  if (!locked && !mMayEditComment(&message, &detail)) {
    app_commands().mAlert(ALERT_ALERT, message.c_str(), detail.c_str(), m_drawing_window);
    return true;
  }
  CAuditReportCommentEditor editor(entry->mGetComment());
  const int result = editor.mRunModal(kAuditReportOpenFlags);
  // The editor may have let events run: the entry is looked up again.
  if (result != 0 || locked || mEntryOfRow(row, nullptr) != found) return true;
  mChangeComment(entry, editor.mComment());
  mRebuild();
  mRedrawWindow();
  return true;
}

// ---------------------------------------------------------------- the options dialog

CAuditReportOptions::CAuditReportOptions(CAuditReport* report) : m_report(report) {
  if (!report) throw CTLException("HA");
}

void CAuditReportOptions::mBuildControls() {
  PanelBuilder b(this);
  PanelBuilder categories = b.mAddTitledFrame(AUDIT_OPTIONS_CATEGORIES, ROW_NEW, "Category Filters", TITLED_FRAME_ETCHED);
  for (const CAuditFilter& c : audit_category_filters()) categories.mAddCheckBox(c.code, ROW_NEW, c.name.c_str(), 0);
  PanelBuilder fields = b.mAddTitledFrame(AUDIT_OPTIONS_FIELDS, ROW_SAME, "Entry Field Choices", TITLED_FRAME_ETCHED);
  for (const AuditEntryField& f : audit_entry_fields()) fields.mAddCheckBox(f.code, ROW_NEW, f.name.c_str(), 0);
  PanelBuilder display = b.mAddFrame(AUDIT_OPTIONS_DISPLAY, ROW_NEW);
  display.mAddCheckBox(AUDIT_OPTIONS_EXPAND_DETAILS, ROW_NEW, "Expand Details In Display", 0);
  display.mAddCheckBox(AUDIT_OPTIONS_EXPAND_COMMENTS, ROW_NEW, "Expand Comments In Display", 0);
  display.mAddCheckBox(AUDIT_OPTIONS_AUTOZOOM, ROW_NEW, "AutoZoom On Detail Image Coordinates", 0);
  b.mAddDoneButton(AUDIT_OPTIONS_DONE, ROW_NEW, kOptionsButtonGroup, 0);
  b.mAddCancelButton(AUDIT_OPTIONS_CANCEL, ROW_SAME, kOptionsButtonGroup, 0);
  b.mAddHelpButton(AUDIT_OPTIONS_HELP, ROW_SAME, kOptionsButtonGroup, 0);
  mSetCancelControl(AUDIT_OPTIONS_CANCEL);
}

void CAuditReportOptions::mAfterBuild() {
  mSetTitle(kOptionsTitle);
  m_keptFilters = m_report->mFilters();
  m_keptFields = m_report->mFields();
  const ReportSettingsEntry s = CAuditReport::mDefaultSettings();
  for (const AuditEntryField& f : audit_entry_fields())
    mSetChecked(f.code, (s.data[kFieldBits] >> setting_bit(f.code, AUDIT_FIELD_TIME, AUDIT_FIELD_APP_VERSION)) & 1);
  for (const CAuditFilter& c : audit_category_filters()) {
    int bit = setting_bit(c.code, kFirstCategory, kLastCategory);
    if (bit >= 0) mSetChecked(c.code, (s.data[kCategoryBits] >> bit) & 1);
    bit = setting_bit(c.code, kFirstSecondCategory, kLastSecondCategory);
    if (bit >= 0) mSetChecked(c.code, (s.data[kSecondCategoryBits] >> bit) & 1);
  }
  const int32_t options = s.data[kOptionBits];
  mSetChecked(AUDIT_OPTIONS_EXPAND_DETAILS, options & AUDIT_REPORT_EXPAND_DETAILS);
  mSetChecked(AUDIT_OPTIONS_EXPAND_COMMENTS, options & AUDIT_REPORT_EXPAND_COMMENTS);
  mSetChecked(AUDIT_OPTIONS_AUTOZOOM, options & AUDIT_REPORT_AUTOZOOM);
  mUpdateControls();
}

void CAuditReportOptions::mApply() {
  std::vector<CAuditFilter> filters;
  for (const CAuditFilter& c : audit_category_filters())
    if (mIsChecked(c.code)) filters.push_back(c);
  std::vector<AuditEntryField> fields;
  for (const AuditEntryField& f : audit_entry_fields())
    if (mIsChecked(f.code)) fields.push_back(f);
  m_report->mSetFilters(filters);
  m_report->mSetFields(fields);
}

void CAuditReportOptions::mUpdateControls() {
  mApply();
  const bool any_category = !m_report->mFilters().empty();
  const bool any_field = !m_report->mFields().empty();
  mEnableControl(AUDIT_OPTIONS_DONE, any_category && any_field && !m_report->mEntries().empty());
}

void CAuditReportOptions::mSaveAndClose() {
  mApply();
  ReportSettingsEntry s;
  s.name = kAuditReportSettingsName;
  for (const AuditEntryField& f : m_report->mFields())
    if (int bit = setting_bit(f.code, AUDIT_FIELD_TIME, AUDIT_FIELD_APP_VERSION); bit >= 0)
      s.data[kFieldBits] |= 1 << bit;
  for (const CAuditFilter& c : m_report->mFilters()) {
    if (int bit = setting_bit(c.code, kFirstCategory, kLastCategory); bit >= 0) s.data[kCategoryBits] |= 1 << bit;
    if (int bit = setting_bit(c.code, kFirstSecondCategory, kLastSecondCategory); bit >= 0)
      s.data[kSecondCategoryBits] |= 1 << bit;
  }
  const bool details = mIsChecked(AUDIT_OPTIONS_EXPAND_DETAILS), comments = mIsChecked(AUDIT_OPTIONS_EXPAND_COMMENTS),
             zoom = mIsChecked(AUDIT_OPTIONS_AUTOZOOM);
  s.data[kOptionBits] = (details ? AUDIT_REPORT_EXPAND_DETAILS : 0) | (comments ? AUDIT_REPORT_EXPAND_COMMENTS : 0) |
                        (zoom ? AUDIT_REPORT_AUTOZOOM : 0);
  m_report->mSetOptions(details, comments, zoom);
  saveReportDefaults(s);
}

int CAuditReportOptions::mOnControlEvent(ControlEvent& event, PlacementDesc& /*placement*/) {
  switch (event.ident) {
    case AUDIT_OPTIONS_DONE:
      mSaveAndClose();
      mSetModalResult(0);
      return PANEL_END_MODAL;
    case AUDIT_OPTIONS_CANCEL:
      mSetModalResult(-1);
      mRestoreLists();
      return PANEL_END_MODAL;
    case AUDIT_OPTIONS_HELP:
      if (CHelp::CHelpEngine* help = help_engine_get()) help->mShowTopic(kAuditReportOptionsHelpTopic);
      return PANEL_GO_ON;
    default: return PANEL_GO_ON;
  }
}

void CAuditReportOptions::mRestoreLists() {
  m_report->mSetFilters(m_keptFilters);
  m_report->mSetFields(m_keptFields);
}

int CAuditReportOptions::mOnCloseRequest(ControlEvent& event, PlacementDesc& placement) {
  mRestoreLists();
  return CPanel::mOnCloseRequest(event, placement);
}

// ---------------------------------------------------------------- the comment editor

void CAuditReportCommentEditor::mBuildControls() {
  PanelBuilder b(this);
  b.mAddTextEditor(AUDIT_COMMENT_EDITOR, ROW_NEW, &m_comment, kAuditCommentRows, kAuditCommentColumns);
  b.mAddDoneButton(AUDIT_COMMENT_DONE, ROW_NEW, kCommentButtonGroup, 0);
  b.mAddCancelButton(AUDIT_COMMENT_CANCEL, ROW_SAME, kCommentButtonGroup, 0);
  mSetCancelControl(AUDIT_COMMENT_CANCEL);
  mSetTitle(kCommentEditorTitle);
}

void CAuditReportCommentEditor::mAfterBuild() { mSetFocus(AUDIT_COMMENT_EDITOR, 0); }

int CAuditReportCommentEditor::mOnControlEvent(ControlEvent& event, PlacementDesc& /*placement*/) {
  switch (event.ident) {
    case AUDIT_COMMENT_DONE:
      if (pnl* record = mGetRecord()) panel_fetch_editor_texts(record);
      mSetModalResult(0);
      return PANEL_END_MODAL;
    case AUDIT_COMMENT_CANCEL: mSetModalResult(-1); return PANEL_END_MODAL;
    default: return PANEL_GO_ON;
  }
}

// ---------------------------------------------------------------- the command

int audit_report_command(CommandRecord* record) {
  Gvrwin* window = record ? record->window : nullptr;
  if (!window || !window->mGetGroup() || !window->mCurrentItemIsImage()) {
    fun_not_available(record, "%s requires an image.", nullptr);
    return -1;
  }
  if (!gvrwin_slot_item(window)) return -1;
  return CReport::mOpen(new CAuditReport(window)) ? 0 : -1;
}

void audit_report_install() {
  skel_add_command_handler({kAuditReportCommand, &audit_report_command, kAuditReportCommandFlags});
  skel_add_command_handler({kAuditReportDvlpCommand, &audit_report_command, kAuditReportCommandFlags});
}
