// One spot's stored values as text ("Spot Details", command 3560), the
// small operations on the set word that the spot tools share (set names and
// descriptions, clearing and counting set bits, counting a set in a box),
// the notices that refuse to change a marked spot, and the yes/no question
// shown over a rubber-band box.
#pragma once
#include <cstdint>
#include <string>

#include "foundation/coordinates.h"

class GelSpots;
class Gvrwin;
struct CommandContext;
struct CommandRecord;
struct PlacementDesc;
struct vgc;

// Command code.
constexpr int32_t GSP_CMD_SPOT_DETAILS = 3560;  // "Spot Details"

// The marks that forbid changing a spot (Mr, pI, annotated, user set,
// reference SSP and DSN).
constexpr uint32_t GSP_MASK_PROTECTED_MARKS = 0xC1E0000;
// The global flag of the verbose details.
constexpr uint32_t GSP_VERBOSE_FLAG = 0x100;

// A spot that may not be cancelled or absorbed into a combination: combined
// or with a bit of kGspProtectedMask.
bool gsp_is_protected(uint32_t set_word);

// The name of the mask's lowest set bit; "" for 0.
std::string gsp_set_mask_name(uint32_t mask);
// Appends the names of the spot's sets among mask, from bit 0 up, joined
// by ", ".
void gsp_append_set_names(std::string& text, const GelSpots* gs, int spot, uint32_t mask);
// Spots with any of bits whose centre lies in the real box (borders in).
int gsp_count_in_real_box(GelSpots* gs, const Crdbox& box, uint32_t bits);

// The details body of one spot, appended to text; verbose adds the fit
// values.
void gsp_format_spot_details(std::string& text, const GelSpots* gs, int spot, bool verbose);
// The whole text of the spot outside an experiment.
std::string gsp_spot_details_text(const GelSpots* gs, int spot, bool verbose);
void gsp_show_spot_details(int spot, const GelSpots* gs, const std::string& text, Gvrwin* window);
// The experiment form of the text (the master's lines per member gel);
// built from the context's experiment, master and gel spots.
std::string gsp_experiment_spot_details_text(const CommandContext* context, const GelSpots* gs, int spot,
                                             bool verbose);
void gsp_experiment_spot_details(CommandContext* context, int spot);
int cmd_spot_details(CommandRecord* record);

// Mark notices: 1 when the spot is marked (and the notice was given).
int gsp_notify_combined_mark(const GelSpots* gs, int spot);
int gsp_notify_flag_mark(const GelSpots* gs, int spot);
int gsp_notify_protected_mark(const GelSpots* gs, int spot, Gvrwin* window);
// "This spot is marked:" and a line for each protecting mark of the word.
std::string gsp_protected_mark_text(uint32_t set_word);

// Outlines the box, asks "Confirm <what> in box?" and erases the outline;
// true for Yes.
bool gsp_confirm_in_box(Gvrwin* window, vgc* g, const Crdbox& box, const char* what,
                        const PlacementDesc* placement);

// Registers command 3560.
void gsp_install_spot_details();
