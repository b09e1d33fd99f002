// What the image report and image information tests share: the workset in
// windows on the headless screen with the reports' services, and a scan, a
// filtered gel image and a Gaussian spot image of known facts.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "detection/gel_spots.h"
#include "detection/gsp_item.h"
#include "panels/text_fields.h"
#include "reports/image_report.h"
#include "reports/reports_install.h"
#include "window/commands/app_flags.h"
#include "window/commands/command_table.h"
#include "window/windows/window_types.h"
#include "workset/gel_images/gel_image.h"
#include "workset/gel_images/gel_image_item.h"
#include "workset/items/item_flags.h"
#include "workset/scans/scan_image.h"
#include "workset/scans/scan_item.h"
#include "workset/tests/windowed_fixture.h"

namespace irtest {

class ImageDocumentsTest : public wstest::WindowedWorksetTest {
 protected:
  void SetUp() override {
    WindowedWorksetTest::SetUp();
    textfield_install_hooks();
    reports_install_services();
    app_flags_clear(APP_CFR_MODE | APP_DEVELOPER);
  }
  void TearDown() override {
    while (!CReport::mOpenReports().empty()) delete CReport::mOpenReports().back();
    reports_reset();
    app_flags_clear(APP_CFR_MODE | APP_DEVELOPER);
    WindowedWorksetTest::TearDown();
  }

  // A scan of 1999 x 1000 8-bit pixels over 150 x 75 mm, imaged by the
  // named imager, with its history and acquisition values.
  WsScnFileItem* scanItem(const std::string& name, const char* imager = "Vantor 9000") {
    std::unique_ptr<ScanImage> s(scn_new(1999, 1000, 1, 150.0f, 75.0f));
    std::strncpy(s->h.creation_date, "12-Mar-2024 10:15", kScnDateChars - 1);
    std::strncpy(s->h.scanner, imager, kScnScannerChars - 1);
    s->h.max_OD = 2.5f;
    scn_set_qty_units(s.get(), SCN_UNITS_OD, false);
    scn_append_history(s.get(), "Scanned\n\nCropped\tonce\r\n");
    scn_set_detection_name(s.get(), "Standard gels");
    ScnParams p{};
    p.exposure_time = 1.5f;
    p.light_mode = 1;
    p.pmt_voltage = 1000;
    char one[] = "F-510", four[] = "F-620";
    p.filter_name[0] = one;
    p.filter_name[3] = four;
    scn_set_params(s.get(), p);
    auto* item = new WsScnFileItem(s.release(), SCN_SUB_RAW_2D, name, 1, 1, 1);
    item->mAttachToRoot(false);
    return item;
  }
  // The filtered image of a gel of the same size and area.
  WsGimFileItem* gelImageItem(const std::string& name) {
    auto* image = new GelImage(1999, 1000, 150.0f, 75.0f);
    std::strncpy(image->h.scanner, "Vantor 9000", kGimScannerChars - 1);
    image->h.max_OD = 1.25f;
    image->h.cal.units = kGimUnitsText;
    std::strcpy(image->h.cal.units_text, "OD");
    auto* item = new WsGimFileItem(image, 0, name, 1, 1, 1, WS_CREATE_NEW);
    item->mAttachToRoot(false);
    return item;
  }
  // Four spots: two valid (heights 10 and 20, quantities 3.4 and 8.6), one
  // detected but not valid, one in neither set.
  WsGspFileItem* gelSpotsItem(const std::string& name) {
    GelSpots* gs = gsp_create();
    EXPECT_GE(gs->mAllocSpotArrays(4, 0), 0);
    gs->filevers = 5.0f;
    gs->img_size_x = 150;
    gs->img_size_y = 75;
    gs->xinc = 0.75f;
    gs->yinc = 0.755f;
    gs->max_OD = 1.5f;
    gs->ad_log_filename = "gel7.log";
    gs->totspots = 4;
    const uint32_t sets[] = {0x400, 0x400, 0x800, 0};
    const float heights[] = {10, 20, 50, 5}, quantities[] = {3.4f, 8.6f, 100, 1};
    for (int i = 0; i < 4; ++i) {
      gs->set[i] = sets[i];
      gs->hgt[i] = heights[i];
      gs->bstdpm[i] = quantities[i];
    }
    gs->gel->quan_units = kGspUnitsUserText;
    std::strcpy(gs->gel->quan_units_text, "ppm");
    auto* item = new WsGspFileItem(gs, 0, name, 1, 1, 1);
    item->mAttachToRoot(false);
    return item;
  }
  // The window of a document's first tile.
  Gvrwin* imageWindow(Wsitem* item) {
    Gvrwin* doc = item->mOpenWindow();
    EXPECT_NE(doc, nullptr);
    settle();
    return doc && doc->group ? doc->group->mMember(0) : nullptr;
  }
  int run(int (*handler)(CommandRecord*), int32_t code, Gvrwin* w) {
    CommandRecord r{};
    r.code = code;
    r.window = w;
    return handler(&r);
  }
};

}  // namespace irtest
