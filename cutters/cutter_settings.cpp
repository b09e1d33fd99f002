/*
 * Moves two groups of cutter settings between objects and keyed values in one settings file. The
 * cutter preferences go through a static cache: the first load fills it from the file, later loads
 * copy from it and a successful save refreshes it, so separate objects agree without rereading the
 * file. The fields common to the models have no cache here; their mRead and mWrite work on a
 * section that the caller loads and saves.
 */
#include "cutters/cutter_settings.h"

#include "foundation/exceptions.h"
#include "foundation/file_utils.h"
#include "shell/install_paths.h"

namespace {

// The process's cutter preferences, read at the first load.
struct MiscSettingsCache {
  bool loaded = false;
  CSpotCutterMiscSettings values;
};
MiscSettingsCache& misc_cache() {
  static MiscSettingsCache cache;
  return cache;
}

// Copies only the setting values, so the target's mFailure stays as it was. A new field must be
// added here too, or it never passes through the cache.
void copy_misc_fields(CSpotCutterMiscSettings& to, const CSpotCutterMiscSettings& from) {
  to.mModel = from.mModel;
  to.mAdvancedUserMode = from.mAdvancedUserMode;
  to.mPlateOrigin = from.mPlateOrigin;
  to.mMtp96Origin = from.mMtp96Origin;
  to.mMtp384Origin = from.mMtp384Origin;
  to.mWashOrigin = from.mWashOrigin;
  to.mLeftMargin = from.mLeftMargin;
  to.mFilterInstalled = from.mFilterInstalled;
}

// A point read from two keys, the current values as defaults.
void read_point(const CSettingsSection& section, const char* x_key, const char* y_key, CRealPoint& point) {
  // Each coordinate is its own default: with only the x key present, x changes and y stays. The
  // file's double is narrowed to the float the point keeps.
  point.m_x = float(section.mGetDouble(x_key, point.m_x));
  point.m_y = float(section.mGetDouble(y_key, point.m_y));
}
void write_point(CSettingsSection& section, const char* x_key, const char* y_key, const CRealPoint& point) {
  section.mSetDouble(x_key, point.m_x);
  section.mSetDouble(y_key, point.m_y);
}

}  // namespace

std::string cutter_settings_file_path() { return path_join(install_paths().install_prm_dir, kCutterSettingsFileName); }

bool cutter_settings_file_exists() { return file_exists(cutter_settings_file_path().c_str()); }

void cutter_misc_settings_reset() { misc_cache() = MiscSettingsCache{}; }

bool CSpotCutterMiscSettings::mLoad() {
  MiscSettingsCache& cache = misc_cache();
  if (!cache.loaded) {
    // Set before the read, so a missing or unreadable file is not tried again at the next load;
    // only a reset brings another read.
    cache.loaded = true;
    // A missing file is not created by reading it.
    if (cutter_settings_file_exists()) {
      try {
        CSettingsSection section(kSection, cutter_settings_file_path());
        if (section.mLoad()) cache.values.mRead(section);
      } catch (const CTLException&) {
        // An unreadable file leaves the defaults.
      }
    }
  }
  copy_misc_fields(*this, cache.values);
  return true;
}

bool CSpotCutterMiscSettings::mSave() {
  mFailure.clear();
  try {
    CSettingsSection section(kSection, cutter_settings_file_path());
    // Loading first keeps the keys mWrite does not set; without it they could be lost from the
    // section on saving.
    section.mLoad();
    mWrite(section);
    section.mSave();
  } catch (const CTLException& failure) {
    mFailure = failure.text();
    return false;
  }
  // Reached only when the file was saved, so a failed save leaves the cache as it was. The cache
  // also takes the fields that mWrite leaves out of the file.
  MiscSettingsCache& cache = misc_cache();
  cache.loaded = true;
  copy_misc_fields(cache.values, *this);
  return true;
}

void CSpotCutterMiscSettings::mRead(const CSettingsSection& section) {
  mModel = section.mGetInt("kMiscCutterModel", kModelNone);
  mAdvancedUserMode = section.mGetBool("kMiscClassicUI", false);
  // Missing keys read as 0, whatever the fields held.
  mPlateOrigin = mMtp96Origin = mMtp384Origin = mWashOrigin = CRealPoint();
  read_point(section, "kMiscMtpOrigX", "kMiscMtpOrigY", mPlateOrigin);
  read_point(section, "kMiscMtp96OrigX", "kMiscMtp96OrigY", mMtp96Origin);
  read_point(section, "kMiscMtp384OrigX", "kMiscMtp384OrigY", mMtp384Origin);
  read_point(section, "kMiscWashOrigX", "kMiscWashOrigY", mWashOrigin);
  mLeftMargin = section.mGetInt("kMiscLeftMargin", 0);
  mFilterInstalled = section.mGetBool("kMiscFilterInstalled", false);
}

void CSpotCutterMiscSettings::mWrite(CSettingsSection& section) const {
  section.mSetInt("kMiscCutterModel", mModel);
  section.mSetBool("kMiscClassicUI", mAdvancedUserMode);
}

void CSpotCutterSettings::mRead(const CSettingsSection& section) {
  // The field is passed both as target and as default, so a missing key leaves it unchanged.
  section.mGetInt("kLightOptions", mLightOption, mLightOption);
  section.mGetInt("kTipDiam", mTipDiameter, mTipDiameter);
  section.mGetInt("kPlateType", mPlateType, mPlateType);
  section.mGetInt("kWellSort", mWellOrder, mWellOrder);
  read_point(section, "kMtp96OrigX", "kMtp96OrigY", mMtp96Origin);
  read_point(section, "kMtp384OrigX", "kMtp384OrigY", mMtp384Origin);
  read_point(section, "kTube96OrigX", "kTube96OrigY", mTube96Origin);
  read_point(section, "kWashOrigX", "kWashOrigY", mWashOrigin);
  section.mGetInt("kUVExposTime", mUVExposureMs, mUVExposureMs);
  mCutBackedGel = section.mGetBool("kOptCutBackedGel", false);
  mWashOnceMultiple = section.mGetBool("kWashOnceMultiple", true);
}

void CSpotCutterSettings::mWrite(CSettingsSection& section) const {
  section.mSetInt("kLightOptions", mLightOption);
  section.mSetInt("kTipDiam", mTipDiameter);
  section.mSetInt("kPlateType", mPlateType);
  section.mSetInt("kWellSort", mWellOrder);
  write_point(section, "kMtp96OrigX", "kMtp96OrigY", mMtp96Origin);
  write_point(section, "kMtp384OrigX", "kMtp384OrigY", mMtp384Origin);
  write_point(section, "kTube96OrigX", "kTube96OrigY", mTube96Origin);
  write_point(section, "kWashOrigX", "kWashOrigY", mWashOrigin);
  section.mSetInt("kUVExposTime", mUVExposureMs);
  section.mSetBool("kOptCutBackedGel", mCutBackedGel);
  section.mSetBool("kWashOnceMultiple", mWashOnceMultiple);
}

// A zero in either coordinate counts as not set, so (12.5, 0) gives false.
bool CSpotCutterSettings::mIs384OriginSet() const { return mMtp384Origin.m_x != 0 && mMtp384Origin.m_y != 0; }
