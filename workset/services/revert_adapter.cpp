// What the revert command asks of the workset: whether a document has
// anything to revert, and reading it (or every file of a version) again
// from its storage in place of the changed one.
#include <string>

#include "foundation/exceptions.h"
#include "panels/alert_panel.h"
#include "shell/file_opening.h"
#include "shell/item_list.h"
#include "window/services/command_services.h"
#include "workset/workset_install.h"
#include "workset/items/wsitem.h"

namespace {

// The buttons of the question before a revert; Cancel is the default.
const char* const kRevertButtons[] = {"Revert", "Cancel"};
constexpr int kRevertAnswer = 0, kCancelAnswer = 1;

// The claim event that tells the users of an item it was read again.
constexpr int kRevertedEvent = WS_EVENT_WRITTEN;
// Arguments of mShowInWindow: into the window's current slot, held by it.
constexpr int kShowInCurrentSlot = 1;
constexpr int kShowHeld = WS_CLAIM_HOLD;

void revert_alert(int kind, const std::string& message, const std::string& detail) {
  app_commands().mAlert(kind, message.c_str(), detail.empty() ? nullptr : detail.c_str(), nullptr);
}

// Reads old again from its storage and puts the fresh item where old was
// shown; old is deleted. Throws when it cannot be read (old stays then).
Wsitem* revert_reload(Wsitem* old, Gvrwin* window) {
  Wsitem* fresh = old->mReload();
  if (!fresh) throw CTLException("The document has no storage to be read from.");
  // The slot lets the old item go first: its destruction would otherwise
  // close the window the fresh one is to be shown in.
  if (window) document_show_services().mEmptyCurrentSlot(window);
  ws_delete_item(old);
  if (window) fresh->mShowInWindow(window, kShowInCurrentSlot, kShowHeld);
  return fresh;
}

// One file of a version: the fresh item, or null when it was not reverted
// (the user has been told why).
Wsitem* revert_file(Wsitem* item, Gvrwin* window) {
  const std::string name = item->mDisplayName();
  if (item->mGetFlagWord() & WS_UNSAVED) {
    revert_alert(ALERT_ALERT, "Unable to revert new image '" + name + "'",
                 "if you imported that image from a TIFF file,\nyou can revert it by reloading it.");
    return nullptr;
  }
  try {
    return revert_reload(item, item->mFindWindow(false) ? item->mFindWindow(false) : window);
  } catch (const CTLException& e) {
    revert_alert(ALERT_ERROR, "Failed to re-load image.", name + "\n" + e.text());
  } catch (...) {
    revert_alert(ALERT_ERROR, "Failed to re-load image.", name);
  }
  return nullptr;
}

class WorksetRevert : public RevertServices {
 public:
  bool mAskRevert(Gvrwin* window, const std::string& name) override {
    PlacementDesc placement{};
    placement.mClear();
    placement.mCentreOn(window);
    const std::string message = "Revert '" + name + "'?";
    return alert_query_plain(message.c_str(),
                             "This will return to the last saved version.\nAny changes made since then will be "
                             "discarded.",
                             kRevertButtons, 2, kCancelAnswer, &placement) == kRevertAnswer;
  }
  bool mIsNew(Wsitem* item) override { return item && (item->mGetFlagWord() & WS_UNSAVED); }
  bool mHasChanges(Wsitem* item) override { return item && item->mHasChanges(WS_MODIFICATION_BITS); }
  Wsitem* mRevert(Wsitem* item, Gvrwin* window) override {
    if (!item) return nullptr;
    if (item->mType() == WS_KIND_VERSION) return ws_revert_version(item) ? item : nullptr;
    if (item->mType() == WS_KIND_EXPERIMENT) {
      const std::string name = item->mDisplayName();
      try {
        return revert_reload(item, window);
      } catch (const CTLException& e) {
        revert_alert(ALERT_ERROR, "Failed to revert Experiment.", name + "\n" + e.text());
      } catch (...) {
        revert_alert(ALERT_ERROR, "Failed to revert Experiment.", name);
      }
      return nullptr;
    }
    // A window's slot may hold a document of a version itself: it is read
    // again as that one file of its version would be.
    if (!item->mHasTypeFlag(TF_FILE)) return nullptr;
    return revert_file(item, window);
  }
  void mAfterRevert(Wsitem* item) override {
    if (item) item->mNotifyClaims(kRevertedEvent, false);
  }
};

WorksetRevert g_revert;

}  // namespace

bool ws_revert_version(Wsitem* version) {
  if (!version) return false;
  // A hole list: files destroyed by the reverts of others leave holes.
  WsItemList files(true);
  version->mCollectWithAttr(files, TF_FILE, 0);
  bool reverted = false;
  for (int i = 0; i < files.mSize(); ++i)
    if (Wsitem* item = files.mAt(i)) reverted = revert_file(item, nullptr) != nullptr || reverted;
  return reverted;
}

void ws_register_revert_services() { revert_set_services(&g_revert); }
