/*
 * Puts the spot tools' questions and notices on screen with the toolkit's alerts, prompts, rubber
 * band and message line. Callers reach these methods through gsp_dialogs(), which looks up the
 * current object on each call, so a replacement takes effect from the next call. Toolkit result
 * codes are turned into plain answers here, and outputs are written only on success.
 */
#include "detection/spot_dialogs.h"

#include <vector>

#include "detection/low_quantity_panel.h"
#include "panels/alert_panel.h"
#include "window/commands/message_line.h"
#include "window/images/interactive_drawing.h"
#include "window/windows/gvrwin.h"
#include "window/windows/placement.h"

namespace {

constexpr int kDlgAlertYes = 0;
constexpr int kDlgEntryKey = 1;
constexpr int kDlgCursorMode = 0;

// current is borrowed: its owner must set null before destroying it, or gsp_dialogs() returns a
// dangling reference.
struct SpotDialogsState {
  GspDialogs fallback;
  GspDialogs* current = nullptr;
};
// Built on first use, so calls during static initialisation find it ready.
SpotDialogsState& dlg_state() {
  static SpotDialogsState s;
  return s;
}

}  // namespace

void GspDialogs::mAlert(int kind, const char* message, const char* detail, const PlacementDesc* placement) {
  alert_kind(kind, message, detail, placement);
}

bool GspDialogs::mAskYesNo(const char* message, const char* detail, const PlacementDesc* placement) {
  return alert_yes_no(message, detail, kDlgAlertYes, placement) == kDlgAlertYes;
}

void GspDialogs::mMessage(const char* text) { skel_msg(text); }

void GspDialogs::mErrorMessage(const char* text) { skel_error_msg(text); }

bool GspDialogs::mPromptText(const char* label, const char* initial, int length, const PlacementDesc* placement,
                             std::string* answer) {
  // One extra zeroed character keeps the text terminated: length 10 gives 11.
  std::vector<char> buffer(std::size_t(length) + 1, '\0');
  if (alert_prompt_text(label, initial ? initial : "", buffer.data(), length, placement) != 0) return false;
  if (answer) *answer = buffer.data();
  return true;
}

bool GspDialogs::mEntryAlert(const char* title, const char* label, const char* initial, int length,
                             const PlacementDesc* placement, std::string* answer) {
  CAlertPanel alert;
  alert.mSetMessage(title, alert_kind_icon(ALERT_KIND_QUERY));
  alert.mAddEntry(kDlgEntryKey, label, initial ? initial : "", length, 0);
  alert.mAddButton("Ok", ALERT_ICON_DONE, 0, true);
  alert.mSetPlacement(placement);
  if (alert.mRunModal(ALERT_OPEN_PLAIN) != 0) return false;
  if (answer) {
    // A null text becomes an empty answer, since a std::string cannot be assigned from null.
    const char* text = alert.mGetEntryText(kDlgEntryKey);
    *answer = text ? text : "";
  }
  return true;
}

GspRubberBand GspDialogs::mRubberBand(Gvrwin* window, const Crdloc& start, Crdbox* box) {
  if (!window || !window->gc) return GSP_BAND_CANCELLED;
  Crdbox drawn{};
  const int r = vgi_rubber_band_world(window, window->gc, &drawn, start, kDlgCursorMode);
  // -2 is a click without a box, so it is tested before the other nonzero results, which count as
  // cancelled.
  if (r == -2) return GSP_BAND_CLICK;
  if (r != 0) return GSP_BAND_CANCELLED;
  if (box) *box = drawn;
  return GSP_BAND_BOX;
}

void GspDialogs::mShowLowQuantity(const LowQuantityTexts& t, const PlacementDesc* placement) {
  LowQuantityPanel panel(t, placement);
  panel.mRunModal(ALERT_OPEN_PLAIN);
}

GspDialogs& gsp_dialogs() {
  SpotDialogsState& s = dlg_state();
  return s.current ? *s.current : s.fallback;
}

void gsp_set_dialogs(GspDialogs* dialogs) { dlg_state().current = dialogs; }
