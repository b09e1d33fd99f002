// The program's overlay clipboard, duplicating overlays in place, and the
// auto-label template of a group.
//
// The clipboard holds copies of the selected top-level overlays of one
// image, under no tree and never drawn, with the image system of the view
// they were copied from. A paste adds copies of them to a group (it can be
// pasted any number of times); between images of different pixel sizes the
// copies' positions are scaled by the ratio of the sizes.
#pragma once

class CCompositeOverlay;
class Gvrwin;
struct vgc;

// What the copy and paste entries record on the image's item.
constexpr const char* kOverlaysCopiedEntry = "Overlays Copied To Clipboard";
constexpr const char* kOverlaysCopiedDetail = " Overlays Copied";
constexpr const char* kOverlaysPastedEntry = "Overlays Pasted From Clipboard";
constexpr const char* kOverlaysPastedDetail = " Overlays Pasted";
constexpr const char* kOverlayDuplicatedEntry = "Overlay Duplicated";
constexpr const char* kClonedFromPrefix = "Cloned from: ";
// The text a new auto-label template holds.
constexpr const char* kLabelTemplateText = "Auto Label Template Text";
// Pixel sizes count as square when they agree to this many parts of one.
constexpr double kSquarePixelPrecision = 100.0;

// Replaces the clipboard with copies of the group's selected direct
// children (a group with its whole subtree) and records the copy on the
// tree's item; the source system is the vgc's image system. With nothing
// selected the clipboard keeps what it holds.
void copySelectedOverlays(CCompositeOverlay* group, vgc* g);
// Adds copies of the clipboard at the front of the group in the order they
// had, selects them alone and records the paste; answers how many were
// pasted. An empty clipboard pastes nothing; round overlays on pixels that
// are not square (to two decimals) are refused with an alert; a pixel size
// other than the source's only warns.
int pasteOverlays(CCompositeOverlay* group, vgc* g);
// Copies of the group's selected direct children on top of them, the
// selection moved to the copies; each recorded on the window's current
// item.
void duplicateSelectedOverlays(CCompositeOverlay* group, Gvrwin* window);

// How many copies the clipboard holds.
int overlay_clipboard_count();
// Empties the clipboard (the start of the program).
void overlay_clipboard_reset();
