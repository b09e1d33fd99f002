/*
 * Keeps one model's options in a section of the cutters' settings file, with the shared fields
 * handled by the base class. Loading changes nothing without the file or section. The two default
 * setters change only the object, so mSave must follow for their values to last.
 */
#include "cutters/krel_cutter_settings.h"

#include <string>

#include "foundation/settings.h"

namespace {

// The position is the station index used by both mRead and mWrite; another order would assign the
// flags in existing files to other stations.
constexpr const char* kWashKeys[CKrelSpotCutterSettings::kWashStations] = {"kOptWash1", "kOptWash2", "kOptWash3",
                                                                           "kOptWash4"};

}  // namespace

void CKrelSpotCutterSettings::mRead(const CSettingsSection& section) {
  CSpotCutterSettings::mRead(section);
  // A fresh object supplies the defaults, not the current values: with mLeftMargin at 80 and its
  // key missing, the read gives 50.
  const CKrelSpotCutterSettings defaults;
  mDoubleEject = section.mGetBool("kOptDblEject", defaults.mDoubleEject);
  mSpinWhenEjecting = section.mGetBool("kOptEjectTurn", defaults.mSpinWhenEjecting);
  mCutLonger = section.mGetBool("kOptCutLonger", defaults.mCutLonger);
  mSpinWhenCutting = section.mGetBool("kOptCutTurn", defaults.mSpinWhenCutting);
  mNoSpinWhenDropping = section.mGetBool("kNoSpinDrop", defaults.mNoSpinWhenDropping);
  mNoSpinWhenLifting = section.mGetBool("kNoSpinLift", defaults.mNoSpinWhenLifting);
  // Separate from the shared mCutBackedGel, which the base class reads from "kOptCutBackedGel".
  mBackedGelCut = section.mGetBool("kCutBackedGel", defaults.mBackedGelCut);
  mCutPatternKind = section.mGetInt("kCutPattern", defaults.mCutPatternKind);
  mTipMotionRange = float(section.mGetDouble("kCutPatternSize", double(defaults.mTipMotionRange)));
  for (int i = 0; i < kWashStations; ++i) mWashAtStation[i] = section.mGetBool(kWashKeys[i], false);
  mFilterInstalled = section.mGetBool("kFilterInstalled", defaults.mFilterInstalled);
  mLeftMargin = section.mGetInt("kLeftMargin", defaults.mLeftMargin);
}

void CKrelSpotCutterSettings::mWrite(CSettingsSection& section) const {
  CSpotCutterSettings::mWrite(section);
  section.mSetBool("kOptDblEject", mDoubleEject);
  section.mSetBool("kOptEjectTurn", mSpinWhenEjecting);
  section.mSetBool("kOptCutLonger", mCutLonger);
  section.mSetBool("kOptCutTurn", mSpinWhenCutting);
  section.mSetBool("kNoSpinDrop", mNoSpinWhenDropping);
  section.mSetBool("kNoSpinLift", mNoSpinWhenLifting);
  section.mSetBool("kCutBackedGel", mBackedGelCut);
  section.mSetInt("kCutPattern", mCutPatternKind);
  section.mSetDouble("kCutPatternSize", double(mTipMotionRange));
  for (int i = 0; i < kWashStations; ++i) section.mSetBool(kWashKeys[i], mWashAtStation[i]);
  section.mSetBool("kFilterInstalled", mFilterInstalled);
  section.mSetInt("kLeftMargin", mLeftMargin);
}

void CKrelSpotCutterSettings::mLoad() {
  if (!cutter_settings_file_exists()) return;
  CSettingsSection section(kSection, cutter_settings_file_path());
  if (section.mLoad()) mRead(section);
}

// A CTLException is not caught here, unlike in the preferences' mSave, so it reaches the caller.
void CKrelSpotCutterSettings::mSave() {
  CSettingsSection section(kSection, cutter_settings_file_path());
  section.mLoad();
  mWrite(section);
  section.mSave();
}

// Sets five cutting and ejecting flags; the pattern, washing, margin and shared fields keep their
// values.
void CKrelSpotCutterSettings::mSetGelDefaults() {
  mSpinWhenCutting = true;
  mCutLonger = false;
  mSpinWhenEjecting = false;
  mDoubleEject = false;
  mBackedGelCut = false;
}

// Sets the same five flags as the gel defaults, but turns on both the spin and the second eject
// when ejecting.
void CKrelSpotCutterSettings::mSetPVDFDefaults() {
  mSpinWhenCutting = true;
  mCutLonger = false;
  mSpinWhenEjecting = true;
  mDoubleEject = true;
  mBackedGelCut = false;
}
