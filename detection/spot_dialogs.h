// The questions and notices of the spot tools (details, marks, thresholds,
// overlay spots) go through one object, so that the tools' texts are the
// same whether the toolkit shows them or a test reads them. The default
// shows them with the panel toolkit's alerts, prompts and rubber band, and
// writes to the message line.
#pragma once
#include <string>

#include "foundation/coordinates.h"

class Gvrwin;
struct PlacementDesc;

// The texts of the low-quantity result panel, filled before it is shown.
struct LowQuantityTexts {
  std::string threshold;
  std::string count_in_set, count_valid, count_percent;
  std::string quantity_in_set, quantity_valid, quantity_percent;
};

// What a rubber band from a command's point gave.
enum GspRubberBand : int { GSP_BAND_CANCELLED = -1, GSP_BAND_CLICK = 0, GSP_BAND_BOX = 1 };

class GspDialogs {
 public:
  virtual ~GspDialogs() = default;
  // An alert of a kind (ALERT_...), placed as given (null: the screen).
  virtual void mAlert(int kind, const char* message, const char* detail, const PlacementDesc* placement);
  // A yes/no question: true only for Yes.
  virtual bool mAskYesNo(const char* message, const char* detail, const PlacementDesc* placement);
  virtual void mMessage(const char* text);
  virtual void mErrorMessage(const char* text);
  // A one-line prompt; false when it was closed without its button.
  virtual bool mPromptText(const char* label, const char* initial, int length, const PlacementDesc* placement,
                           std::string* answer);
  // A modal entry alert with an "Ok" button; false unless it ended with Ok.
  virtual bool mEntryAlert(const char* title, const char* label, const char* initial, int length,
                           const PlacementDesc* placement, std::string* answer);
  // A rubber-band box in image (real) coordinates dragged from start.
  virtual GspRubberBand mRubberBand(Gvrwin* window, const Crdloc& start, Crdbox* box);
  // The modal result panel of the low-quantity set.
  virtual void mShowLowQuantity(const LowQuantityTexts& texts, const PlacementDesc* placement);
};

GspDialogs& gsp_dialogs();
// Null returns to the default; the caller keeps ownership.
void gsp_set_dialogs(GspDialogs* dialogs);
