// The command services the window layer starts with: menu items from the
// program's menus, alerts as the toolkit's panels (message boxes until the
// toolkit is installed), quitting and files handed over by a later start.
// The program's own command services derive from this class, so that what
// the layer answers itself stays answered when a later subsystem registers
// its answers for items, windows and mouse buttons.
#pragma once
#include "window/services/command_services.h"

class SkelCommands : public CommandServices {
 public:
  bool mMenuItem(int32_t code, MenuItemInfo* out) override;
  void mRefreshMenuStates() override;
  void mAlert(int kind, const char* message, const char* detail, Gvrwin* centre_on) override;
  void mQuit() override;
  void mOpenFiles(const char* names) override;
  bool mWindowCentre(Gvrwin* w, int* x, int* y) override;
  // A window point (y up) in the real coordinates its view shows there.
  bool mWindowReal(Gvrwin* w, int x, int y, Crdloc* out) override;
};
