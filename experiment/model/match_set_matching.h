// The experiment's matching seen from outside one experiment: offsets
// between gels of any experiments, the cursor's walk over the sub-windows
// of the experiment window, and the experiment's answers to the matching
// and detection layers below it (installed at start-up).
#pragma once
#include "foundation/coordinates.h"

class GelSpots;
class Gvrwin;

// The offset from gel A to gel B at a point of gel A, through the gels'
// experiments up to their top; (0, 0) when the gels are equal or either is
// null.
CRealPoint mset_offset_between_gels(const GelSpots* a, const GelSpots* b, const CRealPoint& point);
// The same in double precision; either out-parameter may be null.
void mset_offset_between_gels_c(const GelSpots* a, const GelSpots* b, double x, double y, double* dx,
                                double* dy);
// The same for the gels two windows show.
CRealPoint mset_offset_between_windows(Gvrwin* a, Gvrwin* b, const CRealPoint& point);
void mset_offset_between_windows_c(Gvrwin* a, Gvrwin* b, double x, double y, double* dx, double* dy);

// The next sub-window after the given one (cyclically) that shows gel spots
// of a gel of the shown item's experiment (of the experiment above it when
// the item is in a child experiment and sameLevel is false); the given
// sub-window when there is none.
Gvrwin* mset_next_member_subwindow(Gvrwin* subwindow, bool sameLevel);
// The previous sub-window (cyclically) whose gel spots belong to the same
// experiment item; the given one when there is none.
Gvrwin* mset_prev_member_subwindow(Gvrwin* subwindow);

// Registers the experiment's real answers to the matching's and the
// detection's questions (gels, lists, commands, display, context check).
void mset_install_matching_services();
// Gives every slot of those services back to its default.
void mset_uninstall_matching_services();
