// Saving image items to the laboratory database: the mirror file written
// when something changed, the item stored on the server, the rendering
// stored beside the first image of a gel; the name check, the naming panel
// and Save As with the server as target.
#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/debug_log.h"
#include "foundation/exceptions.h"
#include "foundation/file_utils.h"
#include "foundation/stable_file.h"
#include "foundation/text_utils.h"
#include "shell/install_paths.h"
#include "window/services/command_services.h"
#include "window/services/shell_services.h"
#include "workset/items/file_item.h"
#include "workset/items/image_file_item.h"
#include "workset/items/item_flags.h"
#include "workset/services/database_services.h"

namespace {

// The changes that make the mirror file worth writing again.
constexpr uint32_t kDbSaveChanges = WS_UNSAVED | WS_UNTITLED | WS_DATA_FMT | WS_NAME_FMT |
                                    WS_SUB_FMT | WS_MOD_HDR | WS_MOD_DATA | WS_SUB_MOD |
                                    WS_MOD_LIGHT;
// Item origins: read from a file, stored on the server.
constexpr uint32_t kDbOriginFile = 1;
constexpr uint32_t kDbOriginServer = 2;
// The header status bit of a stable file stored on the server.
constexpr int kDbStatusInDatabase = 4;
// The kinds of the renderings.
constexpr int32_t kDbJpegKind = 17;
constexpr int32_t kDbTiffKind = WS_KIND_TIFF_IMAGE;
// The audit entry of Save As: the command's code and its filter code.
constexpr int32_t kDbAuditSaveAs = 7520;
constexpr int kDbAuditFilter = 201;
[[maybe_unused]] constexpr int kDbRenderBits = 8;
// An internal error: the default allocation tag.
constexpr const char* kDbInternalTag = "HA";
// The mirror directory when the client names none, in the user's folder.
constexpr const char* kDbMirrorFolder = "mirror";
// The longest folder name made from the server's texts.
constexpr std::size_t kDbFolderChars = 200;

void db_server_error(const CTLException* e) {
  app_commands().mAlert(ALERT_ERROR, "Server error", e ? e->text() : "", nullptr);
}

std::unique_ptr<WsServerAdapter> db_adapter() {
  std::unique_ptr<WsServerAdapter> a = ws_database_services().mCreateAdapter(true);
  if (!a) throw CTLException("No laboratory database client is installed.");
  return a;
}

// Whether the item is the first image of its gel: a scan; a filtered image
// without a scan; a Gaussian image with neither.
bool db_first_image_of_gel(const Wsitem* item) {
  auto has = [&](int32_t kind) { return item->mFindRelated(kind, 0, WS_TEMPORARY) != nullptr; };
  switch (item->mType()) {
    case WS_KIND_SCAN: return true;
    case WS_KIND_FILTERED: return !has(WS_KIND_SCAN);
    case WS_KIND_GAUSSIAN: return !has(WS_KIND_SCAN) && !has(WS_KIND_FILTERED);
    default: return false;
  }
}

// A folder name made from the server's texts (joined by underscores, so
// never "." or ".."): no separator in them may lead out of the folder it is
// made in.
std::string db_folder_name(const std::string& text) {
  std::string name;
  for (char c : text.substr(0, kDbFolderChars)) {
    const auto u = static_cast<unsigned char>(c);
    name += c == '/' || c == '\\' || u < 0x20 || u == 0x7f ? '_' : c;
  }
  return name;
}

std::string db_mirror_root() {
  std::string root = ws_database_services().mMirrorDirectory();
  if (root.empty() && !install_paths().user_folder.empty())
    root = path_join(install_paths().user_folder, kDbMirrorFolder);
  return root;
}

// A folder of the program's own below the temporary directory, for one
// rendering: nobody else's file has its name, and it goes with everything
// in it.
class DbScratchFolder {
 public:
  DbScratchFolder() {
    std::string base = app_shell().mConfigString("tmp path");
    if (base.empty()) {
      const char* tmp = ::getenv("TMPDIR");
      base = tmp && *tmp ? tmp : "/tmp";
    }
    const std::string pattern = path_join(base, "gelvara-rendering-XXXXXX");
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!::mkdtemp(name.data()))
      throw CTLException("Unable to make a temporary folder in " + base + "\n" + std::strerror(errno) + "\n");
    path_ = name.data();
  }
  ~DbScratchFolder() { dir_delete_tree(path_.c_str()); }
  DbScratchFolder(const DbScratchFolder&) = delete;
  DbScratchFolder& operator=(const DbScratchFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A scratch item below the image, written by write(path) into a private
// folder, stored on the server beside it, then removed with its file.
template <class Write>
void db_store_rendering(WsImageFileItem* image, WsServerAdapter& adapter, int32_t kind, Write write) {
  DbScratchFolder folder;
  auto* scratch = new WsFileItem(kind, 0, image->mName(), image->mChannel(), image->mVersion(),
                                 image->mExposure(), 0);
  scratch->mAppendTo(image);
  struct Remove {
    WsFileItem* item;
    ~Remove() { ws_delete_item(item); }
  } remove{scratch};
  scratch->mSetDirectory(folder.path());
  scratch->mBuildFileName(false);
  scratch->mSetDbState(kDbOriginFile);
  // A document of the image's experiment, not of its gel.
  scratch->mSetServerExperimentKey(image->mGetServerExperimentKey());
  scratch->mSetFlags(WS_CHK_IN_REQ);
  write(scratch->mGetFullPath());
  // A rendering that wrote no file leaves nothing to store.
  if (!file_exists(scratch->mGetFullPath().c_str())) {
    dbg_printf("No rendering written for %s\n", image->mDisplayName().c_str());
    return;
  }
  scratch->mClearFlags(kDbSaveChanges, false);
  adapter.mSaveItem(scratch, image);
  image->mSetServerSourceKey(scratch->mGetServerDocumentKey());
}

}  // namespace

void WsFileItem::mMarkMirror() {
  if (mGetDbRef1().empty()) throw CTLException(kDbInternalTag);
  mReadIntoMemory();
  mMarkUnsaved(false);
  WsDatabaseServices& db = ws_database_services();
  const std::string root = db_mirror_root();
  if (root.empty()) throw CTLException("No folder is set up for the local copies of laboratory database documents.");
  // The folder carries the server's texts; each image keeps its own file
  // name in it, so that the images of one experiment never share a file.
  const std::string folder =
      path_join(root, db_folder_name(db.mDatabaseName() + "_" + db.mUserName() + "_" + mGetDbDisplayRef()));
  if (dir_create_path(folder.c_str(), false) != 0)
    throw CTLException("Unable to make the folder " + folder + "\n" + std::strerror(errno) + "\n");
  mSetDirectory(folder);
  mBuildFileName(false);
  Wsitem::mMarkMirror();
}

void WsImageFileItem::mSaveToDatabase() {
  if (!mIsMirror()) mMarkMirror();
  if (mHasChanges(kDbSaveChanges)) mSaveToFile();
  try {
    std::unique_ptr<WsServerAdapter> adapter = db_adapter();
    adapter->mSaveItem(this, nullptr);
    mSetStorageKind(WS_STORE_DATABASE);
    mSetDbState(kDbOriginServer);
    if (db_first_image_of_gel(this)) {
      const DBImageOptions options = ws_database_services().mAdapterOptions().mInRange();
      if (options.image_type == DB_RENDER_JPEG) {
        dbg_printf("Generate JPEG for %s\n", mDisplayName().c_str());
        db_store_rendering(this, *adapter, kDbJpegKind, [&](const std::string& path) {
          mWriteJpegRendering(path, options.jpeg_quality);
        });
      } else if (options.image_type == DB_RENDER_TIFF) {
        dbg_printf("Generate TIFF for %s\n", mDisplayName().c_str());
        db_store_rendering(this, *adapter, kDbTiffKind, [&](const std::string& path) {
          mWriteTiffRendering(path, options.tiff_bit_depth, options.tiff_dpi);
        });
      }
    }
    mClearFlags(WS_UPLOAD_NEEDED, false);
  } catch (const CTLException& e) {
    db_server_error(&e);
  } catch (...) {
    db_server_error(nullptr);
  }
}

void WsImageFileItem::mRemoveServerImage() {
  const std::string gel = mGetServerGelKey();
  if (gel.empty()) return;
  db_adapter()->mRemoveGelImage(gel, mGetServerDocumentKey());
}

bool WsFileItem::mCheckDatabaseName() {
  try {
    std::unique_ptr<WsServerAdapter> adapter = ws_database_services().mCreateAdapter(true);
    // Without an adapter the client answers through its services alone.
    if (!adapter) return ws_database_services().mCheckName(this);
    DBDocument found;
    if (!adapter->mFindDocument(&found, mGetServerExperimentKey(), m_fileName)) return true;
  } catch (const CTLException& e) {
    db_server_error(&e);
    return true;
  } catch (...) {
    db_server_error(nullptr);
    return true;
  }
  const std::string detail =
      "'" + m_fileName + "' is in use.\n" + "The name must be changed to save this image.";
  app_commands().mAlert(ALERT_ALERT, "Unable to save with this name.", detail.c_str(), nullptr);
  return false;
}

bool WsFileItem::mAskDatabaseName(const char* title) {
  WsDatabaseServices& db = ws_database_services();
  DBRenameChoices panel;
  panel.title = title && *title ? std::string(title)
                                : "Save '" + mDisplayName() + "' in " + db.mServerName() + " as " +
                                      db.mUserName();
  panel.name = mName();
  panel.name_fixed = mIsDbState(kDbOriginFile);
  panel.description = mGetDescription();
  if (!db.mRunRenamePanel(panel, nullptr)) throw CTLCanceledException();
  const std::string name = panel.name.substr(0, DBRenameChoices::kNameChars);
  if (name != mName()) mSetName(name);
  mSetDescription(panel.description.substr(0, DBRenameChoices::kDescriptionChars));
  mSetServerExperimentKey(panel.experiment);
  mSetServerSampleKey(panel.sample);
  mSetServerGelKey(panel.gel);
  // The pair's image, replaced by this one (empty when it has none yet).
  mSetServerDocumentKey(panel.image_document);
  // A name typed with its numbers ("gel 3 v2") gives them to the item.
  mBuildFileName(false);
  mParseFileName();
  mBuildFileName(false);
  mClearFlags(WS_UNTITLED, false);
  mPassIdentityDown();
  return true;
}

void WsFileItem::mSaveAsDatabase(const char* title) {
  const std::string old_name = mName();
  const std::string source = mCameFromFile() ? mGetSourcePath() : std::string();
  const bool was_database = mIsDatabaseItem();
  const bool was_unsaved = mIsUnsaved();
  // What a cancel puts back.
  const uint32_t old_flags = mGetFlagWord();
  const std::string old_file = m_fileName, old_refs[4] = {mGetDbRef1(), mGetDbRef2(), mGetDbRef5(),
                                                          mGetDbRef7()};
  for (;;) {
    try {
      mReadIntoMemory();
      mMarkUnsaved(false);
      do {
        mAskDatabaseName(title);
      } while (mGetDbRef2().empty() && !mCheckDatabaseName());
      if (!was_unsaved && (was_database || str_icmp(old_name.c_str(), mName().c_str()) != 0))
        mGetUniqueId(true, true);
      mAuditCommand(kDbAuditSaveAs, kDbAuditFilter, {"Old name: " + old_name, "New name: " + mName()});
      if (!mIsMirror()) {
        mMarkMirror();
        mSaveToFile();
      }
      if (!mGetDbRef2().empty()) {
        mRemoveServerImage();
        mSetDbRef2("");
      }
      mSaveToDatabase();
      mAttachStableFile(source);
      return;
    } catch (const CTLCanceledException&) {
      if (mName() != old_name) mSetName(old_name);
      m_fileName = old_file;
      mSetDbRef1(old_refs[0]);
      mSetDbRef2(old_refs[1]);
      mSetDbRef5(old_refs[2]);
      mSetDbRef7(old_refs[3]);
      mClearFlags(~old_flags, false);
      mSetFlags(old_flags);
      throw;
    } catch (const CTLException& e) {
      app_commands().mAlert(ALERT_ERROR, "Unable to save.", e.text(), nullptr);
    }
  }
}

void WsFileItem::mAttachStableFile(const std::string& path) {
  if (m_file || str_blank(path.c_str())) return;
  try {
    std::unique_ptr<SFB_Handle> handle(sfb_open(path.c_str(), true, false));
    handle->mSetStatus(kDbStatusInDatabase);
    handle->mClose();
  } catch (const CTLException& e) {
    app_commands().mAlert(ALERT_ALERT, "Unable to mark File as saved in Vallory.", e.text(), nullptr);
  } catch (...) {
    app_commands().mAlert(ALERT_ALERT, "Unable to mark File as saved in Vallory.", "", nullptr);
  }
}
