// The questions of the un-match and spot edit commands that the spot
// tools' dialogs (GspDialogs) cannot ask: questions with buttons of their
// own, and yes/no questions whose closing means something other than No.
// Alerts, messages, prompts and the rubber band stay with GspDialogs, so
// the texts of both reach the same place. The default asks with the panel
// toolkit's alerts; one object per slot, null restores the default, the
// caller keeps ownership.
#pragma once

struct PlacementDesc;

// Answers of the questions.
enum : int {
  kSpotEditYes = 0,
  kSpotEditNo = 1,
  kSpotEditClosed = -2,  // the alert was closed without a button
};

class SpotEditDialogs {
 public:
  virtual ~SpotEditDialogs() = default;
  // The index of the button pressed (the first is the default), or
  // kSpotEditClosed.
  virtual int mQuery(const char* message, const char* detail, const char* const* buttons, int count,
                     const PlacementDesc* placement);
  // kSpotEditYes, kSpotEditNo or kSpotEditClosed.
  virtual int mYesNo(const char* message, const char* detail, const PlacementDesc* placement);
};

SpotEditDialogs& spot_edit_dialogs();
void spot_set_edit_dialogs(SpotEditDialogs* dialogs);
