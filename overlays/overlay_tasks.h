// What a press of the first mouse button does in an image window while an
// overlay tool holds the button: every drawing tool first hands a press on
// an existing overlay to the select task, so each tool also selects, moves
// and reshapes; a press elsewhere draws the tool's shape. The align task
// lines the selection up from the menu commands.
//
// Every task works on the tree of the window's current item and ends
// quietly for a window without an item, a vgc or a tree. A task that fails
// shows its own error and leaves the tree as far as it had changed it.
#pragma once
#include <cstdint>

#include "foundation/coordinates.h"

class Gvrwin;

// Press state bits of a window event.
enum : uint32_t {
  OVERLAY_PRESS_SHIFT = 0x1,
  OVERLAY_PRESS_CONTROL = 0x4,
  OVERLAY_PRESS_DOUBLE_CLICK = 0x10000,
};

// With control held, a press on an overlay drags copies of the selection
// (duplicated in place) rather than the selection itself.
// A drag of the selection shorter than this in x and in y (window pixels)
// is a click and moves nothing.
constexpr int32_t kOverlayMoveThreshold = 2;
// How far the pixels of an image may be from square before a rotation is
// refused (the ratio of their width to their height differs from 1 by more).
constexpr double kOverlayRotationAspectTolerance = 0.1;
// The margin round the old place of moved overlays that is drawn again (the
// handles they had there).
constexpr int32_t kOverlayExposeMargin = 4;
// The free-hand tool needs at least one window pixel per world unit.
constexpr float kOverlayFreeHandMaxZoomOut = 1.0f;

// Audit texts of the tasks.
inline constexpr const char* kOverlayAuditResized = "Overlay Resized";
inline constexpr const char* kOverlayAuditRotated = "Volume Overlay Rotated";
inline constexpr const char* kOverlayAuditAligned = "Selected Overlays Aligned";
inline constexpr const char* kOverlayAlignedPrefix = "Overlays Aligned: ";

void Auto_SelectTask(Gvrwin* window, uint32_t state, const CWindowPoint& point);
void Auto_LineTask(Gvrwin* window, uint32_t state, const CWindowPoint& point);
void Auto_VolumeRectTask(Gvrwin* window, uint32_t state, const CWindowPoint& point);
void Auto_FreeHandTask(Gvrwin* window, uint32_t state, const CWindowPoint& point, int32_t code);
void Auto_ContourTask(Gvrwin* window, uint32_t state, const CWindowPoint& point, int32_t code);
void Auto_RoundTask(Gvrwin* window, uint32_t state, const CWindowPoint& point);
// The text tool: a press elsewhere than on an overlay makes a text overlay
// there and opens its properties; one still empty afterwards goes again.
void Auto_EditTask(Gvrwin* window, uint32_t state, const CWindowPoint& point);
// Kinds 0 to 5 (OVERLAY_ALIGN_...).
void Auto_AlignTask(Gvrwin* window, int32_t kind);

// The menu command that belongs to an alignment kind, or 0.
int32_t overlay_align_command(int32_t kind);
