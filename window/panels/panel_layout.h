// The layout of a panel's element tree: the natural size of every element,
// groups of equal sizes, containers sized from their rows, and the placing
// of every element row by row from the top of its container. The entry
// points on the record are pnl::mComputeLayout, pnl::mPlaceAll and the
// others declared with it (panel_desc.h).
#pragma once
#include <cstdint>

#include "window/panels/panel_desc.h"

// Space between an element's rectangle and its content.
int pel_inset(const pel* e);
// Zeroes the natural and content sizes of the element and everything below.
void pel_reset_layout(pel* e);
// Whether the element belongs to any group that makes a change re-lay out
// the whole panel (radio, group word, height, slot, size, width).
bool pel_in_group(const pel* e);
// Lays the panel out when it is not, over the size it was last given (the
// leaves' measured sizes are kept), and places every element: the root
// spans the panel size, or the window's size once the window is larger.
void panel_layout(pnl* p);
// Forgets the element's layout (every element's when it belongs to a group)
// and lays the panel out again; redraws the whole panel when its size
// changed, else the element.
void panel_relayout_element(pnl* p, int32_t ident);
// Places the tree again inside a new size of the panel's window (a resize).
void panel_fit_to_window(pnl* p, int32_t width, int32_t height);
// The record's minimum size (pnl::min_width, min_height) from the elements
// that have both minimum sizes.
void panel_calculate_minimum_size(pnl* p);
