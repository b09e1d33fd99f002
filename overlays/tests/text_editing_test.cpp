// Rich-text editing in the program's windows on the headless screen: the
// properties editor (the selection's format and mask, masked formats,
// symbols, orientation and alignment codes, a text overlay's text in and
// out, the user's text defaults saved and applied) and the rich-edit
// backing of the panels' text editors (its text in and out, its control
// over the element's window, what it does without one, the focus), reached
// directly and through the panels' text editor elements.
#include "overlays/text_editing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/coordinates.h"
#include "foundation/exceptions.h"
#include "overlays/overlay.h"
#include "overlays/text_overlay.h"
#include "overlays/text_overlay_settings.h"
#include "panels/panel_base.h"
#include "panels/panel_builder.h"
#include "panels/text_editors.h"
#include "platform/headless.h"
#include "platform/window.h"
#include "richtext/rich_text.h"
#include "richtext/rich_text_char_format.h"
#include "richtext/rich_text_str.h"
#include "shell/install_paths.h"
#include "testing/overlay_shapes.h"
#include "testing/panel_fixture.h"
#include "testing/rich_text_runs.h"
#include "testing/temp_dir.h"
#include "window/commands/keysyms.h"
#include "window/graphics/device_record.h"
#include "window/graphics/vgc.h"
#include "window/panels/panel_desc.h"
#include "window/panels/panel_elements.h"
#include "window/panels/panel_lifecycle.h"
#include "window/windows/gfxwin.h"
#include "window/windows/gvrwin.h"
#include "window/windows/panel_event.h"
#include "window/windows/window_events.h"

namespace {

constexpr int kTwipsPerPoint = CHARFORMAT::kTwipsPerPoint;

class TextEditing : public PanelTest {
 protected:
  Gvrwin* shown() { return window(100, 100, 400, 300); }

  static std::vector<plat::Window*> controls(const Gvrwin* w) { return plat::childWindows(w->win->handle); }
};

std::string text_of(const CRichTextPel& backing) { return backing.mGetText().get(); }

TEST_F(TextEditing, TheBackingNeedsAWindowWithAGraphicsContext) {
  Gvrwin* w = shown();
  vgc* gc = w->gc;
  for (Gvrwin* window : {static_cast<Gvrwin*>(nullptr), w}) {
    w->gc = nullptr;
    try {
      CRichTextPelPC backing("abc", window);
      ADD_FAILURE() << "no exception";
    } catch (const CTLException& e) {
      EXPECT_STREQ(e.text(), "HA");
    }
    w->gc = gc;
  }
}

// The control covers the window, shows the text in 8-point "Courier New"
// and hands back exactly the characters it holds, NUL-terminated.
TEST_F(TextEditing, TheBackingEditsPlainTextInAControlOverTheWindow) {
  Gvrwin* w = shown();
  CRichTextPelPC backing("first\nline", w);
  ASSERT_EQ(controls(w).size(), 1u);
  plat::Window* ctrl = controls(w).front();
  EXPECT_EQ(plat::clientRect(w->win->handle).width(), plat::windowRect(ctrl).width());
  EXPECT_EQ(plat::focusWindow(), ctrl);
  EXPECT_EQ(text_of(backing), "first\nline");
  CHARFORMAT cf;
  uint32_t same = backing.mRichText().GetSelectionCharFormat(cf);
  EXPECT_TRUE(same & CHARFORMAT::kMaskFace);
  EXPECT_STREQ(cf.faceName, CRichTextPelPC::kFace);
  EXPECT_EQ(cf.height, CRichTextPelPC::kPoints * kTwipsPerPoint);

  struct Case {
    const char* given;
    const char* read;
  };
  for (const Case& c : {Case{nullptr, ""}, Case{"abc", "abc"}, Case{"", ""}, Case{"x\ny\n", "x\ny\n"}}) {
    backing.mSetText(c.given);
    std::unique_ptr<char[]> text = backing.mGetText();
    EXPECT_STREQ(text.get(), c.read) << (c.given ? c.given : "(null)");
    EXPECT_EQ(controls(w).size(), 1u) << "the same control reloaded";
  }
}

// A window whose graphics context has no native window gets no control:
// the backing keeps only what it is given.
TEST_F(TextEditing, WithoutANativeWindowTheBackingOnlyStoresTheText) {
  Gvrwin* w = shown();
  dsp_device* device = w->gc->device;
  w->gc->device = nullptr;
  {
    CRichTextPelPC backing("abc", w);
    EXPECT_FALSE(backing.mRichText().InEditMode());
    EXPECT_EQ(text_of(backing), "");
    backing.mSetText("stored");
    EXPECT_EQ(text_of(backing), "stored");
  }
  w->gc->device = device;
  EXPECT_TRUE(controls(w).empty());
}

// ---- the properties editor ----

using edittest::stringOf;
using edittest::Style;
using Script = CRichTextCharFormat::EScriptType;

const Style kArialBold{"Arial", 12, true, false, false, Script::Normal, 0x0000FF};
const Style kArialPlain{"Arial", 12, false, false, false, Script::Normal, 0x0000FF};

CRichText richTextOf(const std::vector<std::pair<std::string, Style>>& runs) {
  CRichText rt;
  rt.SetTextString(stringOf(runs));
  return rt;
}

CCharFormat formatOf(CRichTextEditCtrl& editor, long start, long end) {
  editor.mSetSelection(start, end);
  CCharFormat f;
  EXPECT_EQ(editor.mGetSelectionFormat(f), f.mask);
  return f;
}

// A bit of the mask is set only when its attribute is the same over the
// whole selection; sizes read back in whole points.
TEST_F(TextEditing, TheSelectionsFormatHasTheAttributesTheSameOverAllOfIt) {
  Style sub = kArialPlain;
  sub.script = Script::Subscript;
  sub.size = 14;
  Style super = kArialPlain;
  super.script = Script::Superscript;
  CRichTextEditCtrlPC editor(richTextOf({{"ab", kArialBold}, {"cd", kArialPlain}, {"e", sub}, {"f", super}}), shown());
  struct Case {
    long start, end;
    uint32_t set, clear;
    bool bold;
    int32_t script, size;
  };
  const uint32_t all_but_bold = CCharFormat::kFace | CCharFormat::kSize | CCharFormat::kItalic |
                                CCharFormat::kUnderline | CCharFormat::kColor | CCharFormat::kScript;
  for (const Case& c : {
           Case{0, 4, all_but_bold, CCharFormat::kBold, true, CCharFormat::kScriptNormal, 12},
           Case{0, 2, all_but_bold | CCharFormat::kBold, 0, true, CCharFormat::kScriptNormal, 12},
           Case{2, 5, CCharFormat::kBold | CCharFormat::kFace, CCharFormat::kSize | CCharFormat::kScript, false,
                CCharFormat::kScriptNormal, 12},
           Case{4, 5, all_but_bold | CCharFormat::kBold, 0, false, CCharFormat::kScriptSubscript, 14},
           Case{5, 6, all_but_bold | CCharFormat::kBold, 0, false, CCharFormat::kScriptSuperscript, 12},
       }) {
    CCharFormat f = formatOf(editor, c.start, c.end);
    SCOPED_TRACE(std::to_string(c.start) + ".." + std::to_string(c.end));
    EXPECT_EQ(f.mask & c.set, c.set);
    EXPECT_EQ(f.mask & c.clear, 0u);
    EXPECT_EQ(f.bold, c.bold) << "the first character's";
    EXPECT_EQ(f.script, c.script);
    EXPECT_EQ(f.size, c.size);
    EXPECT_EQ(f.face, "Arial");
    EXPECT_EQ(f.color, 0x0000FFu);
  }
}

// Bold Arial "abc" given Times New Roman, 20 points, green (mask 0x23)
// with bold off, italic and superscript that the mask leaves out.
const char* const kNewFace = "Times New Roman";
constexpr int32_t kNewSize = 20;
constexpr uint32_t kNewColour = 0x008000;
constexpr uint32_t kFaceSizeColour = CCharFormat::kFace | CCharFormat::kSize | CCharFormat::kColor;

void expectOnlyFaceSizeAndColourChanged(CRichTextEditCtrl& editor) {
  CCharFormat f = formatOf(editor, 0, 3);
  EXPECT_EQ(f.face, kNewFace);
  EXPECT_EQ(f.size, kNewSize);
  EXPECT_EQ(f.color, kNewColour);
  EXPECT_TRUE(f.bold);
  EXPECT_FALSE(f.italic);
  EXPECT_EQ(f.script, CCharFormat::kScriptNormal);
}

TEST_F(TextEditing, AFormatChangesOnlyTheAttributesInItsMask) {
  CRichTextEditCtrlPC editor(richTextOf({{"abc", kArialBold}}), shown());
  CCharFormat change;
  change.mask = kFaceSizeColour;
  change.face = kNewFace;
  change.size = kNewSize;
  change.color = kNewColour;
  change.bold = false;
  change.italic = true;
  change.script = CCharFormat::kScriptSuperscript;
  editor.mSetSelection(0, -1);
  editor.mApplyFormat(change);
  expectOnlyFaceSizeAndColourChanged(editor);
}

// A symbol inserted inside a word is one "Symbol" character; the character
// typed next has the word's face again.
TEST_F(TextEditing, ASymbolTakesTheSymbolFaceAndTypingGoesOnInTheFormatBefore) {
  CRichTextEditCtrlPC editor(richTextOf({{"Arial", kArialBold}}), shown());
  const char copyright = char(169);
  editor.mSetSelection(2, 2);
  editor.mInsertSymbol(copyright);
  editor.mInsertChar('x');
  std::string text(16, '\0');
  text.resize(size_t(editor.mRichText().GetTextString(text.data(), int(text.size()))));
  EXPECT_EQ(text, std::string("Ar") + copyright + "xial");
  struct Case {
    long at;
    const char* face;
  };
  for (const Case& c : {Case{1, "Arial"}, Case{2, "Symbol"}, Case{3, "Arial"}, Case{4, "Arial"}}) {
    CCharFormat f = formatOf(editor, c.at, c.at + 1);
    EXPECT_EQ(f.face, c.face) << c.at;
    EXPECT_TRUE(f.bold) << c.at;
    EXPECT_EQ(f.size, 12) << c.at;
  }
}

TEST_F(TextEditing, OrientationAndAlignmentCodesOutsideTheTableAreTheFirst) {
  CRichTextEditCtrlPC editor(richTextOf({{"ab", kArialBold}}), shown());
  struct Case {
    int32_t code;
    uint16_t angle;
    CRichTextStr::EAlignment alignment;
  };
  using A = CRichTextStr::EAlignment;
  for (const Case& c : {Case{1, 900, A::Centre}, Case{2, 1800, A::Right}, Case{3, 2700, A::Left},
                        Case{7, 0, A::Left}, Case{-1, 0, A::Left}, Case{5, 0, A::Left}}) {
    editor.mSetOrientation(c.code);
    editor.mSetAlignment(c.code);
    EXPECT_EQ(editor.mRichText().GetAngle(), c.angle) << c.code;
    EXPECT_EQ(editor.mRichText().GetTextAlignment(), c.alignment) << c.code;
  }
}

// Without a native window there is no control: the format reads empty and
// nothing changes.
TEST_F(TextEditing, WithoutANativeWindowTheEditorMakesNoControl) {
  Gvrwin* w = shown();
  dsp_device* device = w->gc->device;
  w->gc->device = nullptr;
  {
    CRichTextEditCtrlPC editor(richTextOf({{"ab", kArialBold}}), w);
    editor.mSetBold(false);
    editor.mInsertChar('x');
    CCharFormat f;
    EXPECT_EQ(editor.mGetSelectionFormat(f), 0u);
    EXPECT_FALSE(editor.mRichText().InEditMode());
    CRichText kept = editor.mRichText();
    EXPECT_EQ(kept.GetRichTextStr(), stringOf({{"ab", kArialBold}}));
  }
  w->gc->device = device;
  EXPECT_TRUE(controls(w).empty());
}

// The base describes each change as a format of one attribute group, so an
// editor that only applies formats has all of them.
class FormatRecorder final : public CRichTextEditCtrl {
 public:
  using CRichTextEditCtrl::CRichTextEditCtrl;
  void mSetBackgroundColor(uint32_t) override {}
  void mInsertChar(char) override {}
  void mInsertSymbol(char) override {}
  void mEndEdit(COverlay*) override {}
  uint32_t mGetSelectionFormat(CCharFormat&) override { return 0; }
  void mApplyFormat(const CCharFormat& format) override { applied.push_back(format); }
  bool mGetSelection(long*, long*) override { return false; }
  bool mSetSelection(long, long) override { return false; }
  std::vector<CCharFormat> applied;
};

TEST_F(TextEditing, EachFormatChangeOfTheBaseIsOneMaskedFormat) {
  FormatRecorder editor(shown());
  using F = CCharFormat;
  struct Case {
    std::function<void()> change;
    uint32_t mask;
    std::function<bool(const F&)> holds;
  };
  const Case cases[] = {
      {[&] { editor.mSetStyleNormal(); }, F::kBold | F::kItalic | F::kUnderline | F::kScript,
       [](const F& f) { return !f.bold && !f.italic && !f.underline && f.script == F::kScriptNormal; }},
      {[&] { editor.mSetBold(true); }, F::kBold, [](const F& f) { return f.bold; }},
      {[&] { editor.mSetItalic(true); }, F::kItalic, [](const F& f) { return f.italic; }},
      {[&] { editor.mSetUnderline(true); }, F::kUnderline, [](const F& f) { return f.underline; }},
      {[&] { editor.mSetScript(1); }, F::kScript, [](const F& f) { return f.script == F::kScriptSuperscript; }},
      {[&] { editor.mSetScript(2); }, F::kScript, [](const F& f) { return f.script == F::kScriptSubscript; }},
      {[&] { editor.mSetScript(7); }, F::kScript, [](const F& f) { return f.script == F::kScriptNormal; }},
      {[&] { editor.mSetFace("Symbol"); }, F::kFace, [](const F& f) { return f.face == "Symbol"; }},
      {[&] { editor.mSetColor(0x123456); }, F::kColor, [](const F& f) { return f.color == 0x123456u; }},
      {[&] { editor.mSetSize(24); }, F::kSize, [](const F& f) { return f.size == 24; }},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    editor.applied.clear();
    cases[i].change();
    ASSERT_EQ(editor.applied.size(), 1u) << i;
    EXPECT_EQ(editor.applied[0].mask, cases[i].mask) << i;
    EXPECT_TRUE(cases[i].holds(editor.applied[0])) << i;
  }
  EXPECT_EQ(editor.mGetCursor(), CRichTextEditCtrl::kCursor);
}

// ---- the editor of a text overlay ----

class TextOverlayEditing : public TextEditing {
 protected:
  void SetUp() override {
    TextEditing::SetUp();
    install_paths().user_prm_dir = dir.root();
    install_paths().user_name = "lab1";
  }
  void TearDown() override {
    install_paths() = saved;
    TextEditing::TearDown();
  }
  CTextOverlayPC* textOverlay(const std::vector<std::pair<std::string, Style>>& runs) {
    auto* overlay = new CTextOverlayPC(&root, CImageRect(40, 10, 60, 30));
    overlay->mSetRichText(richTextOf(runs));
    return overlay;
  }

  TempDir dir{"textediting"};
  InstallPaths saved = install_paths();
  CRootOverlay root;
};

// The editor loads a copy of the overlay's text and gives the edited text
// back when editing ends; for any other overlay it neither makes a control
// nor changes the overlay.
TEST_F(TextOverlayEditing, EditingEndsWithTheEditedTextInTheOverlay) {
  Gvrwin* w = shown();
  CTextOverlayPC* overlay = textOverlay({{"Hello", kArialPlain}});
  auto* shape = new ovtest::BoxShape(&root, CImageRect(5, 1, 4, 0));
  {
    std::unique_ptr<CRichTextEditCtrlPC> other = createRichTextEditCtrl(shape, w);
    EXPECT_FALSE(other->mRichText().InEditMode());
    EXPECT_TRUE(controls(w).empty());
  }
  std::unique_ptr<CRichTextEditCtrlPC> editor = createRichTextEditCtrl(overlay, w);
  ASSERT_EQ(controls(w).size(), 1u);
  editor->mSetSelection(0, 2);
  editor->mSetBold(true);
  const CRichTextStr before = CRichText(overlay->mGetRichText()).GetRichTextStr();
  editor->mEndEdit(shape);
  EXPECT_EQ(controls(w).size(), 1u) << "still editing";
  EXPECT_EQ(CRichText(overlay->mGetRichText()).GetRichTextStr(), before);
  editor->mEndEdit(overlay);
  EXPECT_TRUE(controls(w).empty());
  const CRichTextStr edited = stringOf({{"He", kArialBold}, {"llo", kArialPlain}});
  EXPECT_EQ(CRichText(overlay->mGetRichText()).GetRichTextStr(), edited)
      << edittest::describe(CRichText(overlay->mGetRichText()).GetRichTextStr());
}

// The defaults take the first selected character's format, with the colour
// bit set although the selection's colours differ, and the overlay's
// layout; a null overlay or an unwritable file saves nothing.
TEST_F(TextOverlayEditing, SavedDefaultsAreTheFirstSelectedCharactersFormat) {
  Style red = kArialBold, green = kArialPlain, blue = kArialPlain;
  red.color = 0x0000FF;
  green.color = 0x00FF00;
  blue.color = 0xFF0000;
  blue.size = 20;
  CTextOverlayPC* overlay = textOverlay({{"a", red}, {"b", green}, {"c", blue}});
  overlay->mSetAlignmentCode(2);
  overlay->mSetOrientationCode(1);
  overlay->mSetBackgroundFields(false, 0x00FFFF);
  std::unique_ptr<CRichTextEditCtrlPC> editor = createRichTextEditCtrl(overlay, shown());
  editor->mSetSelection(0, 3);
  EXPECT_FALSE(editor->mSaveDefaults(nullptr));
  ASSERT_TRUE(editor->mSaveDefaults(overlay));
  long start = -1, end = -1;
  editor->mGetSelection(&start, &end);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 1);

  CTextOverlaySettings saved(overlay->mGetDefaultsKind());
  ASSERT_TRUE(saved.mLoad());
  EXPECT_EQ(saved.m_color, 0x0000FFu);
  EXPECT_TRUE(saved.m_formatMask & CCharFormat::kColor);
  EXPECT_TRUE(saved.m_formatMask & CCharFormat::kSize);
  EXPECT_TRUE(saved.m_bold);
  EXPECT_EQ(saved.m_size, 12);
  EXPECT_EQ(saved.m_face, "Arial");
  EXPECT_EQ(saved.m_alignment, 2);
  EXPECT_EQ(saved.m_rotation, 1);
  EXPECT_FALSE(saved.m_transparentBackground);
  EXPECT_EQ(saved.m_backgroundColor, 0x00FFFFu);

  // A parameter folder below a plain file cannot take the defaults.
  {
    std::ofstream(dir.path("plain")) << "x";
  }
  install_paths().user_prm_dir = dir.path("plain") + "/below";
  EXPECT_FALSE(editor->mSaveDefaults(overlay));
}

// Defaults whose mask holds face, size and colour change only those: bold
// text stays bold.
TEST_F(TextOverlayEditing, AppliedDefaultsChangeOnlyTheSavedAttributes) {
  CTextOverlaySettings defaults(TEXT_DEFAULTS_OVERLAY);
  defaults.m_formatMask = kFaceSizeColour;
  defaults.m_face = kNewFace;
  defaults.m_size = kNewSize;
  defaults.m_color = kNewColour;
  defaults.m_bold = false;
  defaults.m_italic = true;
  defaults.m_scriptStyle = CCharFormat::kScriptSuperscript;
  defaults.mSave();
  CRichTextEditCtrlPC editor(richTextOf({{"abc", kArialBold}}), shown());
  editor.mSetSelection(0, -1);
  EXPECT_TRUE(editor.mApplyDefaults(TEXT_DEFAULTS_OVERLAY));
  expectOnlyFaceSizeAndColourChanged(editor);

  // Defaults that cannot be read are the built-in ones, as missing ones.
  {
    std::ofstream(dir.path("plain")) << "x";
  }
  install_paths().user_prm_dir = dir.path("plain") + "/below";
  EXPECT_TRUE(editor.mApplyDefaults(TEXT_DEFAULTS_OVERLAY));
  CCharFormat f = formatOf(editor, 0, 3);
  EXPECT_EQ(f.face, CTextOverlaySettings::kDefaultFace);
  EXPECT_EQ(f.size, CTextOverlaySettings::kDefaultPointSize);
  EXPECT_EQ(f.color, 0u);
  EXPECT_TRUE(f.bold);
}

// ---- the panels' text editors ----

class EditorPanel : public CPanel {
 public:
  std::string notes = "ab\ncd";
  void mBuildControls() override {
    PanelBuilder b(this);
    b.mAddTextEditor(1, ROW_NEW, &notes, 4, 20);
  }
};

class TextEditorElements : public TextEditing {
 protected:
  void SetUp() override {
    TextEditing::SetUp();
    text_editing_install_services();
  }
  void TearDown() override {
    texteditor_set_factory(nullptr);
    TextEditing::TearDown();
  }
};

// The panel's editor is a rich-edit control once the panel shows: the
// user's typing reaches the caller's string, Tab and Escape pass on to the
// panel, and the text outlives the panel's window.
TEST_F(TextEditorElements, ThePanelsEditorIsARichEditControl) {
  EditorPanel panel;
  panel.mShowDefault();
  settle();
  pnl* record = panel.mGetRecord();
  pel* e = pnl_find(record, 1);
  ASSERT_TRUE(e && e->embedded && texteditor_record(e));
  RichTextEditor& editor = *texteditor_record(e)->editor;
  ASSERT_EQ(controls(e->embedded).size(), 1u);
  EXPECT_EQ(editor.mGetText(), "ab\ncd");

  plat::setFocus(controls(e->embedded).front());
  plat::headless::text("X");
  settle();
  EXPECT_EQ(panel_fetch_editor_texts(record), 1);
  EXPECT_EQ(panel.notes, "ab\ncdX") << "typed at the caret, after the loaded text";

  struct Key {
    uint32_t keysym;
    int answer;
  };
  for (const Key& k : {Key{XK_Tab, HANDLER_GO_ON}, Key{XK_ISO_Left_Tab, HANDLER_GO_ON},
                       Key{XK_Escape, HANDLER_GO_ON}, Key{'a', HANDLER_STOP}}) {
    PanelEvent event{};
    event.type = PE_KEY_PRESS;
    event.keysym = k.keysym;
    EXPECT_EQ(editor.mHandleEvent(&event), k.answer) << std::hex << k.keysym;
  }

  editor.mSetText("replaced");
  EXPECT_EQ(editor.mGetText(), "replaced");
  panel_close_window(record);
  settle();
  EXPECT_EQ(e->embedded, nullptr);
  EXPECT_EQ(editor.mGetText(), "replaced");
  editor.mSetText("later");
  EXPECT_EQ(editor.mGetText(), "later");
}

class FieldAndEditorPanel : public CPanel {
 public:
  char name[32] = "lab";
  std::string notes = "notes";
  void mBuildControls() override {
    PanelBuilder b(this);
    b.mAddTextInput(1, ROW_NEW, name, sizeof name, 10);
    b.mAddTextEditor(2, ROW_NEW, &notes, 3, 20);
  }
};

// Making the control does not take the keyboard from the panel's first
// field: typing goes where it went with the plain editor.
TEST_F(TextEditorElements, ShowingThePanelLeavesTheFocusWhereThePanelPutsIt) {
  FieldAndEditorPanel panel;
  panel.mShowDefault();
  settle();
  pel* e = pnl_find(panel.mGetRecord(), 2);
  ASSERT_TRUE(e && e->embedded);
  ASSERT_EQ(controls(e->embedded).size(), 1u);
  EXPECT_NE(plat::focusWindow(), controls(e->embedded).front());
  EXPECT_EQ(plat::focusWindow(), panel.mGetRecord()->window->win->handle);
  plat::headless::text("x");
  settle();
  panel_fetch_editor_texts(panel.mGetRecord());
  EXPECT_EQ(panel.notes, "notes");
}

// A panel that gives its editor the focus when it is built has the typing
// in the control.
class FocusedEditorPanel : public EditorPanel {
 public:
  void mAfterBuild() override { mSetFocus(1, 0); }
};

TEST_F(TextEditorElements, AnEditorGivenTheFocusTakesTheTyping) {
  FocusedEditorPanel panel;
  panel.mShowDefault();
  settle();
  pel* e = pnl_find(panel.mGetRecord(), 1);
  ASSERT_TRUE(e && e->embedded);
  ASSERT_EQ(controls(e->embedded).size(), 1u);
  EXPECT_EQ(plat::focusWindow(), controls(e->embedded).front());
  plat::headless::text("x");
  settle();
  panel_fetch_editor_texts(panel.mGetRecord());
  EXPECT_EQ(panel.notes, "ab\ncdx");
}

// Before the panel is shown the editor holds the caller's text alone.
TEST_F(TextEditorElements, BeforeThePanelShowsTheEditorHoldsTheText) {
  EditorPanel panel;
  PanelBuilder b(&panel);
  std::string notes = "kept";
  pel* e = b.mAddTextEditor(2, ROW_NEW, &notes, 3, 10);
  ASSERT_TRUE(texteditor_record(e));
  EXPECT_EQ(texteditor_record(e)->editor->mGetText(), "kept");
  texteditor_record(e)->editor->mSetText("changed");
  EXPECT_EQ(texteditor_record(e)->editor->mGetText(), "changed");
}

}  // namespace
