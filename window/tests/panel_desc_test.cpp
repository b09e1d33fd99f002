/*
 * Builds panels from hand-written description rows and checks the resulting element trees and the
 * exact debug log. A row holds an ident, an attribute, a number and a pointer; a PD_TYPE row opens
 * an element and the rows with ident -1 after it belong to that element. The fixture's build()
 * wraps the rows in a descriptor, runs panel_create_from_desc and keeps the panel in p, where the
 * tests look elements up by ident with pnl_find. Because build() overwrites p, a test that builds
 * in a loop has to free the previous panel first. The table-driven tests pair rows with a check or
 * with an expected log.
 */
#include "window/panels/panel_desc.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "testing/window_test_util.h"
#include "window/panels/icon_table.h"
#include "window/panels/panel_input.h"

namespace {

// Owns the panel of the latest build and the captured debug text. TearDown also runs when an
// ASSERT has left the test early, so the panel is released on that path too.
struct PanelDesc : ::testing::Test {
  wtest::DebugCapture debug;
  pnl* p = nullptr;
  void SetUp() override { wtest::resetColors(); }
  void TearDown() override { pnl_free(p); }
  // Takes the row counter's starting value and returns what the builder left in it. The pointer in
  // p is replaced without being freed, so a second call in one test needs pnl_free(p) before it.
  int build(std::vector<panel_desc_row>& rows, int32_t start = 0) {
    // The descriptor points into the caller's vector and does not copy it; the count bounds the
    // rows, which matters for lists that have no PD_END row.
    panel_desc d{rows.data(), static_cast<int32_t>(rows.size())};
    int32_t row = start;
    p = panel_create_from_desc(&d, &row);
    return row;
  }
};

TEST_F(PanelDesc, BuildsTheTreeWithRowsPresetsAndAttributes) {
  std::vector<panel_desc_row> rows = {
      {PD_ROOT, 27, 36, nullptr},                 // the root's font
      {10, PD_TYPE, 1, nullptr},                  // frame
      {-1, 63, 4, nullptr},
      {11, PD_TYPE, 25, nullptr},                 // push button in the frame
      {-1, PD_PARENT, 10, nullptr},
      {-1, PD_TEXT, 0, "OK"},
      {-1, PD_FUNCODE, 7502, nullptr},
      {-1, 99, 0, nullptr},                       // unknown: logged, the rest applies
      {-1, 53, 205, nullptr},                     // text colour
      {12, PD_TYPE, 25, nullptr},
      {-1, PD_PARENT, 10, nullptr},
      {-1, PD_ROW, -2, nullptr},                  // the same row as 11
      {-1, PD_TEXT, 0, "Cancel"},
      {13, PD_TYPE, 10, nullptr},                 // label in the root, next row
      {-1, PD_TEXT, 0, "Name"},
      {0, PD_END, 0, nullptr},
      {14, PD_TYPE, 10, nullptr},                 // after the end: never built
  };
  // The counter starts at 3: the frame takes row 4, the label takes row 5, and 5 comes back. The
  // two buttons inside the frame use up none of these rows, or the label would stand lower.
  EXPECT_EQ(build(rows, 3), 5);
  ASSERT_NE(p, nullptr);
  // The PD_ROOT row carries attribute 27 with the number 36, so 36 is the font and 27 is the
  // attribute.
  EXPECT_EQ(p->root->font, 36);
  pel* frame = pnl_find(p, 10);
  pel* ok = pnl_find(p, 11);
  pel* cancel = pnl_find(p, 12);
  pel* label = pnl_find(p, 13);
  ASSERT_TRUE(frame && ok && cancel && label);
  EXPECT_EQ(pnl_find(p, 14), nullptr);
  EXPECT_EQ(frame->parent, p->root);
  EXPECT_EQ(frame->child_capacity, 2);  // made for its two named children
  // Set by attribute 63 with the number 4.
  EXPECT_EQ(frame->margin[2], 4);
  EXPECT_EQ(ok->parent, frame);
  EXPECT_STREQ(ok->tag, "ACT");
  EXPECT_STREQ(ok->text, "OK");
  EXPECT_EQ(ok->code[0], 7502);
  // No row of the button sets this margin, so the 15 is a preset of type 25, as is the ACT tag
  // above.
  EXPECT_EQ(ok->margin[2], 15);
  // Attribute 53 stands after the unknown 99 in the rows, so this shows that the unknown row did
  // not stop the ones behind it.
  EXPECT_EQ(ok->color[PEL_COLOR_TEXT], ColorSpec::mFromTag(205));
  EXPECT_EQ(ok->row, cancel->row);
  EXPECT_EQ(frame->row, 4);
  EXPECT_EQ(label->row, 5);
  // The label does not take over the root's font 36; it keeps the 27 of its own type.
  EXPECT_EQ(label->font, 27);
  // The whole log is compared, so a second message from some other row would fail here as well.
  EXPECT_EQ(debug.text(), "HA(): Unknown attr in panel_desc: 99\n");
}

// Every case makes ident 1 properly and then fails on ident 2, so the panel must exist with the
// first element and without the second. In the first case ident 3 does appear, but after the row
// that names it: a parent has to be built before its children.
TEST_F(PanelDesc, ElementErrorsEndTheBuildWithWhatWasMade) {
  struct Case {
    std::vector<panel_desc_row> rows;
    const char* log;
  } cases[] = {
      {{{1, PD_TYPE, 10, nullptr}, {-1, PD_TEXT, 0, "a"},
        {2, PD_TYPE, 10, nullptr}, {-1, PD_PARENT, 3, nullptr},
        {3, PD_TYPE, 1, nullptr}, {0, PD_END, 0, nullptr}},
       "HA(): Ident 2: parent element does not exist, parent 3\n"},
      {{{1, PD_TYPE, 10, nullptr}, {2, PD_TYPE, 10, nullptr}, {-1, PD_PARENT, 1, nullptr}},
       "HA(): Ident 2: non-frame specified as parent\n"},
      {{{1, PD_TYPE, 10, nullptr}, {2, PD_TYPE, 45, nullptr}}, "HA(): Ident 2: bad element type: 45\n"},
      {{{1, PD_TYPE, 10, nullptr}, {2, PD_TYPE, 35, nullptr}},
       "HA(): PDT_TextCheckBox: (nil) PD_TextAddr: ident 2\n"},
  };
  for (Case& c : cases) {
    // Restarting the capture drops the text of the case before, so the exact comparison below sees
    // one case's messages.
    plat::stopDebugCapture();
    plat::startDebugCapture();
    // On the first pass p is still null, so pnl_free has to accept null.
    pnl_free(p);
    build(c.rows);
    EXPECT_EQ(debug.text(), c.log);
    EXPECT_NE(pnl_find(p, 1), nullptr);
    EXPECT_EQ(pnl_find(p, 2), nullptr);
  }
}

// Covers rows that come before an element has been opened, and changes made to a description
// before it is built. The first two rows have no element to act on: attribute 7 logs one line,
// attribute 30 is passed over silently, and the build carries on to ident 7.
TEST_F(PanelDesc, AttributesWithoutAnElementAndPatchingADescription) {
  std::vector<panel_desc_row> rows = {
      {5, 7, 3, nullptr},  // no element yet
      {5, 30, 0, "ignored"},
      {7, PD_TYPE, 10, nullptr},
      {-1, PD_TEXT, 0, "old"},
      {-1, PD_VALUE, 0, nullptr},
      {0, PD_END, 0, nullptr},
  };
  panel_desc d{rows.data(), static_cast<int32_t>(rows.size())};
  // The row found has ident -1 itself; it counts as ident 7's because it follows that element's
  // PD_TYPE row. The result points into the caller's rows and is not a copy.
  EXPECT_EQ(panel_desc_find(&d, 7, PD_VALUE), &rows[4]);
  EXPECT_EQ(panel_desc_find(&d, 7, 99), nullptr);
  // Rewrites the rows in place. That is why build(), which makes a descriptor of its own over the
  // same vector, still sees "new" and 12.
  ASSERT_EQ(panel_desc_set_text_value(&d, 7, "new", 12), 0);
  // An ident that is not in the description gives -1.
  EXPECT_EQ(panel_desc_set_text(&d, 8, "x"), -1);
  build(rows);
  EXPECT_STREQ(pnl_find(p, 7)->text, "new");
  EXPECT_EQ(pnl_find(p, 7)->value, 12);
  EXPECT_EQ(debug.text(), "HA(): 7 pel is nil.\n");
}

// One case per element type: its rows, and a check run on ident 5 of the finished panel. Fields
// that no row sets show the presets of the type.
TEST_F(PanelDesc, EachTypeTakesItsPresetsFlagsAndKindData) {
  // Static storage lets the lambdas without a capture use these arrays, and gives the address
  // checks one fixed object to compare with.
  static char choices[] = "One\nTwo\nThree";
  static char notes[] = "notes";
  static int scroll_record = 0;
  // The same tag as the root row added in the loop. A check against root_bg therefore shows that
  // the element took its background from the root and not from its type.
  const ColorSpec root_bg = ColorSpec::mFromTag(210);
  auto icon = [](const char* name) { return icon_number(name); };
  struct Case {
    const char* name;
    std::vector<panel_desc_row> rows;  // the element is ident 5
    std::function<void(const pel*)> check;
  } cases[] = {
      {"text input, mode 1 wins over 2",
       {{5, PD_TYPE, 16, nullptr}, {-1, PD_TEXT, 0, "buf"}, {-1, 83, 0, nullptr}, {-1, 82, 0, nullptr}},
       [](const pel* e) {
         // Attribute 83 alone gives mode 2, as the next case shows; with 82 beside it the element
         // gets mode 1.
         EXPECT_EQ(e->input_mode, PEL_INPUT_MODE_1);
         EXPECT_EQ(e->value, 1);
         EXPECT_EQ(e->visible, 0);
         EXPECT_EQ(e->match_text, nullptr);
       }},
      {"text input, mode 2",
       {{5, PD_TYPE, 16, nullptr}, {-1, PD_TEXT, 0, "buf"}, {-1, 83, 0, nullptr}, {-1, 34, 12, nullptr}},
       [](const pel* e) {
         EXPECT_EQ(e->input_mode, PEL_INPUT_MODE_2);
         // Attribute 34 supplies the value here; the mode 1 case above has no such row and ends up
         // with 1.
         EXPECT_EQ(e->value, 12);
       }},
      {"text input without a mode", {{5, PD_TYPE, 16, nullptr}, {-1, PD_TEXT, 0, "buf"}},
       [](const pel* e) { EXPECT_EQ(e->input_mode, 0u); }},
      {"text input with a match text",
       {{5, PD_TYPE, 17, nullptr}, {-1, PD_TEXT, 0, "buf"}, {-1, 25, 0, "[0-9]*"}, {-1, 83, 0, nullptr}},
       [](const pel* e) {
         EXPECT_EQ(e->input_mode, PEL_INPUT_MATCH | PEL_INPUT_MODE_2);
         EXPECT_STREQ(e->match_text, "[0-9]*");
       }},
      {"text editor",
       {{5, PD_TYPE, 21, nullptr}, {-1, 26, 0, notes}, {-1, 40, 3, nullptr}, {-1, 41, 9, nullptr}},
       [](const pel* e) {
         // Compares addresses: the element must refer to the caller's buffer itself, while the
         // next line compares content.
         EXPECT_EQ(e->text_address, notes);
         EXPECT_STREQ(e->text, "notes");
         EXPECT_EQ(e->editor_values[0], 3);
         EXPECT_EQ(e->editor_values[1], 9);
         EXPECT_STREQ(e->tag, "PTE");
       }},
      {"text editor defaults", {{5, PD_TYPE, 21, nullptr}, {-1, 26, 0, notes}},
       [](const pel* e) {
         EXPECT_EQ(e->editor_values[0], 0);
         EXPECT_EQ(e->editor_values[1], 0);
       }},
      {"choice", {{5, PD_TYPE, 32, nullptr}, {-1, 26, 0, choices}},
       [](const pel* e) {
         // A choice without attribute 34 starts at 1; the tab choice below sets 3 through it.
         EXPECT_EQ(e->value, 1);
         EXPECT_EQ(e->text_address, choices);
         EXPECT_STREQ(e->text, "One\nTwo\nThree");
       }},
      {"tab choice with its value", {{5, PD_TYPE, 33, nullptr}, {-1, 26, 0, choices}, {-1, 34, 3, nullptr}},
       [](const pel* e) {
         EXPECT_EQ(e->value, 3);
         EXPECT_EQ(e->margin[2], 15);
         EXPECT_STREQ(e->tag, "TAB");
       }},
      {"loose choice", {{5, PD_TYPE, 34, nullptr}, {-1, 26, 0, choices}},
       [&](const pel* e) {
         EXPECT_EQ(e->value, 1);
         EXPECT_EQ(e->border & 2, 2);
         EXPECT_EQ(e->align[0], 18);
         EXPECT_EQ(e->align[1], 18);
         EXPECT_EQ(e->align[2], 18);
         EXPECT_EQ(e->font, 27);
         EXPECT_EQ(e->color[PEL_COLOR_BACKGROUND], root_bg);
       }},
      {"check-box choice", {{5, PD_TYPE, 35, nullptr}, {-1, 26, 0, choices}},
       [&](const pel* e) {
         EXPECT_EQ(e->value, 1);
         // Masking with 0x201 and comparing with 0x201 requires both bits, 0x200 and 0x001, and
         // ignores the others.
         EXPECT_EQ(e->state & 0x201, 0x201u);
         EXPECT_EQ(e->border, 0);
         EXPECT_EQ(e->image[0], icon("UncheckedWinIcon"));
         EXPECT_EQ(e->image[2], icon("CheckedWinIcon"));
         EXPECT_EQ(e->color[PEL_COLOR_BACKGROUND], ColorSpec::mFromTag(239));  // its own colours
       }},
      {"radio choice", {{5, PD_TYPE, 36, nullptr}, {-1, 26, 0, choices}},
       [&](const pel* e) {
         EXPECT_EQ(e->value, 1);
         EXPECT_EQ(e->border, 0);
         EXPECT_EQ(e->state & PEL_TOGGLE_LOOK, 0u);
         // Image slots run normal, pressed, on; the drawing code picks among them by state.
         EXPECT_EQ(e->image[0], icon("RadioOffWinIcon"));
         EXPECT_EQ(e->image[1], icon("RadioPressWinIcon"));
         EXPECT_EQ(e->image[2], icon("RadioOnWinIcon"));
       }},
      {"check box", {{5, PD_TYPE, 27, nullptr}, {-1, PD_TEXT, 0, "Bold"}},
       [&](const pel* e) {
         EXPECT_EQ(e->state & 0x201, 0x201u);
         EXPECT_EQ(e->image[1], icon("CheckPressWinIcon"));
         EXPECT_EQ(e->color[PEL_COLOR_BACKGROUND], root_bg);
       }},
      {"repeating toggle", {{5, PD_TYPE, 29, nullptr}},
       [](const pel* e) {
         EXPECT_EQ(e->extra_flags, uint32_t(PEL_EXTRA_REPEAT));
         EXPECT_EQ(e->align[0], 18);
         EXPECT_EQ(e->align[1], 17);
       }},
      {"toggle on which Return acts", {{5, PD_TYPE, 30, nullptr}},
       [&](const pel* e) {
         EXPECT_EQ(e->extra_flags, uint32_t(PEL_EXTRA_RETURN_ON_ELEMENT));
         EXPECT_EQ(e->style, 512);
         EXPECT_EQ(e->margin[3], 0);
         EXPECT_EQ(e->align[0], 34);
         EXPECT_EQ(e->color[PEL_COLOR_BACKGROUND], root_bg);
       }},
      {"flat toggle", {{5, PD_TYPE, 31, nullptr}},
       [&](const pel* e) {
         EXPECT_EQ(e->image[2], icon("CheckedWinIcon"));
         EXPECT_EQ(e->border, 2);
         EXPECT_EQ(e->margin[3], 2);
       }},
      {"gauge defaults", {{5, PD_TYPE, 40, nullptr}},
       [](const pel* e) {
         EXPECT_STREQ(e->gauge.label, "");
         EXPECT_STREQ(e->gauge.format, "%.0f");
         EXPECT_EQ(e->gauge.minimum, 1);
         EXPECT_EQ(e->gauge.maximum, 100);
         // The four values have their own defaults; in the next case attributes 78 to 81 fill them
         // in that order, giving 2, 1, 200, 20.
         EXPECT_EQ(std::vector<int32_t>(e->gauge.values, e->gauge.values + 4), (std::vector<int32_t>{5, 0, 150, 13}));
       }},
      {"gauge values",
       {{5, PD_TYPE, 40, nullptr}, {-1, 74, 0, "Done"}, {-1, 75, 0, "%.1f %%"}, {-1, 76, 0, nullptr},
        {-1, 77, 50, nullptr}, {-1, 78, 2, nullptr}, {-1, 79, 1, nullptr}, {-1, 80, 200, nullptr},
        {-1, 81, 20, nullptr}},
       [](const pel* e) {
         EXPECT_STREQ(e->gauge.label, "Done");
         EXPECT_STREQ(e->gauge.format, "%.1f %%");
         // A minimum of 0 given by a row has to survive: it must not be taken for unset and
         // replaced by the default 1.
         EXPECT_EQ(e->gauge.minimum, 0);
         EXPECT_EQ(e->gauge.maximum, 50);
         EXPECT_EQ(std::vector<int32_t>(e->gauge.values, e->gauge.values + 4), (std::vector<int32_t>{2, 1, 200, 20}));
       }},
      {"graphics frame, mode 0", {{5, PD_TYPE, 42, nullptr}},
       [](const pel* e) {
         EXPECT_EQ(e->drawing_mode, 0);
         EXPECT_EQ(e->min_width, 100);
         EXPECT_EQ(e->min_height, 100);
       }},
      {"graphics frame, mode 1", {{5, PD_TYPE, 43, nullptr}, {-1, 9, 40, nullptr}},
       [](const pel* e) {
         EXPECT_EQ(e->drawing_mode, 1);
         // Attribute 9 replaces the default width of 100 seen in the mode 0 case.
         EXPECT_EQ(e->min_width, 40);
       }},
      {"graphics frame, mode 2", {{5, PD_TYPE, 44, nullptr}}, [](const pel* e) { EXPECT_EQ(e->drawing_mode, 2); }},
      {"scroll bar", {{5, PD_TYPE, 39, nullptr}, {-1, 24, 0, &scroll_record}},
       [](const pel* e) {
         EXPECT_EQ(e->scroll_record, &scroll_record);
         EXPECT_EQ(e->kind, PEL_SCROLL_BAR);
       }},
      {"list frame rows default to its children",
       {{5, PD_TYPE, 3, nullptr}, {6, PD_TYPE, 26, nullptr}, {-1, PD_PARENT, 5, nullptr},
        {7, PD_TYPE, 26, nullptr}, {-1, PD_PARENT, 5, nullptr}},
       [](const pel* e) {
         // Without attribute 38 the count of visible rows follows the two children; with it, the
         // next case shows 7 although there is one child.
         EXPECT_EQ(e->visible, 2);
         EXPECT_EQ(e->child_count, 2);
       }},
      {"list frame rows from attribute 38",
       {{5, PD_TYPE, 3, nullptr}, {-1, 38, 7, nullptr}, {6, PD_TYPE, 26, nullptr}, {-1, PD_PARENT, 5, nullptr}},
       [](const pel* e) { EXPECT_EQ(e->visible, 7); }},
      {"list item looks like its frame",
       {{4, PD_TYPE, 3, nullptr}, {-1, 43, 9, nullptr}, {-1, PD_FONT, 22, nullptr}, {-1, 48, 215, nullptr},
        {5, PD_TYPE, 26, nullptr}, {-1, PD_PARENT, 4, nullptr}},
       [](const pel* e) {
         // Attributes 43 and 48 and PD_FONT are set on the frame, ident 4, and not on the item.
         // The background is the frame's 215, not the root's 210.
         EXPECT_EQ(e->align[1], 9);
         EXPECT_EQ(e->font, 22);
         EXPECT_EQ(e->color[PEL_COLOR_BACKGROUND], ColorSpec::mFromTag(215));
       }},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The root's colour must come first so that it is in place when the elements that copy it are
    // made.
    std::vector<panel_desc_row> rows = {{PD_ROOT, 48, 210, nullptr}};
    rows.insert(rows.end(), c.rows.begin(), c.rows.end());
    rows.push_back({0, PD_END, 0, nullptr});
    pnl_free(p);
    build(rows);
    pel* e = pnl_find(p, 5);
    ASSERT_NE(e, nullptr);
    c.check(e);
  }
  // The capture is not restarted in this loop, so one comparison covers all the cases.
  EXPECT_EQ(debug.text(), "");
}

TEST_F(PanelDesc, CreationAttributesApplyOnlyAtCreation) {
  static int record_a = 0, record_b = 0;
  std::vector<panel_desc_row> rows = {
      // Repeated creation attributes: the first is the one the element takes.
      {5, PD_TYPE, 39, nullptr}, {-1, 24, 0, &record_a}, {-1, 24, 0, &record_b},
      {6, PD_TYPE, 17, nullptr}, {-1, PD_TEXT, 0, "x"}, {-1, 25, 0, "abc"}, {-1, 25, 0, "later"},
      {0, PD_END, 0, nullptr},
  };
  build(rows);
  // The addresses differ, so this tells which of the two attribute 24 rows was used.
  EXPECT_EQ(pnl_find(p, 5)->scroll_record, &record_a);
  EXPECT_STREQ(pnl_find(p, 6)->match_text, "abc");
}

// A type that lacks a value it needs must not leave a half-made element behind. Some types log the
// reason; the cases with an empty log are refused silently, and that silence is checked too.
TEST_F(PanelDesc, MissingRequiredValuesCreateNothing) {
  struct Case {
    const char* name;
    std::vector<panel_desc_row> rows;
    const char* log;
  } cases[] = {
      {"match text null", {{5, PD_TYPE, 17, nullptr}, {-1, PD_TEXT, 0, "x"}, {-1, 25, 0, nullptr}},
       "HA(): PD_TextInputMatch: (nil) PD_TextMatchCtl: ident 5\n"},
      {"editor without its address", {{5, PD_TYPE, 21, nullptr}, {-1, 26, 0, nullptr}},
       "HA(); PD_TextAddr (nil) to TextEditor: ident 5\n"},
      {"radio choice", {{5, PD_TYPE, 36, nullptr}}, "HA(): PDT_TextRadioButton: (nil) PD_TextAddr: ident 5\n"},
      {"plain choice", {{5, PD_TYPE, 32, nullptr}}, ""},
      {"scroll bar without its record", {{5, PD_TYPE, 38, nullptr}, {-1, 24, 0, nullptr}}, ""},
      {"push button without its text", {{5, PD_TYPE, 25, nullptr}}, ""},
      {"list item without its frame", {{5, PD_TYPE, 26, nullptr}}, ""},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    plat::stopDebugCapture();
    plat::startDebugCapture();
    pnl_free(p);
    // The tables leave out the end row, so it is added to each case's own vector before the build.
    c.rows.push_back({0, PD_END, 0, nullptr});
    build(c.rows);
    EXPECT_EQ(pnl_find(p, 5), nullptr);
    EXPECT_EQ(debug.text(), c.log);
  }
}

}  // namespace
