// The commands that filter the image in a window and take its background
// off (imaging/filter_commands.h names them): the program's steps, the
// filter wizard's commands and the image menus' filter dialogs, speckle,
// streak and background commands. Each runs on the scan or gel image in
// the command's window, in place, with progress and Stop on large images;
// a scan (whose pixels are the scanned data) is changed only after the
// user agrees. An argument text "(N)" gives a radius or threshold; a bad
// one, or a failure, shows "Unable to proceed" with the reason.
#pragma once
#include <string>

// Adds the commands to the command table (the image processing's service
// installer runs it).
void imaging_install_filter_commands();

// Reads an argument text "(N)" (or "N"), blanks allowed around the parts:
// true with the number; false for any other text. An absent or blank text
// is no argument: false with `present` false.
bool filter_argument(const char* text, double* value, bool* present);

// Defaults of commands run without an argument: the radius of background
// and streak commands, and the speckle sensitivity s, whose threshold is
// kSpeckleSensitivityScale / s.
constexpr int kFilterDefaultRadius = 35;
constexpr double kSpeckleDefaultSensitivity = 150.0;
constexpr double kSpeckleSensitivityScale = 50.0;

// Texts of the commands.
constexpr const char* kFilterUnableToProceed = "Unable to proceed";
constexpr const char* kFilterModifyQuestion = "This operation will modify the image.\n\nOK to proceed?";
