// Panel elements changed by ident: enabling inside frames, tab buttons with
// their linked pages, list entries chosen by key (drawn in the panel's
// window), the start-up choice of radio groups, and calls that find nothing.
#include "window/panels/panel_drawing.h"
#include "window/panels/panel_element_state.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <vector>

#include "platform/input.h"
#include "platform/window.h"
#include "testing/window_fixture.h"
#include "testing/window_service_fakes.h"
#include "window/graphics/text.h"
#include "window/images/interactive_drawing.h"
#include "window/panels/panel_lifecycle.h"
#include "window/windows/window_group.h"

namespace {

using Rows = std::vector<panel_desc_row>;

// The rows come by value, so the closing PD_END row goes into a private copy and callers leave it
// out; the count in the descriptor includes it. Rows and descriptor both die on return, so nothing
// in the panel may point into them afterwards. In the lists passed here a row with ident -1 adds a
// property to the element begun above it.
pnl* build(Rows rows) {
  rows.push_back({0, PD_END, 0, nullptr});
  panel_desc d{rows.data(), static_cast<int32_t>(rows.size())};
  int32_t row = 0;
  return panel_create_from_desc(&d, &row);
}

// Owns the panel and frees it when the test ends, also when an ASSERT leaves early. Keep one
// holder per panel; the tests in a window end theirs with panel_close() instead.
struct PanelPtr {
  pnl* p;
  explicit PanelPtr(pnl* q) : p(q) {}
  ~PanelPtr() { pnl_free(p); }
  // Looked up anew at each use, so the result follows the tree as it stands. It is null for an
  // ident the panel lacks.
  pel* operator[](int32_t ident) const { return pnl_find(p, ident); }
};

// A snapshot keyed by ident: where two elements share one, the later in mAllPels() overwrites the
// earlier. The tab panel it is used on gives its described elements different idents, so a change
// to one of them shows when two snapshots are compared.
std::map<int32_t, uint32_t> states(const pnl* p) {
  std::map<int32_t, uint32_t> s;
  for (pel* e : p->mAllPels()) s[e->ident] = e->state;
  return s;
}

TEST(PanelElementState, EnablingInsideADisabledFrameIsRefused) {
  PanelPtr p(build({{10, PD_TYPE, 1, nullptr},
                    {11, PD_TYPE, 22, nullptr}, {-1, PD_TEXT, 0, "Apply"}, {-1, PD_PARENT, 10, nullptr}}));
  pel* frame = p[10];
  pel* button = p[11];
  ASSERT_TRUE(frame && button);
  button->state |= PEL_CURRENT;
  // Disabling the frame reaches the button inside it as well. The bits are compared with the whole
  // mask, since a plain truth test would pass with just one of them set.
  panel_disable_element(p.p, 10);
  EXPECT_EQ(frame->state & PEL_DISABLED_BITS, PEL_DISABLED_BITS);
  EXPECT_EQ(button->state & PEL_DISABLED_BITS, PEL_DISABLED_BITS);
  EXPECT_FALSE(button->state & PEL_CURRENT);  // the current mark goes with any change

  // The frame round the button is still disabled, so enabling the button alone is refused.
  // pel_enable() reports that with false; for the call by ident the unchanged bits show it.
  EXPECT_FALSE(pel_enable(p.p, button, true, true));
  panel_enable_element(p.p, 11);
  EXPECT_EQ(button->state & PEL_DISABLED_BITS, PEL_DISABLED_BITS);

  // Enabling starts at the disabled frame and carries down to the button without a second call.
  panel_enable_element(p.p, 10);
  EXPECT_EQ(frame->state & PEL_DISABLED_BITS, 0u);
  EXPECT_EQ(button->state & PEL_DISABLED_BITS, 0u);
  EXPECT_FALSE(pel_change_flags(p.p, button, false, true, PEL_DISABLED_BITS));  // nothing left to change
}

// Three tab buttons (1 to 3, radio group 7) with the pages 21 to 23 linked
// to them; each page holds a label (41 to 43).
Rows tab_rows(const std::array<const char*, 3>& texts = {"Page text", "Page text", "Page text"}) {
  Rows r;
  // For i = 2 this makes button 2, whose third row names page 22; the loop below makes page 22
  // inside frame 30 and label 42 inside page 22. The tests rely on these sums: button i, page 20 +
  // i, label 40 + i.
  for (int i = 1; i <= 3; ++i) {
    r.push_back({int16_t(i), PD_TYPE, 22, nullptr});
    r.push_back({-1, PD_TEXT, 0, "Tab"});
    r.push_back({-1, 17, 20 + i, nullptr});
    if (i > 1) r.push_back({-1, PD_ROW, -2, nullptr});
  }
  // Frame 30 holds the three pages and has no tab of its own, so collapsing it reaches all pages
  // at once while the buttons stay outside.
  r.push_back({30, PD_TYPE, 1, nullptr});
  for (int i = 1; i <= 3; ++i) {
    r.push_back({int16_t(20 + i), PD_TYPE, 1, nullptr});
    r.push_back({-1, PD_PARENT, 30, nullptr});
    r.push_back({-1, PD_ROW, -2, nullptr});
    r.push_back({int16_t(40 + i), PD_TYPE, 10, nullptr});
    r.push_back({-1, PD_TEXT, 0, texts[size_t(i - 1)]});
    r.push_back({-1, PD_PARENT, 20 + i, nullptr});
  }
  return r;
}

// The radio group is set on the finished elements. Resolving the links turns the page idents into
// pointers between buttons and pages. No tab is chosen yet: callers run panel_init_radio_groups()
// or turn a button on before they look at which page shows. The caller owns the panel.
pnl* tabs(const std::array<const char*, 3>& texts = {"Page text", "Page text", "Page text"}) {
  pnl* p = build(tab_rows(texts));
  for (int i = 1; i <= 3; ++i) pnl_find(p, i)->radio_group = 7;
  panel_resolve_links(p);
  return p;
}

bool collapsed(const pel* e) { return (e->state & PEL_COLLAPSED) != 0; }
bool on(const pel* e) { return (e->state & PEL_ON) != 0; }

TEST(PanelElementState, LinksResolveBothWays) {
  PanelPtr p(tabs());
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(p[i]->linked, p[20 + i]);
    EXPECT_EQ(p[20 + i]->back_link, p[i]);
  }
  EXPECT_EQ(p[30]->linked, nullptr);
  EXPECT_EQ(p[30]->back_link, nullptr);
  // A target that does not exist links to nothing.
  p[2]->link_target = 99;
  // Resolving again starts afresh: the first run tied button 2 to page 22, and with target 99 both
  // ends go back to null, so the page keeps no pointer to a button that has left it.
  panel_resolve_links(p.p);
  EXPECT_EQ(p[2]->linked, nullptr);
  EXPECT_EQ(p[22]->back_link, nullptr);
}

TEST(PanelElementState, TabButtonsShowOnlyTheirOwnPage) {
  PanelPtr p(tabs());
  panel_init_radio_groups(p.p);  // the first tab, nothing initially on
  struct Step {
    int turn_on;
    int showing;
  };
  // A turn_on of 0 looks at the panel as the start-up choice left it. For {2, 2} button 2 is on,
  // page 22 and label 42 are open, and the pages and labels of 1 and 3 are collapsed. The last
  // step turns on tab 1 while it is on already, which has to keep it on and not toggle it off.
  const Step steps[] = {{0, 1}, {2, 2}, {3, 3}, {1, 1}, {1, 1}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.turn_on);
    if (s.turn_on) panel_set_element_on(p.p, s.turn_on, true, true, true);
    for (int i = 1; i <= 3; ++i) {
      bool mine = i == s.showing;
      EXPECT_EQ(on(p[i]), mine) << "button " << i;
      EXPECT_EQ(collapsed(p[20 + i]), !mine) << "page " << i;
      EXPECT_EQ(collapsed(p[40 + i]), !mine) << "label on page " << i;
    }
  }
  // A keyboard choice of a grouped button selects it in its group; one of
  // no group is left as it is.
  EXPECT_EQ(panel_element_key(p.p, 2), 0);
  EXPECT_TRUE(on(p[2]) && !on(p[1]) && !collapsed(p[22]) && collapsed(p[21]));
  // Group 0 means no group. The key call still answers 0, so its result does not tell whether a
  // button was turned on.
  p[3]->radio_group = 0;
  EXPECT_EQ(panel_element_key(p.p, 3), 0);
  EXPECT_FALSE(on(p[3]));
  EXPECT_TRUE(collapsed(p[23]));
  // Back in group 7 with tab 1 on, so that the next call starts from a known choice.
  p[3]->radio_group = 7;
  panel_set_element_on(p.p, 1, true, true, true);
  // Without exclusive only the one button changes.
  panel_set_element_on(p.p, 3, true, true, false);
  // Two members of the group are now on and page 23 is still closed: turning a button on this way
  // does not open its page.
  EXPECT_TRUE(on(p[1]) && on(p[3]));
  EXPECT_TRUE(collapsed(p[23]));
}

TEST(PanelElementState, APageOfAnOffButtonStaysCollapsedWhenItsFrameOpens) {
  PanelPtr p(tabs());
  panel_set_element_on(p.p, 1, true, false, true);
  // Collapsing frame 30 takes all pages with it, page 21 of the on button included. Which page
  // opens again can therefore not be read from the pages' own collapsed bits.
  panel_collapse_element(p.p, 30, true, false);
  for (int i = 1; i <= 3; ++i) EXPECT_TRUE(collapsed(p[20 + i]));
  // Expanding a page inside the collapsed frame is refused.
  EXPECT_FALSE(pel_set_collapsed(p.p, p[22], false, false, false));
  EXPECT_TRUE(collapsed(p[22]));

  // Expanding goes down the tree but depends on the button behind a page: button 1 is on, so page
  // 21 and its label 41 open; button 2 is off, so page 22 stays collapsed and label 42 with it.
  panel_collapse_element(p.p, 30, false, false);
  EXPECT_FALSE(collapsed(p[30]));
  EXPECT_FALSE(collapsed(p[21]));
  EXPECT_FALSE(collapsed(p[41]));
  EXPECT_TRUE(collapsed(p[22]));
  EXPECT_TRUE(collapsed(p[42]));
  EXPECT_TRUE(collapsed(p[23]));
  // The root is never collapsed.
  EXPECT_FALSE(pel_set_collapsed(p.p, p.p->root, true, false, false));
  EXPECT_FALSE(collapsed(p.p->root));
}

TEST(PanelElementState, RadioGroupChoiceAtStart) {
  struct Case {
    const char* name;
    std::vector<uint32_t> initial;  // initial state of members 1 to 3
    std::vector<uint32_t> state;    // state bits added before the start
    int chosen;                     // 0: none
  };
  // The initial states decide first: the last visible member with PEL_ON wins, hence 3 in the
  // second case. Failing that the first visible member is taken, unless it toggles, and then none
  // is. In the last case 1 and 3 are hidden, so the PEL_ON of 3 does not count and 2 is the first
  // one left.
  const Case cases[] = {
      {"the first by default", {0, 0, 0}, {0, 0, 0}, 1},
      {"the last initially on", {0, PEL_ON, PEL_ON}, {0, 0, 0}, 3},
      {"none when the first toggles", {0, 0, 0}, {PEL_TOGGLE_LOOK, 0, 0}, 0},
      {"a toggling first still yields to an initially on one", {0, PEL_ON, 0}, {PEL_TOGGLE_LOOK, 0, 0}, 2},
      {"hidden members are passed over", {0, 0, PEL_ON}, {PEL_HIDDEN, 0, PEL_HIDDEN}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh panel for each case, since the choice changes the state bits that the next case
    // would start from.
    PanelPtr p(tabs());
    for (int i = 1; i <= 3; ++i) {
      p[i]->initial_state = c.initial[i - 1];
      p[i]->state |= c.state[i - 1];
    }
    panel_init_radio_groups(p.p);
    for (int i = 1; i <= 3; ++i) {
      EXPECT_EQ(on(p[i]), i == c.chosen) << "button " << i;
      // With no button chosen the state of the pages is left open here; the buttons alone are
      // checked.
      if (c.chosen) {
        EXPECT_EQ(collapsed(p[20 + i]), i != c.chosen) << "page " << i;
      }
    }
  }
  // Elements of no group are left alone.
  PanelPtr plain(build({{5, PD_TYPE, 22, nullptr}, {6, PD_TYPE, 22, nullptr}}));
  panel_init_radio_groups(plain.p);
  EXPECT_FALSE(on(plain[5]));
  EXPECT_FALSE(on(plain[6]));
}

TEST(PanelElementState, NothingChangesForIdentZeroOrAnUnknownIdent) {
  PanelPtr p(tabs());
  // A choice is made first so that the snapshot holds on and off buttons, open and collapsed
  // pages. A stray change in either direction then shows.
  panel_init_radio_groups(p.p);
  auto before = states(p.p);
  for (int32_t ident : {0, 999}) {
    SCOPED_TRACE(ident);
    panel_redraw_element(p.p, ident);
    panel_enable_element(p.p, ident);
    panel_disable_element(p.p, ident);
    panel_hide_element(p.p, ident, true);
    panel_show_element(p.p, ident, true);
    panel_collapse_element(p.p, ident, true, true);
    panel_turn_on_element(p.p, ident);
    panel_turn_off_element(p.p, ident);
    panel_toggle_element(p.p, ident);
    panel_set_element_on(p.p, ident, true, true, true);
    panel_select_element(p.p, ident);
    panel_unselect_element(p.p, ident);
    panel_set_element_current(p.p, ident, true);
    panel_set_element_hover(p.p, ident, true, true);
    EXPECT_FALSE(panel_element_is_on(p.p, ident));
    EXPECT_EQ(panel_element_window(p.p, ident), nullptr);
    // True for an ident that finds nothing, even in this panel without a window, so the answer
    // alone does not mean that there is an element to draw.
    EXPECT_TRUE(panel_can_draw_element(p.p, ident));
    EXPECT_EQ(states(p.p), before);
  }
  // Ident 0 and a null panel are refused with -1, while an unknown ident gives 0 just as a
  // successful call does. A caller cannot conclude from 0 that the element exists.
  EXPECT_EQ(panel_element_key(p.p, 0), -1);
  EXPECT_EQ(panel_element_key(nullptr, 1), -1);
  EXPECT_EQ(panel_element_key(p.p, 999), 0);
  EXPECT_EQ(states(p.p), before);
}

TEST(PanelElementState, FlagCallsByIdent) {
  PanelPtr p(build({{10, PD_TYPE, 1, nullptr},
                    {11, PD_TYPE, 22, nullptr}, {-1, PD_PARENT, 10, nullptr},
                    {12, PD_TYPE, 22, nullptr}, {-1, PD_PARENT, 10, nullptr}, {-1, 18, 1, nullptr}}));
  // Element 12 differs from 11 by its last row and comes out on, in its current state as well as
  // in the initial one. The toggle below then clears the current state.
  EXPECT_TRUE(panel_element_is_on(p.p, 12));
  EXPECT_EQ(p[12]->initial_state & PEL_ON, PEL_ON);
  panel_toggle_element(p.p, 12);
  EXPECT_FALSE(panel_element_is_on(p.p, 12));
  panel_turn_on_element(p.p, 11);
  EXPECT_TRUE(panel_element_is_on(p.p, 11));
  panel_select_element(p.p, 11);
  EXPECT_TRUE(p[11]->state & PEL_MARKED);
  panel_unselect_element(p.p, 11);
  EXPECT_FALSE(p[11]->state & PEL_MARKED);
  // The result tells whether the state changed: the second call asks for the hover that is already
  // there and gets false.
  EXPECT_TRUE(pel_set_hover(p.p, p[11], true, false));
  EXPECT_FALSE(pel_set_hover(p.p, p[11], true, false));

  // Making the element current adds PEL_CURRENT and keeps these two bits. Taking it away clears
  // all three together, because PEL_CURRENT_MARK is set.
  p[11]->state |= PEL_PRESSED | PEL_CURRENT_MARK;
  panel_set_element_current(p.p, 11, true);
  EXPECT_EQ(p[11]->state & (PEL_CURRENT | PEL_CURRENT_MARK | PEL_PRESSED),
            PEL_CURRENT | PEL_CURRENT_MARK | PEL_PRESSED);
  panel_set_element_current(p.p, 11, false);
  EXPECT_EQ(p[11]->state & (PEL_CURRENT | PEL_CURRENT_MARK | PEL_PRESSED), 0u);
  // Without the current mark, clearing leaves pressed alone.
  p[11]->state |= PEL_PRESSED;
  panel_set_element_current(p.p, 11, false);
  EXPECT_TRUE(p[11]->state & PEL_PRESSED);

  // Hiding works on the frame and on what is inside it, and showing undoes that. The root is
  // exempt: the request for PD_ROOT leaves it visible.
  panel_hide_element(p.p, 10, false);
  EXPECT_TRUE(p[10]->state & PEL_HIDDEN);
  EXPECT_TRUE(p[12]->state & PEL_HIDDEN);
  panel_show_element(p.p, 10, false);
  EXPECT_FALSE(p[12]->state & PEL_HIDDEN);
  panel_hide_element(p.p, PD_ROOT, true);
  EXPECT_FALSE(p.p->root->state & PEL_HIDDEN);

  // Hiding a tree uses a bit of its own, PEL_TREE_HIDDEN, beside the PEL_HIDDEN that the calls by
  // ident set.
  pel_hide_tree(p[10]);
  EXPECT_TRUE(p[11]->state & PEL_TREE_HIDDEN);
  EXPECT_FALSE(panel_can_draw(p.p, nullptr));  // no window yet
  pel_show_tree(p[10]);
  EXPECT_FALSE(p[11]->state & PEL_TREE_HIDDEN);
}

TEST(PanelElementState, ControlMapKeepsTheFirstElementOfAnIdent) {
  PanelPtr p(build({{5, PD_TYPE, 22, nullptr}, {-1, PD_TEXT, 0, "first"},
                    {5, PD_TYPE, 22, nullptr}, {-1, PD_TEXT, 0, "second"}}));
  ASSERT_NE(p.p->mFindPel(5), nullptr);
  EXPECT_STREQ(p.p->mFindPel(5)->text, "first");
  EXPECT_EQ(panel_find_pel(p.p, 5), p.p->mFindPel(5));
  EXPECT_EQ(p.p->mFindPel(6), nullptr);
  // An element attached by hand is still found through the tree.
  pel* loose = pel::mNew(PEL_BUTTON, "BTN", 77);
  // Once attached, the element belongs to the panel's tree, so the test does not free it itself.
  pel::mAddChild(p.p->root, loose);
  EXPECT_EQ(pnl_find(p.p, 77), loose);
  EXPECT_EQ(p.p->mAllPels().size(), 4u);  // the root, both of ident 5, the loose one
  // Forgetting drops the map's entry alone. The second element of ident 5 does not move up into
  // its place, so mFindPel() finds nothing, while pnl_find() goes on to the tree and meets the
  // first one there.
  p.p->mForgetPel(p.p->mFindPel(5));
  EXPECT_EQ(p.p->mFindPel(5), nullptr);
  EXPECT_STREQ(pnl_find(p.p, 5)->text, "first");  // still in the tree

  // A freed element leaves the map with it.
  PanelPtr q(build({{8, PD_TYPE, 22, nullptr}, {9, PD_TYPE, 22, nullptr}}));
  pel::mFree(q[8]);
  EXPECT_EQ(q.p->mFindPel(8), nullptr);
  EXPECT_EQ(pnl_find(q.p, 8), nullptr);
  EXPECT_EQ(q.p->mAllPels().size(), 2u);  // the root and 9
  // Both calls go through the panel's elements and must not come upon the freed 8 there.
  panel_init_radio_groups(q.p);
  panel_resolve_links(q.p);
}

// ---- in a window ----

class PanelStateWindow : public WindowTest {
 protected:
  wtest::CommandFixture fx;
  // The panel of the running test, closed by TearDown(). A test that closes it itself has to set
  // this back to null.
  pnl* p = nullptr;
  // The panel is closed before the window layer is taken down, as its window lives in that layer.
  void TearDown() override {
    if (p) panel_close(p);
    WindowTest::TearDown();
  }
  // p is assigned before the ASSERT, so TearDown() gets the panel even if opening failed. A
  // failing ASSERT leaves open() alone, not the test that called it. settle() comes last so that
  // tests can read the window's pixels at once.
  void open(Rows rows) {
    p = build(std::move(rows));
    ASSERT_EQ(panel_open_modeless(p, [](pnl*, void*) { return 0; }, nullptr), 0);
    settle();
  }
  // A face pixel of an element: inside its bevel, below and left of its text.
  plat::Rgb face(int ident) {
    pel* e = pnl_find(p, ident);
    plat::Surface s = plat::headless::windowPixels(p->window->win->handle);
    // Panel coordinates count y upwards from the bottom while the surface counts rows from the
    // top, hence the turn. In a window 100 high an element starting at y 10 is read at y 11, which
    // is row 100 - 1 - 11 = 88.
    return s.pixel(e->rect.first.x + 1, s.height() - 1 - (e->rect.first.y + 1), plat::defaultPalette());
  }
};

TEST_F(PanelStateWindow, KeyOnASingleSelectionListMovesTheOnFlagAndRedrawsBoth) {
  Rows rows{{40, PD_TYPE, 3, nullptr}};
  for (int i = 1; i <= 3; ++i) {
    rows.push_back({int16_t(40 + i), PD_TYPE, 26, nullptr});
    rows.push_back({-1, PD_TEXT, 0, "ENTER"});
    rows.push_back({-1, PD_PARENT, 40, nullptr});
  }
  open(rows);
  pel* list = pnl_find(p, 40);
  // Set by hand after opening. The same key call acts differently further down, once this is 0.
  list->selection_mode = PEL_LIST_SINGLE;
  pel* first = pnl_find(p, 41);
  pel* second = pnl_find(p, 42);
  ASSERT_GT(second->rect.last.x, second->rect.first.x);
  // Writing the flag draws nothing, so a redraw has to follow before the face can be compared.
  first->state |= PEL_ON;
  panel_redraw_element(p, 41);
  // The two colours have to differ, or the comparisons below could not tell an entry that is on
  // from a plain one.
  plat::Rgb on_face = wtest::tagColor(235), plain = wtest::tagColor(239);
  ASSERT_NE(on_face, plain);
  EXPECT_EQ(face(41), on_face);
  EXPECT_EQ(face(42), plain);

  // Drawn at once into the window, without waiting for a paint.
  EXPECT_EQ(panel_element_key(p, 42), 0);
  EXPECT_EQ(face(41), plain);
  EXPECT_EQ(face(42), on_face);
  EXPECT_FALSE(first->state & PEL_ON);
  EXPECT_TRUE(second->state & PEL_ON);
  // The index counts the list's entries from 0, so entry 42 gives 1 and entry 43 below gives 2.
  EXPECT_EQ(list->current_index, 1);

  // A list of several choices marks its entries selected instead.
  list->selection_mode = 0;
  // Choosing 43 marks it and leaves the PEL_ON of 42 alone, so the two kinds of choice keep to
  // their own bits. Choosing 41 next moves the mark, and 43 loses it.
  EXPECT_EQ(panel_element_key(p, 43), 0);
  EXPECT_TRUE(pnl_find(p, 43)->state & PEL_MARKED);
  EXPECT_TRUE(second->state & PEL_ON);
  EXPECT_EQ(list->current_index, 2);
  EXPECT_EQ(panel_element_key(p, 41), 0);
  EXPECT_FALSE(pnl_find(p, 43)->state & PEL_MARKED);
  EXPECT_TRUE(first->state & PEL_MARKED);
}

// A tab chosen among pages of one size: the panel keeps its size, and the
// page that goes leaves nothing of itself under the one that comes. The
// window shows what a panel opened on that tab shows.
TEST_F(PanelStateWindow, ATabChangeThatKeepsThePanelsSizeShowsTheNewPageAlone) {
  // The texts differ from page to page, so pixels left over from the old page would make the
  // comparison fail.
  const std::array<const char*, 3> texts{"Page ONE", "Page two", "Page six"};
  constexpr int kLabelWidth = 120, kLabelHeight = 20;
  // Fixed label sizes give the pages the same extent, so a change of tab needs no new panel size.
  // The initial states have to be set before panel_init_radio_groups(), which picks the tab from
  // them, and both come before opening, so that the window is first drawn with this tab.
  auto opened_on = [&](int tab) {
    pnl* q = tabs(texts);
    for (int i = 1; i <= 3; ++i) {
      pel* label = pnl_find(q, 40 + i);
      label->fixed_width = kLabelWidth;
      label->fixed_height = kLabelHeight;
      pnl_find(q, i)->initial_state = i == tab ? uint32_t(PEL_ON) : 0u;
    }
    panel_init_radio_groups(q);
    EXPECT_EQ(panel_open_modeless(q, [](pnl*, void*) { return 0; }, nullptr), 0);
    settle();
    return q;
  };
  // Reads the area of frame 30, which holds the pages, from its lowest row up, with y turned for
  // the surface. The tab buttons lie in no page and are not what is compared.
  auto page_pixels = [](pnl* q) {
    settle();
    const plat::Surface s = plat::headless::windowPixels(q->window->win->handle);
    const Imgbox& r = pnl_find(q, 30)->rect;
    std::vector<uint32_t> rows;
    for (int y = r.first.y; y <= r.last.y; ++y)
      for (int x = r.first.x; x <= r.last.x; ++x) rows.push_back(s.rawPixel(x, s.height() - 1 - y));
    return rows;
  };
  p = opened_on(1);
  const int width = p->window->win->width, height = p->window->win->height;
  panel_set_element_on(p, 2, true, true, true);
  ASSERT_TRUE(collapsed(pnl_find(p, 21)));
  ASSERT_FALSE(collapsed(pnl_find(p, 22)));
  EXPECT_EQ(p->window->win->width, width);
  EXPECT_EQ(p->window->win->height, height);
  EXPECT_EQ(panel_draw_all(p), 0) << "a whole redraw of a panel that kept its size was refused";
  const std::vector<uint32_t> changed = page_pixels(p);
  // This second panel is not held in p, so TearDown() does not know it and it is closed here. The
  // pixels of the first were copied out before it opened.
  pnl* fresh = opened_on(2);
  const std::vector<uint32_t> expected = page_pixels(fresh);
  panel_close(fresh);
  EXPECT_TRUE(changed == expected) << "the page area differs from that of a panel opened on the second tab";
}

TEST_F(PanelStateWindow, DrawingFollowsThePanelAndTheElement) {
  open({{1, PD_TYPE, 22, nullptr}, {-1, PD_TEXT, 0, "One"},
        {2, PD_TYPE, 22, nullptr}, {-1, PD_TEXT, 0, "Two"}, {-1, PD_ROW, -2, nullptr}});
  ASSERT_NE(panel_vgc(p), nullptr);
  EXPECT_TRUE(panel_can_draw(p, pnl_find(p, 1)));
  plat::Rgb plain = face(1);
  // A closing panel draws nothing.
  p->state |= PNL_CLOSING;
  EXPECT_FALSE(panel_can_draw_element(p, 1));
  // The flag is set although the panel is closing; just the drawing is left out. That is why a
  // redraw alone is enough to show the on colour afterwards.
  panel_turn_on_element(p, 1);
  EXPECT_EQ(face(1), plain);
  p->state &= ~PNL_CLOSING;
  panel_redraw_element(p, 1);
  EXPECT_EQ(face(1), wtest::tagColor(235));
  // A collapsed element is not drawn.
  panel_collapse_element(p, 2, true, true);
  EXPECT_FALSE(panel_can_draw_element(p, 2));
  // PEL_ON would change the face if the redraw went through, so a pixel that is still plain proves
  // that nothing was drawn.
  pnl_find(p, 2)->state |= PEL_ON;
  panel_redraw_element(p, 2);
  EXPECT_EQ(face(2), plain);
}

TEST_F(PanelStateWindow, ThePointerGoesToTheElement) {
  open({{1, PD_TYPE, 42, nullptr},  // 100 x 100, room for the pointer inside
        {2, PD_TYPE, 22, nullptr}, {-1, PD_TEXT, 0, "Far"}});
  pel* e = pnl_find(p, 2);
  panel_set_pel_cursor(p, e);
  settle();
  Imgloc at;
  ASSERT_EQ(vgi_pointer_pixel(panel_vgc(p), &at), 0);
  EXPECT_EQ(at.x, (e->rect.first.x + e->rect.last.x) / 2);
  EXPECT_EQ(at.y, (e->rect.first.y + e->rect.last.y) / 2);
  EXPECT_EQ(plat::input::pointer().x, screen_point(p->window, at.x, at.y).x);
  // Without a usable centre the pointer goes to the middle of the panel.
  pel nowhere{};
  panel_set_pel_cursor(p, &nowhere);
  settle();
  ASSERT_EQ(vgi_pointer_pixel(panel_vgc(p), &at), 0);
  const Imgbox& d = panel_vgc(p)->drawable_box;
  EXPECT_EQ(at.x, (d.first.x + d.last.x) / 2);
  EXPECT_EQ(at.y, (d.first.y + d.last.y) / 2);
  EXPECT_TRUE(panel_pointer_inside(p));
  // Within ten pixels of the edge it is outside.
  vgi_warp_cursor_pixel(panel_vgc(p), 9, d.last.y / 2);
  settle();
  EXPECT_FALSE(panel_pointer_inside(p));
  vgi_warp_cursor_pixel(panel_vgc(p), 10, d.last.y - 10);
  settle();
  EXPECT_TRUE(panel_pointer_inside(p));

  wtest::DebugCapture debug;
  // This panel was not opened and has no graphics context. The cursor call logs one line; asking
  // for the pointer answers false and adds no line, as the exact text below shows.
  pnl* bare = pnl_new();
  panel_set_pel_cursor(bare, nullptr);
  EXPECT_FALSE(panel_pointer_inside(bare));
  pnl_free(bare);
  EXPECT_EQ(debug.text(), "panel_set_pel_cursor(): (nil) pnl->vgc\n");
}

TEST_F(PanelStateWindow, StoredPositionIsTheOuterCorner) {
  open({{1, PD_TYPE, 22, nullptr}, {-1, PD_TEXT, 0, "One"}});
  panel_store_position(p);
  ASSERT_TRUE(p->position_stored);
  // The stored corner is that of the whole window on the screen, not of the area the panel draws
  // in.
  const gfxwin* w = p->window->win;
  EXPECT_EQ(p->stored_position.x, w->outer_screen_box.first.x);
  EXPECT_EQ(p->stored_position.y, w->outer_screen_box.first.y);
}

TEST_F(PanelStateWindow, EmbeddedWindowsFollowCollapsing) {
  open({{20, PD_TYPE, 1, nullptr}, {21, PD_TYPE, 42, nullptr}, {-1, PD_PARENT, 20, nullptr}});
  pel* frame = pnl_find(p, 21);
  ASSERT_EQ(frame->kind, PEL_GRAPHICS_FRAME);
  // Opening made the frame's window; a window of the test's own stands in for it.
  EXPECT_TRUE(panel_has_embedded_windows(p));
  // The test owns this window. It takes the place of the one in frame->embedded and has to be
  // taken out again before it is deleted.
  auto* child = new Gvrwin(p->window, Imgbox{{2, 2}, {40, 40}}, 0x1, 13);
  child->mShowHide(true);
  frame->embedded = child;
  EXPECT_TRUE(panel_has_embedded_windows(p));
  EXPECT_EQ(panel_element_window(p, 21), child);
  EXPECT_EQ(panel_element_window(p, 20), nullptr);
  ASSERT_TRUE(plat::isVisible(child->win->handle));

  // Collapsing the outer frame 20 reaches element 21 and hides its window; expanding it brings the
  // window back.
  panel_collapse_element(p, 20, true, false);
  EXPECT_FALSE(plat::isVisible(child->win->handle));
  panel_collapse_element(p, 20, false, false);
  EXPECT_TRUE(plat::isVisible(child->win->handle));
  // Kept collapsed by its second layout value when asked to keep.
  frame->layout[1] = 1;
  panel_collapse_element(p, 20, true, false);
  // The last argument asks to respect layout[1]. Frame 20 opens, but 21 with its value 1 stays
  // collapsed and its window hidden. The expansion further up was made before the value was set,
  // and there the window came back.
  pel_set_collapsed(p, pnl_find(p, 20), false, false, true);
  EXPECT_FALSE(collapsed(pnl_find(p, 20)));
  EXPECT_TRUE(collapsed(frame));
  EXPECT_FALSE(plat::isVisible(child->win->handle));
  // Hiding the tree hides the window too; collapsed windows are hidden on request.
  frame->state &= ~PEL_COLLAPSED;
  child->mShowHide(true);
  pel_hide_tree(pnl_find(p, 20));
  EXPECT_FALSE(plat::isVisible(child->win->handle));
  pel_show_tree(pnl_find(p, 20));
  EXPECT_TRUE(plat::isVisible(child->win->handle));
  // Again just the bit: the window stays visible until panel_hide_collapsed_windows() brings it
  // into line.
  frame->state |= PEL_COLLAPSED;
  panel_hide_collapsed_windows(p);
  EXPECT_FALSE(plat::isVisible(child->win->handle));
  // Taken out before the delete, or closing the panel in TearDown() would come upon a window that
  // is gone.
  frame->embedded = nullptr;
  delete child;
}

TEST_F(PanelStateWindow, AGroupWindowHidesAndShowsWithItsMembers) {
  p = build({{20, PD_TYPE, 1, nullptr},
             {21, PD_TYPE, 42, nullptr}, {-1, 9, 60, nullptr}, {-1, 10, 40, nullptr},
             {-1, PD_PARENT, 20, nullptr}});
  pel* frame = pnl_find(p, 21);
  // Size and flags are set before opening, because the embedded window is made then.
  // PEL_WINDOW_GROUP_TILED is what gives it a window group.
  frame->width = 60, frame->height = 40;
  frame->window_flags = PEL_WINDOW_GROUP_TILED;
  ASSERT_EQ(panel_open_modeless(p, [](pnl*, void*) { return 0; }, nullptr), 0);
  settle();
  ASSERT_NE(frame->embedded, nullptr);
  WindowGroup* group = frame->embedded->mGetGroup();
  ASSERT_NE(group, nullptr);
  ASSERT_GE(group->mCount(), 1);
  auto shown = [](Gvrwin* w) { return plat::isVisible(w->win->handle); };
  ASSERT_TRUE(shown(group->base));
  ASSERT_TRUE(shown(group->mMember(0)));
  // The tiles sit on the base, not in the frame's window alone: every one of
  // them goes with the element.
  panel_collapse_element(p, 20, true, false);
  EXPECT_FALSE(shown(group->base));
  EXPECT_FALSE(shown(group->mMember(0)));
  panel_collapse_element(p, 20, false, false);
  EXPECT_TRUE(shown(group->base));
  EXPECT_TRUE(shown(group->mMember(0)));
  pel_hide_tree(pnl_find(p, 20));
  EXPECT_FALSE(shown(group->mMember(0)));
  pel_show_tree(pnl_find(p, 20));
  EXPECT_TRUE(shown(group->mMember(0)));
}

TEST(PanelElementContent, HeightByKindAndStyle) {
  // The fonts have to be there before a height is asked for.
  wtest::ensureFonts();
  pel* label = pel::mNew(PEL_LABEL, "STR", 1);
  pel* input = pel::mNew(PEL_TEXT_INPUT, "PTI", 2);
  pel* field = pel::mNew(PEL_TEXT_FIELD, "PTO", 3);
  label->font = input->font = field->font = 2;
  // The bounds hang on the height of font 2. With h = 12, for example, the input needs at least
  // 13, the label at least 12 and a field of style 0x100 at least 14. Style 0x2 gives the label
  // the input's height.
  int h = gfx_font_height(2);
  EXPECT_GE(pel_content_height(input), h + 1);
  EXPECT_GE(pel_content_height(label), h);
  EXPECT_LE(pel_content_height(label), pel_content_height(input));
  field->style = 0x100;
  EXPECT_GE(pel_content_height(field), h + 2);
  label->style = 0x2;
  EXPECT_EQ(pel_content_height(label), pel_content_height(input));
  EXPECT_EQ(pel_content_height(nullptr), 0);
  // These three have neither parent nor panel, so nothing else would free them.
  for (pel* e : {label, input, field}) pel::mFree(e);
}

}  // namespace
