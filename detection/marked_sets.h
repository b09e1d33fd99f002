// Marks on a gel image window the spots of one set (cancelled, faint, low
// quantity, low quality, saturated or any set a caller names), or the
// combined spots with lines to the spot they are combined into. Each is a
// layer of the window's spot-marking record, drawn again with the image
// until an incompatible layer replaces it; a line at the top of the window
// states the set and its counts.
#pragma once
#include <cstdint>
#include <string>

#include "foundation/coordinates.h"

class CGspSymbolFormat;
class GelSpots;
class Gvrwin;
struct CommandRecord;
struct SymbolFlags;
struct vgc;

// Command codes (the argument is the set index, with CTX_ARG_ALL_WINDOWS
// for every window of the group).
constexpr int32_t GSP_CMD_CANCELLED_SPOTS = 3521;   // "Cancelled Spots", set 11
constexpr int32_t GSP_CMD_FAINT_SPOTS = 3522;       // "Faint Spots", set 22
constexpr int32_t GSP_CMD_MARK_LOW_QUAN = 3523;     // "Mark Low Quan. Spots", set 5
constexpr int32_t GSP_CMD_MARK_LOW_QUAL = 3524;     // "Mark Low Qual. Spots", set 6
constexpr int32_t GSP_CMD_SATURATED_SPOTS = 3526;   // "Saturated Spots", set 12
constexpr int32_t GSP_CMD_COMBINED_SPOTS = 3530;    // "Combined Spots"

// Marking-record layers.
constexpr uint32_t GSP_MARK_FLAG_BASIC = 1;
constexpr uint32_t GSP_MARK_FLAG_COMBINED = 16;
constexpr uint32_t GSP_MARK_FLAG_SET = 64;

// Colour tags.
constexpr int GSP_COLOUR_MARKED_SET = 225;   // purple_ovly
constexpr int GSP_COLOUR_COMBINED = 220;     // yellow_ovly
constexpr int GSP_COLOUR_COMBINE_LINE = 222; // orange_ovly

constexpr int GSP_MARKED_NAME_SIZE = 128;
constexpr int GSP_MARKED_LABEL_SIZE = 32;

// The marked set's display data, kept in the marking record.
struct GspMarkedSet {
  char name[GSP_MARKED_NAME_SIZE + 1];
  float constant;
  int32_t set_index;
  uint32_t mask;
};

// Whether a set word belongs to the display of mask: every "valid" bit of
// it and at least one other bit.
bool gsp_marked_set_member(uint32_t set_word, uint32_t mask);
// Tot: the spots that belong; Win: those whose centre lies in visible
// (borders included).
void gsp_marked_set_counts(const GelSpots* gs, uint32_t mask, const Crdbox& visible, int* tot, int* win);
// The label: the name, or the mask's first set name with a capital.
std::string gsp_marked_set_label(const char* name, uint32_t mask);
// "<label>[ <constant>], Tot=<tot>, Win=<win>".
std::string gsp_marked_set_text(const std::string& label, float constant, int tot, int win);

int gsp_show_set_marks(Gvrwin* window, int set_index, uint32_t mask, const char* name, float constant);
int gsp_mark_set_in_window(Gvrwin* window, int set_index);
// The stored display of a window; null when it shows none.
const GspMarkedSet* gsp_marked_set_of(Gvrwin* window);
void gsp_marked_set_draw(Gvrwin* window, vgc* g, SymbolFlags* record, const Imgbox& area);
// Draws the set's spots and its line; the text drawn. The symbols are
// purple outlines unless a format is given (its colour then draws the line
// too).
std::string gsp_draw_marked_set(GelSpots* gs, Gvrwin* window, vgc* g, const Imgbox& area, uint32_t mask,
                                const char* name, float constant, const CGspSymbolFormat* format = nullptr);

int gsp_show_combined_spots(Gvrwin* window);
void gsp_combined_spots_draw(Gvrwin* window, vgc* g, SymbolFlags* record, const Imgbox& area);

int cmd_mark_set(CommandRecord* record);
int cmd_show_combined_spots(CommandRecord* record);

void gsp_install_marked_sets();
