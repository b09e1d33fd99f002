#include "window/panel_desc.h"

#include <gtest/gtest.h>

#include <vector>

#include "window/tests/window_test_util.h"

namespace {

struct PanelDesc : ::testing::Test {
  wtest::DebugCapture debug;
  pnl* p = nullptr;
  void SetUp() override { wtest::resetColors(); }
  void TearDown() override { pnl_free(p); }
  int build(std::vector<panel_desc_row>& rows, int32_t start = 0) {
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
  EXPECT_EQ(build(rows, 3), 5);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->root->font, 36);
  pel* frame = pnl_find(p, 10);
  pel* ok = pnl_find(p, 11);
  pel* cancel = pnl_find(p, 12);
  pel* label = pnl_find(p, 13);
  ASSERT_TRUE(frame && ok && cancel && label);
  EXPECT_EQ(pnl_find(p, 14), nullptr);
  EXPECT_EQ(frame->parent, p->root);
  EXPECT_EQ(frame->child_capacity, 2);  // made for its two named children
  EXPECT_EQ(frame->margin[2], 4);
  EXPECT_EQ(ok->parent, frame);
  EXPECT_STREQ(ok->tag, "ACT");
  EXPECT_STREQ(ok->text, "OK");
  EXPECT_EQ(ok->code[0], 7502);
  EXPECT_EQ(ok->margin[2], 15);
  EXPECT_EQ(ok->color[PEL_COLOR_TEXT], ColorSpec::mFromTag(205));
  EXPECT_EQ(ok->row, cancel->row);
  EXPECT_EQ(frame->row, 4);
  EXPECT_EQ(label->row, 5);
  EXPECT_EQ(label->font, 27);
  EXPECT_EQ(debug.text(), "HA(): Unknown attr in panel_desc: 99\n");
}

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
    plat::stopDebugCapture();
    plat::startDebugCapture();
    pnl_free(p);
    build(c.rows);
    EXPECT_EQ(debug.text(), c.log);
    EXPECT_NE(pnl_find(p, 1), nullptr);
    EXPECT_EQ(pnl_find(p, 2), nullptr);
  }
}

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
  EXPECT_EQ(panel_desc_find(&d, 7, PD_VALUE), &rows[4]);
  EXPECT_EQ(panel_desc_find(&d, 7, 99), nullptr);
  ASSERT_EQ(panel_desc_set_text_value(&d, 7, "new", 12), 0);
  EXPECT_EQ(panel_desc_set_text(&d, 8, "x"), -1);
  build(rows);
  EXPECT_STREQ(pnl_find(p, 7)->text, "new");
  EXPECT_EQ(pnl_find(p, 7)->value, 12);
  EXPECT_EQ(debug.text(), "HA(): 7 pel is nil.\n");
}

}  // namespace
