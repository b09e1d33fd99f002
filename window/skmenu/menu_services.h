// What the state rules of the menu items and the menu report ask of the
// shell, the workset, the overlays, the cutter settings and the reports. Each
// later subsystem answers its part by deriving from this class; the defaults
// answer as a program with no current window, no workset items, no cutter and
// no report window would.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "window/services/report_table.h"

// Subtypes of the experiment item the experiment rules tell apart.
enum : int { MENU_NO_EXPERIMENT = 0, MENU_GEL_EXPERIMENT = 1 };

class MenuServices {
 public:
  virtual ~MenuServices() = default;

  // Shell: the application identity and the verbose (developer) mode (by
  // default the run-mode flag).
  virtual int mApplicationIdentity() { return 0; }
  virtual bool mVerboseMode();
  virtual bool mDatabaseServerEnabled() { return false; }
  virtual bool mDatabaseSaveRefused() { return false; }

  // The current window: whether one exists, its type, whether its document
  // slot (or the current group's) shows an item, and the window's own state
  // hook for a code (0: it has none).
  virtual bool mHasCurrentWindow();
  virtual int mCurrentWindowType();
  virtual bool mCurrentShowsDocument() { return false; }
  virtual bool mCurrentOwnSlotEmpty() { return true; }
  virtual uint32_t mCurrentWindowState(uint32_t /*funcode*/) { return 0; }
  // The subtype of the experiment the current window (or its document
  // window) shows: MENU_GEL_EXPERIMENT for an experiment of gels, another
  // subtype for one of experiments, MENU_NO_EXPERIMENT when it shows none.
  virtual int mCurrentExperimentSubtype() { return MENU_NO_EXPERIMENT; }
  virtual bool mCropHandlerInstalled() { return false; }
  // True when the current window (its group's current member, or every
  // member, by the window preference) shows a scan (item type 6), or a
  // filtered image of the subtype (0: any).
  virtual bool mCurrentShowsScan() { return false; }
  virtual bool mCurrentShowsFiltered(int /*subtype*/) { return false; }
  // True when the window under the pointer belongs to a panel other than the
  // main window.
  virtual bool mPointerOverPanel() { return false; }

  // Workset: an item whose item type carries the flag.
  virtual bool mWorksetHasItemOfTypeFlag(uint32_t /*flag*/) { return false; }

  // Overlays of the current window (or of the current group's windows).
  virtual bool mOverlaysPresent() { return false; }
  virtual int mOverlayCount() { return 0; }
  virtual bool mOverlayCanPaste() { return false; }
  virtual bool mOverlaySelected() { return false; }
  virtual int mSelectedMatrices() { return 0; }

  // Cutter settings: the model number 1 to 5, 0 for no cutter (by default
  // the cutter services' answer).
  virtual int mCutterModel();

  // Reports: shows a table report; false when there is no report window
  // (by default the report services' answer).
  virtual bool mShowTableReport(const char* title, const ReportTable& table);
};

MenuServices& menu_services();
// Registers the services; null returns to the defaults. The caller keeps
// ownership.
void menu_set_services(MenuServices* services);

// The cutter-validation switch, read once from the environment.
bool skmenu_validation_enabled();
// Forgets the values read once (the cutter model and the validation switch)
// so that tests can read them again.
void skmenu_reset_cached_rules();
// Back to the default services, the settings to be read again.
void skmenu_rules_reset();
