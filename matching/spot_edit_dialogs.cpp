/*
 * Puts the questions to the panel toolkit's alerts and reduces the answers to a button index or
 * kSpotEditClosed. Callers reach the current object through one shared slot, so an object set
 * there takes over both questions.
 */
#include "matching/spot_edit_dialogs.h"

#include "panels/alert_panel.h"
#include "window/services/service_slot.h"

namespace {

constexpr int kSedDefaultButton = 0;

ServiceSlot<SpotEditDialogs>& sed_slot() {
  static ServiceSlot<SpotEditDialogs> slot;
  return slot;
}

// The toolkit answers other negative values for a closed alert too.
int sed_answer(int pressed, int count) { return pressed >= 0 && pressed < count ? pressed : kSpotEditClosed; }

}  // namespace

int SpotEditDialogs::mQuery(const char* message, const char* detail, const char* const* buttons, int count,
                            const PlacementDesc* placement) {
  return sed_answer(alert_query_plain(message, detail, buttons, count, kSedDefaultButton, placement), count);
}

int SpotEditDialogs::mYesNo(const char* message, const char* detail, const PlacementDesc* placement) {
  // With a count of 2 only 0 and 1 pass, which are kSpotEditYes and kSpotEditNo; an answer of -1
  // or 2 becomes kSpotEditClosed.
  return sed_answer(alert_query_yes_no(message, detail, kSedDefaultButton, placement), 2);
}

SpotEditDialogs& spot_edit_dialogs() { return sed_slot().get(); }

void spot_set_edit_dialogs(SpotEditDialogs* dialogs) { sed_slot().set(dialogs); }
