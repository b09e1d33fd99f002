// Marks of the matching, detection, spot-number and excision tools on the
// image windows: layers of marks drawn again at each redraw of a window
// (SymbolFlags and its draw handler), one-character spot labels, tag boxes
// with text beside a spot, tests whether a spot lies in a box or in view,
// and the redraw of the area around a spot in every window showing the same
// gel spots.
#pragma once
#include <cstdint>

#include "foundation/coordinates.h"
#include "window/windows/panel_event.h"

class GelSpots;
class Gvrwin;
class MatchSet;
struct SymbolFlags;
struct vgc;

constexpr int SYMFLAGS_LAYERS = 22;
constexpr int SPOT_LABEL_COLOUR = 224;
constexpr float SPOT_LABEL_FONT_SIZE = 0.7f;
constexpr int SPOT_TAG_OFFSET = 5;  // pixels from the spot to the tag box
constexpr int SPOT_TAG_TEXT_ON_BLACK = 219;
constexpr int SPOT_TAG_TEXT_ON_OTHER = 201;
constexpr int SPOT_TAG_LINE_LIMIT = 255;

// Draws one layer: (window, vgc, record, drawing area of the vgc).
using symflags_routine = void (*)(Gvrwin* window, vgc* g, SymbolFlags* record, const Imgbox& area);

// One per window at most, the data of symflags_draw_handler; zero-filled in
// the small-memory area and freed when the handler is removed.
struct SymbolFlags {
  uint32_t active;    // layers drawn
  uint32_t accepted;  // layers that may be active together
  symflags_routine routines[SYMFLAGS_LAYERS];
  int32_t routine_words[3];
  MatchSet* experiment;
  GelSpots* spots[3];  // first, second, third
  int32_t rest[38];
};

// Installs (or toggles off) the layer of the lowest set bit of bit; null
// without a window, without an image on it ("An image must be displayed.")
// or without a layer bit.
SymbolFlags* image_set_symbol_flags(Gvrwin* window, uint32_t bit, uint32_t companions,
                                    symflags_routine routine, int toggle);
int symflags_draw_handler(PanelEvent* event, HandlerEntry* handler);

// Whether an experiment's workset item has gone; the experiment subsystem
// fills it in, until then no experiment reference is stale.
using symflags_experiment_gone = bool (*)(MatchSet* experiment);
void symflags_set_experiment_check(symflags_experiment_gone check);

bool gvrwin_has_image_display(Gvrwin* window);
void gvrwin_refresh_display(Gvrwin* window);
void gvrwin_redraw_window(Gvrwin* window, GelSpots* spots);

// dx, dy1, dy2 and the label character after them.
struct SpotLabelOffsets {
  float dx, dy1, dy2;
  char character;
};
void spot_label_offsets(SpotLabelOffsets* offsets, vgc* g);
void spot_label_draw(vgc* g, SpotLabelOffsets* offsets, double x, double y, int character);
void gvrwin_draw_spot_label(Gvrwin* window, GelSpots* spots, int index, int character);

bool spot_in_real_box(const GelSpots* spots, int index, double x0, double y0, double x1, double y1);
bool spot_in_box(const GelSpots* spots, int index, const Crdbox& box);
bool gvrwin_spot_visible(Gvrwin* window, const GelSpots* spots, int index);

void gvrwin_draw_spot_tag(Gvrwin* window, vgc* g, const GelSpots* spots, int index, int fill_colour,
                          int text_colour, bool fill, bool frame, const char* text);

// The spot's centre plus and minus four sigmas, clipped to the image frame;
// false for a spot that does not exist.
bool gsp_spot_sigma_box(const GelSpots* spots, int index, Crdbox* out);
// The gel spots of a window's current slot, or null.
GelSpots* gvrwin_gaussian_data(const Gvrwin* window);
void gvrwin_expose_spots_box(GelSpots* spots, const Imgbox& pixels);
void gvrwin_redraw_spot_area(Gvrwin* window, GelSpots* spots, int index);
void gvrwin_redraw_real_box(Gvrwin* window, double x0, double y0, double x1, double y1);
