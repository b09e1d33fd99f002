// Spot symbol and text formats: advancing, drawing styles, presets, the
// swatch pixels, named entries, the stable-file type records and the two
// query panels.
#include "detection/spot_formats.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "detection/spot_format_panels.h"
#include "foundation/exceptions.h"
#include "foundation/stable_file.h"
#include "foundation/stable_records.h"
#include "platform/headless.h"
#include "platform/png_writer.h"
#include "shell/preferences.h"
#include "testing/memory_display_settings.h"
#include "testing/temp_dir.h"
#include "testing/test_output.h"
#include "testing/window_fixture.h"
#include "testing/window_service_fakes.h"
#include "window/panels/panel_lifecycle.h"

namespace {

// One row of the advance table: the starting pair, the count handed to mAdvance and the pair
// expected afterwards.
struct SftCase {
  int32_t symbol, color, n;
  int32_t want_symbol, want_color;
};

TEST(SpotSymbolFormat, AdvanceCyclesColoursAndSymbolsAndKeepsTheStyle) {
  // Colours run 223, 221, 224, 220 and back to 223; symbols run 0 to 4 and back to 0. Four colours
  // against five symbols put the two cycles out of step, so a starting pair comes back only after
  // 20 steps. For {2, 223, 5} the colour goes 221, 224, 220, 223, 221 while the symbol goes 3, 4,
  // 0, 1, 2.
  const SftCase cases[] = {
      {2, 223, 0, 2, 223},       // nothing
      {2, 223, 65536, 2, 223},   // only the low 16 bits count
      {2, 223, 1, 3, 221},       // green -> red
      {1, 220, 1, 2, 223},       // yellow -> green
      {3, 221, 1, 4, 224},       // red -> blue
      {4, 224, 1, 0, 220},       // blue -> yellow, triangle -> ellipse
      {0, 201, 1, 1, 220},       // any other colour -> yellow, ellipse -> square
      {9, 220, 1, 1, 223},       // any other symbol -> square
      {2, 221, 4, 1, 221},       // four steps bring a cycle colour back
      {2, 223, 5, 2, 221},       // five bring the symbol back
      {2, 223, 65537, 3, 221},   // 65537 is one step
  };
  for (const SftCase& c : cases) {
    SCOPED_TRACE(c.n);
    CGspSymbolFormat f;
    f.m_symbol = c.symbol;
    f.m_color = c.color;
    f.m_style = GSP_STYLE_THICK;
    f.mAdvance(c.n);
    EXPECT_EQ(f.m_symbol, c.want_symbol);
    EXPECT_EQ(f.m_color, c.want_color);
    EXPECT_EQ(f.m_style, GSP_STYLE_THICK);
  }
}

TEST(SpotSymbolFormat, EllipsesFollowTheFilledEllipsesPreference) {
  struct Case {
    int32_t symbol, style;
    bool filled_pref;
    int want;
  };
  // For ellipses the preference decides between filled and thick in both directions, whichever of
  // the two is stored, while a stored outline stays an outline. The square rows show that other
  // symbols keep their own style whatever the preference says.
  const Case cases[] = {
      {GSP_SYMBOL_ELLIPSE, GSP_STYLE_FILLED, false, GSP_STYLE_THICK},
      {GSP_SYMBOL_ELLIPSE, GSP_STYLE_THICK, true, GSP_STYLE_FILLED},
      {GSP_SYMBOL_ELLIPSE, GSP_STYLE_FILLED, true, GSP_STYLE_FILLED},
      {GSP_SYMBOL_ELLIPSE, GSP_STYLE_OUTLINE, true, GSP_STYLE_OUTLINE},
      {GSP_SYMBOL_SQUARE, GSP_STYLE_FILLED, false, GSP_STYLE_FILLED},
      {GSP_SYMBOL_SQUARE, GSP_STYLE_THICK, true, GSP_STYLE_THICK},
      {GSP_SYMBOL_CROSS, 7, true, GSP_STYLE_OUTLINE},
  };
  // A reference into the preferences that the whole process shares, so each assignment in the loop
  // is seen at once by mDrawStyle.
  bool& pref = user_preferences().gel.filled_ellipses;
  const bool saved = pref;
  for (const Case& c : cases) {
    pref = c.filled_pref;
    CGspSymbolFormat f;
    f.m_symbol = c.symbol;
    f.m_style = c.style;
    EXPECT_EQ(f.mDrawStyle(), c.want) << c.symbol << " " << c.style << " " << c.filled_pref;
  }
  // EXPECT_EQ does not leave the test when a row fails, so this line is still reached. An ASSERT
  // inside the loop could skip it and leave the changed preference to later tests in the same
  // process.
  pref = saved;
}

TEST(SpotTextFormat, PresetsAndDiffers) {
  using Setter = void (CGspTextFormat::*)();
  // The last two numbers of each format are the background colour and the text colour. The six
  // presets share background colour 202, so they differ only in the other four fields.
  const std::pair<Setter, CGspTextFormat> cases[] = {
      {&CGspTextFormat::mSetDefault, {0, 0, 0, 202, 221}},
      {&CGspTextFormat::mSetQuantityPreset, {1, 0, 0, 202, 224}},
      {&CGspTextFormat::mSetQualityPreset, {1, 0, 0, 202, 223}},
      {&CGspTextFormat::mSetMrPiPreset, {0, 0, 1, 202, 221}},
      {&CGspTextFormat::mSetDsnPreset, {1, 0, 1, 202, 223}},
      {&CGspTextFormat::mSetAnnotationPreset, {1, 1, 1, 202, 201}},
  };
  for (const auto& [set, want] : cases) {
    // No expected row contains a 9, so a preset that forgets to set a field leaves one behind and
    // fails the comparison.
    CGspTextFormat f(9, 9, 9, 9, 9);
    (f.*set)();
    EXPECT_EQ(f, want);
    EXPECT_EQ(f.mDiffers(want), 0);
  }
  CGspTextFormat a(0, 0, 0, 202, 221);
  for (int field = 0; field < 5; ++field) {
    CGspTextFormat b = a;
    // The pointers lead into this pass's fresh copy, so the array is rebuilt with it and exactly
    // one field differs from a. In pass 2, for example, only the font size changes, from 0 to 1.
    // The answer must be exactly 1, not just nonzero.
    int32_t* words[] = {&b.m_bkgd, &b.m_outline, &b.m_fontSize, &b.m_bkgdColor, &b.m_textColor};
    ++*words[field];
    EXPECT_EQ(a.mDiffers(b), 1) << field;
  }
}

TEST(SpotFormats, NamedEntriesLoadWhatWasSavedAndMissingOnesChangeNothing) {
  CGspSymbolFormat s;
  s.m_symbol = GSP_SYMBOL_PLUS;
  CGspTextFormat t;
  t.mSetDsnPreset();
  // The default settings keep nothing.
  s.mSave("marks");
  CGspSymbolFormat s2;
  // A failed load must report false and also leave the object as it was constructed, which the
  // next line checks.
  EXPECT_FALSE(s2.mLoad("marks"));
  EXPECT_EQ(s2, CGspSymbolFormat{});

  MemoryDisplaySettings settings;
  // From here the formats save to and load from a local object, so it has to be uninstalled again
  // before the test returns.
  gsp_set_display_settings(&settings);
  s.mSave("marks");
  t.mSave("labels");
  EXPECT_TRUE(s2.mLoad("marks"));
  EXPECT_EQ(s2, s);
  CGspTextFormat t2;
  EXPECT_TRUE(t2.mLoad("labels"));
  EXPECT_EQ(t2, t);
  // All five values differ from those of mSetDefault (0, 0, 0, 202, 221), so a failed load that
  // fell back to the defaults would show.
  CGspTextFormat t3(1, 1, 3, 5, 7);
  EXPECT_FALSE(t3.mLoad("other"));
  EXPECT_EQ(t3, CGspTextFormat(1, 1, 3, 5, 7));
  // Takes the pointer back before settings is destroyed; otherwise later loads and saves would go
  // through a dangling address.
  gsp_set_display_settings(nullptr);
}

// ---------------------------------------------------------------------------
// Type records

TEST(SpotFormatTypes, RecordsCarryTheirNumbersSizesAndFields) {
  struct FieldWant {
    uint16_t id;
    int32_t offset;
    const char* name;
  };
  struct Want {
    Record* record;
    uint16_t type;
    const char* name;
    uint32_t file_size;
    std::vector<FieldWant> fields;
  };
  // Text format field ids do not follow the memory order: id 3 is the text colour at offset 16 and
  // id 5 the font size at offset 8. Fields are therefore looked up by id and their offsets
  // compared, not their positions in the list.
  const Want wants[] = {
      {gsp_symbol_format_schema_type(), 140, "CGspSymbolFormat", 12,
       {{1, 0, "m_symbol"}, {2, 4, "m_style"}, {3, 8, "m_color"}}},
      {gsp_symbol_format_ptr_schema_type(), 141, "CGspSymbolFormatPtr", 4, {{1, 0, "CGspSymbolFormatPtr"}}},
      {gsp_text_format_schema_type(), 142, "CGspTextFormat", 20,
       {{1, 0, "m_bkgd"}, {2, 4, "m_outline"}, {3, 16, "m_textColor"}, {4, 12, "m_bkgdColor"}, {5, 8, "m_fontSize"}}},
      {gsp_text_format_ptr_schema_type(), 143, "CGspTextFormatPtr", 4, {{1, 0, "CGspTextFormatPtr"}}},
  };
  for (const Want& w : wants) {
    SCOPED_TRACE(w.name);
    ASSERT_NE(w.record, nullptr);
    EXPECT_EQ(w.record->type, w.type);
    EXPECT_STREQ(w.record->name, w.name);
    EXPECT_EQ(w.record->flags & 0x10, 0x10);
    EXPECT_EQ(w.record->version, 1000);
    ASSERT_EQ(w.record->nfields, w.fields.size());
    for (const FieldWant& fw : w.fields) {
      Field* f = sf_find_field(w.record, fw.id);
      ASSERT_NE(f, nullptr) << fw.id;
      EXPECT_STREQ(f->name, fw.name);
      EXPECT_EQ(f->offset, fw.offset);
      // Here file_size only selects the branch: 4 marks the two pointer records. Each of them must
      // point to the record numbered one below it, 141 to 140 and 143 to 142. The stored sizes
      // themselves are compared in the round trip below.
      if (w.file_size == 4) {
        EXPECT_EQ(f->type, SF_pointer);
        EXPECT_EQ(f->pointer_type, w.type - 1);
      } else {
        // An enumeration, or after a dictionary's analysis its four-byte
        // unsigned kind.
        EXPECT_TRUE(f->type == SF_enum || f->type == SF_ulong) << f->type;
      }
    }
  }
  // The built-in layouts: same size in memory as in the file for the
  // formats, four bytes in the file for the pointers.
  EXPECT_EQ(sizeof(CGspSymbolFormat), 12u);
  EXPECT_EQ(sizeof(CGspTextFormat), 20u);
}

// A document of both formats behind their pointer records.
struct SftDoc {
  // Plain pointers that own nothing: when writing they lead to the test's locals, when reading to
  // blocks held by SftAllocations.
  CGspSymbolFormat* symbol;
  CGspTextFormat* text;
};

// The dictionary points at the records array inside the same object, so a copy would still refer
// to the original's members. Keep the object in one place.
struct SftDictionary {
  Field doc_fields[2];
  Record records[5];
  Dictionary dict;
  SftDictionary() {
    // Both fields name the pointer records, not the formats themselves, so writing and reading
    // have to follow each pointer to reach the format behind it.
    doc_fields[0] = sf_field(1, GSP_TYPE_SYMBOL_FORMAT_PTR, offsetof(SftDoc, symbol), "symbol");
    doc_fields[1] = sf_field(2, GSP_TYPE_TEXT_FORMAT_PTR, offsetof(SftDoc, text), "text");
    records[0] = sf_record(1000, "Doc", sizeof(SftDoc), doc_fields, 2);
    records[1] = *gsp_symbol_format_schema_type();
    records[2] = *gsp_symbol_format_ptr_schema_type();
    records[3] = *gsp_text_format_schema_type();
    records[4] = *gsp_text_format_ptr_schema_type();
    dict.type = 7;
    dict.version = 1000;
    dict.nrecs = 5;
    dict.records = records;
    dict.name = "Formats";
    // Comes last because the check needs the finished record list and its count.
    sf_check_dictionary(&dict);
  }
};

// Owns the memory of everything read from the file. The document and both formats behind it are
// valid only as long as this object lives, as its destructor frees every block.
struct SftAllocations {
  std::vector<void*> blocks;
  ~SftAllocations() {
    for (void* p : blocks) std::free(p);
  }
  static void* allocate(uint32_t bytes, int, sf_statistics*, void* user) {
    // calloc may return null for zero bytes, so at least one byte is requested. The user pointer
    // is the SftAllocations object that was passed to mReadRecords.
    void* p = std::calloc(bytes ? bytes : 1, 1);
    static_cast<SftAllocations*>(user)->blocks.push_back(p);
    return p;
  }
};

TEST(SpotFormatTypes, BothFormatsRoundTripThroughAStableFileInTheirStoredLayout) {
  // Being static, it keeps its address and outlives both file handles that are given a pointer to
  // it.
  static SftDictionary d;
  CGspSymbolFormat s;
  s.m_symbol = GSP_SYMBOL_TRIANGLE;
  s.m_style = GSP_STYLE_THICK;
  s.m_color = GSP_COLOR_BLUE;
  CGspTextFormat t(1, 1, 3, 202, 223);
  SftDoc doc{&s, &t};
  TempDir dir;
  const std::string path = dir.path("formats.sf");
  {
    // The inner block ends the writer's life before the same path is opened for reading. The ids
    // 128 for the dictionary and 129 for the records must match those used by the reader.
    SFB_HandlePtr w(sfb_create(path.c_str(), 0, "formats", false, false));
    w->mWriteDictionary(128, 0, &d.dict);
    w->mWriteRecords(129, 0, &d.dict, &doc, 1, 1000);
    w->mClose();
  }
  SFB_HandlePtr r(sfb_open(path.c_str(), false, false));
  r->mReadDictionary(128, 0);
  // This is the dictionary as stored in the file, not d.dict, so the checks below see the layout
  // that was really written.
  Dictionary* fd = r->mFileDictionary();
  ASSERT_NE(fd, nullptr);
  // The stored layouts: 12 and 20 bytes, pointers of four bytes.
  EXPECT_EQ(sf_find_record(fd, 140)->size, 12u);
  EXPECT_EQ(sf_find_record(fd, 141)->size, 4u);
  EXPECT_EQ(sf_find_record(fd, 142)->size, 20u);
  EXPECT_EQ(sf_find_record(fd, 143)->size, 4u);
  EXPECT_EQ(sf_find_field(sf_find_record(fd, 142), 3)->offset, 16);
  EXPECT_EQ(sf_find_field(sf_find_record(fd, 142), 5)->offset, 8);
  SftAllocations mem;
  sf_result result;
  // Passing d.dict asks for the records in this program's layout, so the four-byte pointers of the
  // file become native ones in SftDoc.
  r->mReadRecords(129, 0, &d.dict, &result, &SftAllocations::allocate, &mem, nullptr);
  auto* back = static_cast<SftDoc*>(result.address);
  ASSERT_NE(back, nullptr);
  ASSERT_NE(back->symbol, nullptr);
  ASSERT_NE(back->text, nullptr);
  EXPECT_EQ(*back->symbol, s);
  EXPECT_EQ(*back->text, t);
}

// ---------------------------------------------------------------------------
// Drawing and panels (headless window layer)

class SpotFormatPanels : public WindowTest {
 protected:
  wtest::CommandFixture fx;
  void TearDown() override {
    // Panel state is reset before the base class tears down its own set-up.
    panel_base_reset();
    WindowTest::TearDown();
  }
};

TEST_F(SpotFormatPanels, TheSwatchIsSevenPixelsAcrossOnThePanelBackground) {
  struct Case {
    int32_t symbol;
    int32_t style;
  };
  for (const Case c : {Case{GSP_SYMBOL_SQUARE, GSP_STYLE_FILLED}, Case{GSP_SYMBOL_PLUS, GSP_STYLE_OUTLINE},
                       Case{GSP_SYMBOL_ELLIPSE, GSP_STYLE_OUTLINE}}) {
    // An odd size gives the canvas a true centre pixel at (7, 7), so half-size 3 spans 4 to 10 in
    // both directions.
    wtest::Canvas canvas(15, 15);
    CGspSymbolFormat f;
    f.m_symbol = c.symbol;
    f.m_style = c.style;
    f.m_color = GSP_COLOR_RED;
    f.mDrawSample(canvas.g);
    Imgbox box{};
    ASSERT_TRUE(canvas.bounds(wtest::tagColor(GSP_COLOR_RED), &box)) << c.symbol;
    // Half-size 3 around (7, 7): seven pixels across at most; lines and
    // rectangles leave out their far edge.
    EXPECT_GE(box.first.x, 4);
    EXPECT_GE(box.first.y, 4);
    EXPECT_LE(box.last.x, 10);
    EXPECT_LE(box.last.y, 10);
    // A difference of 5 means six pixels: a line from 4 that leaves out its far edge at 10 ends at
    // 9, and 9 - 4 = 5.
    EXPECT_GE(box.last.x - box.first.x, 5) << c.symbol;
    EXPECT_TRUE(canvas.is(0, 0, wtest::tagColor(GSP_COLOR_SWATCH_BG)));
    EXPECT_TRUE(canvas.is(14, 14, wtest::tagColor(GSP_COLOR_SWATCH_BG)));
  }
}

// A query panel that clicks its controls once it is open.
template <class Query>
class SftClickingQuery : public Query {
 public:
  std::vector<int32_t> clicks;
  std::string screenshot;  // the panel as it opened, into the test output
  template <class Format>
  SftClickingQuery(Format* f, std::vector<int32_t> c) : Query(f, SftClickingQuery::centred()), clicks(std::move(c)) {}
  // Static because the constructor calls it to build the argument for the base class, before the
  // object itself exists.
  static PlacementDesc centred() {
    PlacementDesc p{};
    p.mClear();
    p.mCentreOnScreen();
    return p;
  }
  // The panel as Done finds it, its choices made.
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override {
    // The picture is taken when Done arrives, after the clicks queued ahead of it and before the
    // base class acts on Done. The window pointer is tested first because the pixels are read
    // through it.
    pnl* p = this->mGetRecord();
    if (event.ident == GSP_QUERY_DONE && !screenshot.empty() && p->window)
      plat::writePng(gvtest::testOutputPath(screenshot), plat::headless::windowPixels(p->window->win->handle),
                     *gfx_palette());
    return Query::mOnControlEvent(event, placement);
  }
  // The clicks are only queued here, and the modal run handles them in list order. Each list in
  // these tests ends with Done or Cancel so that the run comes to an end.
  void mAfterOpen() override {
    for (int32_t id : clicks) panel_push_event(this->mGetRecord(), CE_ACTION, nullptr, 0, id, 0);
  }
};

TEST_F(SpotFormatPanels, SymbolPanelPreselectsTheFormatAndDoneWritesTheChoices) {
  // The starting values differ from the clicked ones in all three groups, so each changed field
  // proves that its own click reached the format.
  CGspSymbolFormat f;
  f.m_symbol = GSP_SYMBOL_CROSS;
  f.m_style = GSP_STYLE_FILLED;
  f.m_color = GSP_COLOR_GREEN;
  {
    // Style "thick", colour "blue", symbol "triangle", then Done.
    SftClickingQuery<CGspSymbolFormatQuery> q(
        &f, {CGspFormatQuery::mChoiceIdent(0, 2), CGspFormatQuery::mChoiceIdent(1, 1),
             CGspFormatQuery::mChoiceIdent(2, 4), GSP_QUERY_DONE});
    q.screenshot = "spot_symbol_format_panel.png";
    // The groups can be read before the panel runs, since the constructor has already turned the
    // format into selected indices. An ident is built from the group index and the choice index,
    // so mChoiceIdent(2, 4) is choice 4 of "Symbol".
    const auto& g = q.mGroups();
    ASSERT_EQ(g.size(), 3u);
    EXPECT_STREQ(g[0].label, "Style");
    EXPECT_EQ(g[0].selected, 1);
    EXPECT_STREQ(g[1].label, "Color");
    EXPECT_EQ(g[1].selected, 3);
    EXPECT_STREQ(g[2].label, "Symbol");
    EXPECT_EQ(g[2].selected, 2);
    q.mRunModal(8);
    EXPECT_EQ(q.mModalResult(), GSP_QUERY_DONE);
  }
  EXPECT_EQ(f.m_style, GSP_STYLE_THICK);
  EXPECT_EQ(f.m_color, GSP_COLOR_BLUE);
  EXPECT_EQ(f.m_symbol, GSP_SYMBOL_TRIANGLE);

  // A colour the panel does not offer leaves its group empty, and Done
  // leaves it alone.
  f.m_color = GSP_COLOR_BLACK;
  {
    SftClickingQuery<CGspSymbolFormatQuery> q(&f, {GSP_QUERY_DONE});
    // An index of -1 means that no choice is selected.
    EXPECT_EQ(q.mGroups()[1].selected, -1);
    q.mRunModal(8);
  }
  EXPECT_EQ(f.m_color, GSP_COLOR_BLACK);
}

TEST_F(SpotFormatPanels, TextPanelShowsBlackForOtherColoursAndStoresIt) {
  CGspTextFormat f(1, 0, 2, 219, 220);
  {
    SftClickingQuery<CGspTextFormatQuery> q(&f, {GSP_QUERY_DONE});
    q.screenshot = "spot_text_format_panel.png";
    const auto& g = q.mGroups();
    ASSERT_EQ(g.size(), 4u);
    EXPECT_STREQ(g[0].label, "Background");
    EXPECT_STREQ(g[1].label, "Outline");
    EXPECT_STREQ(g[2].label, "Color");
    EXPECT_STREQ(g[3].label, "Font size");
    // Text colour 220 is not on offer here, and the panel falls back to choice 0 where the symbol
    // panel would select nothing. Done then stores black, so 220 becomes 201 without a click on
    // any choice.
    EXPECT_EQ(g[2].selected, 0);
    EXPECT_STREQ(g[2].choices[0].label, "black");
    q.mRunModal(8);
  }
  // The background colour is never the panel's to change.
  EXPECT_EQ(f, CGspTextFormat(1, 0, 2, 219, 201));
}

TEST_F(SpotFormatPanels, CancelAndEscapeLeaveTheFormatsAndQueryAnswersFalse) {
  CGspTextFormat t(0, 1, 3, 202, 224);
  {
    // The first click changes the background choice inside the panel only; Cancel drops it because
    // choices reach the format on Done.
    SftClickingQuery<CGspTextFormatQuery> q(&t, {CGspFormatQuery::mChoiceIdent(0, 1), GSP_QUERY_CANCEL});
    q.mRunModal(8);
  }
  EXPECT_EQ(t, CGspTextFormat(0, 1, 3, 202, 224));

  PlacementDesc p{};
  p.mClear();
  p.mCentreOnScreen();
  CGspSymbolFormat s;
  // The key is queued before the call because mQuery runs its own modal loop and returns only when
  // the panel closes. Each query uses up one key.
  plat::headless::key(plat::vk::Escape);
  EXPECT_FALSE(s.mQuery(p));
  EXPECT_EQ(s, CGspSymbolFormat{});
  plat::headless::key(plat::vk::Escape);
  EXPECT_FALSE(t.mQuery(p));
  // Return presses Done: nothing changed, so the answer is still false.
  plat::headless::key(plat::vk::Return);
  EXPECT_FALSE(t.mQuery(p));
}

TEST_F(SpotFormatPanels, APanelWithoutAFormatThrows) {
  PlacementDesc p{};
  p.mClear();
  // The constructor itself refuses the null pointer, so the panel need not be run to see the
  // exception.
  EXPECT_THROW(CGspSymbolFormatQuery(nullptr, p), CTLException);
  EXPECT_THROW(CGspTextFormatQuery(nullptr, p), CTLException);
}

}  // namespace
