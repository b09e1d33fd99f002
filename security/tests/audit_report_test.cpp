// The audit report: the rows an entry takes with the options, the texts of
// its cells on the screen, on paper and in the export, long texts wrapped
// so that a row fits the page across, the categories and
// fields chosen in the options dialog and remembered in the report
// defaults, signature and unverified rows, the seals' verdict in the title,
// editing a comment with and without the rights, and the command that
// opens it.
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "platform/png_writer.h"
#include "panels/text_editors.h"
#include "reports/report_panel.h"
#include "security/tests/audit_fixture.h"
#include "security/tests/audit_report_fixture.h"
#include "testing/alert_steps.h"
#include "testing/audit_documents.h"
#include "testing/file_text.h"
#include "testing/test_output.h"
#include "window/commands/command_table.h"
#include "window/services/app_services.h"

namespace {

using audittest::AuditReportTest;


// The columns of the default settings, in order.
enum : int32_t { kTime = 0, kUser, kDescription, kDetail, kComment, kFile, kVersion, kColumns };

// With details and comments expanded, the first entry takes body rows 0 to 2 (three details beside
// one comment line), the second rows 3 to 6 (four comment lines) and the signature row 7. The
// tests below name these rows as plain numbers, so a change to a seeded entry's details or comment
// moves them all.
class AuditReportCells : public AuditReportTest {
 protected:
  // One document: a scan shown in a window, with three entries of its own.
  void SetUp() override {
    AuditReportTest::SetUp();
    gel = scan("gel 7");
    add(gel, kFirstTime + 10, "Acquire Image", AUDIT_FILTER_ACQUIRE_IMAGE, {"scanner A", "16-bit", "exposure 2 s"},
        "one line");
    // The last line has 45 characters, five more than the 40 shown before the dots on the screen
    // and on paper, so a cut text can be told from a whole one.
    add(gel, kFirstTime + 20, "Crop", AUDIT_FILTER_IMAGE_OPERATIONS, {},
        "first line\nsecond line\nthird line\n" + std::string(45, 'x'));
    add(gel, kFirstTime + 30, "Sign File", AUDIT_FILTER_SIGNATURE, {}, "released");
  }
  static std::string at(CReport* r, int32_t row, int32_t column) {
    CReportTextCell* c = body_cell(r, row, column);
    return c ? c->m_text : "<none>";
  }
  WsScnFileItem* gel = nullptr;
};

// An entry takes the larger of its expanded detail lines and its expanded comment lines, and at
// least one row. The second entry has no details and four comment lines: four rows with comments
// expanded, one without.
TEST_F(AuditReportCells, AnEntryTakesTheRowsOfItsDetailsAndCommentAsTheOptionsSay) {
  CAuditReport* r = open_report(gel);
  ASSERT_NE(r, nullptr);
  const struct {
    bool details, comments;
    std::vector<uint32_t> rows;
  } cases[] = {{true, true, {3, 4, 1}}, {true, false, {3, 1, 1}}, {false, true, {1, 4, 1}}, {false, false, {1, 1, 1}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.details) + std::to_string(c.comments));
    r->mSetOptions(c.details, c.comments, true);
    std::vector<uint32_t> rows;
    // The counts are read before mFormat, so they must follow the options as soon as these are
    // set; the formatted body is compared with them afterwards.
    for (const AuditTrailEntry* e : r->mEntries()) rows.push_back(r->mRowsOf(e));
    EXPECT_EQ(rows, c.rows);
    ASSERT_EQ(r->mFormat(), 0);
    // The body has the rows of its entries and no others: 3 + 4 + 1 = 8 with both options on, 3 +
    // 1 + 1 = 5 with details alone, 1 + 4 + 1 = 6 with comments alone, and 3 with neither.
    EXPECT_EQ(r->m_dimensions.mCount(REPORT_BODY_ROWS), int32_t(c.rows[0] + c.rows[1] + c.rows[2]));
  }
}

TEST_F(AuditReportCells, TheCellsOfAnEntryRowByRowAndAConcealedLongCommentLine) {
  CAuditReport* r = open_report(gel);
  ASSERT_NE(r, nullptr);
  // The first entry: three detail lines beside a one-line comment.
  EXPECT_EQ(at(r, 0, kDescription), "Acquire Image");
  EXPECT_EQ(at(r, 0, kUser), "Jane Doe (jdoe)");
  EXPECT_EQ(at(r, 0, kDetail), "scanner A");
  EXPECT_EQ(at(r, 0, kComment), "one line");
  EXPECT_EQ(at(r, 0, kFile), gel->mGetFileName());
  EXPECT_EQ(at(r, 0, kTime), gel->mGetAuditTrail()->mEntry(0)->mFieldText(AUDIT_FIELD_TIME, 0));
  // The rows below an entry's first carry just the further lines of its details and comment. The
  // one-line comment is used up on row 0, so here the comment is an empty cell beside a filled
  // detail.
  for (int32_t row : {1, 2}) {
    EXPECT_EQ(at(r, row, kDescription), "");
    EXPECT_EQ(at(r, row, kTime), "");
    EXPECT_EQ(at(r, row, kComment), "");
  }
  EXPECT_EQ(at(r, 2, kDetail), "exposure 2 s");
  // The second: its comment's four lines, the last cut to 40 characters.
  EXPECT_EQ(at(r, 3, kComment), "first line");
  EXPECT_EQ(at(r, 5, kComment), "third line");
  EXPECT_EQ(at(r, 6, kComment), std::string(40, 'x') + "...");
  EXPECT_EQ(at(r, 6, kDetail), "");
  EXPECT_EQ(at(r, 7, kDescription), "Sign File");
  // Paper cuts it too (narrowed to fit the page, onto the rows below); the
  // export keeps it whole.
  {
    ReportModeScope paper(r, REPORT_MODE_PREVIEW);
    ASSERT_EQ(r->mFormat(), 0);
    std::string comments;
    // Joining the comment cells of all rows undoes the wrapping, so the cut line is found wherever
    // the paper broke it. Since the x's come from one line, a run of 41 would mean that paper
    // showed more than the 40 characters.
    for (int32_t row = 0; row < r->mBodyRows(); ++row) comments += at(r, row, kComment);
    EXPECT_NE(comments.find(std::string(40, 'x') + "..."), std::string::npos) << comments;
    EXPECT_EQ(comments.find(std::string(41, 'x')), std::string::npos) << comments;
  }
  r->m_previewer.mEndPreview();
  const std::string path = dir.path("cells.txt");
  ASSERT_TRUE(export_to(r, path, kExportTab));
  const std::string text = read_file_text(path);
  // The tabs on both sides show that the 45 characters are one whole field, neither cut nor spread
  // over further rows.
  EXPECT_NE(text.find("\t" + std::string(45, 'x') + "\t"), std::string::npos) << text;
  EXPECT_EQ(text.find(std::string(40, 'x') + "..."), std::string::npos);
}

TEST_F(AuditReportCells, SignatureRowsAre202OtherRows216AndOnlyDetailAndCommentCellsAreSelectable) {
  CAuditReport* r = open_report(gel);
  // Eight rows, 3 + 4 + 1, with the signature entry alone on the last, row 7.
  for (int32_t row = 0; row < 8; ++row)
    for (int32_t column = 0; column < kColumns; ++column) {
      CReportTextCell* c = body_cell(r, row, column);
      ASSERT_NE(c, nullptr) << row << " " << column;
      EXPECT_EQ(c->m_colour, row == 7 ? 202u : 216u) << row;
      const bool selectable = column == kDetail || column == kComment;
      // The mode bits are masked out, so the comparison covers the cell's other flags. The two
      // expected values differ in the one bit 0x100, which the cells that cannot be selected carry
      // and the detail and comment cells do not.
      EXPECT_EQ(c->m_flags & ~REPORT_MODE_BITS, selectable ? 0xf000031u : 0xf000131u) << row << " " << column;
    }
  // The title and the column names, on the pages across.
  std::vector<std::string> all;
  // Page numbers start at 1. On the screen the columns may fall on several pages across, so one
  // page need not show all the names; the texts of all pages are gathered first, and a name that
  // repeats does no harm to the search.
  for (int32_t p = 1; p <= r->mPageCount(); ++p) {
    r->mSetCurrentPage(r->mPage(p));
    build(r);
    for (const std::string& t : texts(r)) all.push_back(t);
  }
  EXPECT_NE(std::find(all.begin(), all.end(), "Audit Report - not sealed"), all.end());
  for (const char* name : {"Time", "User", "Description", "Detail", "Comment", "File", "Application Version"})
    EXPECT_NE(std::find(all.begin(), all.end(), name), all.end()) << name;
}

// ---- long texts ----

// Texts far wider than a page: a sentence of words in a detail line, a path
// without a blank in the description and a detail, a long comment line.
class AuditReportLongTexts : public AuditReportTest {
 protected:
  void SetUp() override {
    AuditReportTest::SetUp();
    gel = scan("gel 8");
    // Gives "spot1 moved spot2 moved" and so on to spot40, about 500 characters with a blank
    // between words, so the wrapping has many places to break.
    for (int n = 1; n <= 40; ++n) sentence += (n > 1 ? " " : "") + std::string("spot") + std::to_string(n) + " moved";
    path = "/data/gels";
    // The path has over 200 characters and no blank at all; it can be wrapped only by a break
    // inside what would count as one word.
    for (int n = 0; n < 24; ++n) path += "/folder" + std::to_string(n);
    add(gel, kFirstTime + 10, "Acquire Image", AUDIT_FILTER_ACQUIRE_IMAGE, {"scanner A", sentence, "16-bit"},
        "one line");
    add(gel, kFirstTime + 20, "Saved As " + path, AUDIT_FILTER_SAVE, {"To: " + path},
        "a comment line of fifty characters, cut on paper");
    add(gel, kFirstTime + 30, "Crop", AUDIT_FILTER_IMAGE_OPERATIONS, {}, "short");
  }
  // The texts of a column over the rows of each entry, in order.
  // Each page that holds the column is built once.
  static std::vector<std::vector<std::string>> column_by_entry(CAuditReport* r, int32_t column) {
    std::vector<std::string> rows(size_t(r->mBodyRows()), "<none>");
    for (int32_t p = 1; p <= r->mPageCount(); ++p) {
      CReportPage* page = r->mPage(p);
      // Pages across that lack the column are skipped before the costly build. Building once per
      // page is also why this does not use body_cell, which rebuilds the page for each cell asked
      // for.
      if (!page->mHoldsColumn(column)) continue;
      r->mSetCurrentPage(page);
      build(r);
      for (int32_t row = page->m_first_row; row <= page->m_last_row && row < r->mBodyRows(); ++row)
        if (CReportTextCell* c = cell_at(r, index_of(row, column))) rows[size_t(row)] = c->m_text;
    }
    std::vector<std::vector<std::string>> out;
    const AuditTrailEntry* last = nullptr;
    // Rows of one entry follow each other, so a new list starts whenever the entry differs from
    // that of the row above. With rows belonging to entries A, A, A, B the result is a list of
    // three texts and a list of one.
    for (int32_t row = 0; row < r->mBodyRows(); ++row) {
      const AuditTrailEntry* e = r->mEntryOfRow(row, nullptr);
      if (e != last) out.emplace_back();
      last = e;
      out.back().push_back(rows[size_t(row)]);
    }
    return out;
  }
  // Wrapping may drop or leave a blank where it breaks a line, so texts are compared with the
  // blanks taken out and the rows joined. All other characters and their order still count; a
  // difference in blanks alone goes unseen.
  static std::string without_blanks(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines)
      for (char ch : l)
        if (ch != ' ') out += ch;
    return out;
  }
  // The expected time comes from the trail's own field text, so the test does not depend on how a
  // time is written out.
  std::string time_of(uint32_t n) const { return gel->mGetAuditTrail()->mEntry(n)->mFieldText(AUDIT_FIELD_TIME, 0); }
  WsScnFileItem* gel = nullptr;
  std::string sentence, path;
};

TEST_F(AuditReportLongTexts, EveryRowFitsThePageAcrossItsLongTextsWrappedWholeOntoMoreRowsAndTheExportKeepsThemWhole) {
  CAuditReport* r = open_report(gel);
  ASSERT_NE(r, nullptr);
  // On the screen no column is wider than the window's page.
  ASSERT_EQ(r->mFormat(), 0);
  for (int32_t j = 0; j < kColumns; ++j)
    EXPECT_LE(r->m_dimensions.mSize(REPORT_BODY_COLUMNS, j), r->m_page_width) << j;
  // On the screen too the rows of the detail column, joined, must give back all three detail lines
  // in order, the long sentence included.
  EXPECT_EQ(without_blanks(column_by_entry(r, kDetail)[0]), without_blanks({"scanner A " + sentence + " 16-bit"}));
  {
    ReportModeScope paper(r, REPORT_MODE_PREVIEW);
    ASSERT_EQ(r->mFormat(), 0);
    ASSERT_EQ(r->m_dimensions.mCount(REPORT_BODY_COLUMNS), kColumns);
    EXPECT_LE(r->m_dimensions.mSumSizes(REPORT_BODY_COLUMNS, -1, -1), r->m_page_width);
    // A page that starts at the first column and ends at the last leaves nothing for a second page
    // across. This is checked page by page, because the sum of the widths alone would not show how
    // the pages were divided.
    for (int32_t p = 1; p <= r->mPageCount(); ++p) {
      EXPECT_EQ(r->mPage(p)->m_first_column, 0) << "page " << p;
      EXPECT_EQ(r->mPage(p)->m_last_column, kColumns - 1) << "page " << p;
    }
    // Each cell's text whole, over as many rows as it takes, in order.
    const struct {
      int32_t column;
      std::vector<std::string> texts;  // by entry
    } cases[] = {
        {kDescription, {"Acquire Image", "Saved As " + path, "Crop"}},
        {kDetail, {"scanner A " + sentence + " 16-bit", "To: " + path, ""}},
        {kComment, {"one line", "a comment line of fifty characters, cut...", "short"}},
        {kFile, {gel->mGetFileName(), gel->mGetFileName(), gel->mGetFileName()}},
        {kTime, {time_of(0), time_of(1), time_of(2)}},
    };
    std::vector<size_t> rows;
    // The expected comment ends in "cut..." because the 40th character of the seeded line is the
    // blank after "cut". The real cell may hold that blank before the dots, but without_blanks
    // removes it from both sides.
    for (const auto& c : cases) {
      SCOPED_TRACE(c.column);
      const std::vector<std::vector<std::string>> cells = column_by_entry(r, c.column);
      ASSERT_EQ(cells.size(), c.texts.size());
      for (size_t k = 0; k < cells.size(); ++k)
        EXPECT_EQ(without_blanks(cells[k]), without_blanks({c.texts[k]})) << k;
      // The rows per entry are taken from the first column tried and serve for all:
      // column_by_entry groups the same body rows by entry whatever the column, and a column that
      // needs fewer rows leaves the rest empty.
      if (rows.empty())
        for (const auto& entry : cells) rows.push_back(entry.size());
    }
    // Comparing without blanks and row breaks cannot tell a wrapped text from one left on a single
    // row, so the row counts must show that wrapping took place. Unwrapped, this entry would take
    // three rows and the next one row.
    EXPECT_GT(rows[0], 4u) << "the sentence takes more rows than its three lines";
    EXPECT_GT(rows[1], 2u) << "the path is broken at its slashes";
  }
  r->m_previewer.mEndPreview();
  // The export has no page: one line a row, whole.
  const std::string out = dir.path("long.txt");
  ASSERT_TRUE(export_to(r, out, kExportTab));
  const std::string text = read_file_text(out);
  // The tabs around each text prove a complete field on one line; a text split over rows as on
  // paper would not be found.
  for (const std::string& whole : {sentence, "Saved As " + path, "To: " + path})
    EXPECT_NE(text.find("\t" + whole + "\t"), std::string::npos) << whole << "\n" << text;
}

// ---- the options dialog ----

// Two files of one document whose entries interleave in time, signatures
// among them (none last, so the document is not signed).
class AuditReportOptionsTest : public AuditReportTest {
 protected:
  // In time order the report shows save a, sign b one, crop b, sign a, sign b two, crop a, save b:
  // seven entries, two of them saves, two crops and three signatures. The counts expected in the
  // tests below follow from this.
  void SetUp() override {
    AuditReportTest::SetUp();
    a = scan("gel 8");
    // Made under the parent of the first file, which makes it a further file of the same document;
    // the report opened on one then covers both trails.
    b = gvtest::seeded_scan("gel 8 channel 2", a->mGetParent());
    ASSERT_NE(b, nullptr);
    add(a, kFirstTime + 1, "save a", AUDIT_FILTER_SAVE);
    add(b, kFirstTime + 2, "sign b one", AUDIT_FILTER_SIGNATURE);
    add(b, kFirstTime + 3, "crop b", AUDIT_FILTER_IMAGE_OPERATIONS);
    add(a, kFirstTime + 4, "sign a", AUDIT_FILTER_SIGNATURE);
    // The same second as "sign a" in the other file, so the time alone does not settle the order;
    // the first file's entry must come first.
    add(b, kFirstTime + 4, "sign b two", AUDIT_FILTER_SIGNATURE);
    add(a, kFirstTime + 5, "crop a", AUDIT_FILTER_IMAGE_OPERATIONS);
    add(b, kFirstTime + 6, "save b", AUDIT_FILTER_SAVE);
  }
  // Runs the dialog as "Reformat Report" does; the steps run once it is up.
  static int run_options(CAuditReport* r, std::function<void()> steps) {
    // The steps are handed over before the dialog starts, because mRunOptionsDialog returns only
    // when the dialog has ended. For the same reason the last step has to end the dialog, or the
    // test would wait in it.
    atest::once_running(std::move(steps));
    return r->mRunOptionsDialog();
  }
  static void click(int32_t ident) { plat::headless::click(atest::middle_of(ident)); }
  // Steps one a turn: each once the program has handled the input of the
  // one before.
  using Steps = std::vector<std::function<void()>>;
  // The steps are kept in a shared list because they run from queued calls, long after this
  // function has returned and its argument is gone.
  static std::function<void()> in_turns(Steps steps) {
    auto list = std::make_shared<Steps>(std::move(steps));
    return [list] { run_turn(list, 0); };
  }
  // Runs step i and queues step i + 1 for a later turn, so that a click has been handled before
  // its effect is read. Each queued call holds the list itself. The turn after the last step finds
  // i equal to the size and stops; it may come after the dialog has ended, but touches nothing
  // except the list.
  static void run_turn(const std::shared_ptr<Steps>& list, size_t i) {
    if (i >= list->size()) return;
    (*list)[i]();
    plat::headless::call([list, i] { run_turn(list, i + 1); });
  }
  // False also when no panel is up or the panel has no such box, so a check that expects true
  // proves that the box exists as well.
  static bool checked(int32_t ident) {
    pel* e = atest::top_panel() ? pnl_find(atest::top_panel(), ident) : nullptr;
    return e && (e->state & PEL_ON);
  }
  // A missing Done button counts as disabled, as does a missing panel; this keeps a step from
  // reading through a null pointer.
  static bool done_enabled() {
    pel* e = atest::top_panel() ? pnl_find(atest::top_panel(), AUDIT_OPTIONS_DONE) : nullptr;
    return e && !(e->state & PEL_DISABLED);
  }
  static std::vector<std::string> descriptions(CAuditReport* r) {
    std::vector<std::string> out;
    for (const AuditTrailEntry* e : r->mEntries()) out.push_back(e->mGetDescription());
    return out;
  }
  // Lists are compared by code and order alone, so the wording of the labels does not matter; the
  // overload below does the same for fields.
  static std::vector<int32_t> codes(const std::vector<CAuditFilter>& list) {
    std::vector<int32_t> out;
    for (const CAuditFilter& f : list) out.push_back(f.code);
    return out;
  }
  static std::vector<int32_t> codes(const std::vector<AuditEntryField>& list) {
    std::vector<int32_t> out;
    for (const AuditEntryField& f : list) out.push_back(f.code);
    return out;
  }
  WsScnFileItem* a = nullptr;
  WsScnFileItem* b = nullptr;
};

TEST_F(AuditReportOptionsTest, TheBoxesApplyAsTheyChangeDoneStoresThemAndTheNextReportShowsOnlySignatures) {
  CAuditReport* r = open_report(a);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->mEntries().size(), 7u) << "all categories by default";
  // Each click, and whether Done may end the dialog after it.
  const struct {
    int32_t ident;
    bool done;
  } clicks[] = {
      {AUDIT_FILTER_SAVE, true},
      {AUDIT_FILTER_ACQUIRE_IMAGE, true},
      {AUDIT_FILTER_IMAGE_OPERATIONS, true},
      {AUDIT_FILTER_OVERLAY, true},
      {AUDIT_FILTER_SPOT, true},
      {AUDIT_FILTER_MATCH, true},
      {AUDIT_FILTER_ANALYSIS, true},
      {AUDIT_FILTER_IDENTIFY, true},
      {AUDIT_FILTER_SIGNATURE, false},  // no category left
      {AUDIT_FILTER_OVERLAY, false},    // a category without entries
      {AUDIT_FILTER_OVERLAY, false},
      {AUDIT_FILTER_SIGNATURE, true},
      {AUDIT_FIELD_USER, true},
      {AUDIT_FIELD_DETAIL, true},
      {AUDIT_FIELD_COMMENT, true},
      {AUDIT_FIELD_FILE, true},
      {AUDIT_FIELD_APP_VERSION, true},
      {AUDIT_FIELD_TIME, true},
      {AUDIT_FIELD_DESCRIPTION, false},  // no field left
      {AUDIT_FIELD_DESCRIPTION, true},
      {AUDIT_FIELD_TIME, true},
      {AUDIT_OPTIONS_EXPAND_COMMENTS, true},
  };
  std::string title;
  // Entry i of enabled and of shown is the state one turn after click i, read by the next step
  // just before it clicks again. With 22 clicks there are 23 steps, and both lists end with 22
  // values.
  std::vector<bool> enabled, first_checked;
  std::vector<size_t> shown;
  std::vector<std::function<void()>> steps;
  // The first step has no earlier click to judge: it notes the title and the boxes as the dialog
  // came up, then makes click 0.
  steps.push_back([&] {
    title = atest::top_panel()->title.value_or("");
    for (const CAuditFilter& f : audit_category_filters()) first_checked.push_back(checked(f.code));
    for (const AuditEntryField& f : audit_entry_fields()) first_checked.push_back(checked(f.code));
    for (int32_t code : {AUDIT_OPTIONS_EXPAND_DETAILS, AUDIT_OPTIONS_EXPAND_COMMENTS, AUDIT_OPTIONS_AUTOZOOM})
      first_checked.push_back(checked(code));
    click(clicks[0].ident);
  });
  // Step i records what click i - 1 did and then makes click i; the step past the end of the table
  // presses Done instead. The index is captured by value because the steps run after this loop is
  // over, while the other captures are locals that outlive run_options.
  for (size_t i = 1; i <= std::size(clicks); ++i)
    steps.push_back([&, i] {
      enabled.push_back(done_enabled());
      shown.push_back(r->mEntries().size());
      click(i < std::size(clicks) ? clicks[i].ident : AUDIT_OPTIONS_DONE);
    });
  const int result = run_options(r, in_turns(std::move(steps)));
  EXPECT_EQ(result, 0);
  EXPECT_EQ(title, "Audit Report Options");
  // One flag for each of nine categories, seven fields and three options, 19 in all, in the order
  // in which the first step read them.
  EXPECT_EQ(first_checked, std::vector<bool>(9 + 7 + 3, true)) << "the categories, fields and options";
  ASSERT_EQ(enabled.size(), std::size(clicks));
  for (size_t i = 0; i < enabled.size(); ++i) EXPECT_EQ(enabled[i], clicks[i].done) << "after click " << i;
  // Without the two saves, five of the seven entries remain.
  EXPECT_EQ(shown[0], 5u) << "the report follows the boxes at once";
  EXPECT_EQ(codes(r->mFilters()), (std::vector<int32_t>{AUDIT_FILTER_SIGNATURE}));
  EXPECT_EQ(codes(r->mFields()), (std::vector<int32_t>{AUDIT_FIELD_TIME, AUDIT_FIELD_DESCRIPTION}));
  EXPECT_TRUE(r->mExpandDetails());
  EXPECT_FALSE(r->mExpandComments());
  EXPECT_TRUE(r->mAutozoom());

  // Stored in the report defaults: fields Time and Description, category
  // Signature, no second category, details and autozoom.
  CReportSettings stored(REPORT_SETTINGS_DEFAULTS);
  // A separate settings object reads the stored defaults back, so the check covers what was
  // written and not what the report still holds in memory.
  stored.mLoad();
  ASSERT_EQ(stored.mGetEntries().size(), 1u);
  EXPECT_EQ(stored.mGetEntries()[0].name, "GELVARA Audit Report Options Defaults");
  // The first number has a bit for each field in column order: Time is bit 0 and Description bit
  // 2, which gives 1 + 4 = 0x5. In the second, a category's bit is its code less that of Save, so
  // 0x2 is Signature. The fourth is 0x5 again, for the two options left on.
  EXPECT_EQ(stored.mGetEntries()[0].data, (std::array<int32_t, 6>{0x5, 0x2, 0, 0x5, 0, 0}));

  // A report opened later reads them: the signatures of both files in time
  // order, the tie in the files' order.
  delete r;
  CAuditReport* next = open_report(a);
  ASSERT_NE(next, nullptr);
  // Seconds 2, 4 and 4: the signature of the second file comes first by its time, then the tie
  // with the first file's entry ahead.
  EXPECT_EQ(descriptions(next), (std::vector<std::string>{"sign b one", "sign a", "sign b two"}));
  ASSERT_EQ(next->mFormat(), 0);
  EXPECT_EQ(next->m_dimensions.mCount(REPORT_BODY_COLUMNS), 2);
}

TEST_F(AuditReportOptionsTest, CancelAndTheCloseBoxGiveTheReportItsListsBackAndStoreNothing) {
  CAuditReport* r = open_report(a);
  ASSERT_NE(r, nullptr);
  // Lists that differ from the stored defaults the dialog starts from.
  r->mSetFilters({{AUDIT_FILTER_SAVE, "Save"}, {AUDIT_FILTER_IMAGE_OPERATIONS, "Image Operations"}});
  r->mSetFields({{AUDIT_FIELD_DESCRIPTION, "Description"}});
  // Copied before the first run, since the boxes change the report's own lists while the dialog is
  // up.
  const std::vector<int32_t> filters = codes(r->mFilters()), fields = codes(r->mFields());
  const struct {
    const char* how;
    std::function<void()> end;
    int result;
  } cases[] = {
      {"Cancel", [] { click(AUDIT_OPTIONS_CANCEL); }, -1},
      {"close box", [] { plat::headless::close(atest::top_panel()->window->win->handle); }, PANEL_RESULT_CLOSED},
  };
  // Both ways of ending run on the same report, so the second case also depends on the first
  // having put the lists back.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    size_t while_open = 0;
    const int result = run_options(r, in_turns({[] { click(AUDIT_FILTER_SAVE); }, [] { click(AUDIT_FIELD_TIME); },
                                                [&] {
                                                  // Read a turn after the two clicks. Unticking Save
                                                  // among all categories leaves 7 - 2 = 5 entries; had
                                                  // the dialog started from the report's own lists,
                                                  // the crops alone would remain, which is two.
                                                  while_open = r->mEntries().size();
                                                  c.end();
                                                }}));
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(while_open, 5u) << "the boxes applied while the dialog ran";
    EXPECT_EQ(codes(r->mFilters()), filters);
    EXPECT_EQ(codes(r->mFields()), fields);
    EXPECT_EQ(descriptions(r), (std::vector<std::string>{"save a", "crop b", "crop a", "save b"}));
  }
  EXPECT_FALSE(std::filesystem::exists(report_settings_path())) << "nothing stored";
}

TEST_F(AuditReportOptionsTest, StoredCategoriesWithoutEntriesOpenAReportWithoutCells) {
  ReportSettingsEntry s;
  s.name = kAuditReportSettingsName;
  // The category is stored as a bit at the distance of its code from Save's, the same layout the
  // Done button writes. No seeded entry is an overlay, so the stored choice is valid but matches
  // nothing.
  s.data = {kAuditReportAllFields, 1 << (AUDIT_FILTER_OVERLAY - AUDIT_FILTER_SAVE), 0, kAuditReportAllOptions, 0, 0};
  // Stored before the report opens, because a report takes its lists from the defaults at that
  // time.
  ASSERT_TRUE(saveReportDefaults(s));
  CAuditReport* r = open_report(a);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(codes(r->mFilters()), (std::vector<int32_t>{AUDIT_FILTER_OVERLAY}));
  EXPECT_TRUE(r->mEntries().empty());
  // Even without entries there is a current page; it is merely built without cells. Checking it
  // first matters, since texts gives an empty list for a missing page too.
  ASSERT_NE(r->mCurrentPage(), nullptr);
  build(r);
  EXPECT_TRUE(texts(r).empty()) << "no title, no column names, no entries";
}

TEST_F(AuditReportOptionsTest, PicturesOfTheReportWindowAndTheOptionsDialog) {
  CAuditReport* r = open_report(a);
  ASSERT_NE(r, nullptr);
  ASSERT_NE(r->m_window, nullptr);
  // Lets the window finish drawing before its pixels are read.
  settle();
  pnl* record = r->m_window->mGetRecord();
  ASSERT_NE(record, nullptr);
  plat::Surface report = plat::headless::windowPixels(record->window->win->handle);
  EXPECT_GT(report.width(), 200);
  plat::writePng(gvtest::testOutputPath("audit_report_window.png"), report);
  int width = 0;
  // A single step is enough here: it takes the picture with the dialog up, then cancels so that
  // the run can return. The width is carried out in a local because the picture itself ends with
  // the step.
  const int result = run_options(r, [&] {
    plat::Surface dialog = plat::headless::windowPixels(atest::top_panel()->window->win->handle);
    width = dialog.width();
    plat::writePng(gvtest::testOutputPath("audit_report_options.png"), dialog);
    click(AUDIT_OPTIONS_CANCEL);
  });
  EXPECT_EQ(result, -1);
  EXPECT_GT(width, 200);
}

// ---- the seals' verdict ----

TEST_F(AuditReportTest, ATamperedFilesReportIsNotVerifiedFromTheEntryTheVerifierNamesAndThoseRowsAreRed) {
  const std::string descriptions[] = {"entry one", "entry two", "entry three", "entry four", "entry five"};
  std::string path;
  {
    audittest::DocImage made(WS_KIND_FILTERED, 0, "sealed gel", 1, 1, 1, WS_CREATE_NEW);
    made.mSetDirectory(dir.root());
    made.mBuildFileName(false);
    made.mSetFlags(WS_NO_COLL_CHK);
    for (const std::string& d : descriptions) made.mAuditEntry(d.c_str(), AUDIT_FILTER_IMAGE_OPERATIONS, {});
    made.mSaveToFile();
    path = made.mGetFullPath();
    // The saved file is written to directly further down, so it has to be writable.
    file_set_writable(path.c_str());
    // Sealed as saved: the report says so.
    auto* sealed = new CAuditReport(nullptr);
    // The report has no window to find its document by, so the document is attached by hand before
    // it is opened.
    sealed->mAttachDocument(&made);
    ASSERT_EQ(open(sealed), sealed);
    EXPECT_EQ(sealed->mTitleLine(), "Audit Report - trail verified");
    // Deleted inside the block because it is attached to the document image, which is destroyed
    // where the block ends.
    delete sealed;
  }
  // The third entry's text changed by someone outside the program, the
  // block digests made to match again.
  {
    SFB_HandlePtr h = sfb_open(path.c_str(), true, false);
    ASSERT_NE(h, nullptr);
    const int at = h->mFindBlock(kAuditDataBlock, kAuditGraphId);
    ASSERT_GE(at, 0);
    // The buffer takes its length from the file's block table, so the whole block is read and
    // later written back at the same size.
    std::vector<uint8_t> g(h->m_table[size_t(at)].length);
    h->mReadRawBlock(kAuditDataBlock, kAuditGraphId, g.data(), g.size());
    const std::string text(g.begin(), g.end());
    const size_t found = text.find("entry three");
    ASSERT_NE(found, std::string::npos);
    // One letter changes case, "entry three" to "Entry three". The length stays the same, so
    // nothing else in the block moves and the text is the single difference.
    g[found] = 'E';
    h->mWriteRawBlock(kAuditDataBlock, kAuditGraphId, g.data(), uint32_t(g.size()), SFB_RESERVE_DISCARD);
    // Computed after the write, so the digests cover the changed bytes. The block digests then
    // raise no objection, and it is left to the trail's seals to show the change.
    h->mComputeChecksums();
    h->mClose();
  }
  std::string verified;
  // The verifier is asked first, on the file alone. The report opened below has to name the same
  // entry, the third.
  ASSERT_EQ(audit_verify_file(path, &verified), AUDIT_VERIFY_BROKEN) << verified;
  ASSERT_NE(verified.find("first bad entry 3"), std::string::npos) << verified;

  audittest::DocImage opened(WS_KIND_FILTERED, 0, dir.root(), path.substr(path.find_last_of('/') + 1), 0);
  opened.mSetStorageKind(WS_STORE_FILE);
  opened.mOpenFile(0);
  ASSERT_NE(opened.mGetAuditTrail(), nullptr);
  auto* r = new CAuditReport(nullptr);
  r->mAttachDocument(&opened);
  ASSERT_EQ(open(r), r);
  EXPECT_EQ(r->mTitleLine(), "Audit Report - NOT VERIFIED from entry 3");
  // A broken seal hides nothing: all five entries are still listed.
  ASSERT_EQ(r->mEntries().size(), 5u);
  // The rows of entries 3 to 5 (one row each: no details, no comments) red.
  for (int32_t row = 0; row < 5; ++row) {
    CReportTextCell* c = body_cell(r, row, kDescription);
    ASSERT_NE(c, nullptr) << row;
    // Row 0 is entry 1, so entry 3 is row 2. The rows before it keep the ordinary colour 216, and
    // from there to the end they have 221, including entries 4 and 5 whose own texts were not
    // touched.
    EXPECT_EQ(c->m_colour, row >= 2 ? 221u : 216u) << row;
  }
  // In the export and on paper.
  const std::string txt = dir.path("tampered.txt");
  ASSERT_TRUE(export_to(r, txt, kExportTab));
  // Searching backwards from position 0 can match only at the start, so this says that the export
  // begins with the verdict.
  EXPECT_EQ(read_file_text(txt).rfind("Audit Report - NOT VERIFIED from entry 3", 0), 0u) << read_file_text(txt);
  {
    ReportModeScope paper(r, REPORT_MODE_PREVIEW);
    ASSERT_EQ(r->mFormat(), 0);
    r->mSetCurrentPage(r->mPage(1));
    build(r);
    const std::vector<std::string> all = texts(r);
    EXPECT_NE(std::find(all.begin(), all.end(), "Audit Report - NOT VERIFIED from entry 3"), all.end());
  }
  r->m_previewer.mEndPreview();
  // Deleted here because the document image is a local of this test. Left open, the report would
  // be deleted in TearDown, after the image it is attached to is gone.
  delete r;
}

// ---- editing a comment ----

class AuditReportEditing : public AuditReportTest {
 protected:
  void SetUp() override {
    AuditReportTest::SetUp();
    app_set_security(&security);
    app_flags_set(APP_CFR_MODE);
    gel = scan("gel 5");
    add(gel, kFirstTime + 1, "Acquire Image", AUDIT_FILTER_ACQUIRE_IMAGE, {}, "first look");
    locked = add(gel, kFirstTime + 2, "Crop", AUDIT_FILTER_IMAGE_OPERATIONS, {}, "cropped");
    // The lock is set straight on the entry, so the tests need not go through whatever locks
    // entries in the program.
    locked->m_locked = 1;
    add(gel, kFirstTime + 3, "Save", AUDIT_FILTER_SAVE);
  }
  void TearDown() override {
    // The base closes the reports and windows first, while the security object is still in place;
    // only then is the pointer to this fixture's member withdrawn.
    AuditReportTest::TearDown();
    app_set_security(nullptr);
  }
  // A double click on the body cell, as a user gives it on the screen.
  static void double_click(CReport* r, int32_t row, int32_t column) {
    CReportPage* page = r->mFindPage(row, column);
    ASSERT_NE(page, nullptr);
    // The cell can be clicked only on the page the window shows. If another page is current, it is
    // changed and redrawn, and the input is settled before the cell's place is asked for.
    if (page != r->mCurrentPage()) {
      r->mSetCurrentPage(page);
      r->mRedrawWindow();
      settle();
    }
    // The middle of the cell, turned from the drawing window's coordinates into those of the
    // screen, where the headless mouse clicks.
    const CWindowRect c = r->mCellRect(REPORT_BODY_ROWS, row, REPORT_BODY_COLUMNS, column);
    plat::headless::doubleClick(
        window_screen_point(r->m_drawing_window, (c.m_left + c.m_right) / 2, (c.m_top + c.m_bottom) / 2));
    settle();
  }
  // What the editor showed; its answer is the text put in it, then Done.
  struct Edited {
    bool shown = false;
    std::string title, text;
  };
  static void edit_then_done(Edited* out, const std::string& text) {
    // Has to be called before the double click that opens the editor. The text is captured by
    // value because the step runs later; the result goes through the pointer, so the caller's
    // Edited must last until then.
    atest::once_running([out, text] {
      pnl* p = atest::top_panel();
      out->shown = true;
      out->title = p->title.value_or("");
      TextEditorRecord* editor = texteditor_record(pnl_find(p, AUDIT_COMMENT_EDITOR));
      ASSERT_NE(editor, nullptr);
      // The old text is read before it is replaced, so the test sees what the editor opened with.
      out->text = editor->editor->mGetText();
      editor->editor->mSetText(text);
      plat::headless::click(atest::middle_of(AUDIT_COMMENT_DONE));
    });
  }
  AuditTrail* trail() const { return gel->mGetAuditTrail(); }

  wtest::FakeSecurity security;
  WsScnFileItem* gel = nullptr;
  AuditTrailEntry* locked = nullptr;
};

TEST_F(AuditReportEditing, AGuestCannotChangeACommentAndTheChangeRightsAddTheChangeAsAnEntry) {
  // The guest comes first, while the comment is still the seeded one. The others each edit what
  // the one before typed: the user's editor, for example, opens with the technician's two lines.
  const struct {
    const char* who;
    int level;
    bool may;
  } cases[] = {{"guest", LRS_GUEST, false},
               {"technician", LRS_TECH, true},
               {"user", LRS_USER, true},
               {"administrator", LRS_ADMINISTRATOR, true}};
  CAuditReport* r = open_report(gel);
  ASSERT_NE(r, nullptr);
  std::string before = "first look";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.who);
    security.level = c.level;
    commands.alerts.clear();
    const uint32_t entries = trail()->mEntryCount();
    const size_t rows = r->mEntries().size();
    const std::string typed = "checked again\nby the " + std::string(c.who);
    Edited edited;
    // The step is prepared just where an editor is expected; for the guest no panel would come up
    // to answer it.
    if (c.may) edit_then_done(&edited, typed);
    double_click(r, 0, kComment);
    AuditTrailEntry* first = trail()->mEntry(0);
    if (!c.may) {
      ASSERT_EQ(commands.alerts.size(), 1u);
      EXPECT_EQ(commands.alerts[0].message, "You may not change audit comments.");
      EXPECT_EQ(first->mGetComment(), before);
      EXPECT_EQ(trail()->mEntryCount(), entries);
      continue;
    }
    EXPECT_TRUE(commands.alerts.empty());
    ASSERT_TRUE(edited.shown);
    EXPECT_EQ(edited.title, "Audit Trail Comment Editor");
    EXPECT_EQ(edited.text, before);
    EXPECT_EQ(first->mGetComment(), typed);
    // The change is an entry of the edited entry's category, with both texts.
    ASSERT_EQ(trail()->mEntryCount(), entries + 1);
    const AuditTrailEntry* change = trail()->mEntry(entries);
    EXPECT_EQ(change->mGetDescription(), "Audit comment changed");
    EXPECT_EQ(change->m_filter, AUDIT_FILTER_ACQUIRE_IMAGE);
    std::vector<std::string> details;
    for (uint32_t i = 0; i < change->mDetailCount(); ++i) details.push_back(change->mGetDetailLine(i));
    // The first line of each comment stands after its label, further lines on their own behind two
    // blanks. The technician's change has four lines, as the old comment was one line long; the
    // later ones have five, since the old comment then has two.
    std::vector<std::string> want = {"Entry: " + first->mFieldText(AUDIT_FIELD_TIME, 0) + " Acquire Image",
                                     "Old comment: " + AuditTrail::mGetLine(before.c_str(), 0)};
    if (AuditTrail::mCountLines(before.c_str()) > 1) want.push_back("  " + AuditTrail::mGetLine(before.c_str(), 1));
    want.push_back("New comment: checked again");
    want.push_back("  by the " + std::string(c.who));
    EXPECT_EQ(details, want);
    EXPECT_TRUE(trail()->unsaved);
    // The report shows both at once: the new comment and the new entry.
    EXPECT_EQ(r->mEntries().size(), rows + 1);
    // The seeded entries lie in 2023, so in time order the change made now comes last.
    EXPECT_EQ(r->mEntries().back(), change);
    CReportTextCell* cell = body_cell(r, 0, kComment);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->m_text, "checked again");
    // Carried to the next case as the text its editor must show and its change must record as the
    // old comment.
    before = typed;
  }
}

TEST_F(AuditReportEditing, ALockedEntryOrASignedDocumentKeepsItsComment) {
  // A level that may change comments, so what stops the edits below is the lock or the signature
  // and not missing rights.
  security.level = LRS_TECH;
  CAuditReport* r = open_report(gel);
  ASSERT_NE(r, nullptr);
  // The locked entry: the information, the editor, and its text discarded.
  Edited edited;
  edit_then_done(&edited, "rewritten");
  // Each entry here has no details and at most one comment line, so rows and entries have the same
  // numbers: row 1 is the locked one.
  double_click(r, 1, kComment);
  ASSERT_EQ(commands.alerts.size(), 1u);
  EXPECT_EQ(commands.alerts[0].kind, ALERT_INFO);
  EXPECT_EQ(commands.alerts[0].message, "This Audit Entry Is Locked");
  EXPECT_EQ(commands.alerts[0].detail, "Changes to the comment field will be discarded.");
  EXPECT_TRUE(edited.shown);
  EXPECT_EQ(edited.text, "cropped");
  EXPECT_EQ(locked->mGetComment(), "cropped");
  // Still the three seeded entries: a discarded edit leaves no record of a change in the trail.
  EXPECT_EQ(trail()->mEntryCount(), 3u);
  // A locked entry's other cells: the information only.
  commands.alerts.clear();
  double_click(r, 1, kDetail);
  ASSERT_EQ(commands.alerts.size(), 1u);
  EXPECT_EQ(commands.alerts[0].message, "This Audit Entry Is Locked");

  // Signed (its last entry a signature): no editor, even with the rights.
  add(gel, kFirstTime + 4, "Sign File", AUDIT_FILTER_SIGNATURE, {}, "released");
  // The entry was put into the trail directly, so the open report has to be told to take it in
  // before the click.
  audit_refresh_reports(trail());
  commands.alerts.clear();
  // The first entry is not locked, so the refusal comes from the signature at the end of the
  // trail.
  double_click(r, 0, kComment);
  ASSERT_EQ(commands.alerts.size(), 1u);
  EXPECT_EQ(commands.alerts[0].message, "This document is signed.");
  EXPECT_EQ(trail()->mEntry(0)->mGetComment(), "first look");
  EXPECT_EQ(trail()->mEntryCount(), 4u);
}

// ---- the command ----

TEST_F(AuditReportTest, TheCommandWantsAnImageOpensOneReportPerDocumentAndIsRegistered) {
  WsScnFileItem* gel = scan("gel 3");
  add(gel, kFirstTime, "Acquire Image", AUDIT_FILTER_ACQUIRE_IMAGE);
  Gvrwin* image = shown(gel);
  ASSERT_NE(image, nullptr);
  ASSERT_TRUE(image->mCurrentItemIsImage());
  CommandRecord record{};
  record.code = kAuditReportCommand;
  // No window, and a window that shows no image.
  Gvrwin* plain = window(0, 0, 99, 99);
  // The cast gives both elements the same type; a bare nullptr beside a window pointer would leave
  // the list's type undetermined.
  for (Gvrwin* w : {static_cast<Gvrwin*>(nullptr), plain}) {
    commands.alerts.clear();
    record.window = w;
    EXPECT_EQ(audit_report_command(&record), -1);
    ASSERT_EQ(commands.alerts.size(), 1u);
    EXPECT_EQ(commands.alerts[0].message, "'Audit Report...' requires an image.");
  }
  // The refused calls must not leave a half-opened report behind.
  EXPECT_TRUE(CReport::mOpenReports().empty());
  // The image: the report of its document; the second time the same report
  // comes to the front.
  commands.alerts.clear();
  record.window = image;
  EXPECT_EQ(audit_report_command(&record), 0);
  settle();
  ASSERT_EQ(CReport::mOpenReports().size(), 1u);
  auto* r = dynamic_cast<CAuditReport*>(CReport::mOpenReports().front());
  ASSERT_NE(r, nullptr);
  // The report belongs to the top item, the document, and not to the single scan whose window the
  // command was given from.
  EXPECT_EQ(r->mDocument(), gel->mGetTopItem());
  EXPECT_EQ(r->mGetTitle(), "Audit Report");
  // The help flag is left out of the comparison, so the test holds whether it is set or not.
  EXPECT_EQ(r->m_flags & ~REPORT_HAS_HELP, 0xc85u);
  // The second call returns -1 without an alert, so that result here means that no new report was
  // made and not that the user was shown an error.
  EXPECT_EQ(audit_report_command(&record), -1);
  EXPECT_EQ(CReport::mOpenReports().size(), 1u);
  EXPECT_TRUE(commands.alerts.empty());

  // The security start-up entry gives both codes the command, guests
  // allowed.
  audit_report_install();
  int count = 0;
  const SkelCommandHandler* rows = skel_added_command_handlers(&count);
  std::map<int32_t, SkelCommandHandler> added;
  // Keyed by code to find the rows whatever their order; if a code were added twice, the later row
  // would replace the earlier.
  for (int i = 0; i < count; ++i) added[rows[i].code] = rows[i];
  for (int32_t code : {kAuditReportCommand, kAuditReportDvlpCommand}) {
    // Checked before the row is used, because looking up a missing code in the map would insert an
    // empty row.
    ASSERT_TRUE(added.count(code)) << code;
    EXPECT_EQ(added[code].handler, &audit_report_command) << code;
    EXPECT_TRUE(added[code].flags & CFR_GUEST_OK) << code;
  }
}

}  // namespace
