// What start-up and shutdown ask of the application shell, the guides, the
// panel toolkit and spot detection. The shell registers its implementation
// at start-up; until then the defaults answer as a shell without parameter
// files, splash, header or logo would, and there are no guides or panels to
// close.
#pragma once
#include <cstddef>
#include <string>

#include "window/windows/panel_event.h"

class Gvrwin;

class StartupServices {
 public:
  virtual ~StartupServices() = default;

  // Shell: the parameter files (-1 stops the start), the splash window, the
  // mode bits of the global flag word, the preference files.
  virtual int mReadParameterFiles() { return 0; }
  // True when a splash window was shown (start-up then waits 2 s before
  // closing it).
  virtual bool mShowSplash() { return false; }
  virtual void mCloseSplash() {}
  virtual void mSetModeFlags() {}
  virtual void mWritePreferences() {}
  // Changes one preference (written with mWritePreferences).
  virtual void mSetPreference(const char* /*key*/, const std::string& /*value*/) {}
  // Shell: the small memory area and the large-block manager (its scratch
  // file in the directory) with the shell's callbacks; null, or the error
  // text. The defaults set them up with the managers' own callbacks.
  virtual const char* mSetUpSmallMemory(std::size_t initial_size, std::size_t growth_step);
  virtual const char* mSetUpLargeMemory(std::size_t size, const std::string& directory);
  // Shell: a regulated-mode group (0-3) exists on the machine or domain.
  // Unknown until the shell can look: the regulated mode then stays off.
  virtual bool mGroupExists(int /*group*/, bool /*use_local_groups*/) { return false; }
  // Shell: item kinds and context menus, the message codes (true when a
  // quick guide was chosen), the memory monitor, the mouse-button window.
  virtual void mRegisterItemKinds() {}
  virtual bool mRegisterMessages() { return false; }
  virtual void mInstallMemoryMonitor() {}
  virtual void mSetUpMouseWindow(bool /*with_menu_callbacks*/) {}
  // Shell: the main window's header drawing (made its only draw handler;
  // null keeps the window's own), the logo panel, the title. Until the shell
  // draws its header the window is cleared to the panels' background.
  virtual handler_callback mHeaderDrawHandler();
  virtual void mOpenLogoPanel() {}
  virtual void mUpdateTitle() {}
  // Shutdown: the shell's product and path strings and its preference
  // buffer, the panel toolkit's help engine, the smoothing routines' work
  // buffers, the workset's cached image data.
  virtual void mFreeStrings() {}
  virtual void mFreePreferenceBuffer() {}
  virtual void mReleaseHelpEngine() {}
  virtual void mFreeSmoothingBuffers() {}
  virtual void mFreeWorksetImageCache() {}

  // Guides: the quick guide chosen by the message codes, and closing them
  // (by default the window layer's own guides).
  virtual void mOpenQuickGuide();
  virtual void mCloseGuides();
  // Panel toolkit: the quit request to every live panel.
  virtual void mCloseAllPanels() {}
  // Spot detection: its start-up lists.
  virtual void mFreeStartupLists() {}
};

StartupServices& app_startup();
// Null returns to the defaults; the caller keeps ownership.
void app_set_startup(StartupServices* services);
// Back to the defaults.
void startup_services_reset();
