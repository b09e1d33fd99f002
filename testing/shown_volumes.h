// A scan shown in a document window with its overlay tree and volume report
// manager, for tests of the volume dialogs: rectangle volumes made on it as
// the volume tools make them, and the volume entries of the audit trail.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "overlays/modal_panels.h"
#include "overlays/overlay_data_item.h"
#include "overlays/overlay_visitors.h"
#include "overlays/shape_overlays.h"
#include "overlays/volume_overlay.h"
#include "overlays/volumes/volume_report_manager.h"
#include "testing/shown_scans.h"
#include "workset/tests/windowed_fixture.h"

namespace gvtest {

// The entries of volume properties (each as its lines, the volume's label
// last) and of labels.
struct VolumeEntries : OverlayAuditServices {
  std::vector<std::vector<std::string>> properties;
  std::vector<std::string> relabels;
  void mAuditVolumeProperties(Wsitem*, const COverlay* volume, const std::vector<std::string>& lines) override {
    properties.push_back(lines);
    properties.back().push_back(kOverlayAuditVolumeLabel + (volume ? volume->mGetLabel() : std::string()));
  }
  void mAuditVolumeRelabel(Wsitem*, const COverlay*, const std::string& old_label,
                           const std::string& new_label) override {
    relabels.push_back(old_label + ">" + new_label);
  }
};

class ShownVolumesTest : public wstest::WindowedWorksetTest {
 protected:
  void SetUp() override {
    WindowedWorksetTest::SetUp();
    overlay_set_audit_services(&entries);
    modal_panels_reset();
  }
  void TearDown() override {
    overlay_set_audit_services(nullptr);
    modal_panels_reset();
    volume_reports_reset_state();
    WindowedWorksetTest::TearDown();
  }

  // A 16-bit scan of the pixels (row by row) shown in a window; its tree
  // and manager.
  void show(const std::vector<uint16_t>& values, int width, int height, const std::string& name = "gel") {
    item = workset_scan(values, width, height, kShownVolumesTop, name);
    window = shown_item_window(item);
    ASSERT_NE(window, nullptr);
    settle();
    root = COverlayFindRoot(item);
    ASSERT_NE(root, nullptr);
    manager = root->mGetContainer()->mGetManager();
    ASSERT_NE(manager, nullptr);
  }
  // A volume over the pixels left..right, bottom..top (bounds included).
  CVolumeOverlay* rectVolume(int left, int bottom, int right, int top, int32_t type = VOLUME_TYPE_UNKNOWN,
                             double concentration = kVolumeNoConcentration) {
    auto* shape = new CRotatedRectOverlay(root, CImageRect(top, left, right, bottom));
    CVolumeOverlay* v = createVolumeOverlay(root, window->gc, shape);
    EXPECT_NE(v, nullptr);
    if (!v) return nullptr;
    v->mSetType(type);
    if (type == VOLUME_TYPE_STANDARD) v->mSetConcentration(concentration);
    return v;
  }

  static constexpr uint32_t kShownVolumesTop = 4095;
  VolumeEntries entries;
  WsScnFileItem* item = nullptr;
  Gvrwin* window = nullptr;
  CRootOverlay* root = nullptr;
  CVolumeReportManager* manager = nullptr;
};

}  // namespace gvtest
