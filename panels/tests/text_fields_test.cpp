// Text inputs and fields over the caller's buffer: the editing and viewing
// keys in a table of cases, completion, the clipboard, secret texts, the
// shown range of empty and long texts, and the window layer's keys, presses
// and focus moves reaching the edit state.
#include "panels/text_fields.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "panels/panel_base.h"
#include "panels/panel_builder.h"
#include "panels/text_editors.h"
#include "platform/headless.h"
#include "platform/system.h"
#include "platform/window.h"
#include "platform/png_writer.h"
#include "testing/panel_fixture.h"
#include "testing/test_output.h"
#include "testing/window_service_fakes.h"
#include "window/commands/keysyms.h"
#include "window/graphics/text.h"
#include "window/panels/panel_desc.h"
#include "window/panels/panel_drawing.h"
#include "window/panels/panel_input.h"
#include "window/panels/panel_layout.h"
#include "window/panels/panel_lifecycle.h"
#include "window/windows/panel_event.h"
#include "window/windows/window_events.h"

namespace {

// One key: a keysym with its modifiers, or a typed character.
struct TfKey {
  uint32_t keysym;
  uint32_t state = 0;
  char typed = 0;
};
TfKey tf_type(char c) { return {static_cast<unsigned char>(c), 0, c}; }
TfKey tf_ctrl(char c) { return {static_cast<unsigned char>(c), GFX_CONTROL, c}; }
TfKey tf_sym(int32_t keysym, uint32_t state = 0) { return {uint32_t(keysym), state, 0}; }

PanelEvent tf_key_event(const TfKey& k) {
  PanelEvent ev{};
  ev.type = PE_KEY_PRESS;
  ev.keysym = k.keysym;
  ev.state = k.state;
  if (k.typed) {
    ev.text[0] = k.typed;
    ev.text_length = 1;
  }
  return ev;
}

std::vector<TfKey> tf_typing(const char* text) {
  std::vector<TfKey> keys;
  for (const char* c = text; *c; ++c) keys.push_back(tf_type(*c));
  return keys;
}

struct TfEntry {
  int kind, ident, extra;
};
std::vector<TfEntry> g_tf_entries;
int tf_test_record(pnl* p, void*) {
  g_tf_entries.push_back({p->frames[0].kind, p->frames[0].ident, p->frames[0].extra});
  return 0;
}

class TextFields : public PanelTest {
 protected:
  wtest::CommandFixture fx;
  pnl* p = nullptr;
  char buffer[64] = {};
  char other[64] = {};

  void SetUp() override {
    PanelTest::SetUp();
    textfield_install_hooks();
    textfield_reset();
    g_tf_entries.clear();
    p = panel();
  }
  void TearDown() override {
    panel_text_hooks() = PanelTextHooks{};
    textfield_reset();
    PanelTest::TearDown();
  }

  // A text input over buffer with its edit state, its text set first.
  pel* input(const char* text, int capacity, int visible = 0, char* into = nullptr, int32_t ident = 1) {
    char* b = into ? into : buffer;
    std::snprintf(b, 64, "%s", text);
    pel* e = p->mAddTextInput(p->root, ident, b, capacity, visible);
    e->row = ident;
    textfield_create_state(e, b, capacity, visible);
    return e;
  }
  int press(pel* e, const std::vector<TfKey>& keys) {
    int r = 0;
    for (const TfKey& k : keys) {
      PanelEvent ev = tf_key_event(k);
      r = textfield_key(nullptr, e, &ev);
    }
    return r;
  }
  void open() {
    ASSERT_EQ(panel_open_modeless(p, tf_test_record, nullptr), 0);
    plat::headless::pause(1);
    settle();
    g_tf_entries.clear();
  }
  // The screen point of the boundary before character i of an element's
  // shown text, nudged by dx.
  plat::Point at_char(pel* e, int i, int dx = 0) {
    TextEditState* s = textfield_state(e);
    textfield_text_box(e);
    panel_select_font(p->window->gc, e);
    std::string t(s->buffer);
    int x = s->text_box.first.x + vgi_text_width(p->window->gc, t.substr(0, size_t(i)).c_str()) + dx;
    return screen_point(p->window, x, (e->rect.first.y + e->rect.last.y) / 2);
  }
  std::vector<int> kinds() const {
    std::vector<int> out;
    for (const TfEntry& s : g_tf_entries)
      if (s.kind == CE_TEXT_COMMIT || s.kind == CE_TEXT_RETURN || s.kind == CE_CHARACTER) out.push_back(s.kind);
    return out;
  }
};

TEST_F(TextFields, EditingKeysInATableOfCases) {
  const std::vector<std::string> proteins = {"Albumin", "Actin", "Transferrin"};
  struct Case {
    const char* what;
    const char* text;
    int capacity;
    int caret;
    uint16_t flags;  // TEXTFIELD_REPLACE, TEXTFIELD_SELECTION
    int selection_start, selection_end;
    bool completes;
    std::vector<TfKey> keys;
    const char* want;
    int want_caret;
    int beeps;
    const char* clipboard;  // what the clipboard holds afterwards ("before" untouched)
  };
  const Case cases[] = {
      {"typing replaces the whole text selected", "old", 20, 3, TEXTFIELD_REPLACE, 0, 0, false, tf_typing("n"), "n", 1, 0, "before"},
      {"typing replaces a selection", "abcdef", 20, 1, TEXTFIELD_SELECTION, 1, 3, false, tf_typing("X"), "aXef", 2, 0, "before"},
      {"typing inserts at the caret", "abef", 20, 2, 0, 0, 0, false, tf_typing("cd"), "abcdef", 4, 0, "before"},
      {"completion takes the entry's case", "", 20, 0, 0, 0, 0, true, tf_typing("a"), "Albumin", 1, 0, "before"},
      {"typing on replaces the completed part and completes again", "", 20, 0, 0, 0, 0, true, tf_typing("ac"), "Actin", 2, 0, "before"},
      {"completion in capitals", "", 20, 0, 0, 0, 0, true, tf_typing("TR"), "Transferrin", 2, 0, "before"},
      {"completion within the capacity", "", 4, 0, 0, 0, 0, true, tf_typing("t"), "Tran", 1, 0, "before"},
      {"no entry matches", "", 20, 0, 0, 0, 0, true, tf_typing("ax"), "Ax", 2, 0, "before"},
      {"a full buffer beeps", "abc", 3, 3, 0, 0, 0, false, tf_typing("d"), "abc", 3, 1, "before"},
      {"BackSpace at 0 beeps", "abc", 20, 0, 0, 0, 0, false, {tf_sym(XK_BackSpace)}, "abc", 0, 1, "before"},
      {"BackSpace takes the character before the caret", "abc", 20, 2, 0, 0, 0, false, {tf_sym(XK_BackSpace)}, "ac", 1, 0, "before"},
      {"BackSpace clears the text selected whole", "abc", 20, 3, TEXTFIELD_REPLACE, 0, 0, false, {tf_sym(XK_BackSpace)}, "", 0, 0, "before"},
      {"Delete at the end beeps", "abc", 20, 3, 0, 0, 0, false, {tf_sym(XK_Delete)}, "abc", 3, 1, "before"},
      {"Delete takes the character at the caret", "abc", 20, 0, 0, 0, 0, false, {tf_sym(XK_Delete)}, "bc", 0, 0, "before"},
      {"Delete takes a selection", "abcdef", 20, 0, TEXTFIELD_SELECTION, 2, 4, false, {tf_sym(XK_Delete)}, "abf", 2, 0, "before"},
      {"Clear empties the text", "abc", 20, 1, 0, 0, 0, false, {tf_sym(TEXTFIELD_XK_CLEAR)}, "", 0, 0, "before"},
      {"copy without selection beeps", "abc", 20, 1, 0, 0, 0, false, {tf_ctrl('c')}, "abc", 1, 1, "before"},
      {"copy a selection", "abcdef", 20, 0, TEXTFIELD_SELECTION, 1, 2, false, {tf_ctrl('c')}, "abcdef", 0, 0, "bc"},
      {"copy the text selected whole", "abc", 20, 3, TEXTFIELD_REPLACE, 0, 0, false, {tf_ctrl('c')}, "abc", 3, 0, "abc"},
      {"cut without selection beeps", "abc", 20, 1, 0, 0, 0, false, {tf_ctrl('x')}, "abc", 1, 1, "before"},
      {"cut a selection", "abcdef", 20, 0, TEXTFIELD_SELECTION, 0, 2, false, {tf_ctrl('x')}, "def", 0, 0, "abc"},
      {"paste inserts at the caret", "ad", 20, 1, 0, 0, 0, false, {tf_ctrl('v')}, "abefored", 7, 0, "before"},
      {"paste into a full buffer stops", "ad", 5, 1, 0, 0, 0, false, {tf_ctrl('v')}, "abefd", 4, 0, "before"},
      {"a command letter beeps", "abc", 20, 3, 0, 0, 0, false, {tf_ctrl('q')}, "abc", 3, 1, "before"},
      {"Windows-1252 letters are text", "", 20, 0, 0, 0, 0, false, tf_typing("\xE9\x80\xFF"), "\xE9\x80\xFF", 3, 0, "before"},
      {"a control character is refused", "ab", 20, 2, 0, 0, 0, false, tf_typing("\x07"), "ab", 2, 0, "before"},
      {"Left at 0 beeps", "abc", 20, 0, 0, 0, 0, false, {tf_sym(XK_Left)}, "abc", 0, 1, "before"},
      {"Left at 0 with the text selected whole is quiet", "abc", 20, 0, TEXTFIELD_REPLACE, 0, 0, false, {tf_sym(XK_Left)}, "abc", 0, 0, "before"},
      {"Left moves back one", "abc", 20, 2, 0, 0, 0, false, {tf_sym(XK_Left)}, "abc", 1, 0, "before"},
      {"Shift+Left goes to the start", "abc", 20, 2, 0, 0, 0, false, {tf_sym(XK_Left, GFX_SHIFT)}, "abc", 0, 0, "before"},
      {"Left goes to the selection's start", "abcdef", 20, 5, TEXTFIELD_SELECTION, 2, 4, false, {tf_sym(XK_Left)}, "abcdef", 2, 0, "before"},
      {"keypad 6 moves on one", "abc", 20, 1, 0, 0, 0, false, {tf_sym(TEXTFIELD_XK_KP_6)}, "abc", 2, 0, "before"},
      {"Right at the end beeps", "abc", 20, 3, 0, 0, 0, false, {tf_sym(XK_Right)}, "abc", 3, 1, "before"},
      {"Right goes past the selection", "abcdef", 20, 1, TEXTFIELD_SELECTION, 1, 3, false, {tf_sym(XK_Right)}, "abcdef", 4, 0, "before"},
      {"Home and End", "abc", 20, 1, 0, 0, 0, false, {tf_sym(XK_End), tf_sym(XK_Left), tf_sym(XK_Home)}, "abc", 0, 0, "before"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    p->mDeletePel(p->mFindPel(1));
    pel* e = input(c.text, c.capacity);
    TextEditState* s = textfield_state(e);
    if (c.completes) s->completion.entries = &proteins;
    // A new state has its whole text selected; the cases say what they want.
    s->flags = static_cast<uint16_t>((s->flags & ~TEXTFIELD_REPLACE) | c.flags);
    s->selection_start = static_cast<int16_t>(c.selection_start);
    s->selection_end = static_cast<int16_t>(c.selection_end);
    textfield_set_caret(s, c.caret);
    plat::setClipboardText("before");
    int beeps = fx.commands.beeps;
    press(e, c.keys);
    EXPECT_STREQ(buffer, c.want);
    EXPECT_EQ(s->caret, c.want_caret);
    EXPECT_EQ(fx.commands.beeps - beeps, c.beeps);
    EXPECT_EQ(plat::clipboardText(), c.clipboard);
    EXPECT_FALSE(s->flags & TEXTFIELD_REPLACE);  // every key ends the whole-text selection
    // Nothing is written past the capacity.
    EXPECT_EQ(buffer[c.capacity], '\0');
  }
}

TEST_F(TextFields, CompletionSelectsThePartNotTypedAndKeepsTheMatch) {
  const std::vector<std::string> proteins = {"Albumin", "Actin"};
  pel* e = input("", 20);
  TextEditState* s = textfield_state(e);
  s->completion.entries = &proteins;
  press(e, tf_typing("a"));
  EXPECT_TRUE(s->flags & TEXTFIELD_SELECTION);
  EXPECT_EQ(s->selection_start, 1);
  EXPECT_EQ(s->selection_end, 6);
  EXPECT_EQ(s->completion.match, 0);
  press(e, tf_typing("c"));
  EXPECT_STREQ(buffer, "Actin");
  EXPECT_EQ(s->selection_start, 2);
  EXPECT_EQ(s->selection_end, 4);
  EXPECT_EQ(s->completion.match, 1);
  // BackSpace takes the completed part away and leaves the typed one.
  press(e, {tf_sym(XK_BackSpace)});
  EXPECT_STREQ(buffer, "Ac");
  // Typing the entry out in full selects nothing.
  press(e, tf_typing("tin"));
  EXPECT_STREQ(buffer, "Actin");
  EXPECT_FALSE(s->flags & TEXTFIELD_SELECTION);
}

TEST_F(TextFields, PasteTakesWindows1252LettersAndStopsAtAControlCharacter) {
  pel* e = input("", 20);
  textfield_state(e)->flags &= ~TEXTFIELD_REPLACE;
  plat::setClipboardText("caf\xE9 \x80 5\nrest");
  press(e, {tf_ctrl('v')});
  EXPECT_STREQ(buffer, "caf\xE9 \x80 5");
}

TEST_F(TextFields, ATextFieldOnlyMovesAndCopies) {
  std::snprintf(buffer, sizeof buffer, "%s", "shown");
  pel* f = p->mAddTextField(p->root, 1, buffer, 20, 0);
  TextEditState* s = textfield_create_state(f, buffer, 20, 0);
  textfield_set_caret(s, 2);
  plat::setClipboardText("before");
  int beeps = fx.commands.beeps;
  press(f, {tf_sym(XK_BackSpace), tf_sym(XK_Delete), tf_ctrl('x'), tf_ctrl('v'), tf_type('z')});
  EXPECT_STREQ(buffer, "shown");
  EXPECT_EQ(fx.commands.beeps - beeps, 5);
  press(f, {tf_sym(XK_Right)});
  EXPECT_EQ(s->caret, 3);
  s->flags |= TEXTFIELD_SELECTION;
  s->selection_start = 0, s->selection_end = 3;
  press(f, {tf_ctrl('c')});
  EXPECT_EQ(plat::clipboardText(), "show");
  // Without edit state the element is the window layer's to handle.
  pel* plain = p->mAddTextInput(p->root, 2, other, 20, 0);
  PanelEvent ev = tf_key_event(tf_type('a'));
  EXPECT_EQ(textfield_key(nullptr, plain, &ev), -1);
}

TEST_F(TextFields, ASecretFieldShowsStarsAndCopiesTheRealText) {
  pel* secret = input("pw1", 20, 8);
  secret->state |= PEL_SECRET;
  pel* stars = input("***", 20, 8, other, 2);
  open();
  plat::Surface px = pixels(p);
  auto region = [&](pel* e) {
    std::vector<plat::Rgb> v;
    for (int y = e->rect.first.y; y <= e->rect.last.y; ++y)
      for (int x = e->rect.first.x; x <= e->rect.last.x; ++x) v.push_back(at(px, x, y));
    return v;
  };
  std::vector<plat::Rgb> a = region(secret), b = region(stars);
  ASSERT_EQ(a.size(), b.size());
  EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin(), [](const plat::Rgb& l, const plat::Rgb& r) {
    return l.r == r.r && l.g == r.g && l.b == r.b;
  }));
  // The stars are drawn: the field is not blank.
  EXPECT_TRUE(std::any_of(a.begin(), a.end(), [&](const plat::Rgb& c) {
    return c.r != a.front().r || c.g != a.front().g || c.b != a.front().b;
  }));
  TextEditState* s = textfield_state(secret);
  s->flags |= TEXTFIELD_REPLACE;
  press(secret, {tf_ctrl('c')});
  EXPECT_EQ(plat::clipboardText(), "pw1");
}

TEST_F(TextFields, TheShownRangeOfEmptyAndLongTexts) {
  pel* e = input("", 40, 5);
  open();
  TextEditState* s = textfield_state(e);
  // A view left over from a longer text.
  s->first_shown = 7;
  panel_redraw_pel(p, e);
  EXPECT_EQ(s->first_shown, 0);
  EXPECT_GE(s->last_shown, -1);
  EXPECT_EQ(s->caret, 0);
  // A caret beyond a long text puts the caret at the right edge.
  std::snprintf(buffer, sizeof buffer, "%s", "0123456789abcdefghijklmnopqrstuvwxyz");
  int len = static_cast<int>(std::strlen(buffer));
  textfield_set_caret(s, len);
  panel_redraw_pel(p, e);
  EXPECT_GT(s->first_shown, 0);
  EXPECT_EQ(s->last_shown, len - 1);
  EXPECT_TRUE(s->flags & TEXTFIELD_MORE_LEFT);
  EXPECT_FALSE(s->flags & TEXTFIELD_MORE_RIGHT);
  EXPECT_LE(s->caret_x, s->text_box.last.x);
  EXPECT_GE(s->caret_x, s->text_box.last.x - 12);
  // Home shows the start again.
  press(e, {tf_sym(XK_Home)});
  panel_redraw_pel(p, e);
  EXPECT_EQ(s->first_shown, 0);
  EXPECT_TRUE(s->flags & TEXTFIELD_MORE_RIGHT);
  // A text replaced by its owner is refitted on the next redraw: it fits,
  // so it is shown from its start with the caret at its end.
  std::snprintf(buffer, sizeof buffer, "%s", "ab");
  s->first_shown = 1;
  e->flags2 |= PEL2_REFIT;
  panel_redraw_pel(p, e);
  EXPECT_EQ(s->first_shown, 0);
  EXPECT_EQ(s->caret, 2);
}

TEST_F(TextFields, TheNaturalSizeIsOneDigitMoreThanTheVisibleCharacters) {
  pel* sized = input("", 40, 5);
  pel* whole = input("", 6, 0, other, 2);
  panel_layout(p);
  int dw = 0, dh = 0;
  vgi_digit_size(&dw, &dh, pel::mGetFont(sized));
  EXPECT_EQ(sized->content_width, 6 * dw);
  EXPECT_EQ(whole->content_width, 7 * dw);  // the capacity when no count is given
  EXPECT_EQ(sized->content_height, dh);
  EXPECT_EQ(sized->rect.last.x - sized->rect.first.x + 1, 6 * dw + 2 * pel_inset(sized));
}

// Through the window layer: a click gives the focus and places the caret,
// typing writes the caller's buffer, Tab commits it and selects the next
// input's whole text, which typing then replaces.
TEST_F(TextFields, TheWindowLayersKeysAndFocusReachTheBuffer) {
  pel* a = input("xy", 20, 10);
  pel* b = input("old", 20, 10, other, 2);
  a->extra_flags |= PEL_EXTRA_CHARACTERS;
  open();
  plat::headless::click(at_char(a, 1, 1));
  settle();
  ASSERT_EQ(p->focus, a);
  EXPECT_EQ(textfield_state(a)->caret, 1);
  EXPECT_FALSE(textfield_state(a)->flags & TEXTFIELD_REPLACE);
  plat::headless::text("ab");
  plat::headless::key(plat::vk::Tab);
  settle();
  EXPECT_STREQ(buffer, "xaby");
  EXPECT_EQ(kinds(), (std::vector<int>{CE_CHARACTER, CE_CHARACTER, CE_TEXT_COMMIT}));
  ASSERT_EQ(p->focus, b);
  EXPECT_TRUE(textfield_state(b)->flags & TEXTFIELD_REPLACE);
  plat::headless::text("new");
  plat::headless::key(plat::vk::Back);
  settle();
  EXPECT_STREQ(other, "ne");
  EXPECT_TRUE(b->text_changed);
}

TEST_F(TextFields, PointerSelectsByDragAndByWord) {
  pel* e = input("alpha beta", 30, 20);
  open();
  TextEditState* s = textfield_state(e);
  // A drag from character 1 to 4 selects 1 to 3 and leaves the caret at 1.
  plat::headless::press(at_char(e, 1, 1));
  plat::headless::move(at_char(e, 3, 1));
  plat::headless::move(at_char(e, 4, 1));
  plat::headless::release(at_char(e, 4, 1));
  settle();
  ASSERT_TRUE(s->flags & TEXTFIELD_SELECTION);
  EXPECT_EQ(s->selection_start, 1);
  EXPECT_EQ(s->selection_end, 3);
  EXPECT_EQ(s->caret, 1);
  EXPECT_TRUE(s->flags & TEXTFIELD_ALT_CARET);
  // Typing replaces it.
  plat::headless::text("L");
  settle();
  EXPECT_STREQ(buffer, "aLa beta");
  // A double click selects the word under the pointer, on a space nothing.
  plat::headless::doubleClick(at_char(e, 5, 2));
  settle();
  ASSERT_TRUE(s->flags & TEXTFIELD_SELECTION);
  EXPECT_EQ(s->selection_start, 4);
  EXPECT_EQ(s->selection_end, 7);
  plat::headless::doubleClick(at_char(e, 3, 1));
  settle();
  EXPECT_FALSE(s->flags & TEXTFIELD_SELECTION);
}

// A text field takes no focus, but the word a double click selects in it
// is copied with Control+C while no input has the focus.
TEST_F(TextFields, AWordSelectedInATextFieldIsCopiedFromTheKeyboard) {
  std::snprintf(buffer, sizeof buffer, "%s", "spot 1234 gel");
  pel* f = p->mAddTextField(p->root, 1, buffer, 30, 20);
  textfield_create_state(f, buffer, 30, 20);
  open();
  plat::setClipboardText("before");
  plat::headless::doubleClick(at_char(f, 6, 1));
  settle();
  ASSERT_EQ(p->focus, nullptr);
  int beeps = fx.commands.beeps;
  plat::headless::key('C', plat::mod::Control);
  plat::headless::key(plat::vk::Back);
  settle();
  EXPECT_EQ(plat::clipboardText(), "1234");
  EXPECT_STREQ(buffer, "spot 1234 gel");
  EXPECT_EQ(fx.commands.beeps - beeps, 1);  // BackSpace edits nothing here
}

TEST_F(TextFields, FocusByIdentSelectsTheWholeTextAndReportsToAFilteredPanel) {
  pel* a = input("one", 20, 8);
  pel* b = input("two", 20, 8, other, 2);
  open();
  p->state_a |= PNL_A_FOCUS_FILTER;
  EXPECT_TRUE(textfield_focus_ident(p, 2));
  EXPECT_EQ(p->focus, b);
  EXPECT_TRUE(textfield_state(b)->flags & TEXTFIELD_REPLACE);
  EXPECT_TRUE(p->caret_visible);
  // Disabled inputs and other elements are refused.
  a->state |= PEL_DISABLED;
  EXPECT_FALSE(textfield_set_focus_pel(p, a, TEXTFIELD_FOCUS_SELECT_ALL));
  EXPECT_EQ(p->focus, b);
  a->state &= ~PEL_DISABLED;
  // Toggling the whole-text selection on the element with the focus.
  textfield_set_focus_pel(p, b, TEXTFIELD_FOCUS_TOGGLE);
  EXPECT_FALSE(textfield_state(b)->flags & TEXTFIELD_REPLACE);
  // Moving on: focus lost for b, then gained for a (the newest entry
  // first in the queue); quietly, nothing.
  int queued = p->queue_count;
  textfield_state(a)->flags &= ~TEXTFIELD_REPLACE;  // how 0 leaves it as it is
  EXPECT_TRUE(textfield_set_focus_pel(p, a, 0));
  EXPECT_FALSE(textfield_state(a)->flags & TEXTFIELD_REPLACE);
  ASSERT_EQ(p->queue_count, queued + 2);
  EXPECT_EQ(p->frames[3].kind, CE_TEXT_COMMIT);
  EXPECT_EQ(p->frames[3].ident, 2);
  EXPECT_EQ(p->frames[3].extra, TEXTFIELD_FOCUS_LOST);
  EXPECT_EQ(p->frames[2].ident, 1);
  EXPECT_EQ(p->frames[2].extra, TEXTFIELD_FOCUS_GAINED);
  queued = p->queue_count;
  EXPECT_FALSE(textfield_set_focus_pel(p, b, TEXTFIELD_FOCUS_QUIET));
  EXPECT_EQ(p->focus, b);
  EXPECT_EQ(p->queue_count, queued);
}

class TfBuilderPanel : public CPanel {
 public:
  void mBuildControls() override {}
};

TEST_F(TextFields, TheBuildersTextElementsHaveEditStatesOverTheBuffer) {
  TfBuilderPanel panel;
  PanelBuilder root(&panel);
  const std::vector<std::string> entries = {"Gel"};
  pel* in = root.mAddTextInput(1, ROW_NEW, buffer, 16, 8, &entries);
  pel* field = root.mAddTextField(2, ROW_NEW, other, 16, 0, true, true, false);
  TextEditState* s = textfield_state(in);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->buffer, buffer);
  EXPECT_EQ(s->capacity, 15);
  EXPECT_EQ(s->visible, 8);
  EXPECT_EQ(s->completion.entries, &entries);
  EXPECT_EQ(s->flags, TEXTFIELD_NEW_STATE);
  TextEditState* f = textfield_state(field);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->visible, 15);
  EXPECT_TRUE(f->flags & TEXTFIELD_MODE_1);
  press(in, tf_typing("g"));
  EXPECT_STREQ(buffer, "Gel");
}

}  // namespace

namespace {

class TfEditorPanel : public CPanel {
 public:
  void mBuildControls() override {}
};

struct TfCountingEditor : RichTextEditor {
  static inline int made = 0;
  std::string text;
  explicit TfCountingEditor(const std::string& t) : text(t) { ++made; }
  void mTakeFocus() override {}
  void mSetText(const std::string& t) override { text = t; }
  std::string mGetText() const override { return text; }
  int mHandleEvent(PanelEvent*) override { return HANDLER_GO_ON; }
  int mDraw(PanelEvent*) override { return HANDLER_GO_ON; }
};

// The plain editor in the element's own window: a click places the caret,
// typing, Down and Return edit lines, and the panel takes the texts back
// into the caller's buffer (cut to its size) and string.
TEST_F(TextFields, ThePlainEditorEditsLinesAndHandsItsTextBack) {
  TfEditorPanel panel;
  PanelBuilder root(&panel);
  char text[16] = "ab\ncd";
  std::string notes = "first";
  pel* ed = root.mAddTextEditor(1, ROW_NEW, text, 16, 3, 10);
  pel* other_ed = root.mAddTextEditor(2, ROW_NEW, &notes, 3, 10);
  pnl* rec = panel.mGetRecord();
  ASSERT_EQ(panel_open_modeless(rec, tf_test_record, nullptr), 0);
  settle();
  ASSERT_NE(ed->embedded, nullptr);
  ASSERT_NE(texteditor_record(ed), nullptr);
  EXPECT_EQ(texteditor_record(ed)->editor->mGetText(), "ab\ncd");
  EXPECT_EQ(texteditor_record(other_ed)->editor->mGetText(), "first");
  // The far right of the first line.
  const Imgbox& box = ed->embedded->gc->drawable_box;
  plat::headless::click(screen_point(ed->embedded, box.last.x - 3, box.last.y - 4));
  settle();
  plat::headless::text("X");
  plat::headless::key(plat::vk::Down);
  plat::headless::text("Y");
  plat::headless::key(plat::vk::Return);
  plat::headless::text("z");
  settle();
  EXPECT_EQ(texteditor_record(ed)->editor->mGetText(), "abX\ncdY\nz");
  EXPECT_STREQ(text, "ab\ncd");  // until the panel takes it back
  EXPECT_EQ(panel_fetch_editor_texts(rec), 1);
  EXPECT_STREQ(text, "abX\ncdY\nz");
  EXPECT_EQ(notes, "first");
  texteditor_record(ed)->editor->mSetText("0123456789abcdefghij");
  texteditor_record(other_ed)->editor->mSetText("second");
  EXPECT_EQ(panel_fetch_editor_texts(rec), 2);
  EXPECT_STREQ(text, "0123456789abcde");
  EXPECT_EQ(notes, "second");
  // The caller's text goes back into the editor.
  std::snprintf(text, sizeof text, "%s", "new");
  texteditor_set_text(ed);
  EXPECT_EQ(texteditor_record(ed)->editor->mGetText(), "new");
  EXPECT_FALSE(texteditor_record(ed)->changed);
}

// A panel that gives its comment editor the focus when it is built, as a
// dialog asking for a comment does.
class TfCommentPanel : public CPanel {
 public:
  std::string comment;
  void mBuildControls() override {
    PanelBuilder b(this);
    b.mAddTextEditor(1, ROW_NEW, &comment, 3, 20);
  }
  void mAfterBuild() override { mSetFocus(1, 0); }
};

// The editor given the focus takes what the user types as soon as the
// panel shows, with no click into it first.
TEST_F(TextFields, AnEditorGivenTheFocusAtBuildTakesTheTypingOnceShown) {
  TfCommentPanel panel;
  panel.mShowDefault();
  settle();
  pel* ed = pnl_find(panel.mGetRecord(), 1);
  ASSERT_TRUE(ed && ed->embedded && ed->embedded->win);
  EXPECT_EQ(plat::focusWindow(), ed->embedded->win->handle);
  plat::headless::text("released");
  settle();
  panel_fetch_editor_texts(panel.mGetRecord());
  EXPECT_EQ(panel.comment, "released");
}

TEST_F(TextFields, TheRichTextLibraryTakesTheEditorsOver) {
  TfCountingEditor::made = 0;
  texteditor_set_factory([](const std::string& t, pel*, Gvrwin*) -> std::unique_ptr<RichTextEditor> {
    return std::make_unique<TfCountingEditor>(t);
  });
  TfEditorPanel panel;
  PanelBuilder root(&panel);
  std::string notes = "kept";
  pel* ed = root.mAddTextEditor(1, ROW_NEW, &notes, 3, 10);
  texteditor_set_factory(nullptr);
  EXPECT_EQ(TfCountingEditor::made, 1);
  EXPECT_EQ(texteditor_record(ed)->editor->mGetText(), "kept");
}

}  // namespace

namespace {

// A picture of the text elements for people to look at (a focused input
// with a word selected, a secret input, a field and an empty input), and
// the caret of the empty one blinking.
TEST_F(TextFields, PictureOfTheTextElementsAndTheBlinkingCaret) {
  static char secret_text[32] = "gel-2024", field_text[32] = "read only", empty[32] = "";
  pel* a = input("Albumin 66 kDa", 30, 16);
  pel* s = input("", 30, 16, other, 2);
  std::snprintf(other, sizeof other, "%s", secret_text);
  s->state |= PEL_SECRET;
  pel* f = p->mAddTextField(p->root, 3, field_text, 30, 16);
  f->row = 3;
  textfield_create_state(f, field_text, 30, 16);
  pel* e = p->mAddTextInput(p->root, 4, empty, 30, 16);
  e->row = 4;
  textfield_create_state(e, empty, 30, 16);
  open();
  plat::headless::click(at_char(a, 8, 1));
  settle();
  plat::headless::doubleClick(at_char(a, 9, 1));
  settle();
  plat::writePng(gvtest::testOutputPath("text_fields.png"), pixels(p));
  EXPECT_TRUE(textfield_state(a)->flags & TEXTFIELD_SELECTION);
  // A click into the empty input shows its caret at the start, in the
  // alternate colour a press leaves; the blink takes it away again.
  plat::headless::click(at_char(e, 0, 4));
  settle();
  ASSERT_EQ(p->focus, e);
  TextEditState* es = textfield_state(e);
  EXPECT_EQ(es->caret_x, es->text_box.first.x);
  int mid = (es->text_box.first.y + es->text_box.last.y) / 2;
  plat::Rgb caret = at(pixels(p), es->caret_x, mid);
  const ColorSpec& want = e->color[8];
  EXPECT_EQ(caret.r, want.mRed());
  EXPECT_EQ(caret.g, want.mGreen());
  EXPECT_EQ(caret.b, want.mBlue());
  plat::headless::pause(TEXTFIELD_CARET_MS + 10);
  settle();
  EXPECT_FALSE(p->caret_visible);
  plat::Rgb gone = at(pixels(p), es->caret_x, mid);
  EXPECT_FALSE(gone.r == caret.r && gone.g == caret.g && gone.b == caret.b);
}

}  // namespace
