// Text overlays: saved runs through the rich text and back (faces, scripts,
// line ends, sizes and the text limit), descriptions rebuilt from their
// records, autoscaling against the window's magnification while the record
// keeps the stored sizes, the anchor on each orientation's corner of the
// measured box, copies between images of different pixel sizes, and the
// properties panel's outcome, and the user's defaults applied to a text.
#include "overlays/text_overlay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "overlays/overlay_record.h"
#include "platform/font.h"
#include "richtext/rich_text_char_format.h"
#include "richtext/rich_text_str.h"
#include "shell/install_paths.h"
#include "shell/preferences.h"
#include "testing/file_text.h"
#include "testing/temp_dir.h"
#include "testing/window_test_util.h"
#include "window/graphics/device_record.h"
#include "window/images/image_view.h"

namespace {

// The autoscale preference, set for one test and put back.
class Autoscale {
 public:
  // The old value is read in the initialiser list, before the body overwrites the shared
  // preference. The object must therefore outlive the overlays' work that depends on the setting.
  explicit Autoscale(bool on) : m_was(user_preferences().lanes.autoscale_annotations) {
    user_preferences().lanes.autoscale_annotations = on;
  }
  ~Autoscale() { user_preferences().lanes.autoscale_annotations = m_was; }
  // A copy would restore the preference a second time, at a moment of its own.
  Autoscale(const Autoscale&) = delete;
  Autoscale& operator=(const Autoscale&) = delete;

 private:
  bool m_was;
};

// A canvas whose image pixels are 4 world units; the window system's world
// units per window pixel set the magnification, 254 / (dpi x size).
struct View {
  // An image large enough to fill the window at every zoom, and the centre
  // of the zoomed views.
  static constexpr int32_t kImagePixels = 100000;
  static constexpr float kCentre = 50000;
  wtest::Canvas canvas{400, 400};
  // A magnification of 0 or less keeps the view that vgi_set_view gives, in which an image pixel
  // covers 4 window pixels; the drawing and measuring tests count on that 4.
  explicit View(double magnification = 0) {
    crd_system image;
    // Size and inverse belong together: 4 units per pixel is 0.25 pixels per unit.
    image.size_x = image.size_y = 4;
    image.inverse_x = image.inverse_y = 0.25f;
    image.width = image.height = kImagePixels;
    vgi_set_view(canvas.g, &image, nullptr);
    if (magnification <= 0) return;
    // The magnification formula solved for the size. On a device of 100 dpi a magnification of 2
    // would need 254 / 200 = 1.27 world units per window pixel.
    const float world_per_pixel = float(254.0 / (canvas.g->device->dpi_x * magnification));
    vgi_set_scale_center(canvas.g, {world_per_pixel, world_per_pixel}, {kCentre, kCentre}, 0);
  }
  vgc* g() const { return canvas.g; }
};

// The name matters for TEXT_RUN_FACE_NAMED and stays empty for the coded faces. Styles, script and
// colour keep the defaults of OverTextRun, so a test sets only those it is about.
OverTextRun run_of(const std::string& text, int32_t face, int32_t points, const std::string& name = {}) {
  OverTextRun r;
  r.string = text;
  r.font = face;
  r.fontFace = name;
  r.fontSize = points;
  return r;
}

// An installed family that is none of the faces with a code of their own.
std::string installed_other_face() {
  // Both conditions are needed: the family must be one the rich text can use, and its face type
  // must be Other, or it would be read back as a code without a name. The result is empty when no
  // family passes.
  for (const plat::FontFamily& f : plat::listFontFamilies()) {
    CRichTextCharFormat format;
    format.SetFontFaceName(f.name);
    if (CRichTextCharFormat::s_enumLogFonts.Contains(f.name) &&
        format.GetFontFaceType() == CRichTextCharFormat::EFontFaceType::Other)
      return f.name;
  }
  return {};
}

class TextOverlay : public ::testing::Test {
 protected:
  // Runs while root still exists, as members are destroyed after TearDown. The properties panel
  // test leaves its last panel set and relies on the reset here to keep tests apart.
  void TearDown() override { text_overlays_reset_state(); }
  CRootOverlay root;
};

TEST_F(TextOverlay, SavedRunsComeBackThroughTheRichText) {
  const std::string installed = installed_other_face();
  struct Case {
    const char* what;
    OverTextRun in;
    // A null face leaves the rich text's face unchecked, as for "System", where only the code and
    // name read back are fixed.
    const char* face;  // of the rich text's run
    int32_t code;      // face code read back
    const char* name;  // face name read back
  } cases[] = {
      {"Courier New", run_of("a", TEXT_RUN_FACE_COURIER_NEW, 9), "Courier New", TEXT_RUN_FACE_COURIER_NEW, ""},
      {"Times New Roman", run_of("a", TEXT_RUN_FACE_TIMES_NEW_ROMAN, 9), "Times New Roman",
       TEXT_RUN_FACE_TIMES_NEW_ROMAN, ""},
      {"Symbol", run_of("a", TEXT_RUN_FACE_SYMBOL, 9), "Symbol", TEXT_RUN_FACE_SYMBOL, ""},
      {"Arial", run_of("a", TEXT_RUN_FACE_ARIAL, 9), "Arial", TEXT_RUN_FACE_ARIAL, ""},
      {"an unknown code", run_of("a", 17, 9), "Arial", TEXT_RUN_FACE_ARIAL, ""},
      {"System", run_of("a", TEXT_RUN_FACE_NAMED, 9, "System"), nullptr, TEXT_RUN_FACE_ARIAL, ""},
      {"a face not installed", run_of("a", TEXT_RUN_FACE_NAMED, 9, "No Such Face Here"), "Arial",
       TEXT_RUN_FACE_ARIAL, ""},
      {"a named face without a name", run_of("a", TEXT_RUN_FACE_NAMED, 9), "Arial", TEXT_RUN_FACE_ARIAL, ""},
  };
  for (const Case& c : cases) {
    CTextOverlayPC t(&root, CImageRect(10, 0, 10, 0));
    // Each case makes the whole trip: the saved run goes into the rich text, the face is looked at
    // there, and the run is read back. A face that cannot be used comes back as the Arial code
    // with an empty name, so the unusable name is not kept.
    t.mSetText(c.in);
    ASSERT_EQ(t.mGetRunCount(), 1) << c.what;
    CRichTextStrRun run;
    ASSERT_TRUE(t.mGetRichText().GetStyleRun(run, 0));
    if (c.face) {
      EXPECT_STREQ(run.GetCharFormat().GetFontFaceName(), c.face) << c.what;
    }
    OverTextRun back;
    ASSERT_TRUE(t.mGetRun(0, back));
    EXPECT_EQ(back.font, c.code) << c.what;
    EXPECT_EQ(back.fontFace, c.name) << c.what;
    EXPECT_EQ(back.fontSize, 9) << c.what;
    // The record kept after the change says the same.
    ASSERT_TRUE(t.mGetRecord().runs);
    ASSERT_EQ(t.mGetRecord().runs->items.size(), 1u);
    EXPECT_EQ(t.mGetRecord().runs->items[0], back) << c.what;
  }
  // Placed after the table, so a machine with few fonts still checks the coded faces and loses
  // only the named one.
  if (installed.empty()) GTEST_SKIP() << "no installed family beyond the coded faces";
  CTextOverlayPC t(&root, CImageRect(10, 0, 10, 0));
  t.mSetText(run_of("a", TEXT_RUN_FACE_NAMED, 9, installed));
  OverTextRun back;
  ASSERT_TRUE(t.mGetRun(0, back));
  EXPECT_EQ(back.font, TEXT_RUN_FACE_NAMED);
  EXPECT_EQ(back.fontFace, installed);
}

TEST_F(TextOverlay, ScriptsStylesLineEndsAndSizesOfSavedRuns) {
  using S = CRichTextCharFormat::EScriptType;
  struct Case {
    const char* what;
    OverTextRun in;
    S script;             // in the rich text
    const char* text;     // read back
    int32_t points;       // read back
    int32_t script_back;  // read back
  } cases[] = {
      {"superscript", [] { auto r = run_of("x", 3, 10); r.scriptStyle = 1; return r; }(), S::Superscript, "x", 10, 1},
      {"subscript", [] { auto r = run_of("x", 3, 10); r.scriptStyle = 2; return r; }(), S::Subscript, "x", 10, 2},
      {"an unknown script", [] { auto r = run_of("x", 3, 10); r.scriptStyle = 9; return r; }(), S::Normal, "x", 10, 0},
      {"a lone carriage return", run_of("a\rb\r", 3, 10), S::Normal, "a\r\nb\r\n", 10, 0},
      {"a line end kept", run_of("a\r\nb", 3, 10), S::Normal, "a\r\nb", 10, 0},
      {"a size past the editor's largest", run_of("x", 3, 70000), S::Normal, "x", 1638, 0},
      {"a negative size", run_of("x", 3, -1), S::Normal, "x", 1, 0},
      {"no size", run_of("x", 3, 0), S::Normal, "x", 1, 0},
  };
  // Line ends and sizes are changed on the way in, so the run read back differs from the one
  // given: "a\rb\r" returns as "a\r\nb\r\n", and 70000 points return as 1638. A later save would
  // write these values.
  for (const Case& c : cases) {
    CTextOverlayPC t(&root, CImageRect(10, 0, 10, 0));
    t.mSetText(c.in);
    CRichTextStrRun run;
    ASSERT_TRUE(t.mGetRichText().GetStyleRun(run, 0)) << c.what;
    EXPECT_EQ(run.GetCharFormat().GetFontScriptType(), c.script) << c.what;
    OverTextRun back;
    ASSERT_TRUE(t.mGetRun(0, back));
    EXPECT_EQ(back.string, c.text) << c.what;
    EXPECT_EQ(back.fontSize, c.points) << c.what;
    EXPECT_EQ(back.scriptStyle, c.script_back) << c.what;
  }
  // Any byte other than 0 is a style on; styles, colour and the runs' order
  // survive, and equal neighbours merge.
  CTextOverlayPC t(&root, CImageRect(10, 0, 10, 0));
  // The two bold runs are equal and become one run "BB", and the empty run adds none, so four
  // appends leave two runs. The 7 in isBold is read back as 1.
  OverTextRun bold = run_of("B", 3, 12);
  bold.isBold = 7;
  bold.color = 0x0000FF;
  OverTextRun italic = run_of("I", 3, 12);
  italic.isItalic = 1;
  italic.isUnderlined = 2;
  t.mAppendRun(bold);
  t.mAppendRun(bold);
  t.mAppendRun(italic);
  t.mAppendRun(run_of("", 3, 12));
  ASSERT_EQ(t.mGetRunCount(), 2);
  OverTextRun a, b;
  ASSERT_TRUE(t.mGetRun(0, a));
  ASSERT_TRUE(t.mGetRun(1, b));
  // An index past the last run returns false and must leave its argument alone: b is compared
  // below with the values that index 1 gave it.
  EXPECT_FALSE(t.mGetRun(2, b));
  EXPECT_EQ(a.string, "BB");
  EXPECT_EQ(a.isBold, 1);
  EXPECT_EQ(a.color, 0x0000FFu);
  EXPECT_EQ(b.string, "I");
  // Italic and underlined count 1 each and bold 0; the 2 stored in isUnderlined would make the sum
  // 3 if it came back unchanged.
  EXPECT_EQ(b.isItalic + b.isUnderlined + b.isBold, 2);
  EXPECT_EQ(t.mGetText(), "BBI");
}

TEST_F(TextOverlay, RunsThatWouldPassTheTextLimitAreCut) {
  CTextOverlayPC t(&root, CImageRect(10, 0, 10, 0));
  const std::size_t limit = CRichTextStr::kMaxTextLength;
  // Leaves room for exactly three characters.
  t.mAppendRun(run_of(std::string(limit - 3, 'a'), 3, 10));
  // With its line end made CR LF the run is "bb\r\ncc". "bb" takes two of the three places, the
  // pair needs two more and only one is left, so it is dropped together with "cc" and the text
  // ends at limit - 1.
  OverTextRun more = run_of("bb\rcc", 3, 10);
  more.isBold = 1;
  t.mAppendRun(more);
  // Two characters fit, then a line end that would be split goes whole.
  std::string text = t.mGetText();
  ASSERT_EQ(text.size(), limit - 1);
  EXPECT_EQ(text.substr(limit - 3), "bb");
  // The place left over is still usable: "z" fills it, and the "y" after it is dropped because the
  // text is full.
  t.mAppendRun(run_of("z", 3, 10));
  EXPECT_EQ(t.mGetText().size(), limit);
  t.mAppendRun(run_of("y", 3, 10));
  EXPECT_EQ(t.mGetText().size(), limit);
  EXPECT_EQ(t.mGetText().back(), 'z');
}

TEST_F(TextOverlay, ARecordRebuildsAnOverlayThatDescribesItselfTheSame) {
  View v;
  // CImageRect takes top, left, right, bottom. This box is the single point x 10, y 30, which is
  // where the text is put; the real box comes from measuring the text.
  CTextOverlayPC* t = createTextOverlay(&root, CImageRect(30, 10, 10, 30), v.g(), "Hello", 0);
  ASSERT_NE(t, nullptr);
  // A new overlay's text: Arial, 10 points, colour 0, no styles.
  OverlaySave first;
  t->mDescribe(first);
  ASSERT_TRUE(first.runs);
  ASSERT_EQ(first.runs->items.size(), 1u);
  // Compares the whole run, so a style, script or face name that a new overlay wrongly carried
  // would show here too.
  EXPECT_EQ(first.runs->items[0], run_of("Hello", TEXT_RUN_FACE_ARIAL, 10));
  EXPECT_EQ(first.eType, uint32_t(OVERLAY_TYPE_TEXT));

  OverTextRun second = run_of("\rWorld", TEXT_RUN_FACE_TIMES_NEW_ROMAN, 14);
  second.scriptStyle = TEXT_RUN_SCRIPT_SUBSCRIPT;
  second.color = 0x00FF00;
  t->mAppendRun(second);
  // Orientation and alignment each take a pair of calls, one for the code and one for the setting
  // itself; the checks on the rebuilt overlay look at both the codes and the rich text's angle and
  // alignment.
  t->mSetOrientationCode(TEXT_ORIENTATION_DOWN);
  t->mSetOrientation(TEXT_ORIENTATION_DOWN);
  t->mSetAlignmentCode(TEXT_ALIGNMENT_RIGHT);
  t->mSetAlignment(TEXT_ALIGNMENT_RIGHT);
  t->mSetBackgroundFields(false, 0x123456);
  t->mRefreshRecord();
  // The box is measured last, since the second run and the quarter turn both change the size that
  // it must hold.
  t->mUpdateBoxForView(v.g());

  OverlaySave record;
  t->mDescribe(record);
  CTextOverlayPC* rebuilt = createTextOverlayFromRecord(&root, record);
  ASSERT_NE(rebuilt, nullptr);
  EXPECT_EQ(rebuilt->mKind(), OverlayKind::Text);
  EXPECT_EQ(rebuilt->mGetAnchor(), t->mGetAnchor());
  // Angles are in tenths of a degree: 2700 is three quarter turns.
  EXPECT_EQ(rebuilt->mGetRichText().GetAngle(), 2700);
  EXPECT_EQ(rebuilt->mGetRichText().GetTextAlignment(), CRichTextStr::EAlignment::Right);
  OverlaySave again;
  rebuilt->mDescribe(again);
  EXPECT_EQ(again.eType, record.eType);
  EXPECT_EQ(again.color, record.color);
  EXPECT_TRUE(box_equal(again.where, record.where));
  EXPECT_EQ(again.orientation, uint32_t(TEXT_ORIENTATION_DOWN));
  EXPECT_EQ(again.alignment, uint32_t(TEXT_ALIGNMENT_RIGHT));
  EXPECT_EQ(again.bkgColor, 0x123456u);
  EXPECT_EQ(again.bTransparentBkg, 0);
  ASSERT_TRUE(again.runs);
  ASSERT_EQ(again.runs->items.size(), 2u);
  // Equal runs alone could mean that both sides lost the same thing, so the next line also fixes
  // the text, with the lone carriage return of the second run now a full line end.
  EXPECT_EQ(again.runs->items, record.runs->items);
  EXPECT_EQ(again.runs->items[1].string, "\r\nWorld");

  // An overlay's content replaced by the record takes its runs and codes.
  CTextOverlayPC* label = createTextOverlay(&root, CImageRect(90, 70, 70, 90), v.g(), "old label", 0);
  // The label starts with other text and another place, so a run left over from "old label" would
  // make the comparison of the runs fail.
  label->mSetFromRecord(record, v.g());
  OverlaySave relabelled;
  label->mDescribe(relabelled);
  EXPECT_EQ(relabelled.runs->items, record.runs->items);
  EXPECT_EQ(relabelled.orientation, uint32_t(TEXT_ORIENTATION_DOWN));
  EXPECT_EQ(relabelled.bTransparentBkg, 0);

  // A clone is rebuilt the same way; the template keeps its type and is
  // never selected.
  auto* clone = static_cast<CTextOverlay*>(t->mClone(&root));
  OverlaySave cloned;
  clone->mDescribe(cloned);
  EXPECT_EQ(cloned.runs->items, record.runs->items);
  // The record is changed in place and only its type differs, so the template must still describe
  // the same runs as t.
  record.eType = OVERLAY_TYPE_AUTO_RENAME_TEMPLATE;
  CTextOverlayPC* templ = createTextOverlayFromRecord(&root, record);
  EXPECT_EQ(templ->mKind(), OverlayKind::AutoRenameTemplate);
  // For an ordinary text overlay the same call selects it, as the drawing test uses it to get an
  // outline.
  templ->mSelect(nullptr);
  EXPECT_FALSE(templ->mIsSelected());
  OverlaySave described;
  templ->mDescribe(described);
  EXPECT_EQ(described.eType, uint32_t(OVERLAY_TYPE_AUTO_RENAME_TEMPLATE));
  EXPECT_EQ(described.runs->items, record.runs->items);

  // Codes out of range in a record read as horizontal and left; an empty
  // run array is an empty text.
  OverlaySave odd;
  odd.eType = OVERLAY_TYPE_TEXT;
  odd.orientation = 7;
  odd.alignment = 0xFFFFFFFF;
  // An array without runs, which is not the same as a record whose runs pointer is null.
  odd.runs = std::make_unique<OverTextRunArray>();
  CTextOverlayPC* empty = createTextOverlayFromRecord(&root, odd);
  EXPECT_EQ(empty->mGetOrientationCode(), uint32_t(TEXT_ORIENTATION_HORIZONTAL));
  EXPECT_EQ(empty->mGetAlignmentCode(), uint32_t(TEXT_ALIGNMENT_LEFT));
  EXPECT_EQ(empty->mGetRichText().GetAngle(), 0);
  EXPECT_TRUE(empty->mIsEmpty());
}

TEST_F(TextOverlay, AutoscaleFollowsTheMagnificationAndTheRecordKeepsTheStoredSize) {
  struct Case {
    bool autoscale;
    double magnification;
    int32_t points;  // shown
  } cases[] = {
      {true, 0.01, 1},  // never below a point
      {true, 2, 20},
      {true, 25, 100},  // the scale stops at 10
      {false, 2, 10},
  };
  for (const Case& c : cases) {
    // Set before the overlay is made, because createTextOverlay already scales the text for the
    // view it is given.
    Autoscale autoscale(c.autoscale);
    View v(c.magnification);
    // Whole window columns per image column: near the asked magnification.
    const double magnification = vgi_magnification(v.g());
    ASSERT_NEAR(magnification, c.magnification, 0.05 * c.magnification);
    CTextOverlayPC* t = createTextOverlay(&root, CImageRect(30, 10, 10, 30), v.g(), "Hello", 0);
    // The scale follows the view even with autoscaling off: the last case has a scale near 2 and
    // still shows 10 points. The preference decides whether the scale is applied to the text, not
    // whether it is known.
    EXPECT_FLOAT_EQ(t->mGetScale(nullptr), float(std::min(magnification, double(kTextMaxScale)))) << c.magnification;
    CRichTextStrRun run;
    ASSERT_TRUE(t->mGetRichText().GetStyleRun(run, 0));
    // The shown size is the stored 10 points times the scale, held at 1 or more: 0.01 gives 0.1
    // and shows 1, 2 gives 20, and 25 is cut to 10 and gives 100.
    EXPECT_EQ(run.GetCharFormat().GetFontSize(), c.points) << c.magnification;
    OverlaySave record;
    t->mDescribe(record);
    ASSERT_TRUE(record.runs);
    EXPECT_EQ(record.runs->items[0].fontSize, kTextPlainPoints) << c.magnification;
    EXPECT_EQ(t->mGetRecord().runs->items[0].fontSize, kTextPlainPoints) << c.magnification;
    // Back at scale 1 the text shows the stored size again.
    t->mSetScale(1);
    ASSERT_TRUE(t->mGetRichText().GetStyleRun(run, 0));
    EXPECT_EQ(run.GetCharFormat().GetFontSize(), kTextPlainPoints);
    delete t;
  }
}

TEST_F(TextOverlay, TheAnchorIsTheOrientationsCornerOfTheMeasuredBox) {
  Autoscale off(false);
  View v;
  struct Case {
    uint32_t orientation;
    bool turned;  // a quarter turn: width and height swap
    // Lambdas without a capture convert to this function pointer, so each row carries its own
    // choice of corner.
    CImagePoint (*corner)(const CImageRect&);
  } cases[] = {
      {TEXT_ORIENTATION_HORIZONTAL, false, [](const CImageRect& b) { return CImagePoint(b.m_left, b.m_top); }},
      {TEXT_ORIENTATION_UP, true, [](const CImageRect& b) { return CImagePoint(b.m_left, b.m_bottom); }},
      {TEXT_ORIENTATION_UPSIDE_DOWN, false, [](const CImageRect& b) { return CImagePoint(b.m_right, b.m_bottom); }},
      {TEXT_ORIENTATION_DOWN, true, [](const CImageRect& b) { return CImagePoint(b.m_right, b.m_top); }},
  };
  for (const Case& c : cases) {
    // A box of one point again, x 50 and y 60. The text grows away from it in the direction the
    // orientation asks for: to the right and down when horizontal, to the left and up when upside
    // down.
    CTextOverlayPC* t = createTextOverlay(&root, CImageRect(60, 50, 50, 60), v.g(), "Hello wide text", 0);
    t->mSetOrientationCode(c.orientation);
    t->mSetOrientation(c.orientation);
    t->mUpdateBoxForView(v.g());
    const CImageRect& b = t->mGetBounds();
    EXPECT_EQ(t->mGetAnchor(), c.corner(b)) << c.orientation;
    EXPECT_EQ(t->mGetAnchor(), CImagePoint(50, 60)) << "the anchor stays where the text was put";
    // The box is the measured text in image pixels (4 window pixels each).
    SIZE size;
    t->mGetRichText().GetDrawingDimensions(v.g()->device->dc, &size);
    // The size is that of the unturned text, wider than high for every orientation. The quarter
    // turns therefore swap the two values themselves on the next line.
    ASSERT_GT(size.cx, size.cy);
    const int32_t across = (c.turned ? size.cy : size.cx) / 4, up = (c.turned ? size.cx : size.cy) / 4;
    // Whole image pixels cannot match the measured size exactly; the division by 4 drops a
    // remainder and the box may round the other way.
    EXPECT_NEAR(b.m_right - b.m_left, across, 1) << c.orientation;
    EXPECT_NEAR(b.m_top - b.m_bottom, up, 1) << c.orientation;
    // Moved by a new box, the anchor takes the same corner of it.
    t->mSetBounds(CImageRect(b.m_top + 7, b.m_left + 3, b.m_right + 3, b.m_bottom + 7));
    EXPECT_EQ(t->mGetAnchor(), c.corner(t->mGetBounds())) << c.orientation;
    delete t;
  }
}

TEST_F(TextOverlay, CopiesScaleTheAnchorToTheTargetsPixels) {
  View v;
  CTextOverlayPC* t = createTextOverlay(&root, CImageRect(30, 10, 10, 30), v.g(), "Hello", 0);
  // The same place in world units on both images: the anchor (10, 30) times 4 units is (40, 120),
  // and divided by the target's 2 units it becomes (20, 60).
  crd_system source, target;
  source.size_x = source.size_y = 4;
  source.inverse_x = source.inverse_y = 0.25f;
  target.size_x = target.size_y = 2;
  target.inverse_x = target.inverse_y = 0.5f;
  CRootOverlay other;
  auto* copy = static_cast<CTextOverlay*>(t->mCopyToImage(&other, source, target));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->mGetAnchor(), CImagePoint(20, 60));
  EXPECT_EQ(copy->mGetText(), "Hello");
  // The copy must hang under the target's root, not under the one that holds the source.
  EXPECT_EQ(copy->mGetParent(), &other);
}

int g_panel_runs = 0;
// Returns 0, which the overlay takes as accepted. The new text is appended at 10 points, the
// stored size and not the 20 shown at magnification 2.
int panel_ok(CTextOverlay* overlay, Gvrwin*, vgc*) {
  ++g_panel_runs;
  OverTextRun run = run_of("Edited", TEXT_RUN_FACE_ARIAL, 10);
  overlay->mClearRuns();
  overlay->mAppendRun(run);
  return 0;
}
// The comma counts the call and then returns 1, which the overlay takes as cancelled; the overlay
// itself is not touched.
int panel_cancel(CTextOverlay*, Gvrwin*, vgc*) { return ++g_panel_runs, 1; }

TEST_F(TextOverlay, ThePropertiesPanelEditsAtTheStoredSizes) {
  Autoscale on(true);
  View v(2);
  CTextOverlayPC* t = createTextOverlay(&root, CImageRect(30, 10, 10, 30), v.g(), "Hello", 0);
  // Cleared after creation, so a flag found set below can only come from the panel.
  t->mSetModified(false);
  // Without a panel nothing changes.
  t->mShowProperties(nullptr, v.g());
  EXPECT_FALSE(t->mChangedByProperties());
  EXPECT_EQ(t->mGetText(), "Hello");
  EXPECT_FALSE(t->mIsModified());
  struct Case {
    TextOverlayPropertiesPanel panel;
    bool ok;
    const char* text;
  } cases[] = {{panel_cancel, false, "Hello"}, {panel_ok, true, "Edited"}};
  for (const Case& c : cases) {
    g_panel_runs = 0;
    text_overlay_set_properties_panel(c.panel);
    t->mShowProperties(nullptr, v.g());
    EXPECT_EQ(g_panel_runs, 1);
    EXPECT_EQ(t->mChangedByProperties(), c.ok);
    EXPECT_EQ(t->mIsModified(), c.ok);
    EXPECT_EQ(t->mGetText(), c.text);
    EXPECT_EQ(t->mGetRecord().runs->items[0].string, c.text);
    EXPECT_EQ(t->mGetRecord().runs->items[0].fontSize, kTextPlainPoints);
  }
}

TEST_F(TextOverlay, TheUsersDefaultsReplaceTheFormatAndKeepTheText) {
  TempDir dir("textoverlaydefaults");
  // Puts the paths back even when an ASSERT leaves the test early. Declared after dir, it is
  // destroyed first, so the shared paths no longer name the directory when dir goes.
  struct Restore {
    InstallPaths saved = install_paths();
    ~Restore() { install_paths() = saved; }
  } restore;
  install_paths().user_prm_dir = dir.root();
  install_paths().user_name = "lab1";
  // Another user's section first; codes and a size out of range in the
  // other kind's file.
  ASSERT_TRUE(write_file_text(dir.path("textoverlay.prm"),
                              "[Text Overlay Defaults For:  lab2]\nSIZE = 40\n"
                              "[Text Overlay Defaults For:  lab1]\nFACE = Courier New\nSIZE = 24\nCOLOR = 255\n"
                              "BOLD = 5\nSCRIPT_STYLE = 1\nALIGNMENT = 1\nROTATION = 1\n"
                              "TRANSPARENT_BACKGROUND = 0\nBACKGROUND_COLOR = 65280\n"));
  // Each value is corrected by itself: the size is cut to the largest allowed, while an alignment
  // of 7 and a rotation of -1 fall back to 0.
  ASSERT_TRUE(write_file_text(dir.path("volumeUserLabel.prm"),
                              "[Text Overlay Defaults For:  lab1]\nSIZE = 70000\nALIGNMENT = 7\nROTATION = -1\n"));
  struct Case {
    int32_t kind;
    const char* face;
    int32_t points, script, bold;
    uint32_t color, alignment, orientation;
    bool transparent;
  } cases[] = {
      {TEXT_DEFAULTS_OVERLAY, "Courier New", 24, TEXT_RUN_SCRIPT_SUPERSCRIPT, 1, 255, TEXT_ALIGNMENT_CENTRE,
       TEXT_ORIENTATION_UP, false},
      {TEXT_DEFAULTS_VOLUME_USER_LABEL, "Arial", kTextMaxPointSize, 0, 0, 0, 0, 0, true},
      {TEXT_DEFAULTS_VOLUME_AUTO_LABEL, "Arial", 12, 0, 0, 0, 0, 0, true},  // no file
  };
  for (const Case& c : cases) {
    CTextOverlayPC t(&root, CImageRect(10, 0, 10, 0));
    t.mSetPlainText("two\r\nlines", 0);
    // Without a file the text gets 12 points and not the 10 of a new overlay, so the last case
    // shows that the built-in defaults are applied and not merely skipped.
    t.mApplyDefaults(c.kind);
    EXPECT_EQ(t.mGetText(), "two\r\nlines") << c.kind;
    // The format covers both lines alike, so they remain one run with the line end inside it.
    ASSERT_EQ(t.mGetRunCount(), 1) << c.kind;
    CRichTextStrRun run;
    ASSERT_TRUE(t.mGetRichText().GetStyleRun(run, 0));
    EXPECT_STREQ(run.GetCharFormat().GetFontFaceName(), c.face) << c.kind;
    const OverTextRun& kept = t.mGetRecord().runs->items.at(0);
    EXPECT_EQ(kept.fontSize, c.points) << c.kind;
    EXPECT_EQ(kept.scriptStyle, c.script) << c.kind;
    EXPECT_EQ(kept.isBold, c.bold) << c.kind;
    EXPECT_EQ(kept.color, c.color) << c.kind;
    EXPECT_EQ(t.mGetRecord().alignment, c.alignment) << c.kind;
    EXPECT_EQ(t.mGetRecord().orientation, c.orientation) << c.kind;
    // The rotation in the file counts quarter turns: ROTATION = 1 must turn the drawn text by one,
    // not just set the code in the record.
    EXPECT_EQ(t.mGetRichText().GetAngle(), c.orientation * kTextQuarterTurn) << c.kind;
    EXPECT_EQ(t.mGetRecord().bTransparentBkg != 0, c.transparent) << c.kind;
  }
}

TEST_F(TextOverlay, TextBackgroundAndOutlineAreDrawnInsideTheBox) {
  Autoscale off(false);
  // Colours hold red in the lowest byte and green in the next, so 0x0000FF is red.
  constexpr uint32_t kRed = 0x0000FF, kGreen = 0x00FF00;
  const plat::Rgb green{0, 255, 0};
  // Loose limits, because smoothed letter edges blend red with what lies behind them; the
  // background is a plain fill and is looked up as the exact green.
  const auto reddish = [](plat::Rgb p) { return p.r > 128 && p.g < 100 && p.b < 100; };
  struct Case {
    const char* what;
    const char* text;
    bool transparent, selected;
  } cases[] = {
      {"text alone", "Hello", true, false},
      {"on a background", "Hello", false, false},
      {"selected", "Hello", true, true},
      {"selected without text", "", true, true},
  };
  for (const Case& c : cases) {
    View v;
    // Read before anything is drawn; every pixel that differs from it later counts as ink.
    const plat::Rgb paper = v.canvas.at(0, 0);
    CTextOverlayPC* t = createTextOverlay(&root, CImageRect(60, 20, 20, 60), v.g(), c.text, kRed);
    t->mSetBackgroundFields(c.transparent, kGreen);
    if (c.selected) t->mSelect(nullptr);
    // The qualified name calls COverlay's own mDraw, whatever the derived classes declare under
    // that name.
    t->COverlay::mDraw(v.g());
    const CImageRect& b = t->mGetBounds();
    CWindowRect area = CWindowRect(b, v.g()->view).mNormalized();
    // The box is given in whole image pixels, so its window rectangle is widened to their outer
    // edges before ink is held against it. In both rectangles m_bottom is the lesser y and m_top
    // the greater.
    area.mExpandToPixelEdges(v.g()->view);
    Imgbox ink;
    ASSERT_TRUE(wtest::inkBounds(v.canvas, paper, &ink)) << c.what;
    Imgbox red;
    const bool any_red = v.canvas.boundsWhere(reddish, &red);
    EXPECT_EQ(any_red, *c.text != 0) << c.what;
    // A selected overlay is left out, because the outline of an empty text reaches one image pixel
    // past its box; its exact place is checked further down.
    if (!c.selected) {
      // Nothing outside the box's pixels.
      EXPECT_GE(ink.first.x, area.m_left) << c.what;
      EXPECT_LE(ink.last.x, area.m_right) << c.what;
      EXPECT_GE(ink.first.y, area.m_bottom) << c.what;
      EXPECT_LE(ink.last.y, area.m_top) << c.what;
    }
    if (!c.transparent) {
      Imgbox fill;
      ASSERT_TRUE(v.canvas.bounds(green, &fill)) << c.what;
      // The text's box starts at the anchor pixel's centre and its far
      // corner lies in the box's last pixel: the fill stays inside the box
      // and misses at most one image pixel (4 window pixels) each way.
      EXPECT_GE(fill.first.x, area.m_left) << c.what;
      EXPECT_LE(fill.last.x, area.m_right) << c.what;
      EXPECT_GE(fill.first.y, area.m_bottom) << c.what;
      EXPECT_LE(fill.last.y, area.m_top) << c.what;
      // One image pixel may be missing at each of the two sides, which makes 2 * 4 = 8 window
      // pixels in each direction.
      EXPECT_GE(fill.last.x - fill.first.x, area.m_right - area.m_left - 2 * 4) << c.what;
      EXPECT_GE(fill.last.y - fill.first.y, area.m_top - area.m_bottom - 2 * 4) << c.what;
    }
    if (c.selected) {
      // The outline joins the centres of the box's corner pixels, one
      // pixel more to the right and down for a box one pixel across.
      const int32_t widen_x = b.m_right == b.m_left ? 1 : 0, widen_y = b.m_top == b.m_bottom ? 1 : 0;
      const CWindowPoint low = CWindowPoint(CImagePoint(b.m_left, b.m_bottom - widen_y), v.g()->view, 0);
      const CWindowPoint high = CWindowPoint(CImagePoint(b.m_right + widen_x, b.m_top), v.g()->view, 0);
      // Exact equality also shows that "Hello" puts no ink outside its own outline.
      EXPECT_EQ(ink.first.x, low.m_x) << c.what;
      EXPECT_EQ(ink.first.y, low.m_y) << c.what;
      EXPECT_EQ(ink.last.x, high.m_x) << c.what;
      EXPECT_EQ(ink.last.y, high.m_y) << c.what;
      if (!*c.text) {
        EXPECT_EQ(ink.last.x - ink.first.x, 4) << "one image pixel wide";
      }
    }
    delete t;
  }
}

}  // namespace
