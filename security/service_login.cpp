/*
 * Asks for a user name and password and carries them from one run to the next, the name in a small
 * file and the password in a keeper. Constructing the panel fills its buffers from both, and the
 * inputs are then built on those buffers. Done takes the typed texts, writes file and keeper and
 * ends with OK; Cancel and closing end without writing. Whether the keeper answers is noted when
 * the file is read, and that note governs the save switch until the next read.
 */
#include "security/service_login.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "foundation/file_utils.h"
#include "foundation/string_utils.h"
#include "panels/panel_builder.h"
#include "platform/stdio_file.h"
#include "shell/install_paths.h"
#include "shell/text_inputs.h"
#include "window/commands/replaced_file.h"
#include "window/panels/panel_element_state.h"

namespace {

constexpr int kVisibleChars = 40;
constexpr int32_t kButtonWidths = 1;

std::string to_base64(const std::string& bytes) {
  std::string out;
  base64_encode(&out, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return out;
}

std::string from_base64(const std::string& text) {
  unsigned char* bytes = nullptr;
  std::size_t length = 0;
  base64_decode(text, &bytes, &length);
  // Takes over the decoder's array at once, so it is freed on every way out; a null result gives
  // an empty text.
  std::unique_ptr<unsigned char[]> owned(bytes);
  return bytes ? std::string(reinterpret_cast<const char*>(bytes), length) : std::string();
}

// The login file holds a name and the Secret Service's marker, yet is the
// user's alone.
constexpr mode_t kLoginFileMode = 0600;

// The service is owned and made on demand; the chosen keeper is only borrowed and takes
// precedence.
struct KeeperState {
  std::unique_ptr<plat::SecretKeeper> service;
  plat::SecretKeeper* chosen = nullptr;
};

KeeperState& login_keeper_state() {
  static KeeperState s;
  return s;
}

// Cuts a text to the panel's field size.
void put_field(char* field, const std::string& text) {
  // At most 39 bytes are copied, which with the terminator fill the 40-byte fields.
  std::snprintf(field, AMBROVA_LOGIN_MAX + 1, "%s", text.substr(0, AMBROVA_LOGIN_MAX).c_str());
}

// The toolkit copies a secret text as it is; a password must not reach the
// clipboard, where every program may read it.
int keep_login_password_off_clipboard(pnl* p, PanelEvent* e, void*) {
  // The focus may be null, so it is tested before its ident is read.
  const bool on_password = p->focus && p->focus->ident == AMBROVA_LOGIN_PASSWORD;
  return on_password && (e->mIsCopyKey() || e->mIsCutKey()) ? 1 : 0;
}

}  // namespace

plat::SecretKeeper& ambrova_password_keeper() {
  KeeperState& s = login_keeper_state();
  if (s.chosen) return *s.chosen;
  // Made at the first use without a chosen keeper, then reused, also after a chosen one is taken
  // back.
  if (!s.service)
    s.service = plat::secretServiceKeeper(AMBROVA_SECRET_SCHEMA, AMBROVA_SECRET_LABEL,
                                          {AMBROVA_SECRET_SERVICE, AMBROVA_SECRET_USER});
  return *s.service;
}

// The keeper must outlive its use here, as only its address is held.
void ambrova_set_password_keeper(plat::SecretKeeper* keeper) { login_keeper_state().chosen = keeper; }

// Storing, looking up and clearing all build their attributes here, so a different user name means
// a different secret.
plat::SecretAttributes ambrova_secret_attributes(const std::string& user) {
  return {{AMBROVA_SECRET_SERVICE, AMBROVA_SECRET_SERVICE_NAME}, {AMBROVA_SECRET_USER, user}};
}

std::string ambrova_login_path() {
  const std::string& dir = install_paths().user_prm_dir;
  return dir.empty() ? std::string() : path_join(dir, AMBROVA_LOGIN_FILE);
}

CAmbrovaLoginPanel::CAmbrovaLoginPanel() { mReadLoginFile(); }

CAmbrovaLoginPanel::~CAmbrovaLoginPanel() {
  ::explicit_bzero(m_password, sizeof m_password);
  mReleaseResources();
}

void CAmbrovaLoginPanel::mReadLoginFile() {
  // The defaults come first, so a missing file or one with fewer lines leaves them in place.
  put_field(m_user, AMBROVA_DEFAULT_USER);
  std::memset(m_password, 0, sizeof m_password);
  m_dontSave = true;
  m_fileUser.clear();
  plat::SecretKeeper& keeper = ambrova_password_keeper();
  // Asked before the file is opened, because the save switch needs the answer even when there is
  // no file.
  m_keeperAnswers = keeper.available();
  plat::StdioFile f = plat::openStdio(ambrova_login_path().c_str(), "r");
  if (!f) return;
  // Room for 255 characters, the line end and the terminator; a name of 39 bytes takes 52 in
  // Base64.
  char line[AMBROVA_LOGIN_LINE_MAX + 2];
  for (int i = 0; i < 3 && std::fgets(line, sizeof line, f.get()); ++i) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (i == 0) {
      put_field(m_user, from_base64(text));
      // Copied from the field after cutting, so it compares equal to an unchanged m_user later.
      // The next line's lookup needs it as well.
      m_fileUser = m_user;
    }
    if (i == 1) {
      std::string password;
      // A password the keyring no longer holds (or no keyring) is none.
      if (text == AMBROVA_KEPT_MARKER) keeper.lookup(ambrova_secret_attributes(m_fileUser), &password);
      else password = from_base64(text);
      put_field(m_password, password);
      plat::wipeSecret(password);
    }
    if (i == 2) m_dontSave = !text.empty() && text[0] == 'y';
    ::explicit_bzero(line, sizeof line);
  }
}

void CAmbrovaLoginPanel::mWriteLoginFile() {
  const std::string path = ambrova_login_path();
  if (path.empty()) return;
  ReplacedFile f(path);
  // The mode is set before anything is written, so the contents are never readable by others. A
  // failure returns before the keeper is changed.
  if (!f || ::fchmod(::fileno(f.get()), kLoginFileMode) != 0) return;
  plat::SecretKeeper& keeper = ambrova_password_keeper();
  // Store is tried only when saving is asked for, and a refused store counts as not kept, so the
  // file never claims a password the keeper did not take.
  const bool kept = mSavePassword() && keeper.store(ambrova_secret_attributes(m_user), m_password);
  if (m_keeperAnswers) {
    // No password outlives its name, nor a "Save password" taken back.
    if (!m_fileUser.empty() && m_fileUser != m_user) keeper.clear(ambrova_secret_attributes(m_fileUser));
    // With "lab1" in the file and "lab2" typed, the secret of "lab1" goes in any case and that of
    // "lab2" only when it was not kept.
    if (!kept) keeper.clear(ambrova_secret_attributes(m_user));
  }
  // A kept password gives the name, the marker and "n"; otherwise the second line is empty and the
  // third is "y".
  const std::string text =
      to_base64(m_user) + "\n" + (kept ? AMBROVA_KEPT_MARKER : "") + "\n" + (kept ? "n" : "y") + "\n";
  if (std::fwrite(text.data(), 1, text.size(), f.get()) != text.size() || f.commit() != 0) return;
  // Reached only after the commit succeeded, so this stays the name that the file really holds.
  m_fileUser = m_user;
}

void CAmbrovaLoginPanel::mBuildControls() {
  // A password found in a file that says "y" is dropped here, so its field opens empty.
  if (m_dontSave) std::memset(m_password, 0, sizeof m_password);
  PanelBuilder root(this);
  PanelBuilder frame = root.mAddTitledFrame(AMBROVA_LOGIN_FRAME, ROW_NEW, "Login", 0);
  frame.mAddLabel(AMBROVA_LOGIN_USER_LABEL, ROW_NEW, "Username");
  frame.mAddTextInput(AMBROVA_LOGIN_USER, ROW_SAME, m_user, AMBROVA_LOGIN_MAX + 1, kVisibleChars);
  frame.mAddLabel(AMBROVA_LOGIN_PASSWORD_LABEL, ROW_NEW, "Password");
  pel* password =
      frame.mAddTextInput(AMBROVA_LOGIN_PASSWORD, ROW_SAME, m_password, AMBROVA_LOGIN_MAX + 1, kVisibleChars);
  password->state |= PEL_SECRET;
  // Built unchecked; mUpdateControls sets its real state and disables it when no keeper answers.
  frame.mAddCheckBox(AMBROVA_LOGIN_SAVE, ROW_NEW, "Save password", 0);
  root.mAddDoneButton(AMBROVA_LOGIN_DONE, ROW_NEW, kButtonWidths, 0);
  root.mAddCancelButton(AMBROVA_LOGIN_CANCEL, ROW_SAME, kButtonWidths, 0);
  mSetDefaultControl(AMBROVA_LOGIN_DONE);
  mSetCancelControl(AMBROVA_LOGIN_CANCEL);
  mSetKeyFilter(&keep_login_password_off_clipboard, nullptr);
}

// The name is already filled in from the file or the default, so typing starts at the password.
void CAmbrovaLoginPanel::mAfterOpen() { mSetFocus(AMBROVA_LOGIN_PASSWORD, 0); }

void CAmbrovaLoginPanel::mUpdateControls() {
  mRefreshControl(AMBROVA_LOGIN_USER, false);
  mRefreshControl(AMBROVA_LOGIN_PASSWORD, false);
  pnl* p = mGetRecord();
  // Shows the combined state, so the box is off without a keeper even if the file says "n".
  panel_set_element_on(p, AMBROVA_LOGIN_SAVE, mSavePassword(), true, false);
  // Without a Secret Service a password could only go to the file.
  panel_enable_element_ex(p, AMBROVA_LOGIN_SAVE, m_keeperAnswers, true);
}

int CAmbrovaLoginPanel::mFinish(int result) {
  m_result = result;
  mSetModalResult(result);
  // A modal run is ended by the returned code, while a panel that is not modal has to close
  // itself.
  if (mRunningModally()) return PANEL_END_MODAL;
  mClose();
  return PANEL_STOP;
}

int CAmbrovaLoginPanel::mOnControlEvent(ControlEvent& event, PlacementDesc&) {
  switch (event.ident) {
    case AMBROVA_LOGIN_SAVE:
      // The box means the opposite of the member: checked gives false. Without a keeper the choice
      // read from the file is left alone.
      if (m_keeperAnswers) m_dontSave = !mIsChecked(AMBROVA_LOGIN_SAVE);
      return PANEL_GO_ON;
    case AMBROVA_LOGIN_DONE:
      // The inputs' texts as the user sees them, whether or not he left them.
      shell_input_take(this, AMBROVA_LOGIN_USER, m_user, AMBROVA_LOGIN_MAX + 1);
      shell_input_take(this, AMBROVA_LOGIN_PASSWORD, m_password, AMBROVA_LOGIN_MAX + 1);
      // Must follow both takes, since it writes from the members. Its failure does not change the
      // result: the login is still OK and can be used this time.
      mWriteLoginFile();
      return mFinish(AMBROVA_LOGIN_OK);
    case AMBROVA_LOGIN_CANCEL: return mFinish(AMBROVA_LOGIN_CANCELLED);
    default: return PANEL_GO_ON;
  }
}

// Closing the window counts as Cancel, so file and keeper stay as they were.
int CAmbrovaLoginPanel::mOnCloseRequest(ControlEvent&, PlacementDesc&) { return mFinish(AMBROVA_LOGIN_CANCELLED); }
