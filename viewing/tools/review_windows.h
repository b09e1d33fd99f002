// The review tools' arrangement of the screen: the tool's panel at the
// right edge of the document area, level with its bottom, and the
// experiment's window in the room left of it.
#pragma once
#include "foundation/coordinates.h"

class CPanel;
class MatchSet;

// Lets the window manager answer the moves so far, then places both
// windows; *saved gets the experiment window's screen box as it was.
// False, with nothing moved, when either window is not shown.
bool review_place_windows(MatchSet* experiment, CPanel* panel, Imgbox* saved);
