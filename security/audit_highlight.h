// Showing an audit entry's area on the image window of its document: the
// view moves to the point or rectangle (zoomed in on request) and a mark
// is drawn there until another entry is highlighted or the window goes.
#pragma once
#include <cstdint>

struct AuditTrailEntry;
class Gvrwin;

constexpr const char* kHighlightUnable = "Unable to highlight audit entry detail";
// The colour tag of the mark and its drawing style (three nested outlines).
constexpr int kHighlightColour = 224;
constexpr int kHighlightStyle = 2;
// A point's mark: a circle of this radius in screen pixels.
constexpr float kHighlightPointRadius = 10;
// Zooming in: a rectangle grows by this share of its size on each side; a
// point is shown at this many image units a screen pixel.
constexpr float kHighlightZoomMargin = 0.1f;
constexpr float kHighlightPointScale = 0.375f;

// Shows the entry's area on the image window of its trail's owner (zoomed
// in with zoom) and marks it, after taking every other mark of the
// document away. An entry without detail lines or area takes the marks
// away and leaves the view; a document not shown says so and changes
// nothing.
void audit_highlight_entry(const AuditTrailEntry* entry, bool zoom);
// Installs the entry's mark on the window (once) and exposes it.
void audit_install_highlight(const AuditTrailEntry* entry, Gvrwin* window);
// Takes the marks of the entry's document off its windows.
void audit_clear_highlights(const AuditTrailEntry* entry);
// The number of marks shown (tests).
int audit_highlight_count();
