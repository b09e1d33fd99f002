// Backups of image files before a save under a new name: the old file is
// copied into the "backup" folder beside it first, and deleted only after
// the new file is in place and its backup exists, so that at every moment
// of a save the old document can be read from one of them.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/debug_log.h"
#include "foundation/document_save.h"
#include "foundation/exceptions.h"
#include "foundation/file_handles.h"
#include "foundation/file_utils.h"
#include "foundation/stable_file.h"
#include "foundation/stable_file_journal.h"
#include "foundation/text_utils.h"
#include "window/services/command_services.h"
#include "workset/items/image_file_item.h"
#include "workset/services/audit_services.h"
#include "workset/services/save_prompts.h"

namespace {

constexpr const char* kBackupFolderName = "backup";
// The automatic backup is audited as a save.
constexpr int32_t kBackupAuditCode = 7511;

// Files are copied and compared a piece at a time, so that an image of
// many gigabytes takes no more memory than a small one.
constexpr std::size_t kBackupPiece = std::size_t(1) << 16;

// Reads the next piece; false (errno set) when reading failed.
bool backup_read_piece(std::FILE* file, std::vector<char>& piece, std::size_t* length) {
  errno = 0;
  *length = std::fread(piece.data(), 1, piece.size(), file);
  return *length == piece.size() || !std::ferror(file);
}

// Copies a file through a temporary beside the target, so that a copy that
// stops short (a full disk) leaves no partial backup; each write passes the
// stable-file layer's fault point. 0, or the errno of the failure.
int backup_copy_file(const std::string& source, const std::string& target) {
  unique_file in = file_open_stream(source.c_str(), "rb");
  if (!in) return errno ? errno : EIO;
  file_replace_state state;
  FILE* out = file_replace_open(&state, target.c_str());
  if (!out) return errno ? errno : EIO;
  std::vector<char> piece(kBackupPiece);
  for (std::size_t n = piece.size(); n == piece.size();) {
    if (!backup_read_piece(in.get(), piece, &n)) {
      const int error = errno ? errno : EIO;
      file_replace_abort(&state);
      return error;
    }
    if (n && sfb_fwrite(piece.data(), n, out) != n) {
      int error = errno ? errno : ENOSPC;
      file_replace_abort(&state);
      return error;
    }
  }
  if (!sfb_fault_point()) {
    file_replace_abort(&state);
    return ENOSPC;
  }
  if (file_replace_commit(&state) != 0) return errno ? errno : EIO;
  return 0;
}

// Whether two files hold the same bytes; false also when either cannot be
// read.
bool backup_same_bytes(const std::string& a, const std::string& b) {
  const int64_t size = file_size(a.c_str());
  if (size < 0 || size != file_size(b.c_str())) return false;
  unique_file fa = file_open_stream(a.c_str(), "rb"), fb = file_open_stream(b.c_str(), "rb");
  if (!fa || !fb) return false;
  std::vector<char> pa(kBackupPiece), pb(kBackupPiece);
  for (std::size_t na = pa.size(); na == pa.size();) {
    std::size_t nb = 0;
    if (!backup_read_piece(fa.get(), pa, &na) || !backup_read_piece(fb.get(), pb, &nb) || na != nb ||
        std::memcmp(pa.data(), pb.data(), na) != 0)
      return false;
  }
  return true;
}

[[noreturn]] void backup_failed(const std::string& old_path, int error) {
  std::string text = "Error saving backup copy of " + old_path + "\n";
  const bool full = error == ENOSPC;
  if (full) text += "  The disk is full.\n";
  throw CTLWorksetException(text.c_str(), full ? WS_ERR_DISK_FULL : WS_ERR_GENERAL);
}

}  // namespace

void WsImageFileItem::mWriteBackup() {
  const bool pixels = mPixelsPresent();
  m_flags |= WS_BACKUP;
  mBuildFileName(false);
  const std::string path = mGetFullPath();
  auto back_to_own_name = [this] {
    m_flags &= ~WS_BACKUP;
    mBuildFileName(false);
  };
  if (file_exists(path.c_str())) {
    if (!(m_flags & WS_NO_COLL_CHK)) {
      back_to_own_name();
      throw CTLException(("Can't create backup file.\nFile '" + path + "' already exists.").c_str());
    }
    file_set_writable(path.c_str());
  }
  mAuditCommand(kBackupAuditCode, WS_AUDIT_CATEGORY_B, {"Created backup file: " + mGetFileName()});
  try {
    mOpenForWriting(mFileHeaderText(), mFileRecordCount(), 0);
    mWriteRecords(pixels);
    if (AuditTrail* trail = mGetAuditTrail()) ws_audit_services().mSeal(trail, mFileHandle());
    if (mIsRegulatedFile()) mSealFile();
    mSetFileStatus(SFB_STATUS_REVIEWED);
    mReleaseFileHandle();
  } catch (...) {
    mReleaseWriteHandle();
    back_to_own_name();
    throw;
  }
  file_set_readonly(path.c_str());
  back_to_own_name();
}

std::string WsImageFileItem::mGetBackupDirectory() const {
  const std::string dir = mGetOriginalDirectory().empty() ? mGetDirectory() : mGetOriginalDirectory();
  return path_join(dir, kBackupFolderName);
}

void WsImageFileItem::mBackupOriginal() {
  if (!mHasNameChanged()) return;
  // The old file may go away: what the item shows is read first.
  mReadIntoMemory();
  const std::string folder = mGetBackupDirectory();
  const std::string old_path = mGetSourcePath();
  const std::string target = path_join(folder, mGetOriginalFileName());
  if (!file_is_directory(folder.c_str()) && dir_create_path(folder.c_str(), false) != 0)
    backup_failed(old_path, errno);
  if (file_exists(target.c_str())) {
    ws_ui_alert(ALERT_INFO, "Backup not overwritten.", target.c_str(), nullptr);
  } else if (int error = backup_copy_file(old_path, target)) {
    // The old file is not moved into the backup folder instead: it stays in
    // place until the new file exists.
    backup_failed(old_path, error);
  }
  mBuildFileName(false);
}

void WsImageFileItem::mRetireOriginal() {
  if (m_flags & (WS_TEMPORARY | WS_UNSAVED)) return;
  const std::string original = mGetOriginalFileName();
  // Exactly: a name in other case is another file here.
  if (!str_blank(original.c_str()) && original != mGetFileName()) {
    const std::string backup = path_join(mGetBackupDirectory(), original);
    const std::string old_path = mGetSourcePath();
    // Only a backup of this very file lets it go: one kept from an earlier
    // file of the same name ("Backup not overwritten.") is no copy of it.
    // The new file is in place: whatever happens here, the save is done,
    // and an old file that could not be retired merely stays.
    try {
      // Within a transaction the old file goes at its commit.
      if (old_path != mGetFullPath() && backup_same_bytes(old_path, backup) && document_remove(old_path) != 0)
        dbg_printf("%s(): %s stays: %s\n", "mRetireOriginal", old_path.c_str(), std::strerror(errno));
    } catch (const std::exception& e) {
      dbg_printf("%s(): %s stays: %s\n", "mRetireOriginal", old_path.c_str(), e.what());
    }
  }
  mSetOriginalDirectory(mGetDirectory());
  mSetOriginalFileName(mGetFileName());
  m_flags &= ~WS_NAME_FMT;
}
