// The questions, alerts and progress of the image processing commands go
// through one object, so that their texts are the same whether the toolkit
// shows them or a test reads them and answers. The default shows them with
// the panel toolkit's alerts and the window layer's progress panel (shown
// only once the work turns out long, with a Stop button).
#pragma once
#include <functional>
#include <string>

#include "imaging/image_filters.h"

struct PlacementDesc;

class ImagingDialogs {
 public:
  virtual ~ImagingDialogs() = default;
  // An alert of a kind (ALERT_KIND_...), placed as given (null: the screen).
  virtual void mAlert(int kind, const char* message, const char* detail, const PlacementDesc* placement);
  // A yes/no question: true only for Yes.
  virtual bool mAskYesNo(const char* message, const char* detail, const PlacementDesc* placement);
  // A choice among buttons: the index of the one pressed, -1 when the alert
  // was closed.
  virtual int mChoose(const char* message, const char* detail, const char* const* names, int count,
                      int default_index, const PlacementDesc* placement);
  // An entry alert with Ok and Cancel; false unless it ended with Ok.
  virtual bool mEntry(const char* title, const char* label, const char* initial, int length,
                      const PlacementDesc* placement, std::string* answer);
  // Progress of a long operation under a title: opened, told the work done
  // (true once the user asked to stop), closed.
  virtual void mProgressOpen(const char* title);
  virtual bool mProgressCount(int done, int total);
  virtual void mProgressClose();
};

ImagingDialogs& imaging_dialogs();
// Null returns to the default; the caller keeps ownership.
void imaging_set_dialogs(ImagingDialogs* dialogs);

// What runs on a block: a filter or background of image_filters.h or
// background_subtraction.h, given the progress to report to.
using PixelOperation = std::function<int(const PixelBlock& block, const PixelProgress& progress)>;

// Runs an operation on a block with the dialogs' progress under the title;
// a press on Stop ends it with PIXOP_CANCELLED and the block as it was.
int run_pixel_operation(const PixelBlock& block, const char* title, const PixelOperation& operation);
