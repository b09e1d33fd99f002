// Opening files by their detected kind. Every way of opening documents (the
// Open commands, the command line, a later start) ends in an
// OpenRequestList: each request is checked against what is loaded, its kind
// confirmed by the kind's identify hook (or found by asking every kind), its
// item made by the kind's open hook and its data loaded. Per-file failures
// are collected in one log and reported in one alert at the end.
//
// The item type table and the items belong to the workset, which registers
// FileOpenServices; showing items in document windows belongs to the
// document windows, which register DocumentShowServices.
#pragma once
#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "window/dialogs/file_dialogs.h"

class Gvrwin;
class Wsitem;
class WsItemList;
struct CommandRecord;
struct PlacementDesc;

// The longest path a request may name; longer names are refused, never cut
// (a cut name names another file).
constexpr std::size_t OPEN_MAX_PATH = 260;

// Subtype flags of the item type table the opener reads.
enum : uint16_t { OPEN_TF_LOADABLE = 0x2, OPEN_TF_REGULATED = 0x800 };
// The item flag of a file opened read-only.
constexpr uint32_t OPEN_ITEM_READ_ONLY = 0x100000;
// The global flag of the regulated mode.
constexpr uint32_t OPEN_APP_REGULATED = 0x40;

// Function codes of the file commands.
enum : int32_t {
  CMD_FILE_OPEN = 7502,
  CMD_FILE_OPEN_FILE_SYSTEM = 7503,
};

// Answers of mCheckAlreadyOpen.
enum : int {
  OPEN_GO_ON = 0,
  OPEN_SKIP = 1,
  OPEN_STOP = 2,
  OPEN_ALREADY_LOADED = 3,
};

// The kind an identify hook found for a file (type 0: none), and the two
// bytes of its status word that the opener reads.
struct OpenDetect {
  int32_t type = 0;
  int16_t subtype = 0;
  bool read_only = false;  // opens read-only (a backup copy)
  bool regulated = false;  // written in the regulated mode
};

// A file another names in its place (the pre-open redirect hook).
struct OpenTarget {
  int32_t type = 0;
  int16_t subtype = 0;
  std::string directory;
  std::string file_name;
};

// What the opener learns of an item of the same kind and name in the
// workset.
struct SameNameInfo {
  Wsitem* found = nullptr;
  bool same_directory = false;
  // The found item lies under an experiment item and is none itself.
  bool in_experiment = false;
  std::string experiment_name;
  // Of the request's would-be item.
  std::string display_name;
  bool private_member = false;
};

// Answers of the question about a file that is open and shown.
enum : int { OPEN_ASK_DISCARD = 1, OPEN_ASK_KEEP = 2, OPEN_ASK_CLOSED = 0 };

// What the opener asks of the workset's item type table and items. The
// defaults know no kinds, so every file is unrecognized.
class FileOpenServices {
 public:
  virtual ~FileOpenServices() = default;
  // Every identify hook in table order; type 0 when none claims the file.
  virtual OpenDetect mDetect(const char* /*directory*/, const char* /*name*/) { return {}; }
  // One kind's identify hook; false when the kind has none.
  virtual bool mIdentify(int32_t /*type*/, const char* /*directory*/, const char* /*name*/,
                         OpenDetect* /*out*/) {
    return false;
  }
  virtual bool mHasOpenHook(int32_t /*type*/) { return false; }
  // The new item, not yet in the tree; throws when the file cannot be read.
  virtual Wsitem* mOpenHook(int32_t /*type*/, int16_t /*subtype*/, const char* /*directory*/,
                            const char* /*name*/) {
    return nullptr;
  }
  // The pre-open redirect hook; true when it names another file.
  virtual bool mRedirect(int32_t /*type*/, int16_t /*subtype*/, const char* /*directory*/,
                         const char* /*name*/, OpenTarget* /*out*/) {
    return false;
  }
  virtual uint16_t mTypeFlags(int32_t /*type*/, int16_t /*subtype*/) { return 0; }
  virtual std::string mTypeName(int32_t /*type*/, int16_t /*subtype*/) { return "File"; }
  // Items.
  virtual void mSetFlags(Wsitem* /*item*/, uint32_t /*flags*/) {}
  virtual void mAttachToRoot(Wsitem* /*item*/) {}
  virtual void mLoadData(Wsitem* /*item*/) {}
  virtual void mDeleteItem(Wsitem* /*item*/) {}
  virtual std::string mItemName(Wsitem* /*item*/) { return {}; }
  virtual SameNameInfo mFindSameName(int32_t /*type*/, int16_t /*subtype*/,
                                     const std::string& /*directory*/,
                                     const std::string& /*name*/) {
    return {};
  }
  // A loaded item of a kind (any subtype) with the name the request's item
  // would get; null when none.
  virtual Wsitem* mFindLoadedByName(int32_t /*type*/, int32_t /*request_type*/,
                                    int16_t /*request_subtype*/, const std::string& /*directory*/,
                                    const std::string& /*name*/) {
    return nullptr;
  }
  virtual void mRemoveEmptyGroups() {}
  // Memory: the small-memory area can no longer grow.
  virtual bool mMemoryNearlyFull() { return false; }
};

// What the opener asks of the document windows.
class DocumentShowServices {
 public:
  virtual ~DocumentShowServices() = default;
  // The window that shows the item, or null.
  virtual Gvrwin* mFindWindow(Wsitem* /*item*/) { return nullptr; }
  // Opens a document window for the item, arranged; null when it cannot.
  virtual Gvrwin* mOpenWindow(Wsitem* /*item*/) { return nullptr; }
  // Raises the window and asks whether to discard the changes of the item
  // it shows and load the file again (OPEN_ASK_...). By default the file is
  // not loaded again, the question's default answer.
  virtual int mAskReload(Gvrwin* /*window*/, const std::string& /*item_name*/) {
    return OPEN_ASK_KEEP;
  }
  // Closes the window's document (unsaved changes are dropped).
  virtual void mCloseDocument(Gvrwin* /*window*/) {}
  // Lets the item of the window's current slot go without closing the
  // window, so that a document read again can take its place.
  virtual void mEmptyCurrentSlot(Gvrwin* /*window*/) {}
};

// What the revert command asks of the workset and the document windows.
// By default nothing has changes and nothing is reverted.
class RevertServices {
 public:
  virtual ~RevertServices() = default;
  // New and never saved.
  virtual bool mIsNew(Wsitem* /*item*/) { return false; }
  // Changed since it was read (the change bits 0xf0000).
  virtual bool mHasChanges(Wsitem* /*item*/) { return false; }
  // Asks "Revert '<name>'?"; true for Revert. The default is Cancel.
  virtual bool mAskRevert(Gvrwin* /*window*/, const std::string& /*name*/) { return false; }
  // Reads the item again from its storage and shows it where the old one
  // was (a version node: each of its files). The item that now stands for
  // what was reverted, or null when nothing was. Failures have been shown.
  virtual Wsitem* mRevert(Wsitem* /*item*/, Gvrwin* /*window*/) { return nullptr; }
  // Tells those who use the item that it was read again (event 3).
  virtual void mAfterRevert(Wsitem* /*item*/) {}
};

FileOpenServices& file_open_services();
RevertServices& revert_services();
void revert_set_services(RevertServices* services);
DocumentShowServices& document_show_services();
// Null returns to the defaults; the caller keeps ownership.
void file_open_set_services(FileOpenServices* services);
void document_show_set_services(DocumentShowServices* services);
void file_opening_reset();

// Notes on an opened file that the batch's alert takes in (kinds above the
// shell register theirs: a file that opens without what it shows with);
// empty for none. A hook is added once; file_opening_reset drops them.
using file_open_note_hook = std::string (*)(Wsitem* item);
void file_open_add_note_hook(file_open_note_hook hook);

// Opens the requests of one list.
class OpenRequestOpener {
 public:
  explicit OpenRequestOpener(OpenRequestList& list) : list_(list) {}

  // The opened item (in the workset, data loaded), or null when the kind
  // has no open hook. Throws CTLException on failure.
  Wsitem* mOpenOne(std::ostream& log, int32_t type, int16_t subtype, const std::string& directory,
                   const std::string& name);
  int mCheckAlreadyOpen(const std::string& name, const std::string& directory, int32_t type,
                        int16_t subtype, std::ostream& log, Wsitem** item);
  // The failure count; the items opened (or found loaded) go to items.
  int mOpenAll(std::ostream& log, WsItemList& items);
  // Opens the whole list, reports its failures in one alert and shows the
  // items opened.
  void mOpenAndShow(const PlacementDesc* placement);
  // Opens one request on its own; alerts show its failure.
  Wsitem* mOpenRequest(int index);

  // The directory a request's file lives in.
  const std::string& mDirectoryOf(const OpenRequest& request) const;

 private:
  using Visit = std::tuple<int32_t, std::string, std::string>;
  Wsitem* mOpenOneVisited(std::ostream& log, int32_t type, int16_t subtype,
                          const std::string& directory, const std::string& name,
                          std::set<Visit>& visited);
  OpenRequestList& list_;
  // An item opened and loaded when the user cancelled at its progress step.
  Wsitem* cancelled_item_ = nullptr;
};

// The full path of a request; false (path untouched) when it is longer than
// OPEN_MAX_PATH.
bool open_request_full_path(std::string* path, const OpenRequestList& list,
                            const OpenRequest& request);
OpenDetect ws_detect_path_type(const std::string& path);
// Opens one file given by its full path.
void open_file_path(const std::string& path);
// Opens a set of full paths as one batch: one alert for all failures.
void open_file_paths(const std::vector<std::string>& paths, const PlacementDesc* placement);

// The text of the already-open log lines and alert titles.
std::string open_failure_title(int failures);

// Commands.
int file_open_command(CommandRecord* request);
int file_segment_map_command(CommandRecord* request);
int file_revert_command(CommandRecord* request);
constexpr int32_t CMD_FILE_REVERT = 7550;
// The stable file's header text and its block table, for the segment map.
std::string file_segment_map_text(const std::string& path);
