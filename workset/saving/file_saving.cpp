// The save decision of every item and the Save As sequence of file items:
// the roll-back copy, the dialog with its qualified names and collisions,
// and the permission checks before a write.
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>

#include "foundation/exceptions.h"
#include "foundation/file_utils.h"
#include "platform/dialogs.h"
#include "window/services/command_services.h"
#include "workset/saving/file_checkpoint.h"
#include "workset/items/file_item.h"
#include "workset/saving/save_commands.h"
#include "workset/services/question_services.h"
#include "workset/services/save_prompts.h"

namespace {

constexpr const char* kSaveAsTitle = "Save As";
constexpr const char* kUnableToSave = "Unable to save.";
constexpr int kSaveAsAuditCode = WS_CMD_SAVE_AS;

void saving_report(const char* detail) { ws_ui_alert(ALERT_ERROR, kUnableToSave, detail, nullptr); }

}  // namespace

// ---------------------------------------------------------------------------
// The decision

void Wsitem::mSaveCommand(int target, bool ask) {
  const uint32_t old_kind = mStorageKind();
  const uint32_t new_kind =
      target == WS_SAVE_TARGET_DEFAULT ? ws_default_storage_kind() : static_cast<uint32_t>(target);
  bool moved = false;
  if (old_kind != new_kind) {
    // Only an item that counts as saved can be moved, and it then goes through Save As even when
    // titled. For example, a titled, saved file item sent to the database has old_kind
    // WS_STORE_FILE and new_kind WS_STORE_DATABASE, so moved is true and mSave() is skipped.
    moved = mIsSaved();
    mSetStorageKind(new_kind);
  }
  const bool signed_tree = mHasFlags(WS_CFR_SIGNED, true);
  // A titled, writable item that was not moved is saved in place. A read-only one falls through to
  // Save As unless it is signed; a signed one without changes is left alone.
  if (mIsTitled() && (!mIsReadOnly(true) || signed_tree) && !moved) {
    // A signed file is never overwritten: its changes become a new version.
    if (!signed_tree) mSave();
    else if (mHasChanges(WS_NEEDS_SAVING)) mSaveAsNewVersion(ask);
    return;
  }
  try {
    // mSaveAs() picks its path by the storage kind, so the new kind has to be set by now. The
    // snapshot in mSaveAsFile() is taken after that change and holds the new kind; the old one
    // comes back only through the handler below, on a cancel as on any other exception.
    mSaveAs("");
  } catch (...) {
    mSetStorageKind(old_kind);
    mRedraw();
    throw;
  }
}

// ---------------------------------------------------------------------------
// Save As

void WsFileItem::mSaveAs(const char* title) {
  uint32_t kind = mStorageKind();
  if (kind == WS_STORE_FILE) mSaveAsFile(title);
  else if (kind == WS_STORE_DATABASE) mSaveAsDatabase(title);
}

void WsFileItem::mSaveAsFile(const char* title) {
  // The old name and both states are read before the loop, because marking the item unsaved and
  // asking for a name change them.
  const std::string old_name = mGetFileName();
  const bool was_database = mIsDatabaseItem();
  const bool was_unsaved = mIsUnsaved();
  auto snapshot = std::make_unique<WsFileItemCheckpoint>();
  // Taken once, outside the loop: a cancel in a later round still goes back to the state before
  // the first dialog.
  snapshot->mTakeFrom(this);
  // Success, a cancel and WS_ERR_NO_RETRY end the loop. Other reported errors open the dialog
  // again, starting from the name chosen last.
  for (;;) {
    try {
      mReadIntoMemory();
      // The dialog settles collisions; the write asks no second time.
      mMarkUnsaved(true);
      do {
        mAskFileName(title);
      } while (!mMayOverwrite(mGetFullPath().c_str()));
      const std::string new_name = mGetFileName();
      // An item that was unsaved keeps its id. A saved file item gets a new one even under the
      // same name, since the result is a further copy among files. A database item gets one only
      // if the name differs beyond case: "gel.tif" to "GEL.TIF" keeps the id, "gel.tif" to
      // "gel2.tif" does not.
      if (!was_unsaved && (!was_database || ::strcasecmp(new_name.c_str(), old_name.c_str()) != 0))
        mGetUniqueId(true, true);
      mAuditCommand(kSaveAsAuditCode, WS_AUDIT_CATEGORY_B,
                    {"Old file name: " + old_name, "New file name: " + new_name});
      mSaveToFile();
      // Cleared once the write is through; a cancel instead puts back the snapshot's whole flag
      // word.
      m_flags &= ~WS_NO_COLL_CHK;
      return;
    } catch (const CTLCanceledException&) {
      snapshot->mRestoreInto(this);
      throw;
    } catch (const CTLWorksetException& e) {
      saving_report(e.text());
      if (e.code == WS_ERR_NO_RETRY) return;
    } catch (const CTLException& e) {
      saving_report(e.text());
    } catch (const std::exception&) {
      saving_report(nullptr);
    }
  }
}

// Returns an empty string when the dialog is cancelled or yields no name, which mAskFileName()
// turns into a cancel exception.
std::string ws_save_as_dialog(const std::string& start, const char* title, int, int type,
                              int subtype) {
  plat::SaveFileRequest request;
  request.title = title ? title : kSaveAsTitle;
  path_split_std(start, request.initialDirectory, request.fileName);
  const char* extension = ws_type_extension(type, subtype);
  if (extension && *extension) request.filters.push_back({extension, std::string("*") + extension});
  plat::DialogAnswer answer = plat::dialogs().saveFile(request);
  if (!answer.ok || answer.names.empty() || answer.names[0].empty()) return {};
  return answer.directory.empty() ? answer.names[0] : path_join(answer.directory, answer.names[0]);
}

// Returns true or throws, never false. The chosen folder and name are stored in the item only
// after a collision has been settled, so a refused choice does not reach it.
bool WsFileItem::mAskFileName(const char* title) {
  const char* shown = title && *title ? title : kSaveAsTitle;
  mBuildFileName(true);
  std::string suggestion = m_directory.empty() ? m_fileName : mGetFullPath();
  for (;;) {
    std::string chosen = ws_save_as_dialog(suggestion, shown, 1, m_type, m_subtype);
    if (chosen.empty()) throw CTLCanceledException();
    // Each further round opens the dialog at the last choice instead of the first suggestion.
    suggestion = chosen;
    std::string dir, name;
    path_split_std(chosen, dir, name);
    // A kind nobody identifies (a TIFF copy before the scan kinds are
    // installed) still takes the chosen name; only the file's own marks
    // cannot be read then.
    ws_identify_hook identify = ws_type_identify_hook(m_type);

    bool collision = false;
    // existing_name is the file that would be replaced: the typed name if that file exists,
    // otherwise the qualified one. The checks below have to use it, because in the second case no
    // file has the typed name.
    std::string text, existing_name = name;
    if (!file_exists(chosen.c_str())) {
      // The file the save would write is the one with every qualifier.
      WsFileItem scratch(m_type, m_subtype, dir, name, 0);
      scratch.mBuildFileName(true);
      const std::string qualified = scratch.mGetFullPath();
      // Exactly: on this file system a name in other case is another file.
      if (qualified != chosen && file_exists(qualified.c_str())) {
        collision = true;
        existing_name = scratch.mGetFileName();
        text = "The name you specified did not include all the qualifiers.\nOnce qualifed it becomes: " +
               existing_name + "\n";
      }
    } else {
      collision = true;
    }
    if (collision) {
      // Without a hook the result is empty, and only the write permission and the user's answer
      // protect the existing file.
      DetectResult found = identify ? identify(dir.c_str(), existing_name.c_str()) : DetectResult{};
      const std::string existing = path_join(dir, existing_name);
      if (found.status[DETECT_REGULATED]) {
        ws_ui_alert(ALERT_ERROR, (text + "This is a CFR file. You may not replace it.").c_str(),
                    nullptr, nullptr);
        continue;
      }
      if (found.status[DETECT_BACKUP] || !file_is_writable(existing.c_str())) {
        ws_ui_alert(ALERT_ERROR, (text + "This is a read only file. You may not replace it.").c_str(),
                    nullptr, nullptr);
        continue;
      }
      int answer = ws_question_services().mAskThreeWay(
          "Collision with existing file.", (text + "Do you want to replace this file?").c_str(),
          "Replace", "Change name");
      // "Change name" goes back to the dialog; any answer other than the two buttons cancels the
      // whole Save As.
      if (answer == WS_ANSWER_SECOND) continue;
      if (answer != WS_ANSWER_FIRST) throw CTLCanceledException();
    }
    m_directory = dir;
    m_fileName = name;
    // Parsing takes the numbers and marks out of the typed name, and building then writes the name
    // with every qualifier. The final m_fileName can therefore differ from what was typed, and
    // callers have to read it from the item.
    mParseFileName();
    mBuildFileName(true);
    mRebuildDisplayName();
    mPassIdentityDown();
    return true;
  }
}

void WsFileItem::mChooseTarget(const char* title) {
  if (mStorageKind() == WS_STORE_FILE) {
    do {
      mAskFileName(title);
    } while (!mMayOverwrite(mGetFullPath().c_str()));
  } else if (mStorageKind() == WS_STORE_DATABASE && mIsUnsaved()) {
    // Asks again only while the second database reference is empty and the name check fails; with
    // a reference set, the check is skipped. A cancel leaves the loop as an exception.
    while (mAskDatabaseName(title) && mGetDbRef2().empty() && !mCheckDatabaseName()) {
    }
  }
}

// ---------------------------------------------------------------------------
// Permissions

void WsFileItem::mCheckPermissions() { mCheckReadPermissions(false); }

void WsFileItem::mCheckReadPermissions(bool use_source) {
  const std::string path = use_source ? mGetSourcePath() : mGetFullPath();
  if (!file_exists(path.c_str()))
    throw CTLWorksetException(("File not found: " + path + "\n").c_str(), WS_ERR_GENERAL);
  if (::access(os_path(path.c_str()).c_str(), R_OK) != 0)
    throw CTLWorksetException(("No read permission on: " + path + "\n").c_str(), WS_ERR_GENERAL);
  // The item comes before its children, and the first failure throws, so later children are not
  // looked at. Children that are no file items are skipped.
  for (int i = 0; i < mChildCount(); ++i)
    if (auto* c = dynamic_cast<WsFileItem*>(mChildAt(i))) c->mCheckReadPermissions(use_source);
}

void WsFileItem::mCheckFolderPermissions(bool name_changed) {
  auto refuse = [](const std::string& path, const std::string& reason) {
    throw CTLWorksetException(("No write permission on " + path + "\n" + reason).c_str(), WS_ERR_PERMISSION);
  };
  // Only what exists can refuse: a new file is made in its folder.
  auto check = [&](const std::string& path) {
    if (!path.empty() && file_exists(path.c_str()) && !file_is_writable(path.c_str())) refuse(path, "");
  };
  // A folder's own permission is the system's to say (the read-only mark of
  // files says nothing of folders), and so is a file system mounted
  // read-only, which refuses even the administrator.
  auto check_folder = [&](const std::string& path) {
    // An empty path or a folder that does not exist passes; only an existing directory can be
    // refused here.
    if (path.empty() || !file_is_directory(path.c_str()) || ::access(os_path(path.c_str()).c_str(), W_OK) == 0)
      return;
    // errno still holds the result of access() and must be read before another call can change it.
    // EACCES adds nothing to the message, while EROFS adds a line with the system's own text for a
    // read-only file system.
    refuse(path, errno == EACCES ? "" : std::string(std::strerror(errno)) + "\n");
  };
  check_folder(m_directory);
  // An unsaved or untitled item is checked for its folder alone, since its path need not name a
  // file it owns yet.
  if (!(m_flags & (WS_UNSAVED | WS_UNTITLED))) {
    check(mGetFullPath());
    if (name_changed && !m_origDirectory.empty()) {
      check(m_origDirectory);
      check(path_join(m_origDirectory, m_origFileName));
    }
  }
  for (int i = 0; i < mChildCount(); ++i)
    if (auto* c = dynamic_cast<WsFileItem*>(mChildAt(i))) c->mCheckFolderPermissions(name_changed);
}
