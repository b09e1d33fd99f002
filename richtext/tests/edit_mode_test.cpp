// Edit mode on the headless screen: what a string loaded into the edit
// control reads back as, the selection's formats, the selection's bounds,
// clearing, undo, the text limit, and what the object does around its
// control. Typing goes through the layer's scripted keys.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/geometry.h"
#include "platform/headless.h"
#include "platform/message.h"
#include "platform/message_queue.h"
#include "platform/surface.h"
#include "platform/system.h"
#include "platform/window.h"
#include "richtext/rich_edit_control.h"
#include "richtext/rich_text.h"
#include "richtext/rich_text_char_format.h"
#include "richtext/rich_text_str.h"
#include "testing/rich_text_runs.h"

namespace {

using edittest::describe;
using edittest::stringOf;
using edittest::Style;
using Script = CRichTextCharFormat::EScriptType;

// The two styles differ in face, size, bold, italic and colour but agree on underline and script,
// which the test of mixed selections relies on. Colours hold red in the low byte, so 0x0000FF is
// red.
const Style kBold{"Arial", 12, true, false, false, Script::Normal, 0x0000FF};
const Style kItalic{"Times New Roman", 14, false, true, false, Script::Normal, 0x008000};
const RECT kArea{10, 10, 310, 160};

// The ink of the control's client area (what differs from the background):
// its box, empty when there is none.
plat::Rect inkBox(const plat::Window* ctrl, uint32_t background) {
  plat::Surface pixels = plat::headless::windowPixels(ctrl);
  // Takes the colour apart from the low byte up: red, green, blue. The yellow 0x00FFFF becomes
  // {255, 255, 0}.
  plat::Rgb bg{uint8_t(background & 0xFF), uint8_t(background >> 8 & 0xFF), uint8_t(background >> 16 & 0xFF)};
  plat::Rect box;
  for (int y = 0; y < pixels.height(); ++y)
    for (int x = 0; x < pixels.width(); ++x)
      if (!(plat::unpackRgb(pixels.rawPixel(x, y)) == bg)) box = box.unite({x, y, x + 1, y + 1});
  return box;
}

class RichTextEditMode : public ::testing::Test {
 protected:
  // Each test starts with a newly installed 800 by 600 screen and one visible parent window, in
  // which the edit controls are made as children.
  void SetUp() override {
    plat::headless::install({800, 600});
    plat::WindowSpec request;
    request.title = "Editor";
    request.style = plat::style::Overlapped;
    request.outer = {50, 50, 450, 350};
    request.proc = plat::defaultProc;
    parent = plat::createWindow(request);
    ASSERT_NE(parent, nullptr);
    plat::showWindow(parent, plat::ShowCmd::Show);
  }
  // Installing again is the whole clean-up; the parent is not destroyed by hand. The CRichText
  // objects are locals of the test body, so they are gone before this runs.
  void TearDown() override { plat::headless::install(); }

  std::string text(const CRichText& rt) {
    // The buffer has one place more than the text for the terminating null. The returned count
    // then cuts the string to the characters copied: for "abcd" a buffer of 5 is cut to 4.
    std::string t(std::size_t(rt.GetTextStringLength()) + 1, '\0');
    t.resize(std::size_t(rt.GetTextString(t.data(), int(t.size()))));
    return t;
  }

  plat::Window* parent = nullptr;
};

TEST_F(RichTextEditMode, LoadedRunsReadBackUnchangedWithAngleAndAlignment) {
  const Style super{"Arial", 10, false, false, true, Script::Superscript, 0xFF0000};
  const Style sub{"Courier New", 8, true, true, false, Script::Subscript, 0};
  // The second string has a break inside a run, two breaks at the start of a run, and runs of a
  // single character, where a wrong run start by one would show.
  const std::vector<CRichTextStr> cases = {
      stringOf({{"ab", kBold}, {"cd", kItalic}}, 900, CRichTextStr::EAlignment::Centre),
      stringOf({{"x\ny", kBold}, {"2", super}, {"\n\nz", sub}}, 450, CRichTextStr::EAlignment::Right),
  };
  for (const CRichTextStr& source : cases) {
    CRichText rt;
    rt.SetTextString(source);
    ASSERT_TRUE(rt.EnterEditMode(parent, kArea));
    // The second string, "x\ny2\n\nz", counts 7. Breaks held as two characters would make it 10
    // and shift the starts of the later runs.
    EXPECT_EQ(rt.GetTextStringLength(), source.GetTextStringLength()) << "one character a line break";
    rt.ExitEditMode();
    EXPECT_EQ(rt.GetRichTextStr(), source) << describe(rt.GetRichTextStr()) << "wanted\n" << describe(source);
    // Leaving edit mode must also remove the child window, not just copy the text back.
    EXPECT_TRUE(plat::childWindows(parent).empty());
  }
}

TEST_F(RichTextEditMode, EnteringTwiceMakesOneControlAndAFailedEntryKeepsTheString) {
  CRichText rt;
  rt.SetTextString(stringOf({{"ab", kBold}}));
  // Without a parent the entry fails, and both the mode and the stored string must be as they
  // were.
  EXPECT_FALSE(rt.EnterEditMode(nullptr, kArea));
  EXPECT_FALSE(rt.InEditMode());
  EXPECT_EQ(rt.GetRichTextStr(), stringOf({{"ab", kBold}}));
  ASSERT_TRUE(rt.EnterEditMode(parent, kArea));
  // The second entry reports success because the object is already in edit mode, but it must not
  // add another child window.
  ASSERT_TRUE(rt.EnterEditMode(parent, kArea));
  EXPECT_EQ(plat::childWindows(parent).size(), 1u);
  EXPECT_EQ(plat::focusWindow(), plat::childWindows(parent).front());
}

TEST_F(RichTextEditMode, AnUntouchedEmptyControlReadsBackEmptyKeepingAngleAndAlignment) {
  CRichText rt;
  rt.SetAngle(4000);
  rt.SetTextAlignment(CRichTextStr::EAlignment::Right);
  ASSERT_TRUE(rt.EnterEditMode(parent, kArea));
  rt.ExitEditMode();
  EXPECT_TRUE(rt.Empty());
  // Reading back an empty control must not leave a run without characters, though the control may
  // have a current format.
  EXPECT_EQ(rt.GetNumStyleRuns(), 0);
  // Angles are in tenths of a degree and wrap at a full turn: 4000 - 3600 = 400.
  EXPECT_EQ(rt.GetAngle(), 400);
  EXPECT_EQ(rt.GetTextAlignment(), CRichTextStr::EAlignment::Right);
}

// Each operation on the selection "bc" of "abcd" (bold Arial, then a
// subscript "d"), read back.
TEST_F(RichTextEditMode, SelectionFormatsReadBackAsRuns) {
  const Style a = kBold;
  // The subscript "d" stands right after the selection. It shows whether a change spills over the
  // end of the selection or disturbs a format next to it.
  Style subD = kBold;
  subD.script = Script::Subscript;
  // Gives a copy of kBold with one change, so each case names just what the operation should
  // alter.
  auto with = [&](auto change) {
    Style s = kBold;
    change(s);
    return s;
  };
  struct Case {
    const char* what;
    // A plain function pointer is enough, since the lambdas in the table capture nothing.
    void (*apply)(CRichText&);
    Style bc;
  };
  // Each entry pairs an operation with the full style expected for "bc". In the "no face" entry a
  // null name must change nothing, so plain kBold is expected.
  const std::vector<Case> cases = {
      {"superscript", [](CRichText& r) { r.SetScriptStyle(CRichText::EScriptType::Superscript); },
       with([](Style& s) { s.script = Script::Superscript; })},
      {"subscript", [](CRichText& r) { r.SetScriptStyle(CRichText::EScriptType::Subscript); },
       with([](Style& s) { s.script = Script::Subscript; })},
      {"not bold", [](CRichText& r) { r.SetStyleBold(false); }, with([](Style& s) { s.bold = false; })},
      {"italic and underlined",
       [](CRichText& r) {
         r.SetStyleItalics(true);
         r.SetStyleUnderline(true);
       },
       with([](Style& s) { s.italic = s.underline = true; })},
      {"20 points", [](CRichText& r) { r.SetFontSize(20); }, with([](Style& s) { s.size = 20; })},
      {"green", [](CRichText& r) { r.SetFontColor(0x00FF00); }, with([](Style& s) { s.color = 0x00FF00; })},
      {"Courier New", [](CRichText& r) { r.SetSelectionFontFace("Courier New"); },
       with([](Style& s) { s.face = "Courier New"; })},
      {"no face", [](CRichText& r) { r.SetSelectionFontFace(nullptr); }, kBold},
      {"Times New Roman", [](CRichText& r) { r.SetFontFace(CRichTextCharFormat::EFontFaceType::TimesNewRoman); },
       with([](Style& s) { s.face = "Times New Roman"; })},
  };
  for (const Case& c : cases) {
    // A new object for each case, so that no format carries over from the one before.
    CRichText rt;
    rt.SetTextString(stringOf({{"abc", a}, {"d", subD}}));
    ASSERT_TRUE(rt.EnterEditMode(parent, kArea));
    // The end is exclusive: 1 to 3 selects "b" and "c".
    ASSERT_TRUE(rt.SetSelection(1, 3));
    c.apply(rt);
    rt.ExitEditMode();
    CRichTextStr want = stringOf({{"a", a}, {"bc", c.bc}, {"d", subD}});
    EXPECT_EQ(rt.GetRichTextStr(), want) << c.what << ":\n" << describe(rt.GetRichTextStr()) << "wanted\n"
                                         << describe(want);
  }
}

TEST_F(RichTextEditMode, NormalStyleEndsScriptsAndStyles) {
  Style subBold = kBold;
  subBold.script = Script::Subscript;
  subBold.italic = subBold.underline = true;
  CRichText rt;
  rt.SetTextString(stringOf({{"ab", subBold}}));
  ASSERT_TRUE(rt.EnterEditMode(parent, kArea));
  // An end of -1 stands for the end of the text.
  rt.SetSelection(0, -1);
  rt.SetStyleNormal();
  rt.ExitEditMode();
  // Normal style takes away bold, italic, underline and script but keeps face, size and colour. As
  // kBold has the others off already, clearing bold is all that is left to expect.
  Style normal = kBold;
  normal.bold = false;
  EXPECT_EQ(rt.GetRichTextStr(), stringOf({{"ab", normal}})) << describe(rt.GetRichTextStr());
}

TEST_F(RichTextEditMode, SelectionFormatTellsWhatIsTheSameOverTheSelection) {
  CRichText rt;
  CHARFORMAT cf;
  EXPECT_EQ(rt.GetSelectionCharFormat(cf), 0u) << "out of edit mode";
  rt.SetTextString(stringOf({{"ab", kBold}, {"cd", kItalic}}));
  ASSERT_TRUE(rt.EnterEditMode(parent, kArea));
  rt.SetSelection(0, 2);
  // The returned bits name the attributes that are the same over the whole selection; the values
  // themselves arrive in cf.
  uint32_t same = rt.GetSelectionCharFormat(cf);
  EXPECT_EQ(same, CRichEditCtrl::kAllAttributes);
  // Heights are in twips, twentieths of a point: 12 points are 240.
  EXPECT_EQ(cf.height, 12 * CHARFORMAT::kTwipsPerPoint);
  EXPECT_EQ(cf.effects, CHARFORMAT::kEffectBold);
  EXPECT_STREQ(cf.faceName, "Arial");
  // This takes "b" from the bold run and "c" from the italic one, so attributes that differ
  // between the styles must drop out of the returned bits.
  rt.SetSelection(1, 3);
  same = rt.GetSelectionCharFormat(cf);
  EXPECT_EQ(same & (CHARFORMAT::kMaskBold | CHARFORMAT::kMaskItalic | CHARFORMAT::kMaskSize |
                    CHARFORMAT::kMaskFace | CHARFORMAT::kMaskColor),
            0u);
  // Neither run is underlined, yet the bit is set: it says that the selection agrees on the
  // attribute, not that the attribute is on.
  EXPECT_NE(same & CHARFORMAT::kMaskUnderline, 0u);
}

TEST_F(RichTextEditMode, SelectionsAreClampedToTheText) {
  CRichText rt;
  long start = 7, end = 7;
  EXPECT_FALSE(rt.SetSelection(0, 1));
  EXPECT_FALSE(rt.GetSelection(&start, &end));
  rt.SetTextString(stringOf({{"abcdef", kBold}}));
  ASSERT_TRUE(rt.EnterEditMode(parent, kArea));
  // Both pointers are required; a null one makes the call fail even in edit mode.
  EXPECT_FALSE(rt.GetSelection(nullptr, &end));
  struct Case {
    long start, end, wantStart, wantEnd;
  };
  // The text is 6 long. Ends below or beyond it are pulled to 0 and 6, -1 as the end means 6, and
  // a reversed pair such as 4, 1 comes back in order as 1, 4.
  for (const Case& c : std::vector<Case>{{-5, 99, 0, 6}, {3, -1, 3, 6}, {2, 4, 2, 4}, {9, 9, 6, 6}, {4, 1, 1, 4}}) {
    EXPECT_TRUE(rt.SetSelection(c.start, c.end));
    ASSERT_TRUE(rt.GetSelection(&start, &end));
    EXPECT_EQ(start, c.wantStart) << c.start << ".." << c.end;
    EXPECT_EQ(end, c.wantEnd) << c.start << ".." << c.end;
  }
}

TEST_F(RichTextEditMode, ClearEmptiesTheWholeControlAndUndoBringsItBack) {
  CRichText rt;
  rt.SetTextString(stringOf({{"ab", kBold}, {"cd", kItalic}}));
  ASSERT_TRUE(rt.EnterEditMode(parent, kArea));
  // Selects just "b", to show that clearing does not stop at the selection.
  rt.SetSelection(1, 2);
  rt.OnEditClear();
  EXPECT_EQ(rt.GetTextStringLength(), 0);
  // Empty() looks at the stored string, while GetTextStringLength() asks the control as long as
  // edit mode lasts. The two may differ until the edit ends.
  EXPECT_FALSE(rt.Empty()) << "the stored string is the one loaded";
  rt.OnEditUndo();
  EXPECT_EQ(text(rt), "abcd");
  rt.ExitEditMode();
  // Undo has to bring back the two runs with their formats, not just the characters.
  EXPECT_EQ(rt.GetRichTextStr(), stringOf({{"ab", kBold}, {"cd", kItalic}})) << describe(rt.GetRichTextStr());
}

TEST_F(RichTextEditMode, TypedTextTakesTheFormatBeforeItAndUndoesAsOneEdit) {
  CRichText rt;
  rt.SetTextString(stringOf({{"ab", kBold}, {"cd", kItalic}}));
  ASSERT_TRUE(rt.EnterEditMode(parent, kArea));
  // The caret stands exactly between the bold and the italic run, where the typed text could take
  // either format.
  rt.SetSelection(2, 2);
  plat::headless::text("xy");
  plat::headless::key(plat::vk::Return);
  // Scripted keys wait in the message queue; the control sees them only when the queue is run.
  plat::headless::runUntilIdle();
  EXPECT_EQ(text(rt), "abxy\ncd");
  // One undo takes back the letters and the Return together. The next one undoes that undo, so the
  // typing returns.
  rt.OnEditUndo();
  EXPECT_EQ(text(rt), "abcd");
  rt.OnEditUndo();
  EXPECT_EQ(text(rt), "abxy\ncd") << "undoing the undo";
  rt.ExitEditMode();
  // The typed break belongs to the bold run as well, which therefore ends after "\n".
  EXPECT_EQ(rt.GetRichTextStr(), stringOf({{"abxy\n", kBold}, {"cd", kItalic}})) << describe(rt.GetRichTextStr());
}

// Each key from where the one before left the caret and the selection, in
// two lines of one run: up and down keep the caret's x, Ctrl goes by words
// and to the ends of the text, Shift moves only the caret's end.
TEST_F(RichTextEditMode, KeysMoveTheCaretAndShiftExtendsTheSelection) {
  using plat::mod::Control;
  using plat::mod::Shift;
  CRichText rt;
  // The break is character 3, the second line begins at 4 and the text ends at 8.
  rt.SetTextString(stringOf({{"abc\ndefg", kBold}}));
  ASSERT_TRUE(rt.EnterEditMode(parent, kArea));
  rt.SetSelection(1, 1);
  struct Case {
    int vkey;
    unsigned mods;
    long start, end;
  };
  // Down from 1 lands on 5, below the "b"; Up from 8 stops at 3, as the first line is shorter.
  // Without Shift, Left and Right on a selection just collapse it to its start or end: 0 to 3
  // becomes 0, and 0 to 5 becomes 5. Ctrl and Shift with Right go from 0 past the break to the
  // next word, at 4.
  const std::vector<Case> cases = {
      {plat::vk::Down, 0, 5, 5},       {plat::vk::End, 0, 8, 8},        {plat::vk::Up, 0, 3, 3},
      {plat::vk::Home, 0, 0, 0},       {plat::vk::End, Shift, 0, 3},    {plat::vk::Left, 0, 0, 0},
      {plat::vk::Right, Shift, 0, 1},  {plat::vk::Down, Shift, 0, 5},   {plat::vk::Right, 0, 5, 5},
      {plat::vk::End, Control, 8, 8},  {plat::vk::Left, Shift, 7, 8},   {plat::vk::Home, Control, 0, 0},
      {plat::vk::Right, Control | Shift, 0, 4},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    plat::headless::key(cases[i].vkey, cases[i].mods);
    plat::headless::runUntilIdle();
    long start = -1, end = -1;
    rt.GetSelection(&start, &end);
    EXPECT_EQ(start, cases[i].start) << "key " << i;
    EXPECT_EQ(end, cases[i].end) << "key " << i;
  }
  // BackSpace and Delete take the selection, else one character.
  rt.SetSelection(1, 1);
  // Delete takes the "b" after the caret, then BackSpace the "a" before it.
  plat::headless::key(plat::vk::Delete);
  plat::headless::key(plat::vk::Back);
  plat::headless::runUntilIdle();
  EXPECT_EQ(text(rt), "c\ndefg");
  // Selects the break and the "d", so one BackSpace joins the two lines.
  rt.SetSelection(1, 3);
  plat::headless::key(plat::vk::Back);
  plat::headless::runUntilIdle();
  EXPECT_EQ(text(rt), "cefg");
}

TEST_F(RichTextEditMode, TheCaretBlinksWhileTheControlHasTheFocus) {
  constexpr uint32_t kBlinkMs = 530;
  CRichText rt;
  // No text is loaded, so the caret is the only ink the control can show.
  ASSERT_TRUE(rt.EnterEditMode(parent, kArea));
  plat::Window* ctrl = plat::childWindows(parent).front();
  std::vector<bool> shown;
  for (int i = 0; i < 3; ++i) {
    plat::headless::runUntilIdle();
    // The picture is taken before the clock moves on, so the three entries stand for 0, 530 and
    // 1060 milliseconds.
    shown.push_back(!inkBox(ctrl, 0xFFFFFF).empty());
    plat::headless::advance(kBlinkMs);
  }
  EXPECT_EQ(shown, (std::vector<bool>{true, false, true}));
  // The clock has moved once more, but the queue has not been run since the third picture, so the
  // caret is still there to be measured.
  plat::Rect caret = inkBox(ctrl, 0xFFFFFF);
  EXPECT_EQ(caret.width(), 1);
  plat::setFocus(parent);
  plat::headless::advance(kBlinkMs);
  plat::headless::runUntilIdle();
  EXPECT_TRUE(inkBox(ctrl, 0xFFFFFF).empty()) << "no caret without the focus";
}

// Run starts are 16-bit: typing, pasting and replacing stop at the limit.
TEST_F(RichTextEditMode, TheControlHoldsAtMostTheLimit) {
  const std::size_t limit = CRichEditCtrl::kMaxTextLength;
  CRichText rt;
  // Leaves room for exactly three more characters.
  rt.SetTextString(stringOf({{std::string(limit - 3, 'a'), kBold}}));
  ASSERT_TRUE(rt.EnterEditMode(parent, kArea));
  rt.SetSelection(0, 0);
  plat::setClipboardText("12345");
  // Of the five characters "123" fit, and the rest is dropped rather than the whole paste refused.
  rt.OnEditPaste();
  EXPECT_EQ(rt.GetTextStringLength(), int(limit));
  // A key typed into the full control must be refused with one beep, so the count is taken just
  // before.
  int beeps = plat::headless::beepCount();
  plat::headless::text("z");
  plat::headless::runUntilIdle();
  EXPECT_EQ(rt.GetTextStringLength(), int(limit));
  EXPECT_EQ(plat::headless::beepCount(), beeps + 1);
  rt.SetSelection(0, 2);
  // Replacing "12" frees two places, so "wx" goes in and "yz" is cut off. The text then begins
  // with "wx", the "3" left from the paste, and the first letters "a".
  rt.ReplaceSelection("wxyz");
  EXPECT_EQ(rt.GetTextStringLength(), int(limit));
  rt.ExitEditMode();
  EXPECT_EQ(rt.GetTextStringLength(), int(limit));
  char head[8] = {};
  // The size counts the terminating null: of 8 places, 7 hold characters.
  rt.GetTextString(head, sizeof head);
  EXPECT_STREQ(head, "wx3aaaa");
}

TEST_F(RichTextEditMode, AppendWaitsAndAssignmentLeavesEditMode) {
  CRichText rt, other;
  rt.SetTextString(stringOf({{"ab", kBold}}));
  ASSERT_TRUE(rt.EnterEditMode(parent, kArea));
  rt.Append("zz", edittest::formatOf(kItalic));
  // The stored string does not show the appended text while edit mode lasts.
  EXPECT_EQ(rt.GetRichTextStr(), stringOf({{"ab", kBold}}));
  other.SetTextString(stringOf({{"cd", kItalic}}, 900));
  // Assigning over an object in edit mode must end that mode and remove its control, and the
  // string from the other object replaces what was being edited.
  rt = other;
  EXPECT_FALSE(rt.InEditMode());
  EXPECT_TRUE(plat::childWindows(parent).empty());
  EXPECT_EQ(rt.GetRichTextStr(), other.GetRichTextStr());
  CRichText copy(rt);
  EXPECT_EQ(copy.GetRichTextStr(), other.GetRichTextStr());
}

TEST_F(RichTextEditMode, ParagraphsAreAlignedOnTheBackgroundColour) {
  constexpr uint32_t kYellow = 0x00FFFF;
  // Where the text may lie off its ideal place: the margin and the glyphs' sides.
  constexpr int kSlack = 4;
  CRichText rt;
  rt.SetTextString(stringOf({{"ab\ncd", kBold}}));
  ASSERT_TRUE(rt.EnterEditMode(parent, kArea));
  plat::Window* ctrl = plat::childWindows(parent).front();
  rt.SetBkgColor(kYellow);
  // The caret would count as ink and could stretch the box beyond the text.
  plat::setFocus(parent);  // no caret in the picture
  // Asked from the control rather than taken from kArea, since the text is laid out in the client
  // area.
  const int width = plat::clientRect(ctrl).width();
  struct Case {
    CRichTextStr::EAlignment alignment;
    int wantLeft, wantRight;  // -1: no matter
  };
  // Left comes last, so it has to move text that was right-aligned just before, and cannot pass
  // merely because nothing happened.
  for (const Case& c : std::vector<Case>{{CRichTextStr::EAlignment::Centre, -1, -1},
                                         {CRichTextStr::EAlignment::Right, -1, width},
                                         {CRichTextStr::EAlignment::Left, 0, -1}}) {
    rt.SetTextAlignment(c.alignment);
    plat::headless::runUntilIdle();
    plat::Rect ink = inkBox(ctrl, kYellow);
    ASSERT_FALSE(ink.empty());
    if (c.wantLeft >= 0) {
      EXPECT_NEAR(ink.left, c.wantLeft, kSlack) << int(c.alignment);
    }
    if (c.wantRight >= 0) {
      EXPECT_NEAR(ink.right, c.wantRight, kSlack) << int(c.alignment);
    }
    if (c.wantLeft < 0 && c.wantRight < 0) {
      // Centred ink leaves equal gaps on both sides, so left equals width - right and the two
      // edges add up to the width.
      EXPECT_NEAR(ink.left + ink.right, width, kSlack) << "centred";
    }
  }
  EXPECT_EQ(rt.GetTextAlignment(), CRichTextStr::EAlignment::Left);
}

TEST_F(RichTextEditMode, ScrollBarsAndWrappingComeFromTheEditStyle) {
  const std::string words = "one two three four five six seven eight nine ten eleven twelve thirteen";
  for (bool wrap : {false, true}) {
    CRichText rt;
    rt.SetTextString(stringOf({{words, kBold}}));
    // Set before edit mode is entered, as these choices go into the style with which the control
    // is made.
    rt.ShowVertScrollBars(true);
    rt.ShowHorzScrollBars(!wrap);
    rt.EnableWordWrap(wrap);
    ASSERT_TRUE(rt.EnterEditMode(parent, RECT{10, 10, 210, 160}));
    plat::Window* ctrl = plat::childWindows(parent).front();
    EXPECT_TRUE(plat::windowStyle(ctrl) & plat::style::VScroll);
    EXPECT_EQ(bool(plat::windowStyle(ctrl) & plat::style::HScroll), !wrap);
    // Takes the caret away, so the measured height is that of the text alone.
    plat::setFocus(parent);
    plat::headless::runUntilIdle();
    plat::Rect ink = inkBox(ctrl, 0xFFFFFF);
    // One line of 12-point text is under 20 pixels high; wrapped, the words take several.
    if (wrap) {
      EXPECT_GT(ink.height(), 40);
    } else {
      EXPECT_LT(ink.height(), 20);
    }
    plat::ScrollInfo h = plat::scrollInfo(ctrl, plat::ScrollBar::Horizontal);
    if (!wrap) {
      // The scroll range has to cover the unbroken line, which is wider than the control.
      EXPECT_GT(h.max, plat::clientRect(ctrl).width()) << "the line runs past the control";
    }
  }
}

// Heights the program never sets (only whole points go in) still read back
// as whole points, rounded down.
TEST_F(RichTextEditMode, SizesReadBackInWholePointsRoundedDown) {
  // Uses the control directly, as the methods of CRichText take whole points and could not set the
  // heights below.
  std::unique_ptr<CRichEditCtrl> ctrl =
      CRichEditCtrl::Create(parent, {10, 10, 300, 100}, CRichText::kEditControlStyle, CRichText::kEditControlId);
  ASSERT_NE(ctrl, nullptr);
  stringOf({{"abc", kBold}}).UpdateEditCtrl(*ctrl);
  struct Case {
    int32_t twips;
    uint16_t points;
  };
  // At 20 twips a point, 239 is 11.95 points and reads back as 11, 259 is 12.95 and gives 12, and
  // 260 is exactly 13.
  for (const Case& c : std::vector<Case>{{239, 11}, {250, 12}, {259, 12}, {260, 13}}) {
    ctrl->SetSel(0, -1);
    CHARFORMAT cf;
    // Only the size is marked as given, so face, bold and colour stay those of the loaded text.
    cf.mask = CHARFORMAT::kMaskSize;
    cf.height = c.twips;
    ctrl->SetSelectionCharFormat(cf);
    Style s = kBold;
    s.size = c.points;
    CRichTextStr back(*ctrl, 0, CRichTextStr::EAlignment::Left);
    EXPECT_EQ(back, stringOf({{"abc", s}})) << c.twips << " twips:\n" << describe(back);
  }
}

}  // namespace
