// The services the workset gives the layers below it (the window layer's
// titles and watches, the shell's item lists) and the registries of the
// services it asks of the subsystems above it.
#include "window/services/workset_services.h"

#include "shell/item_list.h"
#include "window/services/app_services.h"
#include "window/services/security_services.h"
#include "window/services/service_slot.h"
#include "window/windows/gvrwin.h"
#include "foundation/image_state.h"
#include "workset/scans/image_access.h"
#include "workset/scans/scan_image.h"
#include "workset/items/file_item.h"
#include "workset/gel_images/gel_image.h"
#include "workset/gel_images/gel_image_item.h"
#include "workset/scans/scan_item.h"
#include "workset/services/audit_services.h"
#include "workset/services/database_services.h"
#include "workset/services/question_services.h"
#include "workset/services/save_prompts.h"
#include "workset/saving/save_commands.h"
#include "workset/workset_install.h"
#include "workset/items/workset_state.h"
#include "workset/items/wsitem.h"
#include "workset/scans/bas_import.h"
#include "workset/items/item_commands.h"

namespace {

// One slot for each service interface the workset calls upwards. The ws_set_ functions below fill
// the slots and the matching accessors read them again on each call, so callers should ask the
// accessor anew rather than keep a reference across a change of services.
struct Registry {
  ServiceSlot<WsAuditServices> audit;
  ServiceSlot<WsDatabaseServices> database;
  ServiceSlot<WsQuestionServices> questions;
};

// The registry is built on its first use, so a service can be set even from another file's static
// initialiser, whatever order the files are initialised in.
Registry& registry() {
  static Registry r;
  return r;
}

// Answers the window layer's questions about items it knows only by pointer. A window slot may be
// empty, so a null item is accepted throughout and gives a neutral answer: 0, false, null or an
// empty string, except for mItemTitle, which gives "Unknown".
class WindowWorkset : public WorksetServices {
 public:
  int mItemType(const Wsitem* item) override { return item ? item->mType() : 0; }
  int mItemSubtype(const Wsitem* item) override { return item ? item->mSubtype() : 0; }
  std::string mItemTitle(const Wsitem* item) override { return ws_item_title(item); }
  std::string mItemName(const Wsitem* item) override { return item ? item->mName() : std::string(); }
  void mWatch(Wsitem* item, ws_watch_callback cb, void* user) override {
    // A watch is an ordinary claim of kind WS_CLAIM_WATCH. Its release names neither kind nor
    // claim name, only callback and user, so mUnwatch must be given the same pair as mWatch.
    if (item) item->mAddClaim(cb, user, WS_CLAIM_WATCH, "window");
  }
  void mUnwatch(Wsitem* item, ws_watch_callback cb, void* user) override {
    if (item) item->mReleaseClaim(cb, user);
  }

  // The item slots of windows.
  int mClaim(Wsitem* item, ws_watch_callback cb, void* owner, int kind, const char* name) override {
    // A result of 0 stands for no claim, the same reading ListWorkset::mWatch relies on below.
    return item ? item->mAddClaim(cb, owner, kind, name) : 0;
  }
  void mRelease(Wsitem* item, ws_watch_callback cb, void* owner) override {
    if (item) item->mReleaseClaim(cb, owner);
  }
  int mAddView(Wsitem* item) override { return item ? item->mAddView() : 0; }
  void mDropView(Wsitem* item, int number) override {
    if (item) item->mDropView(number);
  }
  int mSharedViewNumber(const Wsitem* item, int number) override {
    return item ? item->mSharedViewNumber(number) : 0;
  }
  // This goes by the kind's file flag alone and doesn't look for pixels. An item can pass here and
  // still get null from mNewAccess, so callers have to test both.
  bool mIsImageKind(const Wsitem* item) override { return item && item->mHasTypeFlag(TF_FILE); }
  ImageAccess* mNewAccess(Wsitem* item) override {
    // Only pixels can be accessed: a kind without them shows no image.
    if (!item || (!item->mGetScanImage() && !item->mGetGelImage() && !item->mGetGelSpots()))
      return nullptr;
    // The caller owns the new object and gives it back through mDeleteAccess.
    return new ImageAccess(item);
  }
  void mDeleteAccess(ImageAccess* access) override { delete access; }
  // Scans and gel images keep the state they were last shown in.
  bool mItemDisplayState(Wsitem* item, ImgState* out) override {
    // The scan is asked first, then the gel image. An item with neither, such as one that has only
    // gel spots, leaves *out untouched and returns false, so the caller must have its own state
    // ready.
    if (ScanImage* scan = item ? item->mGetScanImage() : nullptr) {
      *out = scan->h.imgstate;
      return true;
    }
    if (GelImage* image = item ? item->mGetGelImage() : nullptr) {
      *out = image->h.imgstate;
      return true;
    }
    return false;
  }
  bool mAccessDisplayState(ImageAccess* access, ImgState* out) override {
    // The same order as for items, but starting from the access object, for callers that hold no
    // item pointer.
    if (ScanImage* scan = access ? access->mScan() : nullptr) {
      *out = scan->h.imgstate;
      return true;
    }
    if (GelImage* image = access ? access->mGelImage() : nullptr) {
      *out = image->h.imgstate;
      return true;
    }
    return false;
  }
  void mTakeDisplayState(Wsitem* item, const ImgState& state, Gvrwin* window, bool mark) override {
    if (item) item->mTakeDisplayState(&state, window, mark);
  }
  GelSpots* mGelSpots(Wsitem* item) override { return item ? item->mGetGelSpots() : nullptr; }
  bool mItemHasFlags(const Wsitem* item, uint32_t mask) override {
    return item && item->mHasFlags(mask, false);
  }
  Wsitem* mParent(const Wsitem* item) override { return item ? item->mGetParent() : nullptr; }
  Wsitem* mFindRelated(const Wsitem* item, int type, int subtype, uint32_t skip_flags) override {
    // The subtype is narrowed to 16 bits for the search: -1 stays -1, but 65535 would also arrive
    // as -1.
    return item ? item->mFindRelated(type, int16_t(subtype), skip_flags) : nullptr;
  }
};

// Serves the shell's item lists. Watching and unwatching accept a null item, but mDisplayName and
// mRedraw use the pointer directly, so a list must hold real items when it asks for them.
class ListWorkset : public ItemListServices {
 public:
  bool mWatch(Wsitem* item, ws_watch_callback cb, void* owner) override {
    // False tells the list that it has no watch on the item, either because the item is null or
    // because the claim was not given.
    return item && item->mAddClaim(cb, owner, WS_CLAIM_WATCH, "WsItemList") != 0;
  }
  void mUnwatch(Wsitem* item, ws_watch_callback cb, void* owner) override {
    if (item) item->mReleaseClaim(cb, owner);
  }
  std::string mDisplayName(Wsitem* item) override { return item->mDisplayName(); }
  bool mWorksetOrderLess(Wsitem* a, Wsitem* b) override { return ws_item_key_less(a, b); }
  void mRedraw(Wsitem* item) override { item->mRedraw(); }
  // The sizes of images come from their pixel access; items without one
  // have none.
  void mImageSize(Wsitem*, uint16_t* width, uint16_t* height) override { *width = *height = 0; }
};

// The window layer is handed the address of this object, so it has to outlive every window; a
// function static does.
WindowWorkset& window_workset() {
  static WindowWorkset s;
  return s;
}

ListWorkset& list_workset() {
  static ListWorkset s;
  return s;
}

}  // namespace

WsAuditServices& ws_audit_services() { return registry().audit.get(); }
void ws_set_audit_services(WsAuditServices* services) { registry().audit.set(services); }

// The trail goes to the audit services set at the moment of deletion, not to those that made it.
// Services must therefore stay registered as long as trails are alive.
void AuditTrailDeleter::operator()(AuditTrail* trail) const {
  if (trail) ws_audit_services().mDeleteTrail(trail);
}

WsDatabaseServices& ws_database_services() { return registry().database.get(); }
void ws_set_database_services(WsDatabaseServices* services) { registry().database.set(services); }

WsQuestionServices& ws_question_services() { return registry().questions.get(); }
void ws_set_question_services(WsQuestionServices* services) { registry().questions.set(services); }

// Kept apart from the full installation so that item lists can be served without the rest.
void ws_register_list_services() { item_list_set_services(&list_workset()); }

// Connects the workset with the layers around it: service objects for the lists and windows, then
// the item hooks, commands and save services. It has to run before windows or lists ask about
// items.
void ws_install_services() {
  ws_register_list_services();
  ws_register_shell_adapters();
  ws_register_panel_claims();
  workset_set_services(&window_workset());
  ws_set_window_claim_callback(&gvrwin_item_claim_callback);
  ws_register_window_images();
  scn_install_item_hooks();
  gim_install_item_hooks();
  gim_install_commands();
  skel_add_command_handler({WS_CMD_DUMP_HIERARCHY, &ws_dump_hierarchy, CFR_EVERYBODY});
  bas_install_item_hooks();
  ws_install_item_commands();
  ws_register_save_prompts();
  ws_register_save_commands();
  ws_register_save_as_services();
  ws_register_subwin_grid();
}

// Builds the title from left to right: name, channel, version, exposure, type and status, database
// mark. A document "liver" of channel 2 and version 3, with type name T and status S, reads "liver
// c2 v3 (T, S)", followed by " [DB]" if it comes from the database.
std::string ws_item_title(const Wsitem* item) {
  if (!item) return "Unknown";
  std::string title = item->mName();
  if (item->mShowsChannel()) title += " c" + std::to_string(item->mChannel());
  if (item->mShowsVersion()) title += " v" + std::to_string(item->mVersion());
  if (item->mShowsExposure()) title += " x" + std::to_string(item->mExposure());
  std::string status = item->mStatusText();
  // Documents show their type name even without a status; other items get parentheses only when
  // there is a status, so an empty "()" can't appear.
  if (item->mHasTypeFlag(TF_DOCUMENT)) {
    title += std::string(" (") + item->mTypeName();
    if (!status.empty()) title += ", " + status;
    title += ")";
  } else if (!status.empty()) {
    title += " (" + status + ")";
  }
  // A mirror counts as coming from the database whatever its own store state is, but the mark also
  // needs the item itself to be a database item.
  bool from_database = item->mIsDbState(WS_STORE_DATABASE) || item->mIsMirror();
  if (from_database && item->mIsDatabaseItem()) {
    // These four kinds show their database reference in the mark; the others show only that they
    // come from the database.
    switch (item->mType()) {
      case WS_KIND_EXPERIMENT:
      case WS_KIND_SCAN:
      case WS_KIND_FILTERED:
      case WS_KIND_GAUSSIAN: title += " [DB:" + item->mGetDbRef1() + "]"; break;
      default: title += " [DB]"; break;
    }
  }
  return title;
}
