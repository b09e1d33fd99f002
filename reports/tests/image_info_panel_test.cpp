// The image information panel: its texts for a scan, a filtered gel image
// and a Gaussian spot image, the area edits that keep the proportions and
// set the pixel size, what OK records in the audit trail, the regulated
// mode that keeps a guest from changing anything, the command that opens
// one panel per window and closes it with the window, and the file-name
// check.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "detection/gel_spots_services.h"
#include "panels/text_editors.h"
#include "reports/image_info_panel.h"
#include "reports/tests/image_report_fixture.h"
#include "testing/panel_run.h"
#include "testing/window_service_fakes.h"
#include "window/panels/panel_elements.h"
#include "window/services/security_services.h"

namespace {

using Texts = std::vector<std::pair<int32_t, std::string>>;

// Tests drive the panel through three helpers that share `opened`, the list of panels this fixture
// must still delete. `open` adds a panel, `press` takes it off because the panel destroys itself
// on the action, and `type` changes an area value without closing anything. A panel opened by the
// command instead never enters the list; its own window's handler closes it.
class ImageInfoPanel : public irtest::ImageDocumentsTest {
 protected:
  void SetUp() override {
    ImageDocumentsTest::SetUp();
    // The audit entries expected further down begin with this menu text, so changing it here
    // breaks them.
    commands.menu[kImageInfoCommand] = {"Image Info...", 1, 0};
    app_set_security(&security);
  }
  void TearDown() override {
    // Panels go first, while the security service, the plain window and the items they refer to
    // still exist. Deleting does not take a pointer out of the vector, hence the clear afterwards.
    for (CFileInfoPanel* p : opened) delete p;
    opened.clear();
    app_set_security(nullptr);
    ImageDocumentsTest::TearDown();
  }
  // A panel shown on a plain window; the fixture deletes what is left.
  CFileInfoPanel* open(Wsitem* item) {
    // Created on first use and then shared, so several panels of one test can stand on the same
    // window. Tests that use `plain` directly must have called `open` before.
    if (!plain) plain = window(100, 100, 399, 399, 0x1, WT_TILE);
    auto* p = new CFileInfoPanel(item, plain);
    p->mShowDefault(false);
    settle();
    opened.push_back(p);
    return p;
  }
  // The panel is gone after OK, Print or Cancel.
  void press(CFileInfoPanel* p, int32_t ident) {
    // The panel has to leave the list before the action is delivered: it deletes itself during the
    // delivery, and TearDown would otherwise delete it a second time. After this call the caller's
    // pointer is dangling, so tests go on with the item alone.
    opened.erase(std::remove(opened.begin(), opened.end(), p), opened.end());
    ptest::deliver(p->mGetRecord(), CE_ACTION, ident);
  }
  void type(CFileInfoPanel* p, int32_t ident, const char* text) {
    // Keyboard input is imitated by writing into the panel's own text buffer and then sending the
    // return event. The accessor is read-only, hence the cast, and the size limit keeps a long
    // text inside the buffer. Every ident other than the X one goes to the Y buffer.
    char* buffer = const_cast<char*>(ident == IMAGE_INFO_AREA_X ? p->mAreaXText() : p->mAreaYText());
    std::snprintf(buffer, kImageInfoValueChars, "%s", text);
    ptest::deliver(p->mGetRecord(), CE_TEXT_RETURN, ident);
  }
  // A fatal assertion leaves only this helper, not the calling test: the first missing element
  // skips the remaining pairs, and the test then carries on.
  static void expect_texts(CFileInfoPanel* p, const Texts& expected) {
    for (const auto& [ident, text] : expected) {
      pel* e = pnl_find(p->mGetRecord(), ident);
      ASSERT_NE(e, nullptr) << ident;
      ASSERT_NE(e->text, nullptr) << ident;
      EXPECT_EQ(std::string(e->text), text) << ident;
    }
  }
  // An item without a trail and one with an empty trail both give an empty list, so a test cannot
  // tell them apart by this.
  std::vector<std::string> entries(Wsitem* item) {
    AuditTrail* t = item->mGetAuditTrail();
    return t ? wstest::fake(t)->entries : std::vector<std::string>{};
  }
  // A scan of 1000 x 500 pixels over 20 x 10 mm whose area may be edited.
  WsScnFileItem* relativeScan() {
    // Both sides give square pixels of 20 um: 20 mm / 1000 and 10 mm / 500. The width is twice the
    // height, which is the proportion the edits must keep, and the relative size mode is what
    // unlocks the area.
    WsScnFileItem* item = scanItem("gel5");
    ScanImage* s = item->mGetScanImage();
    scn_set_pixel_counts(s, 1000, 500);
    scn_set_image_size(s, 20, 10);
    scn_set_size_mode(s, SCN_SIZE_RELATIVE);
    return item;
  }

  wtest::FakeSecurity security;
  Gvrwin* plain = nullptr;
  std::vector<CFileInfoPanel*> opened;
};

TEST_F(ImageInfoPanel, TheTextsOfAScanAFilteredImageAndAGaussianImage) {
  WsScnFileItem* scan = scanItem("gel7");
  // An absolute size locks the area for this imager, so the values below are shown but not
  // editable.
  scn_set_size_mode(scan->mGetScanImage(), SCN_SIZE_ABSOLUTE);
  scan->mSetDirectory("/data/gels");
  CFileInfoPanel* p = open(scan);
  EXPECT_TRUE(p->mAreaLocked());
  // Worked values: 150 mm over 1999 pixels is 75.04 um, shown as 75.0, and 1999 x 1000 one-byte
  // pixels are 1,999,000 bytes, or 1.91 Mb when divided by 1024 twice.
  expect_texts(p, {{IMAGE_INFO_CAPTION, "File\nInfo"},
                   {IMAGE_INFO_LOCATION, "(not saved)\n gel7.gsc"},
                   {IMAGE_INFO_IMAGE_DATE_LABEL, "Image date"},
                   {IMAGE_INFO_IMAGE_DATE, "12-Mar-2024 10:15"},
                   {IMAGE_INFO_IMAGER, "Vantor 9000"},
                   {IMAGE_INFO_AREA_LABEL, "Image area (mm)"},
                   {IMAGE_INFO_AREA_X, "150.0"},
                   {IMAGE_INFO_AREA_Y, "75.0"},
                   {IMAGE_INFO_PIXELS_X, "1999"},
                   {IMAGE_INFO_PIXELS_Y, "1000"},
                   {IMAGE_INFO_PIXEL_SIZE_LABEL, "Pixel size (um)"},
                   {IMAGE_INFO_PIXEL_SIZE_X, "75.0"},
                   {IMAGE_INFO_PIXEL_SIZE_Y, "75.0"},
                   {IMAGE_INFO_RANGE_LOW, "0.0 -"},
                   {IMAGE_INFO_RANGE_HIGH, "2.50"},
                   {IMAGE_INFO_RANGE_UNIT, "OD"},
                   {IMAGE_INFO_MEMORY, "1.91 Mb"},
                   {IMAGE_INFO_HISTORY_LABEL, "History"},
                   {IMAGE_INFO_HISTORY, "Scanned\n\nCropped\tonce\r\n"}});
  EXPECT_EQ(p->mGetRecord()->title.value_or(""), scan->mDisplayName());
  // Saved, its location is its path as a tree.
  scan->mClearFlags(WS_UNSAVED, false);
  // Each folder of /data/gels takes a line of its own, indented one space more than its parent.
  // The root is the empty first line, and the file name stands deepest.
  EXPECT_EQ(p->mLocationText(), "\n data\n  gels\n   gel7.gsc");

  CFileInfoPanel* g = open(gelImageItem("gel8"));
  // The same pixel count takes 3.81 Mb here, twice the scan's, so two bytes per pixel. The X pixel
  // size is 75.0 in the panel, although the image report rounds the same value up to 75.1.
  expect_texts(g, {{IMAGE_INFO_IMAGER, "Vantor 9000"},
                   {IMAGE_INFO_AREA_X, "150.0"},
                   {IMAGE_INFO_PIXEL_SIZE_X, "75.0"},
                   {IMAGE_INFO_PIXEL_SIZE_Y, "75.0"},
                   {IMAGE_INFO_RANGE_HIGH, "1.25"},
                   {IMAGE_INFO_RANGE_UNIT, "OD"},
                   {IMAGE_INFO_MEMORY, "3.81 Mb"}});
  EXPECT_EQ(pnl_find(g->mGetRecord(), IMAGE_INFO_HISTORY), nullptr);

  WsGspFileItem* spots = gelSpotsItem("gel9");
  // The scan is never used directly, but it must exist under the same name before the panel opens:
  // the parameter set "Standard gels" comes from it, not from the spot data.
  scanItem("gel9");
  CFileInfoPanel* s = open(spots);
  // Of the four spots, the one in neither set is left out of the total, giving 3, and the one
  // detected but not valid is left out of the valid count, giving 2. Its quantity of 100 therefore
  // does not widen the valid range, which stays 3.4 - 8.6. Pixel sizes come from the spot data's
  // increments: 0.755 reads as 75.5.
  expect_texts(s, {{IMAGE_INFO_AREA_X, "150.0"},
                   {IMAGE_INFO_AREA_Y, "75.0"},
                   {IMAGE_INFO_PIXEL_SIZE_X, "75.0"},
                   {IMAGE_INFO_PIXEL_SIZE_Y, "75.5"},
                   {IMAGE_INFO_RANGE_HIGH, "1.50"},
                   {IMAGE_INFO_RANGE_UNIT, "ppm"},
                   {IMAGE_INFO_TOTAL_SPOTS_LABEL, "Total spot count"},
                   {IMAGE_INFO_TOTAL_SPOTS, "3"},
                   {IMAGE_INFO_VALID_SPOTS, "2"},
                   {IMAGE_INFO_MEMORY, "47.36 Kb"},
                   {IMAGE_INFO_DETECT_LOG_LABEL, "Detect log file"},
                   {IMAGE_INFO_DETECT_LOG, "gel7.log"},
                   {IMAGE_INFO_PARAMETERS, "Standard gels"},
                   {IMAGE_INFO_DETECTABLE, "125.7 - 157079.6"},
                   {IMAGE_INFO_VALID_RANGE, "3.4 - 8.6"}});
  // A Gaussian image has no pixel counts and no imager.
  EXPECT_EQ(pnl_find(s->mGetRecord(), IMAGE_INFO_PIXELS_X), nullptr);
  EXPECT_EQ(pnl_find(s->mGetRecord(), IMAGE_INFO_IMAGER), nullptr);
}

// Every Gaussian image counts as the master gel's.
struct MasterGels : GspExperimentServices {
  bool mIsMasterGelSpots(MatchSet*, const GelSpots*) override { return true; }
};

TEST_F(ImageInfoPanel, TheMasterGelsGaussianImageShowsNoDetectionFacts) {
  MasterGels master;
  gsp_set_experiment_services(&master);
  // The service is in place only while the panel is built, and is withdrawn before the checks
  // because `master` is a local object. The panel therefore has to decide at opening which
  // elements it creates.
  CFileInfoPanel* p = open(gelSpotsItem("gel9"));
  gsp_set_experiment_services(nullptr);
  expect_texts(p, {{IMAGE_INFO_VALID_SPOTS, "2"}, {IMAGE_INFO_MEMORY, "47.36 Kb"}});
  for (int32_t ident : {IMAGE_INFO_DETECT_LOG, IMAGE_INFO_PARAMETERS, IMAGE_INFO_DETECTABLE, IMAGE_INFO_VALID_RANGE})
    EXPECT_EQ(pnl_find(p->mGetRecord(), ident), nullptr) << ident;
}

TEST_F(ImageInfoPanel, AnAreaEditKeepsTheProportionsAndARefusedValueShowsTheOldOne) {
  WsScnFileItem* item = relativeScan();
  CFileInfoPanel* p = open(item);
  ASSERT_FALSE(p->mAreaLocked());
  EXPECT_STREQ(p->mPixelSizeXText(), "20.0");
  EXPECT_STREQ(p->mPixelSizeYText(), "20.0");
  // The other side is scaled by the same factor: 30 / 20 = 1.5 turns the height of 10 into 15.
  // Pixel sizes follow at once, 30 mm / 1000 and 15 mm / 500 both being 30 um.
  type(p, IMAGE_INFO_AREA_X, "30");
  EXPECT_STREQ(p->mAreaXText(), "30.0");
  EXPECT_STREQ(p->mAreaYText(), "15.0");
  EXPECT_STREQ(p->mPixelSizeXText(), "30.0");
  EXPECT_STREQ(p->mPixelSizeYText(), "30.0");
  // Scaling starts from the values now shown, not from the stored ones: 5 / 15 is a third, so the
  // width goes from 30 to 10.
  type(p, IMAGE_INFO_AREA_Y, "5");
  EXPECT_STREQ(p->mAreaXText(), "10.0");
  EXPECT_STREQ(p->mAreaYText(), "5.0");
  // Typing has already overwritten the buffer when the value is refused, so the panel must write
  // the last accepted value back. Alerts are cleared in each round so that exactly one per bad
  // value can be asserted.
  for (const char* bad : {"0", "-3", "word", ""}) {
    SCOPED_TRACE(bad);
    commands.alerts.clear();
    type(p, IMAGE_INFO_AREA_X, bad);
    ASSERT_EQ(commands.alerts.size(), 1u);
    EXPECT_EQ(commands.alerts[0].message, "Illegal size value.");
    EXPECT_STREQ(p->mAreaXText(), "10.0");
    EXPECT_STREQ(p->mAreaYText(), "5.0");
  }
  // The input's own action keeps the panel and nothing is stored while
  // typing.
  pnl* record = p->mGetRecord();
  ptest::deliver(record, CE_ACTION, IMAGE_INFO_AREA_X);
  ASSERT_TRUE(panel_is_live(record));
  EXPECT_STREQ(p->mAreaXText(), "10.0");
  EXPECT_FLOAT_EQ(item->mGetScanImage()->h.img_size_x, 20.0f);
  // A large value is cut to seven characters.
  type(p, IMAGE_INFO_AREA_X, "123456");
  // One decimal would give "123456.0", eight characters; the cut drops the zero and leaves the
  // point.
  EXPECT_STREQ(p->mAreaXText(), "123456.");
}

TEST_F(ImageInfoPanel, ASideOfNoSizeTakesTheTypedValueAloneAndNoPixelsReadNotAvailable) {
  WsScnFileItem* item = relativeScan();
  ScanImage* s = item->mGetScanImage();
  s->h.img_size_x = 0;
  s->h.nypix = 0;
  CFileInfoPanel* p = open(item);
  EXPECT_STREQ(p->mPixelSizeYText(), "n/a");
  // With a width of 0 there is no proportion to scale by, so the height keeps its 10.0. The X
  // pixel size is 8 mm / 1000 = 8.0 um, while Y has no pixels to divide by and stays "n/a" before
  // and after the edit.
  type(p, IMAGE_INFO_AREA_X, "8");
  EXPECT_STREQ(p->mAreaXText(), "8.0");
  EXPECT_STREQ(p->mAreaYText(), "10.0");
  EXPECT_STREQ(p->mPixelSizeXText(), "8.0");
  EXPECT_STREQ(p->mPixelSizeYText(), "n/a");
}

TEST_F(ImageInfoPanel, OkStoresAndRecordsTheChangesAndCancelKeepsThem) {
  struct Case {
    const char* name;
    const char* description;  // null: unchanged
    const char* area_x;       // null: unchanged
    std::vector<std::string> entries;
  } cases[] = {
      {"nothing changed", nullptr, nullptr, {}},
      {"the description",
       "A description that is longer than the detail line",
       nullptr,
       {"Image Info... [204] / Description changed to: A description th..."}},
      {"its first line only", "Two\r\nlines", nullptr, {"Image Info... [204] / Description changed to: Two..."}},
      {"the area", nullptr, "30", {"Image Info... [204] / Image Area changed to (30 mm x 15 mm)"}},
      {"both",
       "Short",
       "12.5",
       {"Image Info... [204] / Description changed to: Short / Image Area changed to (12.5 mm x 6.25 mm)"}},
  };
  // Each case expects at most one entry, with its changes joined by " / ". A long description is
  // cut after 16 characters and marked with "...", and only its first line is recorded. The area
  // is recorded unrounded: 12.5 / 20 x 10 gives 6.25, more digits than the panel's one decimal
  // shows.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new item per case starts with an empty audit trail and a 20 x 10 mm area, so no case
    // inherits the changes of the one before.
    WsScnFileItem* item = relativeScan();
    int changes = 0;
    item->mAddClaim([](int event, Wsitem*, void* n) { *static_cast<int*>(n) += event == 2; }, &changes, 1, "test");
    CFileInfoPanel* p = open(item);
    if (c.description) texteditor_record(pnl_find(p->mGetRecord(), IMAGE_INFO_DESCRIPTION))->editor->mSetText(c.description);
    if (c.area_x) type(p, IMAGE_INFO_AREA_X, c.area_x);
    press(p, IMAGE_INFO_OK);
    EXPECT_EQ(entries(item), c.entries);
    if (c.entries.empty()) {
      EXPECT_EQ(changes, 1) << "the claims hear of the item whether or not it changed";
    }
    if (c.description) {
      EXPECT_EQ(item->mGetDescription(), c.description);
    }
    if (c.area_x) {
      EXPECT_FLOAT_EQ(item->mGetScanImage()->h.img_size_x, std::stof(c.area_x));
    }
    item->mReleaseClaim([](int event, Wsitem*, void* n) { *static_cast<int*>(n) += event == 2; }, &changes);
  }
  // Cancel is tried with both kinds of edit pending, since the description waits in the editor and
  // the area in the panel's own values; neither may reach the item or its trail.
  WsScnFileItem* item = relativeScan();
  CFileInfoPanel* p = open(item);
  texteditor_record(pnl_find(p->mGetRecord(), IMAGE_INFO_DESCRIPTION))->editor->mSetText("not kept");
  type(p, IMAGE_INFO_AREA_X, "40");
  press(p, IMAGE_INFO_CANCEL);
  EXPECT_EQ(item->mGetDescription(), "");
  EXPECT_FLOAT_EQ(item->mGetScanImage()->h.img_size_x, 20.0f);
  EXPECT_TRUE(entries(item).empty());
}

TEST_F(ImageInfoPanel, InTheRegulatedModeAGuestChangesNothingNorDoesAnyoneOnASignedDocument) {
  app_flags_set(APP_CFR_MODE);
  // Guest and technician may only look, while user and administrator may edit. The last row shows
  // that a signature outranks the level: even an administrator gets a read-only panel.
  struct Case {
    int level;
    bool signed_document;
    bool read_only;
  } cases[] = {{LRS_GUEST, false, true},
               {LRS_TECH, false, true},
               {LRS_USER, false, false},
               {LRS_ADMINISTRATOR, false, false},
               {LRS_ADMINISTRATOR, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.level) + (c.signed_document ? " signed" : ""));
    // Level and signature are set before the panel opens, because its elements are created
    // disabled or enabled according to them.
    security.level = c.level;
    WsScnFileItem* item = relativeScan();
    if (c.signed_document) item->mSetFlags(WS_CFR_SIGNED);
    CFileInfoPanel* p = open(item);
    EXPECT_EQ(p->mReadOnly(), c.read_only);
    EXPECT_EQ(p->mAreaLocked(), c.read_only) << "the area is shown, not edited";
    pel* editor = pnl_find(p->mGetRecord(), IMAGE_INFO_DESCRIPTION);
    EXPECT_EQ((editor->state & PEL_DISABLED) != 0, c.read_only);
    // Whatever reaches the editor's text, OK stores it only with rights.
    texteditor_record(editor)->editor->mSetText("Edited by a guest");
    press(p, IMAGE_INFO_OK);
    // A refused edit must leave both traces empty: no stored description and no audit entry, as an
    // entry without a change would falsify the trail.
    EXPECT_EQ(item->mGetDescription(), c.read_only ? "" : "Edited by a guest");
    EXPECT_EQ(entries(item).size(), c.read_only ? 0u : 1u);
  }
}

TEST_F(ImageInfoPanel, TheScanAreaIsEditableOnlyWhenRelativeOrFromTheFluorescenceImager) {
  struct Case {
    int size_mode;
    const char* imager;
    bool locked;
  } cases[] = {{SCN_SIZE_ABSOLUTE, "Vantor 9000", true},
               {SCN_SIZE_ABSOLUTE, "Quindel FX", false},
               {SCN_SIZE_RELATIVE, "Vantor 9000", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.imager);
    WsScnFileItem* item = scanItem("gel3", c.imager);
    scn_set_size_mode(item->mGetScanImage(), c.size_mode);
    CFileInfoPanel* p = open(item);
    EXPECT_EQ(p->mAreaLocked(), c.locked);
    // The keyboard focus starts in the width field exactly when that field can be edited; both
    // sides of the comparison are booleans.
    EXPECT_EQ(p->mGetFocusIdent() == IMAGE_INFO_AREA_X, !c.locked);
  }
  // The verbose mode names a relative area as such.
  app_flags_set(APP_DEVELOPER);
  CFileInfoPanel* p = open(relativeScan());
  expect_texts(p, {{IMAGE_INFO_AREA_LABEL, "Image area (rel)"}});
  // Both refusals are thrown from the constructor, so no panel exists afterwards and none is added
  // to the list. `plain` is set here because the calls to `open` above created it.
  EXPECT_THROW(CFileInfoPanel(nullptr, plain), CTLException);
  std::unique_ptr<WsFileItem> other(wstest::document(WS_KIND_GEL + 1, "other"));
  try {
    CFileInfoPanel bad(other.get(), plain);
    ADD_FAILURE() << "an item of another kind was taken";
  } catch (const CTLException& e) {
    EXPECT_STREQ(e.text(), "Invalid wsitem type.");
  }
}

TEST_F(ImageInfoPanel, TheCommandOpensOnePanelPerWindowWhichClosesWithIt) {
  EXPECT_EQ(run(&cmd_image_info, kImageInfoCommand, nullptr), -1);
  ASSERT_EQ(commands.alerts.size(), 1u);
  EXPECT_NE(commands.alerts[0].message.find(" requires an image."), std::string::npos);

  WsScnFileItem* item = scanItem("gel7");
  Gvrwin* w = imageWindow(item);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(run(&cmd_image_info, kImageInfoCommand, w), 0);
  CFileInfoPanel* p = image_info_panel_of(w);
  ASSERT_NE(p, nullptr);
  // The count of live panels is the second proof that no new panel was made: the lookup by window
  // alone would not reveal a stray one.
  const size_t live = panel_live_panels().size();
  // A second command raises the same panel.
  ASSERT_EQ(run(&cmd_image_info, kImageInfoCommand, w), 0);
  EXPECT_EQ(image_info_panel_of(w), p);
  EXPECT_EQ(panel_live_panels().size(), live);

  // Print applies, then asks for the image report of the window, which
  // shows the new description.
  FunctionTableEntry table[] = {{kImageReportCommand, &cmd_image_report, 0, 0, 0}};
  fun_table_register(table, 1);
  texteditor_record(pnl_find(p->mGetRecord(), IMAGE_INFO_DESCRIPTION))->editor->mSetText("Printed");
  ptest::deliver(p->mGetRecord(), CE_ACTION, IMAGE_INFO_PRINT);
  // Print only queues the report command. The description is stored and the panel gone before the
  // queue runs, which is why the report can read the new text from the item.
  EXPECT_EQ(fun_queue_count(), 1);
  EXPECT_EQ(item->mGetDescription(), "Printed");
  EXPECT_EQ(image_info_panel_of(w), nullptr) << "the panel took its handler with it";
  fun_run_queue();
  settle();
  // The table is a local array, so its registration is withdrawn as soon as the queued command has
  // run.
  fun_table_register(nullptr, 0);
  ASSERT_EQ(CReport::mOpenReports().size(), 1u);
  auto* report = dynamic_cast<CScanReport*>(CReport::mOpenReports().back());
  ASSERT_NE(report, nullptr);
  EXPECT_EQ(report->mRows()[0][2], "Printed");

  // The window's removal of its handlers closes an open panel.
  ASSERT_EQ(run(&cmd_image_info, kImageInfoCommand, w), 0);
  ASSERT_NE(image_info_panel_of(w), nullptr);
  const size_t before = panel_live_panels().size();
  // Dropping the handlers is enough to close the panel, with no action delivered to it; the live
  // count must fall by exactly one.
  w->mClearPostDrawHandlers(false);
  EXPECT_EQ(image_info_panel_of(w), nullptr);
  EXPECT_EQ(panel_live_panels().size(), before - 1);
}

TEST(ImageInfoFileNames, BlankAndRefusedNamesAreExplained) {
  // No fixture stands behind this test, so it installs its own command service to catch the alerts
  // and withdraws it at the end, before the local object goes.
  wtest::FakeCommands commands;
  app_set_commands(&commands);
  struct Case {
    const char* name;
    bool ok;
    const char* message;
    const char* detail;
  } cases[] = {{"gel7", true, "", ""},
               {"", false, "Please enter a filename.", ""},
               {"   ", false, "Please enter a filename.", ""},
               {nullptr, false, "Please enter a filename.", ""},
               {"a/b", false, "Please use only letter and numbers.", "Remove '/' from the name."},
               {"a:b:c", false, "Please use only letter and numbers.", "Remove ':' from the name."}};
  // Empty, blank and null names share one message without a detail. A refused character is named
  // in the detail, and one alert is enough even when it occurs twice, as in "a:b:c".
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name ? c.name : "(null)");
    commands.alerts.clear();
    EXPECT_EQ(checkFileName(c.name, nullptr), c.ok);
    if (c.ok) {
      EXPECT_TRUE(commands.alerts.empty());
      continue;
    }
    ASSERT_EQ(commands.alerts.size(), 1u);
    EXPECT_EQ(commands.alerts[0].message, c.message);
    EXPECT_EQ(commands.alerts[0].detail, c.detail);
  }
  app_set_commands(nullptr);
}

}  // namespace
