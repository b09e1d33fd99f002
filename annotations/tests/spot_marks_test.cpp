// The marks of annotated spots over master and member gels, and the page,
// file and hit page of one spot.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "annotations/spot_marks.h"
#include "annotations/spot_page.h"
#include "annotations/tests/annotation_fixture.h"
#include "detection/gel_spots.h"
#include "detection/spot_attribute_services.h"
#include "reports/external_viewer.h"
#include "shell/preferences.h"
#include "testing/file_text.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"
#include "testing/window_test_util.h"
#include "window/graphics/color_table.h"
#include "window/graphics/vgc.h"
#include "window/services/shell_services.h"

namespace {

// Draws marks onto an off-screen canvas and looks for their colour around known points, then
// follows a click to a spot, its page and the program that opens it. The fixture puts master and
// member spots on the same grid but matches master spot i to member spot i + 5, so the place of a
// mark tells whether the matching was followed. Entries go into the store by key, and the display,
// lookup and page functions read them from there. Pages are written to the folder that the test's
// shell reports, and messages are compared through the base fixture's list.
constexpr int kCanvas = 220;
// Master spot i lies at (20 + 40 (i mod 5), 20 + 40 (i div 5)).
CRealPoint grid_point(int i) { return {20.0f + 40.0f * float(i % 5), 20.0f + 40.0f * float(i / 5)}; }

// A shell whose command-trace folder is a folder of the test's own.
struct PageFolderShell : ShellServices {
  std::string folder;
  // Any key other than "tmp path" gets an empty string, so code that asks for another setting sees
  // it as unset.
  std::string mConfigString(const char* key) override { return std::string(key) == "tmp path" ? folder : ""; }
};

class SpotMarks : public AnnotationTest {
 protected:
  void SetUp() override {
    AnnotationTest::SetUp();
    master_ = experiment_->mGetGelSpots(0);
    place(master_);
    // The member has as many spots as the master, so an index such as 6 is valid in both gels and
    // means a different spot in each.
    member_ = mGel(kSpots);
    place(member_);
    // The member's spot of master spot i is i + 5 for the first four spots;
    // master spot 4 has no partner.
    mAddMember(*experiment_, member_, {{0, 5}, {1, 6}, {2, 7}, {3, 8}});
    // The blank in the folder name is intended: it makes the tests cover quoting in shell commands
    // and the %20 in the page's address.
    shell_.folder = pages_.mkdir("my pages");
    app_set_shell(&shell_);
  }
  void TearDown() override {
    // The application holds a plain pointer to shell_, a member of this fixture, so it is cleared
    // before the fixture goes.
    app_set_shell(nullptr);
    // Openers started by a test run as separate processes and write into the pages folder, so they
    // are waited for while that folder still exists.
    viewer_wait_children();
    AnnotationTest::TearDown();
  }
  static void place(GelSpots* gs) {
    for (int i = 0; i < gs->totspots; ++i) {
      gs->xcrd[i] = grid_point(i).m_x;
      gs->ycrd[i] = grid_point(i).m_y;
    }
    // The coordinates were changed directly in the arrays, so the indexes are rebuilt before
    // anything looks up a spot.
    gs->mRebuildIndexes(false);
  }
  CSpotAnnotCategory* category(const char* name, std::vector<std::pair<int32_t, const char*>> entries) {
    CSpotAnnotCategory* c = store().mAddCategory(name, 0);
    // The spot index is derived from the key: 104 gives spot 4. A key such as 50000 gives an index
    // beyond the gel, which the counting test uses as an entry that belongs to no spot.
    for (auto [key, text] : entries) c->mSetAnnotation(key, key - kSspBase, text);
    return c;
  }
  // Whether the colour shows within 8 pixels of a gel point.
  static bool marked_near(const wtest::Canvas& canvas, const CRealPoint& p, int tag) {
    const plat::Rgb colour = wtest::tagColor(tag);
    // The box reaches 8 pixels to each side while grid points lie 40 apart, so a mark at one point
    // cannot be taken for its neighbour's.
    for (int y = int(p.m_y) - 8; y <= int(p.m_y) + 8; ++y)
      for (int x = int(p.m_x) - 8; x <= int(p.m_x) + 8; ++x)
        if (canvas.at(x, y) == colour) return true;
    return false;
  }

  GelSpots* master_ = nullptr;
  GelSpots* member_ = nullptr;
  TempDir pages_{"pages"};
  PageFolderShell shell_;
};

// Every annotated spot counts once however many categories annotate it;
// key 0, unknown keys, invalid spots and unmatched spots are left out.
TEST_F(SpotMarks, AllAnnotatedSpotsAreCountedOnMasterAndMemberAndDrawnWhereVisible) {
  master_->set[19] = 0;    // invalid
  master_->sspnum[3] = 0;  // no number: its key 0 stands for no spot
  // Of the keys in both categories, 100, 101 and 104 count on the master, with 101 counted once
  // although it appears twice. Key 119 belongs to the spot made invalid above. On the member, 100
  // and 101 lead to spots 5 and 6, and 104 has no partner, which leaves 2.
  category("Identified", {{100, "actin"}, {101, "tubulin"}, {119, "gone"}});
  category("Other", {{101, "again"}, {104, "only on the master"}, {50000, "no spot"}});
  store().mFindCategory("Other")->mSetAnnotation(0, 3, "key of a master without numbers");
  CSpotAnnotAllCategsDisplay marks(experiment_);
  marks.m_symbolFormat.m_symbol = GSP_SYMBOL_SQUARE;
  struct Case {
    GelSpots* gel;
    Imgbox visible;
    AnnotMarkCount expected;
    // These are indexes into the gel being drawn, not master spots: the member case expects 5 and
    // 6 where the master case expects 0 and 1.
    std::vector<int> drawn, notDrawn;  // spots of the gel
  };
  const Imgbox all{{0, 0}, {kCanvas - 1, kCanvas - 1}};
  // Spot 0 lies at x = 20, inside this strip, while spots 1 and 4 lie at 60 and 180. The total
  // therefore stays 3 and the count in the window drops to 1.
  const Imgbox left{{0, 0}, {40, kCanvas - 1}};
  const Case cases[] = {
      {master_, all, {3, 3}, {0, 1, 4}, {2, 3, 19}},
      {master_, left, {3, 1}, {0}, {1, 4}},
      {member_, all, {2, 2}, {5, 6}, {0, 1, 4, 7, 8, 9}},
  };
  for (const Case& k : cases) {
    wtest::Canvas canvas(kCanvas, kCanvas);
    // A black ground makes sure that yellow found on the canvas was put there by the marks.
    vgi_clear(canvas.g, TAG_FIXED_BLACK);
    const AnnotMarkCount got = marks.mDrawOn(nullptr, canvas.g, k.visible, k.gel);
    EXPECT_EQ(got, k.expected) << annot_marks_caption(got);
    for (int s : k.drawn) EXPECT_TRUE(marked_near(canvas, grid_point(s), GSP_COLOR_YELLOW)) << s;
    for (int s : k.notDrawn) EXPECT_FALSE(marked_near(canvas, grid_point(s), GSP_COLOR_YELLOW)) << s;
  }
  EXPECT_EQ(annot_marks_caption({3, 1}), "Annotated, Tot=3, Win=1");
  // A gel that is neither the master nor matched to it gets nothing.
  wtest::Canvas canvas(kCanvas, kCanvas);
  EXPECT_EQ(marks.mDrawOn(nullptr, canvas.g, all, mGel(kSpots)), (AnnotMarkCount{0, 0}));
}

TEST_F(SpotMarks, OneCategoryIsDrawnByNameAndItsTextsSplitOnlyWhenDownloaded) {
  category("Identified", {{100, "actin"}, {102, "myosin"}});
  CSpotAnnotInCategDisplay marks(experiment_, "Identified");
  marks.m_symbolFormat.m_symbol = GSP_SYMBOL_SQUARE;
  const Imgbox all{{0, 0}, {kCanvas - 1, kCanvas - 1}};
  {
    wtest::Canvas canvas(kCanvas, kCanvas);
    vgi_clear(canvas.g, TAG_FIXED_BLACK);
    // Keys 100 and 102 belong to master spots 0 and 2, whose partners are member spots 5 and 7.
    // Spot 6 is the partner of the unannotated spot 1 and must stay bare.
    EXPECT_EQ(marks.mDrawOn(nullptr, canvas.g, all, member_), (AnnotMarkCount{2, 2}));
    EXPECT_TRUE(marked_near(canvas, grid_point(5), GSP_COLOR_YELLOW));
    EXPECT_TRUE(marked_near(canvas, grid_point(7), GSP_COLOR_YELLOW));
    EXPECT_FALSE(marked_near(canvas, grid_point(6), GSP_COLOR_YELLOW));
  }
  // A category of another name, or none: nothing.
  marks.mSetCategory(nullptr);
  wtest::Canvas empty(kCanvas, kCanvas);
  EXPECT_EQ(marks.mDrawOn(nullptr, empty.g, all, master_), (AnnotMarkCount{0, 0}));
  // The flag decides about the separator: "{/}" becomes a line break when it is set and stays in
  // the text otherwise. A null text gives an empty label.
  EXPECT_EQ(annot_label_text("a{/}b{/}c", true), "a\nb\nc");
  EXPECT_EQ(annot_label_text("a{/}b", false), "a{/}b");
  EXPECT_EQ(annot_label_text(nullptr, true), "");
  // The label box of a downloaded category's two values is two lines high.
  auto label_rows = [&](const char* name) {
    category(name, {{100, "first value{/}second value"}});
    CSpotAnnotInCategDisplay texts(experiment_, name);
    // With the symbols switched off, the white pixels measured below come from the label alone.
    texts.m_drawSymbols = false;
    texts.m_drawTexts = true;
    wtest::Canvas canvas(kCanvas, kCanvas);
    vgi_clear(canvas.g, TAG_FIXED_BLACK);
    texts.mDrawOn(nullptr, canvas.g, all, master_);
    // The start values lie outside the canvas, so if no white pixel is found the result is -1 -
    // 220 = -221, and the check that the plain label is higher than 0 fails.
    int top = kCanvas, bottom = -1;
    for (int y = 0; y < kCanvas; ++y)
      for (int x = 0; x < kCanvas; ++x)
        if (canvas.at(x, y) == wtest::tagColor(GSP_COLOR_WHITE)) top = std::min(top, y), bottom = std::max(bottom, y);
    return bottom - top;
  };
  const int plain = label_rows("Name");
  const int split = label_rows("Name(Ambrova)");
  EXPECT_GT(plain, 0);
  // Both categories hold the same text, and just the one with the suffix in its name is split. A
  // second line must add more than half the height of the first label.
  EXPECT_GT(split, plain + plain / 2);
}

// The spot attributes display draws a category through this subsystem's
// display, and a category it does not know through the harmless default.
TEST_F(SpotMarks, TheSpotAttributesDisplayGetsTheCategoryDisplay) {
  category("Identified", {{100, "actin"}});
  GspAnnotationServices& services = gsp_annotation_services();
  EXPECT_TRUE(services.mHasAnnotations(experiment_));
  // The category was added as "Identified", so this lookup also shows that case is ignored.
  EXPECT_TRUE(services.mHasCategory(experiment_, "identified"));
  EXPECT_FALSE(services.mHasCategory(experiment_, "Missing"));
  auto display = services.mMakeCategoryDisplay(experiment_, "Identified");
  // The pointer is borrowed from display, which keeps the object alive through the checks below.
  auto* real = dynamic_cast<CSpotAnnotInCategDisplay*>(display.get());
  ASSERT_NE(real, nullptr);
  EXPECT_EQ(real->mCategoryName(), "Identified");
  EXPECT_NE(dynamic_cast<CSpotAnnotInCategDisplay*>(services.mMakeCategoryDisplay(nullptr, "x").get()),
            real);
}

TEST_F(SpotMarks, AClickFindsTheSpotUnderTwentyPixelsAndMapsAMemberSpotToItsMaster) {
  struct Case {
    GelSpots* gel;
    int spot;
    float dx, dy;
    int master;
    const char* alert;
  };
  // The distance is judged per axis: (19, 19) is accepted although it is nearly 27 pixels away in
  // a straight line, while 20 along one axis is refused. Spot 12 lies at (100, 100), so the second
  // case clicks at (120, 100), halfway to spot 13 and just as far from it. Member spot 6 leads to
  // master spot 1, and member spot 12 has no partner.
  const Case cases[] = {
      {master_, 12, 19, 19, 12, nullptr},
      {master_, 12, 20, 0, -1, "The cursor is too far from a spot."},
      {master_, 12, 0, -20, -1, "The cursor is too far from a spot."},
      {member_, 6, 19, -19, 1, nullptr},
      {member_, 12, 0, 0, -1, "Spot is not matched to the master."},
  };
  for (const Case& k : cases) {
    messages_.texts.clear();
    const CRealPoint p = grid_point(k.spot);
    const AnnotClickedSpot got = annot_spot_at(experiment_, nullptr, k.gel, {p.m_x + k.dx, p.m_y + k.dy}, nullptr);
    EXPECT_EQ(got.masterSpot, k.master) << k.spot << " " << k.dx << "," << k.dy;
    EXPECT_EQ(messages_.texts, k.alert ? std::vector<std::string>{k.alert} : std::vector<std::string>{});
  }
  // A matched spot without entries is not annotated: result 0, not -1.
  messages_.texts.clear();
  category("Identified", {{100, "actin"}});
  // Member spot 6 maps to master spot 1 with key 101, and the category has an entry for key 100
  // only.
  EXPECT_EQ(annot_browse_at(ANNOT_CMD_BROWSE, experiment_, nullptr, member_,
                            {grid_point(6).m_x, grid_point(6).m_y}, nullptr),
            0);
  EXPECT_EQ(messages_.texts, std::vector<std::string>{"This spot is not annotated."});
}

// The page of spot 100 ("R" suffix kept), every text escaped; the same
// page read by two HTML parsers shows the texts as text.
TEST_F(SpotMarks, ThePageHoldsEveryCategoryEscapedAndParsesBackToTheTexts) {
  experiment_->m_description = "Liver & <kidney>";
  category("protname", {{100, "Actin \"beta\""}});
  category("Notes", {{100, "<script>alert('x')</script> & co"}, {101, "other"}})->mSetDescription("say \"hi\"");
  category("Empty", {});
  // 42.25 is exactly representable in binary, so printing it with one decimal is a tie that goes
  // to the even digit: the page shows 42.2, not 42.3.
  AnnotSpotPage page(experiment_, 100, 42.25f, 5.5f);
  const std::string text = annot_html_page_text(page);
  // The rows come in name order, not in the order the categories were added. Empty keeps its row
  // with blank cells, and the entry of spot 101 does not appear. Ampersands, angle brackets and
  // double quotes are escaped while the apostrophes in the script text stay as they are.
  const char* expected =
      "<HTML><HEAD>\n<TITLE>Liver &amp; &lt;kidney&gt;</TITLE>\n</HEAD>\n<BODY >\n<BR>\n"
      "<CENTER>\n<FONT size=5 color=1c0b7e>Spot information: SSP 00100</FONT>\n</CENTER>\n<BR>\n"
      "<CENTER>\n<FONT size=4 color=1c0b7e>Actin &quot;beta&quot;; Mr = 42.2 kDa ; pI = 5.5</FONT>\n</CENTER>\n"
      "<BR>\n<HR>\n<BODY>\n<TABLE border=0 noshade cellpadding=3>\n<TR align=left>\n"
      "<TH><FONT color=22612f>\nCategory</FONT>\n</TH>\n<TH><FONT color=22612f>\nDescription</FONT>\n</TH>\n"
      "<TH><FONT color=22612f>\nAnnotation Entry</FONT>\n</TH>\n<TH><FONT color=22612f>\nLink</FONT>\n</TH>\n"
      "</TR>\n"
      "<TR align=left valign=top>\n<TD><FONT color=aa0000>\nEmpty</FONT></TD>\n<TD></TD>\n<TD></TD>\n</TR>\n"
      "<TR align=left valign=top>\n<TD><FONT color=aa0000>\nNotes</FONT></TD>\n<TD>say &quot;hi&quot;</TD>\n"
      "<TD>&lt;script&gt;alert('x')&lt;/script&gt; &amp; co</TD>\n</TR>\n"
      "<TR align=left valign=top>\n<TD><FONT color=aa0000>\nprotname</FONT></TD>\n<TD></TD>\n"
      "<TD>Actin &quot;beta&quot;</TD>\n</TR>\n"
      "</TABLE>\n</BODY>\n<P><P>\n<HR width=100%>\n</BODY>\n</HTML>\n";
  EXPECT_EQ(text, expected);
  ASSERT_TRUE(annot_write_html_page(page));
  EXPECT_EQ(page.path, shell_.folder + "/liver_00100.html");
  EXPECT_EQ(read_file_text(page.path), text);
  // Python's parser: the cells' data, and no script element.
  const std::string script = pages_.write(
      "cells.py",
      "import sys, html.parser\n"
      "class P(html.parser.HTMLParser):\n"
      "    def __init__(s):\n        super().__init__(); s.cell = None; s.tags = set()\n"
      "    def handle_starttag(s, t, a):\n        s.tags.add(t)\n        if t == 'td': s.cell = ''\n"
      "    def handle_endtag(s, t):\n"
      "        if t == 'td' and s.cell is not None: print(s.cell.strip()); s.cell = None\n"
      "    def handle_data(s, d):\n        if s.cell is not None: s.cell += d\n"
      "p = P(); p.feed(open(sys.argv[1]).read()); print('script' in p.tags)\n");
  const std::string out = pages_.path("cells.txt");
  // Each path stands in single quotes because the page's folder has a blank in its name.
  ASSERT_EQ(std::system(("/usr/bin/python3 '" + script + "' '" + page.path + "' > '" + out + "'").c_str()), 0);
  // Each row gives three lines, one per cell, so an empty description or entry shows as a blank
  // line. The closing False says that no script element was met.
  EXPECT_EQ(read_file_text(out),
            "Empty\n\n\nNotes\nsay \"hi\"\n<script>alert('x')</script> & co\nprotname\n\nActin \"beta\"\nFalse\n");
  // xmllint's HTML parser finds no script element and the same text.
  const std::string lint = pages_.path("lint.txt");
  // The trailing true makes the command succeed whatever xmllint returns, so the comparison of its
  // output below is the real check. Row 3 is Notes, after the heading row and Empty, and its third
  // cell holds the entry.
  ASSERT_EQ(std::system(("xmllint --html --xpath 'count(//script)' '" + page.path + "' > '" + lint +
                         "' 2>/dev/null; xmllint --html --xpath 'string(//tr[3]/td[3])' '" + page.path +
                         "' >> '" + lint + "' 2>/dev/null; true")
                            .c_str()),
            0);
  EXPECT_EQ(read_file_text(lint), "0\n<script>alert('x')</script> & co\n");
}

TEST_F(SpotMarks, AnExperimentWithoutCategoriesSaysSoAndAKeyOfZeroHasNoPage) {
  AnnotSpotPage page(experiment_, 103, 0, 0);
  const std::string text = annot_html_page_text(page);
  EXPECT_NE(text.find("<HR>\n<BODY>\n<H2>No annotations.</H2>\n<P><P>\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("<TABLE"), std::string::npos);
  // With its number gone, spot 0 has key 0, which stands for no spot: the page text is empty and
  // writing reports failure.
  master_->sspnum[0] = 0;
  AnnotSpotPage zero(experiment_, 0, 0, 0);
  EXPECT_EQ(annot_html_page_text(zero), "");
  EXPECT_FALSE(annot_write_html_page(zero));
  EXPECT_THROW(AnnotSpotPage(nullptr, 100, 0, 0), CTLException);
}

TEST_F(SpotMarks, AnOpenFileEntryMustBeAPlainFileName) {
  struct Case {
    const char* name;
    bool plain;
  } cases[] = {{"gel.txt", true}, {"../x", false},  {"/etc/passwd", false}, {"a\\b", false},
               {".hidden", false}, {"a\tb", false}, {"", false},           {"name with blank.txt", true}};
  // A separator of either kind, a leading dot, a tab or an empty name is refused. A blank inside
  // the name is allowed.
  for (const Case& k : cases) EXPECT_EQ(annot_is_plain_file_name(k.name), k.plain) << k.name;
  CSpotAnnotCategory* files = category("Files", {{100, "../x"}});
  // The kind is set by hand, since the helper does not choose one, and this makes the category's
  // entries file names.
  files->m_type = ANNOT_KIND_OPEN_FILE;
  messages_.texts.clear();
  EXPECT_FALSE(annot_open_category_file(*files, "../x", nullptr));
  EXPECT_EQ(messages_.texts,
            std::vector<std::string>{"The entry \"../x\" is not the name of a file in the folder of Files."});
  // A spot without an "openFile" entry.
  messages_.texts.clear();
  // The category of the right kind exists, but its one entry is under key 100, so spot 101 has
  // nothing to open.
  AnnotSpotPage page(experiment_, 101, 0, 0);
  annot_open_file_entry(page, nullptr);
  EXPECT_EQ(messages_.texts, std::vector<std::string>{"There are no Open File category entries\nfor this spot."});
}

// The browse hands the page's file address to the opener, and the hit
// page of a downloaded hit identifier.
TEST_F(SpotMarks, TheOpenerGetsThePageAddressAndTheHitPage) {
  const std::string recorded = pages_.path("opened");
  const std::string opener = pages_.write("open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + recorded + "'\n");
  ::chmod(opener.c_str(), 0755);
  ScopedEnv env("GELVARA_OPENER", opener);
  category("Notes", {{100, "seen"}});
  const CRealPoint p = grid_point(0);
  messages_.texts.clear();
  EXPECT_EQ(annot_browse_at(ANNOT_CMD_OPEN_AMBROVA, experiment_, nullptr, master_, {p.m_x, p.m_y}, nullptr), 0);
  EXPECT_EQ(messages_.texts, std::vector<std::string>{"No Ambrova downloads have been performed."});
  // The hit category now exists, but with an entry for spot 1 alone. The message therefore changes
  // from no downloads at all to none for this spot.
  category("HitId(Ambrova)", {{101, "H9"}});
  messages_.texts.clear();
  EXPECT_EQ(annot_browse_at(ANNOT_CMD_OPEN_AMBROVA, experiment_, nullptr, master_, {p.m_x, p.m_y}, nullptr), 0);
  EXPECT_EQ(messages_.texts, std::vector<std::string>{"This spot has no downloaded information from Ambrova."});
  // With an entry under key 100 the clicked spot has a hit, so the two calls below each start the
  // opener once.
  store().mFindCategory("HitId(Ambrova)")->mSetAnnotation(100, 0, "H9");
  EXPECT_EQ(annot_browse_at(ANNOT_CMD_BROWSE, experiment_, nullptr, master_, {p.m_x, p.m_y}, nullptr), 0);
  EXPECT_EQ(annot_browse_at(ANNOT_CMD_OPEN_AMBROVA, experiment_, nullptr, master_, {p.m_x, p.m_y}, nullptr), 0);
  viewer_wait_children();
  std::vector<std::string> got;
  // Looks up to 500 times, 10 ms apart, so for about five seconds, until both addresses are there.
  // The file is read afresh each round, and a line counts once its line break is written, so a
  // half-written address is not taken.
  for (int i = 0; i < 500 && got.size() < 2; ++i) {
    got.clear();
    const std::string lines = path_exists(recorded) ? read_file_text(recorded) : "";
    for (std::size_t at = 0, end; (end = lines.find('\n', at)) != std::string::npos; at = end + 1)
      got.push_back(lines.substr(at, end - at));
    if (got.size() < 2) ::usleep(10000);
  }
  // The two openers are separate processes and may finish in either order, so the lines are sorted
  // before comparing.
  std::sort(got.begin(), got.end());
  const std::string site = user_preferences().server.ambrv_site_url;
  const std::string folder = pages_.root();
  EXPECT_EQ(got, (std::vector<std::string>{"file://" + folder + "/my%20pages/liver_00100.html",
                                           site + "/viewhit.aspx?hit=H9"}));
}

}  // namespace
