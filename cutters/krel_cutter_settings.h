// What the first cutter model (the Karvosta robots) remembers from one use
// to the next: the settings every model shares and its cutting, ejecting,
// washing and camera options, in the section "Options" of the cutters'
// settings file.
#pragma once
#include "cutters/cutter_settings.h"

class CKrelSpotCutterSettings : public CSpotCutterSettings {
 public:
  static constexpr const char* kSection = "Options";
  static constexpr int kWashStations = 4;
  static constexpr float kDefaultTipMotionRange = 2.0f;
  static constexpr int kDefaultLeftMargin = 50;

  // The model's keys take their defaults when missing (the shared keys keep
  // the current values); reading and writing handle the shared keys first.
  void mRead(const CSettingsSection& section) override;
  void mWrite(CSettingsSection& section) const override;
  // Reads the section of the settings file (missing: nothing changes).
  void mLoad();
  // Writes every key into the section, keeping the others, and saves.
  void mSave();
  void mSetGelDefaults();
  void mSetPVDFDefaults();

  bool mDoubleEject = false;
  bool mSpinWhenEjecting = true;
  bool mCutLonger = false;
  bool mSpinWhenCutting = true;
  bool mNoSpinWhenDropping = false;
  bool mNoSpinWhenLifting = false;
  bool mBackedGelCut = false;
  int mCutPatternKind = 0;
  // Tenths of a millimetre: a pattern moves the tip a tenth of it.
  float mTipMotionRange = kDefaultTipMotionRange;
  bool mWashAtStation[kWashStations] = {false, false, false, false};
  bool mFilterInstalled = false;
  int mLeftMargin = kDefaultLeftMargin;
};
