// The panel builder: rows, the cursors it hands out, the presets of its add
// methods, the refusal of missing texts and buffers, removing elements, and
// panels built with it laid out to hand-computed rectangles.
#include "panels/panel_builder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "foundation/exceptions.h"
#include "foundation/jpeg_file.h"
#include "panels/list_frames.h"
#include "panels/panel_base.h"
#include "panels/scroll_bars.h"
#include "platform/debug_output.h"
#include "window/panels/panel_layout.h"
#include "window/skmenu/skmenu.h"
#include "testing/temp_dir.h"

namespace {

class BuiltPanel : public CPanel {
 public:
  void mBuildControls() override {}
};

struct Built {
  BuiltPanel panel;
  pnl* p = panel.mGetRecord();
  PanelBuilder root{&panel};
  Built() { scrollbar_install_hooks(); }
  size_t count() const { return p->control_map.size(); }
};

}  // namespace

TEST(PanelBuilderRows, ModeOneStartsARowAndModeTwoJoinsIt) {
  Built b;
  pel* a = b.root.mAddLabel(1, ROW_NEW, "a");
  pel* c = b.root.mAddLabel(2, ROW_SAME, "b");
  pel* d = b.root.mAddLabel(3, ROW_NEW, "c");
  pel* e = b.root.mAddLabel(4, 7, "d");  // any mode but 1 joins the row
  EXPECT_EQ(a->row, 1);
  EXPECT_EQ(c->row, 1);
  EXPECT_EQ(d->row, 2);
  EXPECT_EQ(e->row, 2);
  // Every container counts its own rows.
  PanelBuilder frame = b.root.mAddFrame(10, ROW_NEW);
  EXPECT_EQ(frame.mElement()->row, 3);
  EXPECT_EQ(frame.mAddLabel(11, ROW_NEW, "x")->row, 1);
  // A cursor on the root starts its rows again.
  PanelBuilder again(&b.panel);
  EXPECT_EQ(again.mAddLabel(5, ROW_NEW, "e")->row, 1);
}

TEST(PanelBuilderCursors, FramesNestAndMissingElementsThrow) {
  Built b;
  PanelBuilder outer = b.root.mAddTitledFrame(10, ROW_NEW, "Outer", TITLED_FRAME_ETCHED);
  PanelBuilder inner = outer.mAddFrame(11, ROW_NEW);
  EXPECT_EQ(inner.mElement()->parent, outer.mElement());
  EXPECT_EQ(inner.mParentElement(), outer.mElement());
  EXPECT_EQ(inner.mParentIdent(), 10);
  EXPECT_EQ(outer.mElement()->kind, PEL_TITLED_FRAME);
  // Kind 2 is no frame: nothing is added and the cursor stays where it was.
  size_t before = b.count();
  PanelBuilder same = outer.mAddTitledFrame(12, ROW_NEW, "None", 2);
  EXPECT_EQ(same.mElement(), outer.mElement());
  EXPECT_EQ(b.count(), before);
  PanelBuilder same_list = outer.mAddListFrame(13, ROW_NEW, 10, 4, 5);
  EXPECT_EQ(same_list.mElement(), outer.mElement());
  EXPECT_EQ(b.count(), before);
  // Cursors by ident.
  EXPECT_EQ(PanelBuilder(&b.panel, 11).mElement(), inner.mElement());
  EXPECT_EQ(PanelBuilder(&b.panel, 11, PanelBuilder::WithParent{}).mParentElement(), outer.mElement());
  EXPECT_THROW(PanelBuilder(&b.panel, 99), CTLException);
  PanelBuilder missing(outer, 99);
  EXPECT_EQ(missing.mElement(), nullptr);
  EXPECT_THROW(
      {
        PanelBuilder copy(missing);
        (void)copy;
      },
      CTLException);
  EXPECT_THROW(PanelBuilder(static_cast<CPanel*>(nullptr)), CTLException);
}

// Every add method that takes a text, buffer or string refuses a null one
// with "HA" before it adds anything.
TEST(PanelBuilderCursors, MissingTextsAndBuffersThrowBeforeAnythingIsAdded) {
  Built b;
  char buffer[16] = "";
  using Add = std::function<void(PanelBuilder&)>;
  struct Case {
    const char* what;
    Add add;
  } cases[] = {
      {"label", [](PanelBuilder& c) { c.mAddLabel(1, ROW_NEW, nullptr); }},
      {"value label", [](PanelBuilder& c) { c.mAddValueLabel(1, ROW_NEW, nullptr, 0); }},
      {"plain label", [](PanelBuilder& c) { c.mAddPlainLabel(1, ROW_NEW, nullptr); }},
      {"ruled label", [](PanelBuilder& c) { c.mAddRuledLabel(1, ROW_NEW, nullptr); }},
      {"title label", [](PanelBuilder& c) { c.mAddTitleLabel(1, ROW_NEW, nullptr, nullptr); }},
      {"text input", [](PanelBuilder& c) { c.mAddTextInput(1, ROW_NEW, nullptr, 8, 8); }},
      {"text input of size 0", [&](PanelBuilder& c) { c.mAddTextInput(1, ROW_NEW, buffer, 0, 8); }},
      {"number input", [](PanelBuilder& c) { c.mAddNumberInput(1, 2, 3, ROW_NEW, nullptr, 8, 8); }},
      {"number input of size 0", [&](PanelBuilder& c) { c.mAddNumberInput(1, 2, 3, ROW_NEW, buffer, 0, 8); }},
      {"combo field", [](PanelBuilder& c) { c.mAddComboField(1, 2, ROW_NEW, nullptr, 8, 8); }},
      {"text field", [](PanelBuilder& c) { c.mAddTextField(1, ROW_NEW, nullptr, 8, 8, true, false, false); }},
      {"text list", [](PanelBuilder& c) { c.mAddTextList(1, ROW_NEW, static_cast<const char*>(nullptr), 4); }},
      {"text list of no rows", [](PanelBuilder& c) { c.mAddTextList(1, ROW_NEW, "a\nb", 0); }},
      {"text list over no string", [](PanelBuilder& c) { c.mAddTextList(1, ROW_NEW, static_cast<const std::string*>(nullptr), 4, 10); }},
      {"toggle", [](PanelBuilder& c) { c.mAddToggleButton(1, ROW_NEW, nullptr, 0); }},
      {"radio", [](PanelBuilder& c) { c.mAddRadioButton(1, ROW_NEW, nullptr, 1, 0); }},
      {"check box", [](PanelBuilder& c) { c.mAddCheckBox(1, ROW_NEW, nullptr, 0); }},
      {"button", [](PanelBuilder& c) { c.mAddButton(1, ROW_NEW, nullptr, 0); }},
      {"styled button", [](PanelBuilder& c) { c.mAddStyledButton(1, ROW_NEW, nullptr, 0, 0, 0); }},
      {"group toggle", [](PanelBuilder& c) { c.mAddGroupToggle(1, ROW_NEW, nullptr, 1, 1); }},
      {"list row", [](PanelBuilder& c) { c.mAddListRow(1, ROW_NEW, nullptr, 0, 0, 26); }},
      {"vertical scroll bar", [](PanelBuilder& c) { c.mAddVerticalScrollBar(1, ROW_NEW, nullptr); }},
      {"jpeg", [](PanelBuilder& c) { c.mAddJpegImage(1, ROW_NEW, nullptr); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    size_t before = b.count();
    int16_t rows = b.root.mElement()->next_row;
    try {
      c.add(b.root);
      ADD_FAILURE() << "nothing thrown";
    } catch (const CTLException& e) {
      EXPECT_STREQ(e.text(), "HA");
    }
    EXPECT_EQ(b.count(), before);
    EXPECT_EQ(b.root.mElement()->next_row, rows) << "no row was taken";
  }
}

TEST(PanelBuilderPresets, EachKindGetsItsLook) {
  Built b;
  pel* page = b.root.mAddPageFrame(1, ROW_NEW, 7).mElement();
  EXPECT_EQ(page->slot_group, 7);
  EXPECT_EQ(page->size_group, 7);
  EXPECT_EQ(page->packing[0], 10);
  EXPECT_EQ(page->align[0], 42);

  struct Sep {
    int margin, expected;
  } seps[] = {{0, 10}, {-3, 10}, {4, 4}};
  int id = 10;
  for (const Sep& s : seps) {
    pel* e = b.root.mAddHorizontalSeparator(id++, ROW_NEW, 0, s.margin);
    EXPECT_EQ(e->margin[2], s.expected);
    EXPECT_EQ(e->margin[3], s.expected);
    EXPECT_EQ(e->min_height, 2);
  }

  // List rows alternate their background by row.
  PanelBuilder list = b.root.mAddListFrame(20, ROW_NEW, 4, 4, LIST_FRAME_LIST);
  std::vector<pel*> rows;
  for (int i = 0; i < 4; ++i) rows.push_back(list.mAddListRow(30 + i, ROW_NEW, "row", 3, 0, 26));
  for (size_t i = 0; i < rows.size(); ++i) {
    int tag = rows[i]->row % 2 == 0 ? 202 : 203;
    EXPECT_EQ(rows[i]->color[PEL_COLOR_BACKGROUND], ColorSpec::mFromTag(tag)) << i;
    EXPECT_EQ(rows[i]->radio_group, 3);
  }
  EXPECT_NE(rows[0]->color[PEL_COLOR_BACKGROUND], rows[1]->color[PEL_COLOR_BACKGROUND]);

  // A list frame with fewer visible rows than its capacity scrolls.
  PanelBuilder scrolling = b.root.mAddListFrame(40, ROW_NEW, 10, 4, LIST_FRAME_ROWS);
  EXPECT_TRUE(scrolling.mElement()->state & PEL_SCROLLING_ROWS);
  EXPECT_NE(list_scroll_bar(scrolling.mElement()), nullptr);
  EXPECT_EQ(list_scroll_bar(list.mElement()), nullptr);

  // Number inputs and combo fields bring their buttons into the same row.
  char number[8] = "1";
  pel* down = b.root.mAddNumberInput(50, 51, 52, ROW_NEW, number, 8, 0);
  EXPECT_EQ(down->ident, 52);
  EXPECT_EQ(b.p->mFindPel(51)->row, b.p->mFindPel(50)->row);
  EXPECT_EQ(down->row, b.p->mFindPel(50)->row);
  EXPECT_EQ(b.p->mFindPel(50)->margin[1], 0);
  EXPECT_EQ(down->margin[0], 0);
}

TEST(PanelBuilderPictures, AJpegGivesTheDrawingAreaItsSize) {
  Built b;
  TempDir dir("panel_builder");
  std::string path = dir.path("picture.jpg");
  {
    std::vector<unsigned char> pixels(37 * 23 * 3, 128);
    JPEGLibrary jpeg(false);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    jpeg.mWrite(f, pixels.data(), 37, 23, 90);
  }
  pel* e = b.root.mAddJpegImage(1, ROW_NEW, path.c_str());
  EXPECT_EQ(e->kind, PEL_GRAPHICS_FRAME);
  EXPECT_EQ(e->window_width, 37);
  EXPECT_EQ(e->window_height, 23);

  plat::startDebugCapture();
  std::string missing = dir.path("missing.jpg");
  pel* m = b.root.mAddJpegImage(2, ROW_NEW, missing.c_str());
  std::string log = plat::debugCaptured();
  plat::stopDebugCapture();
  EXPECT_EQ(m->window_width, 20);
  EXPECT_EQ(m->window_height, 20);
  EXPECT_NE(log.find("Unable to open jpeg file: " + missing + "\n"), std::string::npos) << log;
}

TEST(PanelBuilderChanges, RemovingAFrameRemovesEverythingInIt) {
  Built b;
  PanelBuilder frame = b.root.mAddFrame(10, ROW_NEW);
  frame.mAddLabel(11, ROW_NEW, "a");
  PanelBuilder inner = frame.mAddFrame(12, ROW_NEW);
  inner.mAddButton(13, ROW_NEW, "b", 0);
  b.root.mAddLabel(20, ROW_NEW, "stays");
  size_t before = b.count();
  frame.mRemoveElement();
  EXPECT_EQ(b.count(), before - 4);
  for (int ident : {10, 11, 12, 13}) EXPECT_EQ(b.p->mFindPel(ident), nullptr) << ident;
  ASSERT_EQ(b.p->root->child_count, 1);
  EXPECT_EQ(b.p->root->children[0]->ident, 20);
  // A cursor without a parent element removes nothing.
  PanelBuilder(&b.panel, 20).mRemoveElement();
  EXPECT_NE(b.p->mFindPel(20), nullptr);
  // The panel removes a control by its ident, but never its root.
  b.root.mAddLabel(21, ROW_NEW, "goes");
  b.panel.mRemoveControl(0);
  b.panel.mRemoveControl(99);
  b.panel.mRemoveControl(21);
  EXPECT_EQ(b.p->mFindPel(21), nullptr);
  EXPECT_NE(b.p->mFindPel(20), nullptr);
  ASSERT_EQ(b.p->root->child_count, 1);

  PanelBuilder list = b.root.mAddListFrame(30, ROW_NEW, 8, 8, LIST_FRAME_LIST);
  for (int i = 0; i < 8; ++i) list.mAddListRow(40 + i, ROW_NEW, "row", 0, 0, 26);
  list.mClearList();
  EXPECT_EQ(list.mElement()->child_count, 0);
  EXPECT_EQ(b.p->mFindPel(41), nullptr);
}

// Panels built with the builder and laid out, each element's rectangle
// against the one worked out by hand from the layout rules. Drawing areas
// of w x h are w + 4 by h + 4 (inner space 2), button windows without a
// label w + 6 by h + 6 (raised: inner space + 1 each side); every element
// has margins of 2, the root an inner space of 8 and no margins.
TEST(PanelBuilderLayout, BuiltPanelsGiveTheHandComputedRectangles) {
  struct Expect {
    int32_t ident;
    Imgbox rect;
  };
  struct Case {
    const char* what;
    std::function<void(PanelBuilder&)> build;
    int width, height;  // the panel's size
    std::vector<Expect> rects;
  } cases[] = {
      {"a collapsed element takes no room",
       [](PanelBuilder& b) {
         b.mAddDrawingArea(1, ROW_NEW, 40, 20);
         b.mAddDrawingArea(2, ROW_NEW, 40, 20)->state |= PEL_COLLAPSED;
         b.mAddDrawingArea(3, ROW_NEW, 40, 20);
       },
       64, 72,
       {{1, {{10, 38}, {53, 61}}}, {3, {{10, 10}, {53, 33}}}}},
      {"a hidden element keeps its room",
       [](PanelBuilder& b) {
         b.mAddDrawingArea(1, ROW_NEW, 40, 20);
         b.mAddDrawingArea(2, ROW_NEW, 40, 20)->state |= PEL_HIDDEN;
         b.mAddDrawingArea(3, ROW_NEW, 40, 20);
       },
       64, 100,
       {{1, {{10, 66}, {53, 89}}}, {2, {{10, 38}, {53, 61}}}, {3, {{10, 10}, {53, 33}}}}},
      {"two buttons of one size group take the larger width and height",
       [](PanelBuilder& b) {
         b.mAddButtonWindow(1, ROW_NEW, 30, 10, "", 5, 0);
         b.mAddButtonWindow(2, ROW_SAME, 50, 20, "", 5, 0);
       },
       136, 46,
       {{1, {{10, 10}, {65, 35}}}, {2, {{70, 10}, {125, 35}}}}},
      {"a lone child that fills both ways spans the inner box",
       [](PanelBuilder& b) {
         b.mElement()->min_width = 200;
         b.mElement()->min_height = 100;
         b.mAddDrawingArea(1, ROW_NEW, 40, 20)->align[0] = PEL_ALIGN_FILL_WIDTH | PEL_ALIGN_FILL_HEIGHT;
       },
       200, 100,
       {{1, {{10, 10}, {189, 89}}}}},
      {"label | field that fills | right button",
       [](PanelBuilder& b) {
         static char text[16] = "value";
         b.mElement()->min_width = 300;
         b.mAddButtonWindow(1, ROW_NEW, 20, 10, "", 0, 0);
         pel* field = b.mAddTextField(2, ROW_SAME, text, 16, 8, true, false, false);
         field->fixed_width = 50;
         field->fixed_height = 16;
         field->align[0] = PEL_ALIGN_FILL_WIDTH | PEL_ALIGN_MIDDLE;
         b.mAddButtonWindow(3, ROW_SAME, 20, 10, "", 0, 0)->align[0] = PEL_ALIGN_RIGHT | PEL_ALIGN_MIDDLE;
       },
       300, 36,
       {{1, {{10, 10}, {35, 25}}}, {2, {{40, 10}, {259, 25}}}, {3, {{264, 10}, {289, 25}}}}},
      {"slot-group mates share one place and the row counts one of them",
       [](PanelBuilder& b) {
         b.mAddDrawingArea(1, ROW_NEW, 40, 20)->slot_group = 3;
         b.mAddDrawingArea(2, ROW_SAME, 30, 10)->slot_group = 3;
         b.mAddDrawingArea(3, ROW_SAME, 20, 20);
       },
       92, 44,
       {{1, {{10, 10}, {53, 33}}}, {2, {{10, 15}, {43, 28}}}, {3, {{58, 10}, {81, 33}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Built b;
    c.build(b.root);
    panel_layout(b.p);
    EXPECT_EQ(b.p->panel_width, c.width);
    EXPECT_EQ(b.p->panel_height, c.height);
    for (const Expect& x : c.rects) {
      SCOPED_TRACE(testing::Message() << "ident " << x.ident);
      pel* e = b.p->mFindPel(x.ident);
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(e->rect.first.x, x.rect.first.x);
      EXPECT_EQ(e->rect.first.y, x.rect.first.y);
      EXPECT_EQ(e->rect.last.x, x.rect.last.x);
      EXPECT_EQ(e->rect.last.y, x.rect.last.y);
    }
  }
}

// A list frame that holds one item per row makes every item as wide as the
// widest and as high as the highest.
TEST(PanelBuilderLayout, OneItemPerRowMakesTheItemsAlike) {
  Built b;
  PanelBuilder list = b.root.mAddListFrame(10, ROW_NEW, 3, 3, LIST_FRAME_LIST);
  list.mAddButtonWindow(11, ROW_NEW, 30, 10, "", 0, 0);  // 36 x 16
  list.mAddButtonWindow(12, ROW_NEW, 50, 14, "", 0, 0);  // 56 x 20
  list.mAddButtonWindow(13, ROW_NEW, 20, 20, "", 0, 0);  // 26 x 26
  panel_layout(b.p);
  int left = b.p->mFindPel(11)->rect.first.x;
  for (int32_t ident : {11, 12, 13}) {
    SCOPED_TRACE(ident);
    const Imgbox& r = b.p->mFindPel(ident)->rect;
    EXPECT_EQ(r.last.x - r.first.x + 1, 56);
    EXPECT_EQ(r.last.y - r.first.y + 1, 26);
    EXPECT_EQ(r.first.x, left);
  }
  // The rows stack from the top, 26 + 2 + 2 apart.
  EXPECT_EQ(b.p->mFindPel(11)->rect.first.y - b.p->mFindPel(12)->rect.first.y, 30);
  EXPECT_EQ(b.p->mFindPel(12)->rect.first.y - b.p->mFindPel(13)->rect.first.y, 30);
}

TEST(PanelBuilderChanges, ReadingAndChangingElementsThroughTheCursor) {
  Built b;
  PanelBuilder list = b.root.mAddListFrame(10, ROW_NEW, 10, 4, LIST_FRAME_ROWS);
  for (int i = 0; i < 10; ++i) list.mAddDrawingArea(20 + i, ROW_NEW, 40, 20);
  PanelBuilder all = b.root.mAddListFrame(11, ROW_NEW, 3, 3, LIST_FRAME_ROWS);
  EXPECT_TRUE(list.mIsScrolling());
  EXPECT_FALSE(all.mIsScrolling());
  EXPECT_FALSE(b.root.mIsScrolling());

  // The values are a copy: the caller's vector may go.
  {
    std::vector<int16_t> values{5, -1, 7};
    list.mSetRowValues(values);
    values[0] = 99;
  }
  ASSERT_EQ(list.mElement()->list_value_count, 3);
  EXPECT_EQ(list.mElement()->list_values[0], 5);
  EXPECT_EQ(list.mElement()->list_values[2], 7);
  list.mSetRowValues({});
  EXPECT_EQ(list.mElement()->list_value_count, 0);
  EXPECT_EQ(list.mElement()->list_values, nullptr);

  // A drawing area of 40 x 20 measures 44 x 24.
  int w = 0, h = 0;
  PanelBuilder(&b.panel, 20).mMeasure(&w, &h);
  EXPECT_EQ(w, 44);
  EXPECT_EQ(h, 24);

  list.mSetChildOffset(-7, 3);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(b.p->mFindPel(20 + i)->content_offset[0], -7);
    EXPECT_EQ(b.p->mFindPel(20 + i)->content_offset[1], 3);
  }
  EXPECT_EQ(b.root.mGetControl(25), b.p->mFindPel(25));
  EXPECT_EQ(b.root.mGetControl(999), nullptr);

  // A free bar takes a caller's range over.
  ScrollRange range{50, 10, 20, 29, 0, 1, 0};
  b.root.mAddVerticalScrollBar(40, ROW_NEW, &range);
  ScrollRange other{8, 4, 2, 5, 0, 1, 0};
  b.root.mSetScrollRange(40, &other);
  ScrollBarRecord* r = scrollbar_record(b.p->mFindPel(40));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->range, &other);
  EXPECT_FLOAT_EQ(r->position, 0.5f);
  EXPECT_FLOAT_EQ(r->size, 0.5f);
  EXPECT_EQ(PanelBuilder(&b.panel, 40).mGetData(), r);

  // Hiding a frame hides what is in it.
  PanelBuilder frame = b.root.mAddFrame(50, ROW_NEW);
  frame.mAddDrawingArea(51, ROW_NEW, 10, 10);
  frame.mElement()->state |= PEL_HIDDEN;
  frame.mApplyHidden(false);
  EXPECT_TRUE(b.p->mFindPel(51)->state & PEL_HIDDEN);
  frame.mElement()->state &= ~PEL_HIDDEN;
  frame.mApplyHidden(false);
  EXPECT_FALSE(b.p->mFindPel(51)->state & PEL_HIDDEN);
}

// A command button takes its label, icon and guide text from the command's
// menu entry; a code without one is refused.
TEST(PanelBuilderPresets, CommandButtonsComeFromTheirMenuEntries) {
  Built b;
  ASSERT_EQ(skmenu_init(skmenu_main_bar()), 0);
  const MenuItemDesc* item = nullptr;
  MenuDesc* bar = skmenu_main_menu();
  for (int i = 0; i < bar->item_count && !item; ++i) {
    MenuDesc* sub = bar->items[i].submenu;
    for (int k = 0; sub && k < sub->item_count && !item; ++k)
      if (skmenu_is_command_kind(skmenu_kind(&sub->items[k])) && sub->items[k].label) item = &sub->items[k];
  }
  ASSERT_NE(item, nullptr);
  int32_t code = static_cast<int32_t>(item->funcode);
  pel* e = b.root.mAddCommandButton(1, ROW_NEW, nullptr, code, 4, true);
  EXPECT_STREQ(e->text, item->label);
  EXPECT_EQ(e->code[0], code);
  EXPECT_EQ(e->code[1], code);
  EXPECT_EQ(e->image[0], item->icon);
  EXPECT_STREQ(e->message, item->guide_text ? item->guide_text : item->label);
  EXPECT_TRUE(e->state & PEL_ELLIPSIS);
  EXPECT_EQ(e->size_group, 4);
  pel* own = b.root.mAddCommandButton(2, ROW_NEW, "Own text", code, 0, false);
  EXPECT_STREQ(own->text, "Own text");
  EXPECT_FALSE(own->state & PEL_ELLIPSIS);
  size_t before = b.count();
  EXPECT_THROW(b.root.mAddCommandButton(3, ROW_NEW, "None", 0x7ffffff0, 0, false), CTLException);
  EXPECT_EQ(b.count(), before);
  skmenu_reset();
}

// A new window size places the tree again: the filling child follows it.
TEST(PanelBuilderLayout, AResizeLaysThePanelOutAgain) {
  Built b;
  pel* area = b.root.mAddDrawingArea(1, ROW_NEW, 40, 20);
  area->align[0] = PEL_ALIGN_FILL_WIDTH;
  pel* corner = b.root.mAddButtonWindow(2, ROW_NEW, 20, 10, "", 0, 0);
  corner->align[0] = PEL_ALIGN_RIGHT | PEL_ALIGN_BOTTOM;
  panel_layout(b.p);
  // 44 x 24 and 26 x 16 with their margins, inside the root's 8.
  EXPECT_EQ(b.p->panel_width, 64);
  EXPECT_EQ(b.p->panel_height, 64);
  panel_fit_to_window(b.p, 300, 150);
  // The first row keeps its height at the top; the area fills the width.
  EXPECT_EQ(area->rect.first.x, 10);
  EXPECT_EQ(area->rect.last.x, 289);
  EXPECT_EQ(area->rect.last.y, 139);
  EXPECT_EQ(area->rect.first.y, 116);
  // The last row's bottom-aligned button sits on the inner bottom, at the right.
  EXPECT_EQ(corner->rect.last.x, 289);
  EXPECT_EQ(corner->rect.first.x, 264);
  EXPECT_EQ(corner->rect.first.y, 10);
  EXPECT_EQ(corner->rect.last.y, 25);
}
