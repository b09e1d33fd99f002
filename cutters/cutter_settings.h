// The cutters' settings file, "SC_CalibSettings.prm" in the installation
// parameter folder: one section per settings object. The cutter preferences
// (section "Miscellaneous") are read once per process and shared; every
// model's settings start from the fields all models have.
#pragma once
#include <string>

#include "excision/spot_cutter.h"
#include "foundation/coordinates.h"
#include "foundation/settings.h"
#include "shell/preferences.h"

// The settings file's name and its path in the installation parameter
// folder.
constexpr const char* kCutterSettingsFileName = "SC_CalibSettings.prm";
std::string cutter_settings_file_path();
// Whether the settings file exists.
bool cutter_settings_file_exists();

// The cutter preferences shared by all cutters. Only the model and the
// classic interface are ever written; the other keys are kept from earlier
// versions and read only.
class CSpotCutterMiscSettings : public CSettings, public ShellCutterSettings, public virtual CSpotCutterTypes {
 public:
  static constexpr const char* kSection = "Miscellaneous";

  // The first load of the process reads the file; later ones copy what it
  // read (or what the last save stored). Missing file or section: defaults.
  bool mLoad() override;
  // Writes the model and the classic interface into the section, keeping
  // every other key and section; false with the reason in mFailure.
  bool mSave() override;
  void mRead(const CSettingsSection& section) override;
  void mWrite(CSettingsSection& section) const override;

  // The read-only legacy fields (mModel and mAdvancedUserMode, the classic
  // interface, come from the shell's side).
  CRealPoint mPlateOrigin, mMtp96Origin, mMtp384Origin, mWashOrigin;
  int mLeftMargin = 0;
  bool mFilterInstalled = false;
};

// Forgets the process's cached preferences (tests, and a new settings
// folder).
void cutter_misc_settings_reset();

// The part of every model's settings that all models share. Reading takes
// the current values as defaults, so a model sets its own defaults before
// reading; the two flags always fall back to false and true.
class CSpotCutterSettings : public CSettings, public virtual CSpotCutterTypes {
 public:
  static constexpr int kDefaultWellOrder = 1;
  static constexpr int kDefaultUVExposureMs = 3000;

  void mRead(const CSettingsSection& section) override;
  void mWrite(CSettingsSection& section) const override;
  // Both 384-well A1 coordinates are non-zero.
  bool mIs384OriginSet() const;

  int mLightOption = 0;
  int mTipDiameter = 0;
  int mPlateType = 0;
  int mWellOrder = kDefaultWellOrder;
  CRealPoint mMtp96Origin, mMtp384Origin, mTube96Origin, mWashOrigin;
  int mUVExposureMs = kDefaultUVExposureMs;
  bool mCutBackedGel = false;
  bool mWashOnceMultiple = true;
};
