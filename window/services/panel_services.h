// What the window layer asks of the panel toolkit. The toolkit registers
// its implementation at start-up; until then nothing is refreshed and no
// synthetic panel event ever waits.
#pragma once

struct PanelEvent;

class PanelServices {
 public:
  virtual ~PanelServices() = default;
  // Refreshes the native menu states, the panel menus and the guide states.
  virtual void mUpdateMenus() {}
  // Copies a waiting synthetic panel event into out; false when none waits.
  virtual bool mPopQueuedEvent(PanelEvent* /*out*/) { return false; }
};

PanelServices& panel_services();
// Null returns to the defaults; the caller keeps ownership.
void panel_set_services(PanelServices* services);
// Back to the defaults, refreshes not held.
void panel_services_reset();

// Menu refreshes can be held while a batch of changes runs.
void skel_suppress_menu_update(bool hold);
bool skel_menu_updates_held();
// Refreshes the menus unless refreshes are held.
void skel_update_menus();
