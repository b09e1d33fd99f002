// The manual excision panel's pick-list imports: the import dialog and the
// Dravelle pick list read straight onto the data area.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cutters/spot_cutter_base.h"
#include "excision/excision_request_list.h"
#include "excision/tools/basic_excision_panel.h"
#include "excision/tools/pick_list_import.h"
#include "excision/tools/pick_list_import_panel.h"
#include "foundation/coordinates.h"
#include "foundation/exceptions.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/command_services.h"
#include "workset/scans/image_access.h"

namespace {

constexpr const char* kUnableImportDravelleText = "Unable to import Dravelle file.";
constexpr const char* kUnknownErrorText = "Unknown error.";

}  // namespace

bool CBasicExcisionPanel::mImportCutList(const std::vector<PickListPoint>& points) {
  if (!m_access) return false;
  const CImageSize counts = m_access->mPixelCounts();
  const CRealRect whole =
      m_access->mPixelRectToRealRectF(CImageRect(0, 0, int32_t(counts.m_width), int32_t(counts.m_height)));
  // The import compares with a rectangle whose top is its greater y.
  const CRealRect image(std::max(whole.m_top, whole.m_bottom), std::min(whole.m_left, whole.m_right),
                        std::max(whole.m_left, whole.m_right), std::min(whole.m_top, whole.m_bottom));
  CSpotCutterBase* base = mBase();
  ImageAccess* access = m_access.get();
  pick_list_import_with_progress(
      *m_requests, points, image,
      [base, access](const CRealPoint& p) { return base && base->mCheckImagePosition(access->mRealToPixelF(p), nullptr); },
      m_window);
  mUpdateControls();
  return true;
}

void CBasicExcisionPanel::mImportPickList() {
  try {
    CBasicExcisionImportPanel import(this, true);
    if (m_importChooser) import.mSetFileChooser(m_importChooser);
    import.mImportPickList();
  } catch (const CTLException& e) {
    app_commands().mAlert(ALERT_ALERT, kUnableImportDravelleText, e.text(), m_window);
  } catch (...) {
    app_commands().mAlert(ALERT_ALERT, kUnableImportDravelleText, kUnknownErrorText, m_window);
  }
}

void CBasicExcisionPanel::mOpenImportPanel() {
  if (m_importPanel) return;
  // The dialog deletes itself when the user closes it, and the panel deletes
  // it when the panel closes first.
  m_importPanel = new CBasicExcisionImportPanel(this, false);
  if (m_importChooser) m_importPanel->mSetFileChooser(m_importChooser);
  mIgnorePointer(true);
  m_importPanel->mShow(PNL_OPEN_MODELESS);
}

void CBasicExcisionPanel::mImportPanelGone(CBasicExcisionImportPanel* panel) {
  if (panel != m_importPanel) return;
  m_importPanel = nullptr;
  mIgnorePointer(false);
}
