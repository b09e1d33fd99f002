/*
 * Connects the cutters to the preferences, the window layer and the creator through pointers into
 * one static object; uninstalling sets those pointers to null.
 */
#include "cutters/cutters_install.h"

#include "cutters/cutter_creation.h"
#include "cutters/cutter_settings.h"
#include "shell/preferences.h"
#include "window/services/app_services.h"

namespace {

class SettingsCutterServices : public CutterServices {
 public:
  int mCutterModel() override {
    // A fresh object copies the shared cache, so edits not yet saved in the installed settings do
    // not change the answer.
    CSpotCutterMiscSettings settings;
    settings.mLoad();
    return settings.mModel;
  }
  bool mCalibrated() override { return cutter_settings_file_exists(); }
};

// What the cutters registered.
struct CuttersInstall {
  CSpotCutterMiscSettings settings;
  SettingsCutterServices services;
};
CuttersInstall& installed() {
  static CuttersInstall install;
  return install;
}

}  // namespace

void cutters_install_services() {
  prefs_set_cutter_settings(&installed().settings);
  app_set_cutter(&installed().services);
  cutter_creation_install();
}

void cutters_uninstall_services() {
  prefs_set_cutter_settings(nullptr);
  app_set_cutter(nullptr);
  cutter_creation_uninstall();
}
