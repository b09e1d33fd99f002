/*
 * Runs the dialog that changes a volume's type, concentration and label, and it treats them in two
 * ways. Type and concentration stay in the controls and in m_concentration until OK, when mApply
 * checks them, writes them to the volume, records the changes for the audit and refreshes the
 * report manager. Label and template edits reach the volume at once, so each takes a backup first,
 * and Cancel or closing the panel puts the backups back. The volume can disappear while the dialog
 * is open, which is why mVolumeLive is asked before it is used.
 */
#include "overlays/volumes/volume_property_dialog.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "foundation/coordinate_systems.h"
#include "foundation/exceptions.h"
#include "overlays/overlay_data_item.h"
#include "overlays/overlay_visitors.h"
#include "overlays/text_overlay.h"
#include "overlays/volume_overlay.h"
#include "overlays/volumes/volume_report_manager.h"
#include "panels/panel_builder.h"
#include "shell/text_inputs.h"
#include "window/graphics/vgc.h"
#include "window/menus/guide_panels.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/command_services.h"
#include "window/windows/event_routing.h"
#include "window/windows/gvrwin.h"
#include "workset/items/wsitem.h"

namespace {

constexpr const char* kVpdTitle = "Volume Properties";
constexpr const char* kVpdTypeField = "Type";
constexpr const char* kVpdConcentrationField = "Concentration";
constexpr const char* kVpdConcentrationLine = "Concentration: ";
constexpr int kVpdTypeRadioGroup = 1;
constexpr int kVpdButtonGroup = 2;
constexpr int kVpdLabelButtonGroup = 3;

std::string vpd_concentration_text(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.10f", value);
  return text;
}

// A finite number greater than 0 with nothing after it; strtod also reads
// "inf", "nan" and out-of-range exponents, which are refused.
bool vpd_parse_concentration(const char* text, double* value) {
  if (!text) return false;
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  // An end equal to text means that no number was read, as with an empty field. "2.5" passes,
  // "2.5x" and "0" do not. A refusal leaves *value untouched.
  if (end == text || *end != '\0' || !std::isfinite(v) || !(v > 0)) return false;
  *value = v;
  return true;
}

}  // namespace

CVolumePropertyDialog::CVolumePropertyDialog(CVolumeOverlay* volume, Gvrwin* window, vgc* g)
    : m_volume(volume), m_window(window), m_gc(g) {
  if (!volume || !window || !g) throw CTLException("CVolumePropertyDialog: no volume, window or vgc");
  m_watch = volume->mWatch();
  m_concentration = volume->mGetConcentration();
  m_userLabelAtStart = volume->mHasUserLabel();
  std::snprintf(m_labelText, sizeof m_labelText, "%s", volume->mGetLabel().c_str());
  // The window layer's own event handling waits for the update at opening.
  m_noAutoUpdate = true;
}

CVolumePropertyDialog::~CVolumePropertyDialog() = default;

void CVolumePropertyDialog::mBuildControls() {
  PanelBuilder b(this);
  // The text inputs are given the address and size of member buffers, not of locals, because this
  // method returns long before the controls are done with them.
  b.mAddTextInput(VPD_LABEL, ROW_NEW, m_labelText, int(sizeof m_labelText), kVpdLabelColumns);
  PanelBuilder type = b.mAddTitledFrame(VPD_TYPE_FRAME, ROW_NEW, "Volume Type", 0);
  type.mAddRadioButton(VPD_UNKNOWN, ROW_NEW, "Unknown", kVpdTypeRadioGroup, 0);
  type.mAddRadioButton(VPD_STANDARD, ROW_NEW, "Standard", kVpdTypeRadioGroup, 0);
  type.mAddRadioButton(VPD_BACKGROUND, ROW_NEW, "Background", kVpdTypeRadioGroup, 0);
  PanelBuilder concentration = b.mAddTitledFrame(VPD_CONCENTRATION_FRAME, ROW_SAME, "Concentration", 0);
  concentration.mAddTextInput(VPD_CONCENTRATION, ROW_NEW, m_concentrationText, int(sizeof m_concentrationText),
                              kVpdLabelColumns / 2);
  PanelBuilder label = b.mAddTitledFrame(VPD_LABEL_FRAME, ROW_NEW, "Label", 0);
  label.mAddButton(VPD_EDIT_USER_LABEL, ROW_NEW, "Edit User Label...", kVpdLabelButtonGroup);
  label.mAddButton(VPD_USE_AUTO_LABEL, ROW_SAME, "Use Auto Label", kVpdLabelButtonGroup);
  label.mAddButton(VPD_EDIT_AUTO_LABEL, ROW_SAME, "Edit Auto Label...", kVpdLabelButtonGroup);
  b.mAddButton(VPD_OK, ROW_NEW, "OK", kVpdButtonGroup);
  b.mAddButton(VPD_CANCEL, ROW_SAME, "Cancel", kVpdButtonGroup);
  b.mAddHelpButton(VPD_HELP, ROW_SAME, kVpdButtonGroup, 0);
  mSetDefaultControl(VPD_OK);
  mSetCancelControl(VPD_CANCEL);
}

void CVolumePropertyDialog::mAfterBuild() {
  mSetTitle(kVpdTitle);
  const CImageRect& box = m_volume->mGetBounds();
  // Left edge plus half the width: from 100 to 300 the centre is 200. The vertical direction works
  // the same way from the bottom.
  const Imgloc centre{box.m_left + (box.m_right - box.m_left) / 2, box.m_bottom + (box.m_top - box.m_bottom) / 2};
  PlacementDesc placement{};
  placement.mClear();
  // The centre is in image pixels, so it goes through real coordinates to window pixels before the
  // dialog is placed there.
  placement.mAtPoint(m_window, crd_real_to_pixel(crd_pixel_to_real(centre, m_gc->view.image), m_gc->view.window),
                     kVpdPlacementAlignment);
  mSetPlacement(&placement);
}

void CVolumePropertyDialog::mShowConcentration() {
  // A negative concentration means none, and the field is then empty.
  if (m_concentration < 0) m_concentrationText[0] = '\0';
  else std::snprintf(m_concentrationText, sizeof m_concentrationText, "%s", vpd_concentration_text(m_concentration).c_str());
  shell_input_show(this, VPD_CONCENTRATION, m_concentrationText);
}

void CVolumePropertyDialog::mUpdateControls() {
  if (!mVolumeLive()) return;
  mShowConcentration();
  mEnableControl(VPD_USE_AUTO_LABEL, m_volume->mHasUserLabel());
  // The radio buttons are set from the volume's stored type, so a choice that has not been applied
  // is lost when this runs.
  const int32_t type = m_volume->mGetType();
  mSetChecked(VPD_UNKNOWN, type == VOLUME_TYPE_UNKNOWN);
  mSetChecked(VPD_STANDARD, type == VOLUME_TYPE_STANDARD);
  mSetChecked(VPD_BACKGROUND, type == VOLUME_TYPE_BACKGROUND);
  mEnableControl(VPD_CONCENTRATION, type == VOLUME_TYPE_STANDARD);
  for (int32_t ident : {VPD_CONCENTRATION, VPD_USE_AUTO_LABEL, VPD_LABEL}) mRefreshControl(ident, false);
}

int32_t CVolumePropertyDialog::mChosenType() const {
  if (mIsChecked(VPD_STANDARD)) return VOLUME_TYPE_STANDARD;
  if (mIsChecked(VPD_BACKGROUND)) return VOLUME_TYPE_BACKGROUND;
  return VOLUME_TYPE_UNKNOWN;
}

// Takes the text out of the control; m_concentration changes only if it parses. Otherwise the user
// is alerted, the last accepted value replaces the bad text and the field gets the focus back. The
// volume itself is not touched here.
bool CVolumePropertyDialog::mValidateConcentration(const PlacementDesc& placement) {
  shell_input_take(this, VPD_CONCENTRATION, m_concentrationText, int(sizeof m_concentrationText));
  double value = 0;
  if (vpd_parse_concentration(m_concentrationText, &value)) {
    m_concentration = value;
    return true;
  }
  app_commands().mAlert(ALERT_ALERT, kVpdConcentrationAlert, nullptr, placement.window);
  mShowConcentration();
  mRefreshControl(VPD_CONCENTRATION, false);
  mSetFocus(VPD_CONCENTRATION, 0);
  return false;
}

// True lets the dialog end, false keeps it open for another try at the concentration.
bool CVolumePropertyDialog::mApply(const PlacementDesc& placement) {
  if (!mVolumeLive()) return true;
  const int32_t type = mChosenType();
  // The concentration is checked before anything of the volume changes:
  // the type and the concentration go in together or not at all.
  if (type == VOLUME_TYPE_STANDARD && !mValidateConcentration(placement)) return false;
  // The old values must be read before the setters run, as the audit lines compare against them.
  const int32_t old_type = m_volume->mGetType();
  const double old_concentration = m_volume->mGetConcentration();
  std::vector<std::string> lines;
  if (type != old_type) lines.push_back(overlay_audit_change_line(kVpdTypeField, volume_type_name(old_type), volume_type_name(type)));
  m_volume->mSetType(type);
  if (type == VOLUME_TYPE_STANDARD) {
    m_volume->mSetConcentration(m_concentration);
    // A volume that had no concentration as a standard gets a plain line, otherwise a line from
    // old to new. Unknown to Standard with 5 gives a type change and "Concentration:
    // 5.0000000000"; Standard from 2 to 5 gives one change line. With nothing changed, no audit
    // entry is made.
    if (type != old_type || old_concentration < 0)
      lines.push_back(kVpdConcentrationLine + vpd_concentration_text(m_concentration));
    else if (m_concentration != old_concentration)
      lines.push_back(overlay_audit_change_line(kVpdConcentrationField, vpd_concentration_text(old_concentration),
                                                vpd_concentration_text(m_concentration)));
  }
  CVolumeReportManager* manager = m_volume->mManager();
  if (!lines.empty()) {
    Wsitem* item = m_window->mGetSlot(SLOT_CURRENT)->item;
    if (!item && manager) item = manager->mItem();
    overlay_audit_services().mAuditVolumeProperties(item, m_volume, lines);
  }
  if (manager) {
    // The results are invalidated in any case, but refreshed only if the manager has a viewer.
    manager->mInvalidate(false);
    if (manager->mViewer()) manager->mRefresh();
  }
  return true;
}

void CVolumePropertyDialog::mBackUpLabel() {
  // Only the first backup counts: a later one would hold an already edited label, and Cancel could
  // not get back to the start.
  if (m_labelBackup) return;
  OverlaySave record;
  if (m_volume->mDescribeLabel(record)) m_labelBackup.emplace(std::move(record));
}

void CVolumePropertyDialog::mEditUserLabel() {
  mBackUpLabel();
  const std::string before = m_volume->mGetLabel();
  if (!m_volume->mEditLabel(m_window, m_gc)) return;
  const std::string after = m_volume->mGetLabel();
  std::snprintf(m_labelText, sizeof m_labelText, "%s", after.c_str());
  shell_input_show(this, VPD_LABEL, m_labelText);
  // Updated before the comparison of the texts, since the user label flag can change even if the
  // wording does not.
  mEnableControl(VPD_USE_AUTO_LABEL, m_volume->mHasUserLabel());
  if (after == before) return;
  Wsitem* item = m_window->mGetSlot(SLOT_CURRENT)->item;
  overlay_audit_services().mAuditVolumeRelabel(item, m_volume, before, after);
}

void CVolumePropertyDialog::mUseAutoLabel() {
  mBackUpLabel();
  // The flag has to be cleared before mRelabel runs, and the label is read for the field only
  // after that.
  m_volume->mSetUserLabel(false);
  if (CVolumeReportManager* manager = m_volume->mManager()) manager->mRelabel();
  skel_expose_all(m_window);
  std::snprintf(m_labelText, sizeof m_labelText, "%s", m_volume->mGetLabel().c_str());
  shell_input_show(this, VPD_LABEL, m_labelText);
  mEnableControl(VPD_USE_AUTO_LABEL, m_volume->mHasUserLabel());
}

void CVolumePropertyDialog::mEditAutoLabel() {
  CVolumeReportManager* manager = m_volume->mManager();
  // Taken once, before the first edit. Without a manager or a template for the volume's root
  // overlay there is no backup, and mCancel leaves the templates alone.
  if (!m_templateBackup && manager) {
    if (CAutoRenameTemplatePC* label_template = manager->mFindLabelTemplate(COverlayGetRoot(m_volume))) {
      m_templateBackup.emplace();
      label_template->mDescribe(*m_templateBackup);
    }
  }
  m_volume->mEditAutoLabelTemplate(m_window, m_gc);
}

void CVolumePropertyDialog::mCancel() {
  if (mVolumeLive()) {
    // The flag goes back first and mRelabel follows; the saved label and template come after it,
    // so that the relabelling cannot overwrite them.
    m_volume->mSetUserLabel(m_userLabelAtStart);
    if (CVolumeReportManager* manager = m_volume->mManager()) manager->mRelabel();
    if (m_labelBackup) m_volume->mSetLabelFromRecord(*m_labelBackup, m_window);
    if (m_templateBackup) m_volume->mSetTemplateFromRecord(*m_templateBackup, m_window);
    skel_expose_all(m_window);
  }
  // Dropped even if the volume is gone, so a second mCancel, from a close request after Cancel,
  // has no record to apply again.
  m_labelBackup.reset();
  m_templateBackup.reset();
}

int CVolumePropertyDialog::mOnControlEvent(ControlEvent& event, PlacementDesc& placement) {
  if (!mVolumeLive() && event.ident != VPD_CANCEL) return PANEL_GO_ON;
  switch (event.ident) {
    // The type buttons only switch the concentration field; the type reaches the volume in mApply.
    case VPD_UNKNOWN:
    case VPD_BACKGROUND: mEnableControl(VPD_CONCENTRATION, false); return PANEL_GO_ON;
    case VPD_STANDARD: mEnableControl(VPD_CONCENTRATION, true); return PANEL_GO_ON;
    case VPD_USE_AUTO_LABEL: mUseAutoLabel(); return PANEL_GO_ON;
    case VPD_EDIT_USER_LABEL: mEditUserLabel(); return PANEL_GO_ON;
    case VPD_EDIT_AUTO_LABEL: mEditAutoLabel(); return PANEL_GO_ON;
    case VPD_HELP: guide_services().mShowHelpTopic(kVpdHelpTopic); return PANEL_GO_ON;
    case VPD_OK:
      if (!mApply(placement)) return PANEL_GO_ON;
      mSetModalResult(0);
      return PANEL_END_MODAL;
    case VPD_CANCEL:
      mCancel();
      mSetModalResult(PANEL_RESULT_CLOSED);
      return PANEL_END_MODAL;
    default: return PANEL_GO_ON;
  }
}

int CVolumePropertyDialog::mOnTextEvent(ControlEvent& event, PlacementDesc& placement) {
  // Return or commit checks the number early. The result is not needed, because
  // mValidateConcentration has already alerted and restored the field.
  if (event.ident == VPD_CONCENTRATION && (event.kind == CE_TEXT_RETURN || event.kind == CE_TEXT_COMMIT) &&
      mVolumeLive())
    mValidateConcentration(placement);
  return PANEL_GO_ON;
}

int CVolumePropertyDialog::mOnCloseRequest(ControlEvent& event, PlacementDesc& placement) {
  // Closing counts as Cancel, and the label is put back before the base class goes on with the
  // close.
  mCancel();
  return CPanel::mOnCloseRequest(event, placement);
}
