// The audit report: the audit trails of one document as a table, one column
// per chosen entry field, one or more rows per entry, the entries of all the
// document's files merged by time and restricted to the chosen categories.
// On paper a row fits the page across: the widest columns are narrowed and
// their long texts wrap onto more rows of the entry; on the screen no
// column is wider than the window; an export keeps every line whole. Its
// title line says what the seals of the files found: the trail verified,
// not sealed, or not verified from the first entry that differs from its
// seal (those rows are filled red). A click on a Detail cell shows the
// entry's area on the image; a double click on a Comment cell edits the
// comment of an entry no signature has locked, for those with the rights to
// change documents, and records the change as an entry of its own.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "panels/panel_base.h"
#include "reports/report.h"
#include "reports/report_settings.h"
#include "security/audit_trail.h"

class Gvrwin;
class Wsitem;
struct CommandRecord;

// The commands: the report in the regulated mode, and the developer's.
constexpr int32_t kAuditReportCommand = 7653;
constexpr int32_t kAuditReportDvlpCommand = 7654;
constexpr int kAuditReportHelpTopic = 50117;
constexpr int kAuditReportOptionsHelpTopic = 50116;
constexpr const char* kAuditReportTitle = "Audit Report";
constexpr const char* kAuditReportSettingsName = "GELVARA Audit Report Options Defaults";

// The saved settings: field bits (field 101 + n), category bits (201 + n),
// second category bits (401 + n), option bits.
constexpr int32_t kAuditReportAllFields = 0x7f;
constexpr int32_t kAuditReportAllCategories = 0x1f;
constexpr int32_t kAuditReportAllSecondCategories = 0xf;
enum : int32_t {
  AUDIT_REPORT_EXPAND_DETAILS = 0x1,
  AUDIT_REPORT_EXPAND_COMMENTS = 0x2,
  AUDIT_REPORT_AUTOZOOM = 0x4,
};
constexpr int32_t kAuditReportAllOptions = 7;

// Colour tags of the rows: a signature's, every other entry's, and the rows
// of entries that differ from their file's seal.
enum : int {
  AUDIT_REPORT_TAG_SIGNATURE = 202,
  AUDIT_REPORT_TAG_ENTRY = 216,
  AUDIT_REPORT_TAG_UNVERIFIED = 221,
};
// A comment line longer than this is shown cut, except in an export.
constexpr std::size_t kAuditReportCommentShown = 40;

// Texts of the report.
constexpr const char* kAuditReportVerified = "trail verified";
constexpr const char* kAuditReportNotSealed = "not sealed";
constexpr const char* kAuditReportNotVerified = "NOT VERIFIED from entry ";
constexpr const char* kAuditReportNone = "No Audit Report Available";
constexpr const char* kAuditReportNoneDetail = "Try Selecting Different Filters";
constexpr const char* kAuditEntryLocked = "This Audit Entry Is Locked";
constexpr const char* kAuditEntryLockedDetail = "Changes to the comment field will be discarded.";
constexpr const char* kAuditCommentChanged = "Audit comment changed";
constexpr const char* kAuditCommentNoRights = "You may not change audit comments.";
constexpr const char* kAuditCommentNoRightsDetail =
    "Changing the comment of an audit entry needs the rights of a technician, a user or an administrator.";
constexpr const char* kAuditCommentSigned = "This document is signed.";
constexpr const char* kAuditCommentSignedDetail = "The comments of a signed document's audit entries cannot change.";

// The document whose trails a window's current item belongs to: the
// experiment or version group that holds it, else the item itself.
Wsitem* audit_document_of(Wsitem* item);
// The entries of the document's trails (its files in tree order) that carry
// one of the categories, merged by time; ties keep the order of the files.
AuditEntryList audit_collect_entries(Wsitem* document, const std::vector<CAuditFilter>& filters);
// Re-formats the open reports of the trail's document (after a new entry).
void audit_refresh_reports(const AuditTrail* trail);

// What the seals of a document's files say, for the report's title.
struct AuditReportVerdict {
  AuditSealState state = AuditSealState::NotSealed;
  const AuditTrail* broken = nullptr;  // the first file found tampered with
  uint32_t first_bad_entry = 0;        // 1-based, in that file
  std::string file;                    // its name, when the document has several
  // "trail verified", "not sealed" or "NOT VERIFIED from entry N".
  std::string mText() const;
};
AuditReportVerdict audit_report_verdict(const std::vector<AuditTrail*>& trails);

class CAuditReport : public CReport {
 public:
  // The report of the document of the window's current item, with the
  // saved settings.
  explicit CAuditReport(Gvrwin* window);
  ~CAuditReport() override;

  void mLayout(vgc* g) override;
  void mBuildCells(vgc* g) override;
  int mRunOptionsDialog() override;
  void mOnCellsSelected(const std::vector<ReportCellIndex>& cells) override;
  bool mOnCellEdit(ReportCellIndex cell) override;
  ws_watch_callback mGetItemCallback() override;
  // Tells the audit report's claims apart from other reports'.
  static void mOnAuditItemEvent(int event, Wsitem* item, void* report);

  void mAttach(Gvrwin* window);
  void mAttachDocument(Wsitem* document);
  void mLoadSettings();
  // The saved settings over the defaults.
  static ReportSettingsEntry mDefaultSettings();
  // The settings applied: the lists in the order of audit_entry_fields and
  // audit_category_filters, and the options.
  void mApplySettings(const ReportSettingsEntry& settings);
  void mSetFilters(const std::vector<CAuditFilter>& filters);
  void mSetFields(const std::vector<AuditEntryField>& fields);
  void mSetOptions(bool expand_details, bool expand_comments, bool autozoom);

  // The rows an entry takes, the entry of a body row and the row's place in
  // it, and the texts of the cells.
  uint32_t mRowsOf(const AuditTrailEntry* entry) const;
  const AuditTrailEntry* mEntryOfRow(int32_t row, uint32_t* line);
  std::string mCellText(int32_t field, const AuditTrailEntry* entry, uint32_t line) const;
  std::string mCommentLine(const AuditTrailEntry* entry, uint32_t line) const;
  int32_t mColumnWidth(vgc* g, int32_t field);
  // The widths the columns are laid out at on paper, in the room of the
  // page (less the cells' margins): the measured widths when they fit; else
  // the widest columns narrowed alike until the row fits, none below its
  // name or a time of day. Where even those do not fit, as on the screen.
  std::vector<int32_t> mFittedWidths(vgc* g, const std::vector<int32_t>& measured, int64_t room);
  // The measured widths, none wider than the room: the columns go on the
  // pages across, a long text wrapped within one.
  std::vector<int32_t> mPageBoundWidths(vgc* g, const std::vector<int32_t>& measured, int64_t room);
  // The lines a cell shows, one per row of its entry, at the column's
  // width: its text's lines, each long one broken at blanks (inside a word
  // too long for the column) onto the rows below.
  std::vector<std::string> mCellLines(vgc* g, int32_t field, size_t k, int32_t width) const;
  // The title line of paper and export: the title and the seals' verdict.
  std::string mTitleLine();
  AuditReportVerdict mVerdict();

  // The document's entries for the report's filters, as the last layout
  // (or a change since) found them.
  const std::vector<const AuditTrailEntry*>& mEntries();
  int32_t mBodyRows();
  // Whether the user may change the entry's comment, and the alert that
  // says why not.
  bool mMayEditComment(std::string* message, std::string* detail) const;
  // Replaces the comment, recording the old and the new text as an entry of
  // the same category in the entry's trail.
  void mChangeComment(AuditTrailEntry* entry, const std::string& text);

  const std::vector<CAuditFilter>& mFilters() const { return m_filters; }
  const std::vector<AuditEntryField>& mFields() const { return m_fields; }
  bool mExpandDetails() const { return m_expandDetails; }
  bool mExpandComments() const { return m_expandComments; }
  bool mAutozoom() const { return m_autozoom; }
  Wsitem* mDocument() const { return mItem(); }

 private:
  // The merged entries, the first body row of each, and which differ from
  // their file's seal; valid while the trails' stamps are the ones noted.
  struct Rows {
    bool valid = false;
    std::vector<std::pair<const AuditTrail*, uint64_t>> stamps;
    std::vector<const AuditTrailEntry*> entries;
    std::vector<int32_t> first_rows;
    std::vector<bool> unverified;
    // The Time texts (the clock's text is slow to make), and the widths of
    // the columns as measured: by field, font and whether in an export.
    struct Width {
      int32_t field;
      const void* font;
      int32_t probe;
      bool whole;
      int32_t width;
    };
    std::vector<std::string> times;
    std::vector<Width> widths;
    // The cells wrapped onto more rows at the last layout's column widths,
    // by entry and field: the line of each of the entry's rows.
    std::unordered_map<uint64_t, std::vector<std::string>> wrapped;
    const void* wrap_font = nullptr;
    int32_t wrap_probe = 0;
    std::vector<int32_t> wrap_widths;
    int32_t total = 0;
    AuditReportVerdict verdict;
  };
  std::string mCellTextAt(int32_t field, size_t k, uint32_t line) const;
  // What a row shows: the wrapped line where the cell is wrapped.
  std::string mShownText(int32_t field, size_t k, uint32_t line) const;
  // The lines of the cell's own text its entry shows.
  uint32_t mTextLines(int32_t field, const AuditTrailEntry* entry) const;
  static uint64_t mWrapKey(size_t k, int32_t field) { return uint64_t(k) << 16 | uint16_t(field); }
  // The first row of each entry and the total, from the rows each takes.
  void mNumberRows();
  // Wraps the cells wider than their columns and numbers the rows again.
  void mWrapCells(vgc* g, const std::vector<int32_t>& widths, const std::vector<int32_t>& measured);
  std::vector<AuditTrail*> mTrails() const;
  bool mRowsAreCurrent() const;
  void mMakeRows();
  void mEnsureRows();
  void mForgetRows() { m_rows.valid = false; }

  std::vector<CAuditFilter> m_filters;
  std::vector<AuditEntryField> m_fields;
  bool m_expandDetails = true;
  bool m_expandComments = true;
  bool m_autozoom = true;
  Rows m_rows;
};

// The options dialog.
enum : int32_t {
  AUDIT_OPTIONS_FIELDS = 100,
  AUDIT_OPTIONS_CATEGORIES = 200,
  AUDIT_OPTIONS_DISPLAY = 500,
  AUDIT_OPTIONS_EXPAND_DETAILS = 501,
  AUDIT_OPTIONS_EXPAND_COMMENTS = 502,
  AUDIT_OPTIONS_AUTOZOOM = 503,
  AUDIT_OPTIONS_DONE = 1000,
  AUDIT_OPTIONS_CANCEL = 1001,
  AUDIT_OPTIONS_HELP = 1002,
};
// The open flags of the report's prompts.
constexpr uint32_t kAuditReportOpenFlags = 8;

class CAuditReportOptions : public CPanel {
 public:
  explicit CAuditReportOptions(CAuditReport* report);

  void mBuildControls() override;
  void mAfterBuild() override;
  void mUpdateControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  // The close box leaves the report's lists as Cancel does.
  int mOnCloseRequest(ControlEvent& event, PlacementDesc& placement) override;

  // The checked boxes become the report's lists.
  void mApply();
  // Applies, stores the choices as the report defaults and ends the run.
  void mSaveAndClose();

 private:
  void mRestoreLists();

  CAuditReport* m_report;
  std::vector<CAuditFilter> m_keptFilters;
  std::vector<AuditEntryField> m_keptFields;
};

// The comment editor.
enum : int32_t { AUDIT_COMMENT_EDITOR = 100, AUDIT_COMMENT_DONE = 101, AUDIT_COMMENT_CANCEL = 102 };
constexpr int kAuditCommentRows = 10;
constexpr int kAuditCommentColumns = 40;

class CAuditReportCommentEditor : public CPanel {
 public:
  explicit CAuditReportCommentEditor(const std::string& comment) : m_comment(comment) {}

  void mBuildControls() override;
  void mAfterBuild() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;

  const std::string& mComment() const { return m_comment; }
  std::string& mText() { return m_comment; }

 private:
  std::string m_comment;
};

int audit_report_command(CommandRecord* record);
// Registers 7653 and 7654 with the command table.
void audit_report_install();
