// The whole window layer back to its state before start-up, for a fresh
// start in the same process (the tests, a later run).
#pragma once

// Closes what the layer made itself (document and grouped windows, menu
// panels, guides, the root window), then resets the record of every module
// and the services to their defaults. Windows and panels that others own
// must be gone first.
void skel_reset_window_layer();
