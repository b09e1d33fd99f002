// The user's choices for cutting spots: how the gel to cut from is chosen,
// multiple cuts per spot, the gel material, the cutting tip, the receiving
// plate type with the liquid volume of its wells, and the order wells are
// filled in. They live in "SC_ExcisionToolOptions.xml" beside the user's
// parameter file, are read when an options object is made and written by
// mSave. A file that cannot be parsed is shown once, the options start from
// their defaults, and the file is kept aside before a save replaces it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CExcisionToolOptionsCutOptionsPanelComponent;
class CExcisionToolOptionsPlateTypePanelComponent;
class CPanel;
class CSpotCutter;
class Gvrwin;
class XMLDocNode;

constexpr const char* kExcisionOptionsFileName = "SC_ExcisionToolOptions.xml";
// The alerts of the file.
constexpr const char* kExcisionOptionsSaveFailedText = "Unable to save Excision Tool options.";
constexpr const char* kExcisionOptionsUnreadableText = "Unable to read Excision Tool options.";
constexpr const char* kExcisionUnknownPlateText = "Unknown plate type in options document.";
constexpr const char* kExcisionMaxCutsRangeText = "The maximum number of cuts per spot\nmust be between 1 and 11";

class CExcisionToolOptions {
 public:
  // Gel modes.
  enum : int { kGelModeAuto = 1, kGelModeManual = 2 };
  // Tip choices: the 1.0 mm and the 1.5 mm tip, or neither.
  enum : int { kTipNone = 0, kTip10 = 1, kTip15 = 2 };
  static constexpr int kMinCuts = 1;
  static constexpr int kMaxCuts = 11;

  struct Tip {
    float size_mm = 0;
    bool selected = false;
  };
  struct Well {
    float volume_ml = 0;
    bool selected = false;
  };
  struct Plate {
    int type = 0;
    bool selected = false;
    std::vector<Well> wells;
  };

  // The defaults, then the file when there is one.
  CExcisionToolOptions();

  void mLoadFile();
  void mLoad(const XMLDocNode& document);
  // Writes the file whole (keeping an unreadable one aside first); false,
  // with the alert naming the file, when it could not be written.
  bool mSave();
  static std::string sFilePath();

  void mSetGelMode(int mode);
  void mSetIncludeQuality(bool include);
  void mSetSelectionRatio(float ratio);
  // Clamped to 1..11 as an unsigned value: 0 gives 1, above 11 (negative
  // values too) gives 11.
  void mSetMaxCuts(int cuts);
  void mSetMultipleCuts(bool multiple);
  void mSetMaterial(int material);
  void mSetTipChoice(int choice);
  void mSetLoadingOrder(int order);
  // The maximum as typed into the cut options: a decimal number in 1..11
  // is taken, anything else shows the range and keeps the old value.
  bool mTypeMaxCuts(const std::string& text, Gvrwin* placement);

  int mGetGelMode() const { return m_gelMode; }
  bool mGetIncludeQuality() const { return m_includeQuality; }
  float mGetSelectionRatio() const { return m_selectionRatio; }
  bool mGetMultipleCuts() const { return m_multipleCuts; }
  int mGetMaxCuts() const { return m_maxCuts; }
  int mGetMaterial() const { return m_material; }
  int mGetTipChoice() const { return m_tipChoice; }
  int mGetLoadingOrder() const { return m_loadingOrder; }
  // 0.5 mm for the 1.0 mm tip, 0.75 mm for the 1.5 mm one, else 0.
  float mGetTipRadius() const;
  const std::vector<Tip>& mTips() const { return m_tips; }
  const std::vector<Plate>& mPlates() const { return m_plates; }
  bool mIsChanged() const { return m_changed; }
  bool mIsMaterialOffered() const { return m_materialOffered; }
  void mSetMaterialOffered(bool offered) { m_materialOffered = offered; }

  // The type of the first selected plate entry, 0 when none, and its wells.
  int mGetSelectedPlateType() const;
  int mGetSelectedPlateWellCount() const;
  void mSelectPlateType(int type);
  // The first selected volume of the first entry of the type; 0 without.
  float mGetSelectedVolume() const;
  float mGetSelectedVolume(int type) const;
  // Marks one volume of the type's entry selected (the chooser's row).
  void mSelectVolume(int type, std::size_t index);

  // The cut options part of a tool's panel on these options, from its first
  // control ident on.
  std::unique_ptr<CExcisionToolOptionsCutOptionsPanelComponent> mNewCutOptionsComponent(CPanel* panel,
                                                                                        int32_t first_ident);
  // The plate type part; offer_tubes shows the tube rack, check_well_a1
  // refuses a type whose well A1 the preferred cutter has not calibrated.
  std::unique_ptr<CExcisionToolOptionsPlateTypePanelComponent> mNewPlateTypeComponent(CPanel* panel,
                                                                                      int32_t first_ident,
                                                                                      bool offer_tubes,
                                                                                      bool check_well_a1);

  // The material from a list of the allowed ones beside the control of the
  // panel; closing the list changes nothing.
  void mChooseMaterial(CPanel* panel, int32_t control_ident);
  // A well volume of the type's entry from a list beside the control; true
  // when one was picked or the type has no entry, false when the list was
  // closed without a pick.
  bool mChooseVolume(int type, CPanel* panel, int32_t control_ident);

  void mSetAllowedMaterials(const std::vector<int>& materials);
  bool mIsMaterialAllowed(int material) const;
  // A cutter that restricts the materials allows only its own.
  void mAllowCutterMaterials(CSpotCutter& cutter);

  // Lookups: unknown codes give the "Unknown..." keys, unknown keys 0.
  static const char* sMaterialKey(int material);
  static const char* sMaterialLabel(int material);
  static int sMaterialFromKey(const std::string& key);
  static int sMaterialFromLabel(const std::string& label);
  static const char* sPlateTypeKey(int type);
  static int sPlateTypeFromKey(const std::string& key);
  static const char* sLoadingOrderKey(int order);
  static int sLoadingOrderFromKey(const std::string& key);

 private:
  void mAddDefaultTips();
  void mAddDefaultPlates();
  void mChange() { m_changed = true; }
  // Sets a field, marking the options changed when the value differs.
  template <typename T>
  void mAssign(T& field, T value) {
    if (field == value) return;
    field = value;
    mChange();
  }

  int m_gelMode = kGelModeManual;
  bool m_includeQuality = false;
  float m_selectionRatio = 2.0f;
  bool m_multipleCuts = false;
  int m_maxCuts = 3;
  int m_material = 1;
  bool m_materialOffered = true;
  int m_tipChoice = kTip15;
  int m_loadingOrder = 1;
  std::vector<Tip> m_tips;
  std::vector<Plate> m_plates;
  std::vector<int> m_allowedMaterials;
  bool m_changed = false;
  // The file on disk could not be parsed: it is kept aside before a save.
  bool m_unreadable = false;
};
