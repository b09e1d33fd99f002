// The program's start-up list: every service the running program installs,
// one named entry each, in the order the window layer's start runs them.
// The program and the whole-program tests start from this one list; a test
// that needs a fake puts it in place of one named entry, so that what it
// changes is visible where it starts the program.
#pragma once
#include <string>
#include <vector>

#include "window/services/app_services.h"

struct ProgramService {
  std::string name;
  skel_service_installer install;
};

class ProgramServices {
 public:
  // The list the program runs with.
  ProgramServices();
  // Puts `install` in place of the entry called `name`; an unknown name
  // throws std::invalid_argument (a test must not fake what the program
  // does not install).
  ProgramServices& mReplace(const std::string& name, skel_service_installer install);
  const std::vector<ProgramService>& mEntries() const { return entries_; }
  // Gives the entries to the window layer's start, in place of any given
  // before; skel_main runs them at its registration step.
  void mInstall() const;

 private:
  std::vector<ProgramService> entries_;
};

// The command line: the files to open and the start-up options.
struct ProgramArguments {
  std::vector<std::string> files;
  // "--developer": the developer commands for this run.
  bool developer = false;
  // "--set-field-service-password": reads the second cutter model's
  // field-service password from the terminal, stores its hash for the
  // installation and ends, without opening a window.
  bool set_field_service_password = false;
};
// "--" ends the options; later arguments are files whatever they look like.
ProgramArguments program_parse_arguments(int argc, const char* const* argv);
