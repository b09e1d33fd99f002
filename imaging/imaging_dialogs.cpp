/*
 * Puts the questions, alerts and progress of the image commands on the screen through whichever
 * dialogs object the one shared slot gives. run_pixel_operation opens the progress, hands the
 * operation a callback that scales its work to thousandths, and closes the progress when its scope
 * ends. Each step fetches the object anew through imaging_dialogs(), so the same one should stay
 * set from opening to closing.
 */
#include "imaging/imaging_dialogs.h"

#include <vector>

#include "panels/alert_panel.h"
#include "window/services/command_services.h"
#include "window/services/service_slot.h"

namespace {

constexpr int kEntryKey = 1;
constexpr int kButtonOk = 0;
constexpr int kButtonCancel = 1;
constexpr int kYes = 0;
// The progress gauge counts in thousandths of the work.
constexpr int kGaugeSteps = 1000;

ServiceSlot<ImagingDialogs>& dialogs_slot() {
  static ServiceSlot<ImagingDialogs> slot;
  return slot;
}

// Closes the progress however the operation ends.
class ProgressShown {
 public:
  explicit ProgressShown(const char* title) { imaging_dialogs().mProgressOpen(title); }
  ~ProgressShown() { imaging_dialogs().mProgressClose(); }
  ProgressShown(const ProgressShown&) = delete;
  ProgressShown& operator=(const ProgressShown&) = delete;
};

}  // namespace

void ImagingDialogs::mAlert(int kind, const char* message, const char* detail,
                            const PlacementDesc* placement) {
  alert_kind(kind, message, detail, placement);
}

bool ImagingDialogs::mAskYesNo(const char* message, const char* detail, const PlacementDesc* placement) {
  return alert_yes_no(message, detail, kYes, placement) == kYes;
}

int ImagingDialogs::mChoose(const char* message, const char* detail, const char* const* names, int count,
                            int default_index, const PlacementDesc* placement) {
  const int r = alert_query(message, detail, names, count, default_index, placement);
  // A result outside 0..count-1 names none of the buttons: with three names, a 3 comes back as -1.
  return r >= 0 && r < count ? r : -1;
}

bool ImagingDialogs::mEntry(const char* title, const char* label, const char* initial, int length,
                            const PlacementDesc* placement, std::string* answer) {
  CAlertPanel alert;
  alert.mSetMessage(title, alert_kind_icon(ALERT_KIND_QUERY));
  alert.mAddEntry(kEntryKey, label, initial ? initial : "", length, 0);
  alert.mAddButton("Ok", ALERT_ICON_DONE, kButtonOk, true);
  alert.mAddButton("Cancel", ALERT_ICON_CANCEL, kButtonCancel, false);
  alert.mSetPlacement(placement);
  // Leaving here keeps the caller's string untouched unless Ok was pressed.
  if (alert.mRunModal(ALERT_OPEN_PLAIN) != kButtonOk) return false;
  if (answer) {
    // The text is copied into the caller's string while the panel still exists; a null answer
    // skips this and reports only the Ok.
    const char* text = alert.mGetEntryText(kEntryKey);
    *answer = text ? text : "";
  }
  return true;
}

void ImagingDialogs::mProgressOpen(const char* title) { app_commands().mProgressOpen(title); }
bool ImagingDialogs::mProgressCount(int done, int total) { return app_commands().mProgressCount(done, total); }
void ImagingDialogs::mProgressClose() { app_commands().mProgressClose(); }

ImagingDialogs& imaging_dialogs() { return dialogs_slot().get(); }

void imaging_set_dialogs(ImagingDialogs* dialogs) { dialogs_slot().set(dialogs); }

int run_pixel_operation(const PixelBlock& block, const char* title, const PixelOperation& operation) {
  ProgressShown shown(title ? title : "");
  const PixelProgress progress = [](int64_t done, int64_t total) {
    // Multiplied in 64 bits before dividing, so the fraction survives: 16 of 64 rows gives 250. A
    // total of zero or less counts as finished, which also avoids dividing by zero.
    const int steps = total > 0 ? int(done * kGaugeSteps / total) : kGaugeSteps;
    return imaging_dialogs().mProgressCount(steps, kGaugeSteps);
  };
  return operation(block, progress);
}
