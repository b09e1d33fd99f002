#include "shell/questions.h"

#include <string>

#include "platform/system.h"
#include "window/services/command_services.h"
#include "window/windows/native_windows.h"

bool shell_ask_yes_no(const char* message, const char* detail) {
  std::string text = message ? message : "";
  if (detail && *detail) text += std::string("\n") + detail;
  gfxwin* main = gfx_main_window();
  int answer = plat::messageBox(main ? main->handle : nullptr, text, app_commands().mProductName(),
                                plat::mb::YesNo | plat::mb::IconQuestion);
  return answer == plat::answer::Yes;
}
