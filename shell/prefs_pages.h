// The pages that later subsystems add to the Preferences dialog's tabs: each
// registers a maker, which the dialog calls once per opening, so that a
// page's copies and marks live exactly as long as the dialog. The dialog
// builds, refreshes and routes the events of each page's ident range to it,
// and calls it at the steps of "OK". Also the step that reads their
// settings files at start-up, after the preference files.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "panels/panel_base.h"
#include "shell/prefs_dialog.h"

class PanelBuilder;

class PrefsPage {
 public:
  virtual ~PrefsPage() = default;
  // Into the tab's page frame.
  virtual void mBuild(PanelBuilder& /*page*/) {}
  // The controls from the copies; after the build and every handled event.
  virtual void mUpdate() {}
  virtual int mOnControl(ControlEvent& /*event*/, PlacementDesc& /*placement*/) { return PANEL_GO_ON; }
  virtual int mOnText(ControlEvent& /*event*/, PlacementDesc& /*placement*/) { return PANEL_GO_ON; }
  // "OK", before anything is written: questions whose refusal stops the
  // apply (false), the dialog staying open.
  virtual bool mCheckApply() { return true; }
  // After the preference files are written, before the running program
  // takes the copies: false (its alert shown) fails the apply.
  virtual bool mStore() { return true; }
  // Once the running program has the copies.
  virtual void mApplied() {}
};

struct PrefsPageMaker {
  // The tab's page (PREFS_PAGE_...) and the idents of its events.
  int32_t page;
  PrefsIdentRange range;
  std::unique_ptr<PrefsPage> (*make)(CSkelParamPrefs& dialog);
};

// Adds a maker; one of the same page and range replaces it.
void prefs_add_page_maker(const PrefsPageMaker& maker);
const std::vector<PrefsPageMaker>& prefs_page_makers();

// Start-up, after the preference files are read: 0, or -1 to stop the
// start (the step has shown its error).
using prefs_settings_reader = int (*)();
void prefs_add_settings_reader(prefs_settings_reader reader);
int prefs_read_added_settings();

// Forgets the makers and readers.
void prefs_pages_reset();
