// The frames of the second model's defective-pixel survey shown to the
// user: each becomes a scan item of the cutter's folder in a document window
// of its own, on whose image the surveyed pixels are marked at every redraw
// and expose.
#pragma once
#include <string>

#include "cutters/veyra_setup_block.h"

class ImageAccess;
struct vgc;

// The marks: dark pixels (of the light frame), hot and saturated pixels
// (of the dark frame), each a cross reaching this many screen pixels from
// its centre.
constexpr int kVeyraDarkPixelColour = 207;
constexpr int kVeyraHotPixelColour = 222;
constexpr int kVeyraSaturatedPixelColour = 205;
constexpr int kVeyraPixelMarkSize = 3;

// Makes a new frame (not yet an item) the scan item name of folder and
// opens its window (without one the item goes again). The item is not
// saved.
void veyra_show_survey_frame(ImageAccess& frame, const std::string& folder, const std::string& name);
// Marks the record's pixels from now on on the window that shows the scan
// item name of folder, when one still does (a copy of the record goes with
// the window).
void veyra_mark_survey_pixels(const std::string& folder, const std::string& name, const VeyraCameraRecord& record);
// Draws the marks through g, whose view maps the frame's pixels.
void veyra_draw_survey_marks(vgc* g, const VeyraCameraRecord& record);
