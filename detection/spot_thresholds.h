// Quantity and quality cutoffs of a gel's spots: finding the cutoff that
// keeps a wanted number of spots, defining the "low quantity" (set 5) and
// "low quality" (set 6) sets from a cutoff kept in the set's constant,
// cancelling and restoring a set's spots on the whole gel or inside a
// rubber-band box, and graphing the quantities of a set.
//
// Protected spots (combined, or with a bit of kGspProtectedMask) are never
// cancelled here and always count as kept by a quality cutoff. Spots change
// only after every check and confirmation has passed.
#pragma once
#include <cstdint>
#include <string>

#include "detection/spot_dialogs.h"
#include "foundation/coordinates.h"

class GelSpots;
struct CommandRecord;

// Command codes.
constexpr int32_t GSP_CMD_DEFINE_LOW_QUAN = 3600;       // "Define Low Quan. Set"
constexpr int32_t GSP_CMD_FIND_QUAN_THRESHOLD = 3601;
constexpr int32_t GSP_CMD_DEFINE_LOW_QUAL = 3610;       // "Define Low Qual. Set"
constexpr int32_t GSP_CMD_FIND_QUAL_THRESHOLD = 3611;
constexpr int32_t GSP_CMD_CANCEL_LOW_QUAN = 3570;       // "Cancel Low Quan. Spots", set 5
constexpr int32_t GSP_CMD_CANCEL_LOW_QUAL = 3571;       // "Cancel Low Qual. Spots", set 6
constexpr int32_t GSP_CMD_RESTORE_LOW_QUAN = 3580;      // "Restore Low Quan. Spots", set 5
constexpr int32_t GSP_CMD_RESTORE_LOW_QUAL = 3581;      // "Restore Low Qual. Spots", set 6
constexpr int GSP_SET_LOW_QUANTITY = 5;
constexpr int GSP_SET_LOW_QUALITY = 6;
// The audit kind of threshold, cancel and restore entries.
constexpr int GSP_AUDIT_SPOT_EDIT = 401;

// Valid and not saturated: the spots quantities are summed over.
bool gsp_is_counted(uint32_t set_word);

// The message of the quantity threshold that keeps `wanted` spots, and of
// the quality threshold (the spots three quality cutoffs would keep).
std::string gsp_quantity_threshold_text(const GelSpots* gs, int wanted);
std::string gsp_quality_threshold_text(const GelSpots* gs, int wanted);

// What defining a low set did.
struct GspLowSetResult {
  int restored = 0;
  int low_count = 0;
  double low_sum = 0;
  int valid_count = 0;
  double valid_sum = 0;
};
// Restores the set's cancelled spots, then puts the counted spots below the
// cutoff into it; the cutoff is stored in the set's constant. Restored spots
// of the quantity set count only when their centre lies in `visible`.
GspLowSetResult gsp_define_low_quantity(GelSpots* gs, float cutoff, const Crdbox& visible);
GspLowSetResult gsp_define_low_quality(GelSpots* gs, int cutoff);
LowQuantityTexts gsp_low_quantity_texts(const GspLowSetResult& r, float cutoff, const char* units);
std::string gsp_low_quality_text(const GspLowSetResult& r, int cutoff, const char* units);

// Cancels the valid, unprotected spots of the set mask (inside box when
// given); restores the cancelled spots of the set. The number changed.
int gsp_cancel_set_spots(GelSpots* gs, uint32_t mask, const Crdbox* box);
int gsp_restore_set_spots(GelSpots* gs, uint32_t mask, const Crdbox* box);

int cmd_find_quantity_threshold(CommandRecord* record);
int cmd_find_quality_threshold(CommandRecord* record);
int cmd_define_low_quantity(CommandRecord* record);
int cmd_define_low_quality(CommandRecord* record);
int cmd_cancel_set(CommandRecord* record);
int cmd_restore_set(CommandRecord* record);
int cmd_graph_set(CommandRecord* record);

void gsp_install_thresholds();
