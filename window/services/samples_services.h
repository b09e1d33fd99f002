// What the window layer asks of the sample and quantity subsystem: the colour
// tag that stands for a colour value on palette devices.
#pragma once

struct ColorPrefSet;
struct ColorSpec;

using palette_nearest_hook = int (*)(const ColorPrefSet* set, const ColorSpec& colour);

// The tag whose row still holds the given colour, else the tag (201-251) of
// the nearest colour by the sum of absolute channel differences.
int palette_find_nearest_color(const ColorPrefSet* set, const ColorSpec& colour);
// Registers another rule; null returns to the standard one.
void palette_set_nearest_hook(palette_nearest_hook hook);
