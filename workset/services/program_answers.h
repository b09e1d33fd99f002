// What the window layer's menus, command paths and guides ask about the
// windows in front, the items they show and the mouse buttons, answered in
// the running program from the real windows, the workset and the shell's
// mouse-button rows.
#pragma once
#include <cstdint>

#include "window/skmenu/menu_services.h"
#include "window/startup/skel_commands.h"

class Gvrwin;

// The command services of the program: the window layer's own (menus,
// alerts, quitting, hand-over), with the items of windows, the open images
// and the mouse buttons.
class WsProgramCommands : public SkelCommands {
 public:
  void* mCurrentItem(Gvrwin* w) override;
  uint32_t mItemFlags(void* item) override;
  bool mItemIsExperiment(void* item) override;
  bool mHasOpenImage() override;
  bool mMouseButton(int button, MouseButtonRow* out) override;
  void mAssignMouseCommand(int32_t code) override;
  void mAssignMouseRow(int row, int32_t code) override;
  void mActivateTile(Gvrwin* w) override;
  const char* mFileExtension(int32_t type, int32_t subtype) override;
};

// The menus' state rules: the current window and what it shows, the
// workset's items and the database preference.
class WsMenuAnswers : public MenuServices {
 public:
  int mApplicationIdentity() override;
  bool mDatabaseServerEnabled() override;
  bool mCurrentShowsDocument() override;
  bool mCurrentOwnSlotEmpty() override;
  uint32_t mCurrentWindowState(uint32_t funcode) override;
  int mCurrentExperimentSubtype() override;
  bool mCurrentShowsScan() override;
  bool mCurrentShowsFiltered(int subtype) override;
  bool mWorksetHasItemOfTypeFlag(uint32_t flag) override;
};

// The installer of the start-up list: registers both.
void ws_install_program_answers();
