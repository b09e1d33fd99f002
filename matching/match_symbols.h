// The marks the match display tools, overlays and comparisons share: a
// character centred on a gel position, the window's text lines, and the walk
// over the valid spots of a gel area in x order. The landmark and
// manual-match symbols are viewing/match_symbols.h.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/coordinates.h"
#include "window/windows/gvrwin.h"

class GelSpots;
struct vgc;

// Colour tags of the matching marks.
enum : int {
  MATCH_TAG_FRAME_MATCHED = 204,    // highlight frame on a partner
  MATCH_TAG_FRAME_UNMATCHED = 205,  // highlight frame at a predicted place
  MATCH_TAG_UNMATCHED = 221,
  MATCH_TAG_LETTER = 223,
  MATCH_TAG_ADDED = 224,
  MATCH_TAG_MANUAL = 225,
};
// The world text sizes of symbols and of offset lines.
constexpr float kMatchSymbolTextSize = 0.8f;
constexpr float kMatchOffsetTextSize = 0.4f;

// The character centred on the position in the colour tag.
void gsp_draw_symbol_letter(vgc* g, const CRealPoint& at, char letter, int tag);

// The text on the window's first text line in the colour tag.
inline void match_draw_first_text_line(Gvrwin* window, vgc* g, int tag, const std::string& text) {
  gvrwin_draw_text_line(window, g, tag, text.c_str(), 1);
}

// The drawing area in gel units: the vgc's pixel box converted through its
// view; the whole world box without a box.
Crdbox match_area_of(vgc* g, const Imgbox* pixels);
// Calls visit(j) for every valid spot of gs inside the area, in x order.
void match_for_valid_spots_in(const GelSpots* gs, const Crdbox& area, const std::function<void(int)>& visit);
