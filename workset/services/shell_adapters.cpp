// What the application shell asks of the workset, answered from the item
// type table and the items: the opening of files by kind, the request
// builder's detection, the command context's questions and the kinds' context
// menus.
// Declared in workset/workset_install.h.
#include <algorithm>
#include <memory>
#include <string>

#include "shell/context_check.h"
#include "shell/context_menus.h"
#include "shell/file_opening.h"
#include "shell/file_select.h"
#include "shell/item_kinds.h"
#include "window/dialogs/file_dialogs.h"
#include "window/services/image_services.h"
#include "window/windows/window_list.h"
#include "window/windows/window_registry.h"
#include "workset/items/file_item.h"
#include "workset/items/item_types.h"
#include "workset/workset_install.h"
#include "workset/items/wsitem.h"

namespace {

// Reduces the status entries to two flags; a nonzero entry of any value counts as set.
OpenDetect open_detect(const DetectResult& r) {
  OpenDetect d;
  d.type = r.type;
  d.subtype = r.subtype;
  d.read_only = r.status[DETECT_BACKUP] != 0;
  d.regulated = r.status[DETECT_REGULATED] != 0;
  return d;
}

// Guards the lookups by type. The callers test it first in a condition that stops early, so a type
// outside 0 to WS_KIND_COUNT - 1 never reaches the hook lookup.
bool in_table(int32_t type) { return type >= 0 && type < WS_KIND_COUNT; }

// One object serves both interfaces, which is why it is registered twice, once under each base
// class.
class WorksetFileOpening : public FileOpenServices, public DocumentShowServices {
 public:
  OpenDetect mDetect(const char* directory, const char* name) override {
    return open_detect(ws_detect_file_type(directory, name));
  }
  bool mIdentify(int32_t type, const char* directory, const char* name, OpenDetect* out) override {
    // A type outside the table is treated like a kind without a hook: the answer is false and out
    // stays untouched.
    ws_identify_hook hook = in_table(type) ? ws_type_identify_hook(type) : nullptr;
    if (!hook) return false;
    *out = open_detect(hook(directory, name));
    return true;
  }
  bool mHasOpenHook(int32_t type) override {
    return in_table(type) && ws_type_open_hook(type) != nullptr;
  }
  Wsitem* mOpenHook(int32_t type, int16_t subtype, const char* directory,
                    const char* name) override {
    return ws_open_file_of_type(type, subtype, directory, name);
  }
  bool mRedirect(int32_t type, int16_t subtype, const char* directory, const char* name,
                 OpenTarget* out) override {
    ws_redirect_hook hook = in_table(type) ? ws_type_redirect_hook(type) : nullptr;
    if (!hook) return false;
    // The hook works on a scratch item, and its type, subtype, directory and file name afterwards
    // are the redirected target. They are read before the item is deleted on return, and out is
    // written only when the hook succeeds.
    std::unique_ptr<WsFileItem> temporary(new WsFileItem());
    if (!hook(temporary.get(), subtype, directory, name)) return false;
    *out = {temporary->mType(), temporary->mSubtype(), temporary->mGetDirectory(),
            temporary->mGetFileName()};
    return true;
  }
  uint16_t mTypeFlags(int32_t type, int16_t subtype) override {
    return ws_type_flags(type, subtype);
  }
  std::string mTypeName(int32_t type, int16_t subtype) override {
    // The lower bound of 1 lets a kind that reports no subtypes still be named: with a count of 0,
    // subtype 0 passes and subtype 1 gives "File".
    if (!in_table(type) || subtype < 0 || subtype >= std::max(1, ws_type_subtype_count(type)))
      return "File";
    const char* name = ws_type_name(type, subtype);
    return name ? name : "File";
  }
  // This call, mAttachToRoot, mLoadData and mItemName use the item without a test, so the caller
  // must pass one that is not null.
  void mSetFlags(Wsitem* item, uint32_t flags) override { item->mSetFlags(flags); }
  void mAttachToRoot(Wsitem* item) override { item->mAttachToRoot(false); }
  void mLoadData(Wsitem* item) override { item->mLoadData(); }
  void mDeleteItem(Wsitem* item) override { ws_delete_item(item); }
  std::string mItemName(Wsitem* item) override { return item->mDisplayName(); }
  SameNameInfo mFindSameName(int32_t type, int16_t subtype, const std::string& directory,
                             const std::string& name) override {
    SameNameInfo info;
    // A stack item stands in for the requested file, so its name and the search for its double
    // come from the same item code that loaded files use. The display name and the private mark
    // are filled in even when no double is found.
    WsFileItem temporary(type, subtype, directory, name, 0);
    info.display_name = temporary.mDisplayName();
    info.private_member = temporary.mIsExperimentPart();
    Wsitem* found = temporary.mFindSameNameItem();
    if (!found) return info;
    info.found = found;
    // Names compare exactly: the file system tells "A" and "a" apart.
    info.same_directory = found->mGetDirectory() == directory;
    Wsitem* experiment = found->mFindAncestor(WS_KIND_EXPERIMENT, 0);
    // An experiment is not itself reported as lying in an experiment, even when the ancestor
    // search returns one.
    if (experiment && found->mType() != WS_KIND_EXPERIMENT) {
      info.in_experiment = true;
      info.experiment_name = experiment->mDisplayName();
    }
    return info;
  }
  Wsitem* mFindLoadedByName(int32_t type, int32_t request_type, int16_t request_subtype,
                            const std::string& directory, const std::string& name) override {
    // Two types are at work here: the request's type and subtype only shape the name, while the
    // query looks for loaded items of the other type that carry it.
    WsFileItem temporary(request_type, request_subtype, directory, name, 0);
    WsQuery query;
    query.type = type;
    query.name = temporary.mName();
    return ws_root_item()->mFindByQuery(query);
  }
  void mRemoveEmptyGroups() override { ws_remove_empty_groups(nullptr); }

  Gvrwin* mFindWindow(Wsitem* item) override { return item->mFindWindow(false); }
  Gvrwin* mOpenWindow(Wsitem* item) override { return item->mOpenWindow(); }
  // The window goes with its claims: the last hold on the document deletes
  // it, unsaved changes and all.
  void mCloseDocument(Gvrwin* window) override {
    // A window without a document window of its own is closed itself.
    Gvrwin* doc = gvrwin_document_window(window);
    gfx_close_window(doc ? doc : window, false);
  }
};

// The request builder's detection: the kind by extension, or for other
// files by asking every kind.
class WorksetFileSets : public FileSetServices {
  static Detected detected(const DetectResult& r) {
    Detected d;
    // Type 0 means nothing was recognised, and the caller gets a Detected with its initial values.
    if (r.type == 0) return d;
    d.item_type = r.type;
    d.subtype = r.subtype;
    const char* type_name = ws_type_name(r.type, r.subtype);
    d.type_name = type_name ? type_name : "File";
    return d;
  }

 public:
  Detected mDetect(const std::string& path) override {
    // The directory is cut off before the dot is sought, so a dot in a folder name is not taken
    // for an extension: "/runs.old/scan" leaves "scan", r stays zeroed and nothing is detected.
    // The extension is passed on with its dot.
    std::size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::size_t dot = name.find_last_of('.');
    DetectResult r{};
    if (dot != std::string::npos) r = ws_type_from_extension(name.c_str() + dot);
    return detected(r);
  }
  Detected mDetectForeign(const std::string& path) override {
    std::size_t slash = path.find_last_of('/');
    // A bare file name is looked up in the current directory.
    std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    DetectResult r = ws_detect_file_type(dir.c_str(), name.c_str());
    return detected(r);
  }
  bool mCanOpen(int type, int subtype) override {
    // Both are needed: a hook that can open the kind, and the flag that offers this subtype for
    // opening.
    return in_table(type) && ws_type_open_hook(type) != nullptr &&
           ws_type_has_flag(type, subtype, TF_OPENABLE);
  }
  void mWritePreferences() override { file_select_remember_folder(skel_default_directory()); }
  // The loaded item of the kind, name and numbers the file would get.
  void* mFindOpenItem(const std::string& path) override {
    Detected d = mDetect(path);
    // A file of the generic kind is never matched with a loaded item, and the kind comes from the
    // extension alone, without asking the kinds about the file.
    if (!in_table(d.item_type) || d.item_type == kGenericFileType) return nullptr;
    std::size_t slash = path.find_last_of('/');
    std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    WsFileItem temporary(d.item_type, int16_t(d.subtype), dir, name, 0);
    // The pointer leaves as void*, so the caller has to convert it back to Wsitem* and to no other
    // type.
    return temporary.mFindSameNameItem();
  }
};

class WorksetContext : public ContextWorksetServices {
 public:
  int mCountItems(int32_t type, int16_t subtype) override {
    return ws_root_item()->mCountByType(type, subtype);
  }
  // A null item gives type 0 here and subtype 0 below, so the item of an empty slot can be passed
  // on without a test.
  int32_t mItemType(const Wsitem* item) override { return item ? item->mType() : 0; }
  int16_t mItemSubtype(const Wsitem* item) override { return item ? item->mSubtype() : 0; }
  Wsitem* mExperimentItemAbove(const Wsitem* item, bool outermost) override {
    return item ? item->mGetExperimentItem(outermost) : nullptr;
  }
  Wsitem* mParent(const Wsitem* item) override { return item ? item->mGetParent() : nullptr; }
  Gvrwin* mItemWindow(const Wsitem* item) override { return ws_item_window(item); }
  Gvrwin* mFindWindow(const Wsitem* item) override {
    return item ? item->mFindWindow(false) : nullptr;
  }
  // The command layer's current item of the window, else what the window's
  // current slot shows.
  Wsitem* mSlotItem(Gvrwin* window) override {
    // The qualified name calls the base class version; a plain call would come back to this
    // override and recurse without end.
    if (Wsitem* item = ContextWorksetServices::mSlotItem(window)) return item;
    return gvrwin_slot_item(window);
  }
  // The member windows of every window group (the gel windows of the
  // experiment windows among them), then the other registered windows.
  std::vector<Gvrwin*> mAllWindows() override { return gvrwin_every_window(); }
  bool mHasDescendant(const Wsitem* item, int32_t type) override {
    return item && item->mFindDescendant(type, 0) != nullptr;
  }
  // The item's own data, and beside a gel image or gel spots the other one
  // of the same gel when it is open: the commands that need both find them
  // from either window.
  SlotObjects mSlotObjects(Gvrwin* window) override {
    // Only the fields that fit the item's kind are set. The others keep their initial values, as
    // all of them do for a null window, an empty slot or another kind.
    SlotObjects o;
    Wsitem* item = window ? mSlotItem(window) : nullptr;
    if (!item) return o;
    switch (item->mType()) {
      case WS_KIND_SCAN:
        // The subtype decides where the scan image goes: a scan of this subtype fills the two
        // calstrip fields and leaves gel_scan alone, any other fills only gel_scan.
        if (item->mSubtype() == CTX_SUB_CALSTRIP) {
          o.calstrip_scan = item->mGetScanImage();
          o.calstrip_data = item->mGetCalstripData();
        } else {
          o.gel_scan = item->mGetScanImage();
        }
        break;
      case WS_KIND_FILTERED:
        o.gel_image = item->mGetGelImage();
        if (Wsitem* spots = item->mFindRelated(WS_KIND_GAUSSIAN, 0, 0)) o.gel_spots = spots->mGetGelSpots();
        break;
      case WS_KIND_GAUSSIAN:
        o.gel_spots = item->mGetGelSpots();
        if (Wsitem* image = item->mFindRelated(WS_KIND_FILTERED, 0, 0)) o.gel_image = image->mGetGelImage();
        break;
      default:
        break;
    }
    return o;
  }
};

// The kinds' context-menu hooks take no answer; the creators give one.
template <ctx_menu_creator Create>
void create_menu(Gvrwin* window) {
  // The creator is a template argument, so each instantiation is a plain function whose address
  // fits the hook type without carrying any state. The creator's answer is dropped.
  Create(window);
}

// Template arguments must be known at compile time, so a creator passed at run time has to be
// matched against this list. A new creator needs its own line here; without one the result is
// null, and mSetContextMenu then sets a null hook for that kind.
ws_context_menu_hook menu_hook(ctx_menu_creator create) {
  if (create == &ctxmenu_create_scn_gsc) return &create_menu<&ctxmenu_create_scn_gsc>;
  if (create == &ctxmenu_create_gim) return &create_menu<&ctxmenu_create_gim>;
  if (create == &ctxmenu_create_gsp) return &create_menu<&ctxmenu_create_gsp>;
  if (create == &ctxmenu_create_mgsp_std) return &create_menu<&ctxmenu_create_mgsp_std>;
  return nullptr;
}

class WorksetItemKinds : public ItemKindServices {
 public:
  void mSetContextMenu(int32_t type, int16_t subtype, ctx_menu_creator create) override {
    ws_type_set_context_menu_hook(type, subtype, menu_hook(create));
  }
  void mMarkExperimentsVersioned() override { ws_type_mark_experiment_versioned(); }
};

// Groups the adapters so that they are created together and share one lifetime.
struct ShellAdapters {
  WorksetFileOpening opening;
  WorksetFileSets filesets;
  WorksetContext context;
  WorksetItemKinds kinds;
};

// The services are registered as pointers to members of this object, so it has to be static: a
// local one would leave them dangling once registration returned.
ShellAdapters& adapters() {
  static ShellAdapters a;
  return a;
}

}  // namespace

// Calling this again is harmless for the five setters, since they receive the same addresses each
// time. The first two get the same object, converted to a different base class for each.
void ws_register_shell_adapters() {
  ShellAdapters& a = adapters();
  file_open_set_services(&a.opening);
  document_show_set_services(&a.opening);
  fileset_set_services(&a.filesets);
  ctx_set_workset_services(&a.context);
  item_kind_set_services(&a.kinds);
  ws_register_revert_services();
}
