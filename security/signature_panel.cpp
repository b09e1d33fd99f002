#include "security/signature_panel.h"

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/exceptions.h"
#include "panels/panel_builder.h"
#include "panels/text_editors.h"
#include "reports/report.h"
#include "security/audit_trail.h"
#include "security/current_user.h"
#include "security/logon_prompt.h"
#include "shell/help_engine.h"
#include "window/commands/command_table.h"
#include "window/services/app_services.h"
#include "window/services/command_services.h"
#include "window/services/image_services.h"
#include "window/services/security_services.h"
#include "window/windows/gvrwin.h"
#include "window/windows/placement.h"
#include "workset/items/file_item.h"
#include "workset/items/item_flags.h"
#include "workset/items/wsitem.h"
#include "workset/saving/save_commands.h"
#include "workset/services/audit_services.h"
#include "workset/services/save_prompts.h"

namespace {

constexpr const char* kSignTitleStart = "Sign file '";
constexpr const char* kSignTitleEnd = "' :";
constexpr const char* kSignCommentText = "Comment:";
constexpr const char* kSignButtonText = "Sign";
// The OK icon of the Sign button.
constexpr int kSignButtonIcon = 311;
constexpr int32_t kSignButtonGroup = 1;
constexpr int kSignButtonMargin = 4;
constexpr uint32_t kSignFileFlags = CFR_TECH_OK;
// The write bits a read-only file lacks.
constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;

struct SignatureState {
  CFRSignFilePanel* open = nullptr;
  signature_logon logon = nullptr;
};

SignatureState& signature_state() {
  static SignatureState s;
  return s;
}

// The document the window shows: that of its document window, else its own.
Wsitem* sign_window_item(Gvrwin* window) {
  Gvrwin* doc = window->mGetDocumentWindow();
  Wsitem* item = doc ? gvrwin_slot_item(doc) : nullptr;
  return item ? item : gvrwin_slot_item(window);
}

// The files of the document: each file of a version group, else the item.
std::vector<Wsitem*> sign_documents(Wsitem* item) {
  std::vector<Wsitem*> out;
  WsItemList files;
  if (item->mType() == WS_KIND_VERSION) item->mCollectFiles(files, true, 0);
  else files.mAdd(item);
  for (int i = 0; i < files.mSize(); ++i)
    if (Wsitem* f = files.mAt(i)) out.push_back(f);
  return out;
}

// The trails of a document's files as they were before a signature, put
// back when the save after it fails: a document not saved is not signed.
// The save may have replaced a trail meanwhile, so the items are kept, not
// the trails.
class TrailsBeforeSigning {
 public:
  explicit TrailsBeforeSigning(const std::vector<Wsitem*>& documents) {
    WsAuditServices& audit = ws_audit_services();
    for (Wsitem* d : documents) {
      auto* file = dynamic_cast<WsFileItem*>(d);
      if (!file) continue;
      TrailPtr copy;
      if (AuditTrail* t = file->mGetAuditTrail()) {
        copy.reset(audit.mNewTrail(file));
        if (copy) audit.mCopyForCheckpoint(copy.get(), t);
      }
      m_kept.push_back({file, std::move(copy)});
    }
  }
  void mRestore() {
    for (Kept& k : m_kept) k.file->mSetAuditTrail(k.trail.release());
  }

 private:
  using TrailPtr = std::unique_ptr<AuditTrail, AuditTrailDeleter>;
  struct Kept {
    WsFileItem* file;
    TrailPtr trail;
  };
  std::vector<Kept> m_kept;
};

// The file's permission bits, or -1 when it has none to read.
int file_mode(const std::string& path) {
  struct stat st {};
  if (path.empty() || stat(path.c_str(), &st) != 0) return -1;
  return int(st.st_mode & 07777);
}

// A signed file is kept read-only; the signed save opens it for the owner
// and closes it again when the save fails.
class WritableForSave {
 public:
  explicit WritableForSave(std::string path) : m_path(std::move(path)), m_mode(file_mode(m_path)) {
    if (m_mode >= 0 && !(m_mode & S_IWUSR)) chmod(m_path.c_str(), mode_t(m_mode) | S_IWUSR);
  }
  // The file read-only again, its other bits as they were.
  void mMakeReadOnly() const {
    if (m_mode >= 0) chmod(m_path.c_str(), mode_t(m_mode) & ~kWriteBits);
  }

 private:
  std::string m_path;
  int m_mode;
};

}  // namespace

CFRSignFilePanel::CFRSignFilePanel(Wsitem* item) : m_item(item) {
  if (!item) throw CTLException("Nothing to sign.");
  mAttachItem(item);
  signature_state().open = this;
}

CFRSignFilePanel::~CFRSignFilePanel() {
  mDetachItem();
  mLeaveModalState();
  if (signature_state().open == this) signature_state().open = nullptr;
}

CFRSignFilePanel* CFRSignFilePanel::mOpenPanel() { return signature_state().open; }

void CFRSignFilePanel::mBuildControls() {
  PanelBuilder b(this);
  b.mAddLabel(SIGN_COMMENT_LABEL, ROW_NEW, kSignCommentText);
  b.mAddTextEditor(SIGN_COMMENT, ROW_NEW, &m_comment, kSignCommentRows, kSignCommentColumns);
  PanelBuilder buttons = b.mAddFrame(SIGN_BUTTONS, ROW_NEW);
  buttons.mAddButton(SIGN_SIGN, ROW_NEW, kSignButtonText, kSignButtonGroup, kSignButtonMargin, kSignButtonIcon);
  buttons.mAddCancelButton(SIGN_CANCEL, ROW_SAME, kSignButtonGroup, kSignButtonMargin);
  buttons.mAddHelpButton(SIGN_HELP, ROW_SAME, kSignButtonGroup, kSignButtonMargin);
  mSetCancelControl(SIGN_CANCEL);
  mSetTitle((kSignTitleStart + m_item->mDisplayName() + kSignTitleEnd).c_str());
}

void CFRSignFilePanel::mAfterBuild() {
  PlacementDesc placement{};
  placement.mClear();
  if (Gvrwin* w = ws_item_window(m_item)) placement.mCentreOn(w);
  else placement.mCentreOnScreen();
  mSetPlacement(&placement);
  mSetFocus(SIGN_COMMENT, 0);
}

int CFRSignFilePanel::mOnControlEvent(ControlEvent& event, PlacementDesc&) {
  switch (event.ident) {
    case SIGN_SIGN:
      if (!mSign()) return PANEL_GO_ON;
      delete this;
      return PANEL_STOP;
    case SIGN_CANCEL:
      delete this;
      return PANEL_STOP;
    case SIGN_HELP:
      if (CHelp::CHelpEngine* h = help_engine_get()) h->mShowTopic(kSignHelpTopic);
      return PANEL_GO_ON;
    default: return PANEL_GO_ON;
  }
}

bool CFRSignFilePanel::mSign() {
  if (pnl* record = mGetRecord()) panel_fetch_editor_texts(record);
  if (!AuditTrail::mCheckComment(m_comment.c_str())) return false;
  LoginRecord login;
  const signature_logon logon = signature_state().logon ? signature_state().logon : &cfr_logon_prompt;
  if (!logon(&login, LOGON_MODE_SIGNATURE)) return false;
  Wsitem* item = m_item;
  const bool signed_before = item->mIsSigned(false);
  const std::string signer = security_user_label(CurrentUser{login.user_name, login.full_name});
  const std::vector<Wsitem*> documents = sign_documents(item);
  // The trails as stored, or new ones, before anything is kept.
  for (Wsitem* d : documents)
    if (!d->mGetAuditTrail()) d->mLoadAuditTrail();
  TrailsBeforeSigning before(documents);
  item->mSignDocuments(signer.c_str(), m_comment.c_str());
  CReport::mUpdateReportsOfItem(item);
  try {
    if (signed_before) mSaveSigned(item);
    else item->mSaveCommand(WS_SAVE_TARGET_DEFAULT, false);
  } catch (...) {
    // A document not saved is not signed: the entries go again.
    before.mRestore();
    CReport::mUpdateReportsOfItem(item);
    std::string detail;
    try {
      throw;
    } catch (const CTLException& e) {
      detail = e.text();
    } catch (...) {
    }
    ws_ui_alert(ALERT_ALERT, kSignUnableToSave, detail.empty() ? nullptr : detail.c_str(), ws_item_window(item));
    return false;
  }
  return true;
}

void CFRSignFilePanel::mSaveSigned(Wsitem* item) {
  for (Wsitem* f : sign_documents(item)) mSaveSignedItem(f);
}

void CFRSignFilePanel::mSaveSignedItem(Wsitem* item) {
  WritableForSave file(item->mGetFileName());
  const uint32_t kept = item->mGetFlagWord();
  item->mMarkUnsaved(false);
  item->mClearFlags(WS_UNSAVED, false);
  try {
    item->mSave();
  } catch (...) {
    item->mSetFlags(kept);
    file.mMakeReadOnly();
    throw;
  }
}

int cfr_sign_file_command(CommandRecord* record) {
  Gvrwin* window = record ? record->window : nullptr;
  if (!window) return -1;
  Wsitem* item = sign_window_item(window);
  if (!item) {
    ws_ui_alert(ALERT_ALERT, kSignNothingToSign, nullptr, window);
    return -1;
  }
  if (CFRSignFilePanel* open = CFRSignFilePanel::mOpenPanel()) {
    open->mRaiseWindow();
    return 0;
  }
  auto* panel = new CFRSignFilePanel(item);
  panel->mShowDefault();
  panel->mEnterModalState();
  return 0;
}

void signature_install() { skel_add_command_handler({CFR_SIGN_FILE_CMD, &cfr_sign_file_command, kSignFileFlags}); }

void signature_set_logon(signature_logon logon) { signature_state().logon = logon; }

void signature_reset() { signature_state() = SignatureState{}; }
