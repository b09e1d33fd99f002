// The Gelvara program: the window system is chosen by GELVARA_BACKEND
// (headless or x11), else X11 when DISPLAY is set.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "foundation/debug_log.h"
#include "platform/backend.h"
#include "window/services/app_services.h"
#include "window/startup/startup.h"
#include "workset/workset_install.h"

int main(int argc, char** argv) {
  try {
    plat::backend();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Gelvara cannot start: %s\n", e.what());
    return 2;
  }
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) files.emplace_back(argv[i]);
  skel_add_service_installer(&ws_install_services);
  int result = skel_main(files);
  if (result == 0) log_close();
  return 0;
}
