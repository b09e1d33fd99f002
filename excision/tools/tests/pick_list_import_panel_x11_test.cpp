// The import dialog as a user meets it: the file chosen when it opens, its
// count and skipped-line alert, the coupled column fields, units and origin
// buttons, Done handing the points over (or staying when the import
// fails), Cancel handing nothing; and the pick-list mode laying a Dravelle
// list on the data area.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "excision/tools/pick_list_import.h"
#include "excision/tools/pick_list_import_panel.h"
#include "foundation/coordinates.h"
#include "foundation/large_memory.h"
#include "foundation/unit_kinds.h"
#include "testing/panel_run.h"
#include "testing/panel_x11_fixture.h"
#include "testing/recorded_alerts.h"
#include "testing/temp_dir.h"
#include "testing/window_fixture.h"
#include "testing/window_test_util.h"
#include "window/panels/panel_desc.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_elements.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/command_services.h"
#include "window/graphics/color_table.h"
#include "window/windows/gvrwin.h"
#include "window/windows/panel_event.h"
#include "workset/scans/image_access.h"
#include "platform/headless.h"
#include "platform/surface.h"
// The fixture brings Xlib's macros: named here, the file is built on its own
// and they reach no other test of the binary.
#include <X11/Xlib.h>

namespace {

constexpr std::size_t kImagePool = 104857600;

// The manual excision panel as the import sees it: a cutter image of its
// own, a data area, and the points it was handed.
class ImportOwner : public PickListImportOwner {
 public:
  ImportOwner()
      : image(1, UNIT_NONE, CImageSize(1000, 800), CRealSize(10, 8)) {}
  Gvrwin* mImageWindow() override { return nullptr; }
  ImageAccess* mImageAccess() override { return &image; }
  CRealRect mDataArea() override { return data_area; }
  bool mImportCutList(const std::vector<PickListPoint>& points) override {
    imports.push_back(points);
    return accept;
  }
  void mIgnorePointer(bool ignore) override { ignoring = ignore; }

  ImageAccess image;
  CRealRect data_area;
  std::vector<std::vector<PickListPoint>> imports;
  bool accept = true;
  bool ignoring = true;
};

// Memory for the image, the alerts recorded, a folder for the files.
class ImportWorld {
 public:
  ImportWorld() {
    if (qvm_is_setup()) qvm_shutdown();
    memory = qvm_setup(kImagePool, dir.root().c_str(), nullptr, nullptr, nullptr, nullptr) == nullptr;
    app_set_commands(&alerts);
    if (memory) owner = std::make_unique<ImportOwner>();
  }
  ~ImportWorld() {
    owner.reset();
    app_set_commands(nullptr);
    qvm_shutdown();
  }
  ImportWorld(const ImportWorld&) = delete;
  ImportWorld& operator=(const ImportWorld&) = delete;

  std::string file(const std::string& name, const std::string& text) {
    const std::string path = dir.path(name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  CBasicExcisionImportPanel* open(const std::string& path) {
    auto* panel = new CBasicExcisionImportPanel(owner.get(), false);
    panel->mSetFileChooser([path](const std::string&) { return path; });
    panel->mShow(PNL_OPEN_MODELESS);
    return panel;
  }

  TempDir dir{"pick_lists"};
  bool memory = false;
  gvtest::RecordedAlerts alerts;
  std::unique_ptr<ImportOwner> owner;
};

std::string shown(CBasicExcisionImportPanel* panel, int32_t ident) {
  const pel* e = panel_find_pel(panel->mGetRecord(), ident);
  return e && e->text ? e->text : "";
}

void type(CBasicExcisionImportPanel* panel, int32_t ident, const char* text) {
  pel* e = panel_find_pel(panel->mGetRecord(), ident);
  ASSERT_NE(e, nullptr);
  e->mSetText(text);
  ptest::deliver(panel->mGetRecord(), CE_TEXT_RETURN, ident);
}

TEST_F(X11Test, PickListImportFieldsColumnsAndDone) {
  GV_SKIP_WITHOUT_X11();
  ImportWorld w;
  ASSERT_TRUE(w.memory);
  const std::string path = w.file("spots.csv", "12.5,7.25\n-3,4\n20,10\n");
  CBasicExcisionImportPanel* panel = w.open(path);
  serve(100);
  EXPECT_EQ(panel->mGetRecord()->title.value_or(""), kPickListDialogTitle);
  EXPECT_EQ(w.alerts.alerts, std::vector<std::string>{std::string(kPickListSkippedText) +
                                                      "|1 point skipped due to negative coordinates."});
  struct Fields {
    std::string file, count, x, y;
    bool mm, lower_left, done;
    bool operator==(const Fields&) const = default;
  };
  auto fields = [panel] {
    return Fields{shown(panel, PLI_FILE), shown(panel, PLI_COUNT), shown(panel, PLI_X), shown(panel, PLI_Y),
                  panel->mIsChecked(PICK_UNITS_MM), panel->mIsChecked(PICK_ORIGIN_LOWER_LEFT),
                  panel->mIsEnabled(PLI_DONE)};
  };
  EXPECT_EQ(fields(), (Fields{"spots.csv", "2", "1", "2", true, true, true}));
  // The points are millimetres: 10 real units apart per mm, centred.
  ASSERT_EQ(panel->mConvertedPoints().size(), 2u);
  const PickListPoint& a = panel->mConvertedPoints()[0];
  EXPECT_FLOAT_EQ(a.x - panel->mPlacement().offset.m_x, 125);
  EXPECT_FLOAT_EQ(a.y - panel->mPlacement().offset.m_y, 72.5f);

  // X 3 makes Y 4: the file has no such columns.
  w.alerts.alerts.clear();
  type(panel, PLI_X, "3");
  EXPECT_EQ((std::pair{shown(panel, PLI_X), shown(panel, PLI_Y)}), (std::pair{std::string("3"), std::string("4")}));
  EXPECT_EQ(w.alerts.alerts,
            std::vector<std::string>{std::string(kPickListInvalidText) + "|Column 3 not found in input file.\n"});
  // X 1, then Y 1 onto it: X moves to 2, the columns swap.
  type(panel, PLI_X, "1");
  type(panel, PLI_Y, "1");
  EXPECT_EQ((std::pair{shown(panel, PLI_X), shown(panel, PLI_Y)}), (std::pair{std::string("2"), std::string("1")}));
  EXPECT_EQ(panel->mReadPoints().front().x, 7.25f);

  // Pixels: not centred, the offset forgotten.
  ptest::deliver(panel->mGetRecord(), CE_ACTION, PICK_UNITS_PIXELS);
  EXPECT_TRUE(panel->mIsChecked(PICK_UNITS_PIXELS));
  EXPECT_FALSE(panel->mIsChecked(PICK_UNITS_MM));
  EXPECT_EQ(panel->mPlacement().offset.m_x, 0);
  const std::vector<PickListPoint> converted = panel->mConvertedPoints();

  // A failed import keeps the dialog; a good one hands the points over and
  // gives the pointer back.
  w.owner->accept = false;
  ptest::deliver(panel->mGetRecord(), CE_ACTION, PLI_DONE);
  ASSERT_EQ(w.owner->imports.size(), 1u);
  EXPECT_TRUE(w.owner->ignoring);
  w.owner->accept = true;
  ptest::deliver(panel->mGetRecord(), CE_ACTION, PLI_DONE);  // the panel goes
  ASSERT_EQ(w.owner->imports.size(), 2u);
  EXPECT_EQ(w.owner->imports.back(), converted);
  EXPECT_FALSE(w.owner->ignoring);
}

TEST_F(X11Test, PickListImportCancelHandsNothingOver) {
  GV_SKIP_WITHOUT_X11();
  ImportWorld w;
  ASSERT_TRUE(w.memory);
  CBasicExcisionImportPanel* panel = w.open(w.file("spots.txt", "1\t2\n3\t4\n"));
  serve(100);
  EXPECT_EQ(shown(panel, PLI_COUNT), "2");
  ptest::deliver(panel->mGetRecord(), CE_ACTION, PLI_CANCEL);
  EXPECT_TRUE(w.owner->imports.empty());
  EXPECT_FALSE(w.owner->ignoring);
}

// The pick-list mode: the header skipped, pixel (1, 1) on the data area's
// upper left corner, the spot numbers, Mr and pI carried.
TEST(PickListImportMode, DravelleListsLandOnTheDataArea) {
  ImportWorld w;
  ASSERT_TRUE(w.memory);
  w.owner->data_area = CRealRect(60, 20, 80, 30);
  const std::string path = w.file("dravelle.txt", "SSP,X,Y,Name,Mr,pI\n1203,1,1,a,25000,5.5\n1204,11,21,b,31000,6.25\n");
  CBasicExcisionImportPanel panel(w.owner.get(), true);
  std::string asked;
  panel.mSetFileChooser([&asked, path](const std::string& title) {
    asked = title;
    return path;
  });
  panel.mImportPickList();
  EXPECT_EQ(asked, kDravelleFileDialogTitle);
  ASSERT_EQ(w.owner->imports.size(), 1u);
  const std::vector<PickListPoint>& points = w.owner->imports[0];
  ASSERT_EQ(points.size(), 2u);
  EXPECT_FLOAT_EQ(points[0].x, 20);
  EXPECT_FLOAT_EQ(points[0].y, 60);
  EXPECT_EQ(points[0].spot_number, "1203");
  EXPECT_EQ((std::pair{points[1].mr, points[1].pi}), (std::pair{31000.0f, 6.25f}));
  // The next pixels follow at the image's pixel size, downwards.
  const CRealPoint p0 = w.owner->image.mPixelToRealF(CRealPoint(0, 0));
  const CRealPoint p1 = w.owner->image.mPixelToRealF(CRealPoint(1, 1));
  EXPECT_NEAR(points[1].x, 20 + 10 * std::abs(p1.m_x - p0.m_x), 1e-3);
  EXPECT_NEAR(points[1].y, 60 - 20 * std::abs(p1.m_y - p0.m_y), 1e-3);
  EXPECT_TRUE(w.alerts.alerts.empty());
}

}  // namespace

// The preview and the drag on the owner's image window: the points drawn as
// circles in the preview colour, a press, motion and release on the window
// moving them all, and the window's handlers gone with the dialog.
class PickListImportWindow : public WindowTest {};

TEST_F(PickListImportWindow, ThePointsAreDrawnAndDraggedOnTheImageWindow) {
  ImportWorld w;
  ASSERT_TRUE(w.memory);
  // A window of one real unit a pixel, its origin at the lower left.
  Gvrwin* view = window(100, 100, 299, 299);
  ASSERT_NE(view->gc, nullptr);
  wtest::unitView(view->gc);
  struct WindowOwner : ImportOwner {
    Gvrwin* window = nullptr;
    Gvrwin* mImageWindow() override { return window; }
  };
  auto owner = std::make_unique<WindowOwner>();
  owner->window = view;
  // Pixels from the lower left: the points stand at the window's origin,
  // not centred on the image.
  const std::string path = w.file("window.txt", "0,0\n20,20\n");
  auto* panel = new CBasicExcisionImportPanel(owner.get(), false);
  panel->mSetFileChooser([path](const std::string&) { return path; });
  panel->mShow(PNL_OPEN_MODELESS);
  settle();
  ptest::deliver(panel->mGetRecord(), CE_ACTION, PICK_UNITS_PIXELS);
  ptest::deliver(panel->mGetRecord(), CE_ACTION, PICK_ORIGIN_LOWER_LEFT);
  ASSERT_EQ(panel->mConvertedPoints().size(), 2u);
  const float x0 = panel->mConvertedPoints()[0].x, y0 = panel->mConvertedPoints()[0].y;
  EXPECT_NEAR(x0, 0, 1e-4);
  EXPECT_NEAR(y0, 0, 1e-4);

  auto pointer = [view](int32_t type, float x, float y) {
    PanelEvent e{};
    e.type = type;
    e.window = view;
    e.gc = view->gc;
    e.real = Crdloc{x, y};
    return view->mDispatchToHandlers(&e);
  };
  pointer(PE_BUTTON_PRESS, 50, 50);
  pointer(PE_MOTION, 80, 90);
  EXPECT_NEAR(panel->mConvertedPoints()[0].x, x0 + 30, 1e-4);
  EXPECT_NEAR(panel->mConvertedPoints()[0].y, y0 + 40, 1e-4);
  pointer(PE_BUTTON_RELEASE, 80, 90);
  EXPECT_FALSE(panel->mPlacement().dragging);
  EXPECT_NEAR(panel->mPlacement().offset.m_x, 30, 1e-4);
  // Motion without a press moves nothing.
  pointer(PE_MOTION, 150, 150);
  const float pixel = std::abs(w.owner->image.mPixelToRealF(CRealPoint(1, 1)).m_x -
                               w.owner->image.mPixelToRealF(CRealPoint(0, 0)).m_x);
  EXPECT_NEAR(panel->mConvertedPoints()[1].x, 20 * pixel + 30, 1e-3);

  // The preview: circles of the preview colour on the window.
  view->mRedrawHandlers();
  settle();
  const plat::Surface s = plat::headless::windowPixels(view->win->handle);
  int drawn = 0;
  for (int y = 0; y < s.height(); ++y)
    for (int x = 0; x < s.width(); ++x)
      drawn += s.pixel(x, y, *gfx_palette()) == wtest::tagColor(CBasicExcisionImportPanel::kPreviewColour);
  EXPECT_GT(drawn, 10);

  ptest::deliver(panel->mGetRecord(), CE_ACTION, PLI_CANCEL);  // the panel goes
  // Its handlers went with it: the window's events reach nobody.
  EXPECT_NO_FATAL_FAILURE(pointer(PE_BUTTON_PRESS, 10, 10));
  EXPECT_NO_FATAL_FAILURE(pointer(PE_MOTION, 20, 20));
}
