// The commands that change how an image window shows its image and the
// values it shows: Transform... (the display transform panel: contrast
// limits, gamma, the INVERTED option, automatic contrast) and Invert
// Data... (the values of a scan turned over, so that dark and light change
// places in the data and in the picture).
#pragma once
#include <cstdint>

struct CommandRecord;
class Gvrwin;
class Wsitem;

enum : int32_t {
  IMG_CMD_TRANSFORM = 2147,
  IMG_CMD_INVERT_DATA = 4080,
};

// The handlers of the two codes: the command's image window must show an
// image (Invert Data: a scan); the refusal names the command otherwise.
int cmd_transform(CommandRecord* record);
int cmd_invert_data(CommandRecord* record);

// Turns the values of a scan item over (value = range top - value), marks
// it changed so that Save keeps it and the windows showing it redraw, and
// mirrors the display ranges of the scan and of those windows so that the
// same contrast shows the negative. 0, or -1 when the item is no scan or
// the values could not be turned (the item is left as it was).
int image_invert_data(Wsitem* item);

// Adds the two commands to the program's function table (an installer of
// the start-up list runs it).
void imaging_install_display_commands();
