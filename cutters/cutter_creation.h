// How the program makes its cutters: the models the cutters build, each
// with the class that drives it, behind the excision tools' creator
// (spot_cutter_set_creator), and the "Spot Cutter Setup" command that opens
// the setup wizard of the preferred model.
#pragma once
#include <cstdint>
#include <memory>

#include "excision/spot_cutter.h"

struct CommandRecord;

// Command codes: the setup command and the wizards it runs.
enum : int32_t {
  CUTTER_CMD_SETUP = 6760,
  CUTTER_CMD_KARVOSTA_WIZARD = 6763,
  CUTTER_CMD_STRENIX_WIZARD = 6764,
};

constexpr const char* kNoCutterSelectedText = "No spot cutter has been selected in preferences.";

// One attempt at a cutter of a model, with its port and camera opened
// unless simulated; null for a model no built class drives.
std::unique_ptr<CSpotCutter> cutters_make_cutter(int model, bool simulate_robot, bool simulate_camera);

// The setup command: the wizard of the preferred model at the centre of the
// command's window, its result; -1 with a message without a model.
int cutter_setup_command(CommandRecord* record);

// Command 6763: the first model's Calibration Wizard; refused with
// "Close all Spot Cutter dialogs before performing Setup." while a cutter
// of any model lives (its panels hold it).
int sc_open_calibration_wizard(CommandRecord* record);

// Registers the creator and the commands (start-up); the removal undoes
// the creator.
void cutter_creation_install();
void cutter_creation_uninstall();
