// "Volume Properties": a volume's type, the concentration of a Standard and
// its label (the user's own, or back to the automatic one), opened from the
// volume's properties and run modally for one volume of an image window.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>

#include "overlays/overlay_record.h"
#include "panels/panel_base.h"

class CVolumeOverlay;
class Gvrwin;
struct vgc;

// Element idents of the dialog.
enum : int32_t {
  VPD_TYPE_FRAME = 100,
  VPD_OK = 101,
  VPD_CANCEL = 102,
  VPD_UNKNOWN = 104,
  VPD_STANDARD = 105,
  VPD_BACKGROUND = 106,
  VPD_CONCENTRATION_FRAME = 107,
  VPD_CONCENTRATION = 108,
  VPD_LABEL_FRAME = 109,
  VPD_USE_AUTO_LABEL = 110,
  VPD_EDIT_USER_LABEL = 111,
  VPD_EDIT_AUTO_LABEL = 112,
  VPD_LABEL = 113,
  VPD_HELP = 126,
};
constexpr int32_t kVpdHelpTopic = 50525;
// How the dialog sits at the centre of the volume's box.
constexpr uint32_t kVpdPlacementAlignment = 68;
constexpr int kVpdLabelChars = 127;
constexpr int kVpdLabelColumns = 40;
constexpr int kVpdConcentrationChars = 40;
constexpr const char* kVpdConcentrationAlert = "Concentration should be a real number greater than 0";

class CVolumePropertyDialog : public CPanel {
 public:
  // Throws CTLException for a null volume, window or vgc.
  CVolumePropertyDialog(CVolumeOverlay* volume, Gvrwin* window, vgc* g);
  ~CVolumePropertyDialog() override;

  void mBuildControls() override;
  void mAfterBuild() override;
  void mUpdateControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnTextEvent(ControlEvent& event, PlacementDesc& placement) override;
  // The close box cancels.
  int mOnCloseRequest(ControlEvent& event, PlacementDesc& placement) override;

  // The concentration text accepted (a finite number greater than 0 and
  // nothing after it) becomes the dialog's concentration; otherwise the
  // alert, the text shown again from the concentration and false.
  bool mValidateConcentration(const PlacementDesc& placement);
  // OK: false, nothing of the volume changed, when the concentration of a
  // Standard is refused.
  bool mApply(const PlacementDesc& placement);
  void mCancel();

  double mConcentration() const { return m_concentration; }

 private:
  bool mVolumeLive() const { return !m_watch.expired(); }
  void mShowConcentration();
  void mBackUpLabel();
  void mEditUserLabel();
  void mUseAutoLabel();
  void mEditAutoLabel();
  int32_t mChosenType() const;

  CVolumeOverlay* m_volume;
  std::weak_ptr<const bool> m_watch;
  Gvrwin* m_window;
  vgc* m_gc;
  char m_concentrationText[kVpdConcentrationChars + 1] = "";
  char m_labelText[kVpdLabelChars + 1] = "";
  double m_concentration;
  bool m_userLabelAtStart;
  std::optional<OverlaySave> m_labelBackup;
  std::optional<OverlaySave> m_templateBackup;
};
