#include "security/service_login.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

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

constexpr int kKeyBytes = 32;
constexpr int kNonceBytes = 12;
constexpr int kTagBytes = 16;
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
  std::unique_ptr<unsigned char[]> owned(bytes);
  return bytes ? std::string(reinterpret_cast<const char*>(bytes), length) : std::string();
}

void wipe(std::string& s) {
  if (!s.empty()) OPENSSL_cleanse(s.data(), s.size());
  s.clear();
}

std::string key_path() {
  const std::string& dir = install_paths().user_folder;
  return dir.empty() ? std::string() : path_join(dir, AMBROVA_LOGIN_KEY_FILE);
}

// The user's key: read, or made (readable by the user alone) when there is
// none and make is set. False without one.
bool user_key(unsigned char key[kKeyBytes], bool make) {
  const std::string path = key_path();
  if (path.empty()) return false;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd >= 0) {
    struct stat st;
    // A key others could read protects nothing.
    bool ok = ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0 &&
              ::read(fd, key, kKeyBytes) == kKeyBytes;
    ::close(fd);
    return ok;
  }
  if (!make || RAND_bytes(key, kKeyBytes) != 1) return false;
  fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  bool ok = ::write(fd, key, kKeyBytes) == kKeyBytes;
  ok = ::close(fd) == 0 && ok;
  if (!ok) ::unlink(path.c_str());
  return ok;
}

struct CipherContext {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  ~CipherContext() { EVP_CIPHER_CTX_free(ctx); }
};

// Cuts a text to the panel's field size.
void put_field(char* field, const std::string& text) {
  std::snprintf(field, AMBROVA_LOGIN_MAX + 1, "%s", text.substr(0, AMBROVA_LOGIN_MAX).c_str());
}

// The toolkit copies a secret text as it is; a password must not reach the
// clipboard, where every program may read it.
int keep_login_password_off_clipboard(pnl* p, PanelEvent* e, void*) {
  const bool on_password = p->focus && p->focus->ident == AMBROVA_LOGIN_PASSWORD;
  return on_password && (e->mIsCopyKey() || e->mIsCutKey()) ? 1 : 0;
}

}  // namespace

std::string ambrova_seal_password(const std::string& password) {
  unsigned char key[kKeyBytes];
  if (!user_key(key, true)) return {};
  unsigned char nonce[kNonceBytes];
  std::string sealed;
  CipherContext c;
  std::string body(password.size() + kNonceBytes + kTagBytes, '\0');
  int n = 0, more = 0;
  bool ok = c.ctx && RAND_bytes(nonce, kNonceBytes) == 1 &&
            EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, key, nonce) == 1 &&
            EVP_EncryptUpdate(c.ctx, reinterpret_cast<unsigned char*>(&body[kNonceBytes]), &n,
                              reinterpret_cast<const unsigned char*>(password.data()),
                              static_cast<int>(password.size())) == 1 &&
            EVP_EncryptFinal_ex(c.ctx, reinterpret_cast<unsigned char*>(&body[kNonceBytes + n]), &more) == 1 &&
            EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, kTagBytes,
                                &body[kNonceBytes + password.size()]) == 1;
  OPENSSL_cleanse(key, sizeof key);
  if (!ok) return {};
  std::memcpy(&body[0], nonce, kNonceBytes);
  return std::string(AMBROVA_SEALED_MARKER) + to_base64(body);
}

bool ambrova_open_password(const std::string& sealed, std::string* password) {
  const std::size_t marker = std::strlen(AMBROVA_SEALED_MARKER);
  if (sealed.compare(0, marker, AMBROVA_SEALED_MARKER) != 0) return false;
  const std::string body = from_base64(sealed.substr(marker));
  if (body.size() < static_cast<std::size_t>(kNonceBytes + kTagBytes)) return false;
  unsigned char key[kKeyBytes];
  if (!user_key(key, false)) return false;
  const int length = static_cast<int>(body.size()) - kNonceBytes - kTagBytes;
  std::string plain(static_cast<std::size_t>(length), '\0');
  std::string tag = body.substr(body.size() - kTagBytes);
  CipherContext c;
  int n = 0, more = 0;
  const auto* in = reinterpret_cast<const unsigned char*>(body.data());
  bool ok = c.ctx && EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, key, in) == 1 &&
            EVP_DecryptUpdate(c.ctx, reinterpret_cast<unsigned char*>(plain.data()), &n, in + kNonceBytes,
                              length) == 1 &&
            EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, kTagBytes, tag.data()) == 1 &&
            EVP_DecryptFinal_ex(c.ctx, reinterpret_cast<unsigned char*>(plain.data()) + n, &more) == 1;
  OPENSSL_cleanse(key, sizeof key);
  if (!ok) {
    wipe(plain);
    return false;
  }
  *password = plain;
  wipe(plain);
  return true;
}

std::string ambrova_login_path() {
  const std::string& dir = install_paths().user_prm_dir;
  return dir.empty() ? std::string() : path_join(dir, AMBROVA_LOGIN_FILE);
}

CAmbrovaLoginPanel::CAmbrovaLoginPanel() { mReadLoginFile(); }

CAmbrovaLoginPanel::~CAmbrovaLoginPanel() {
  OPENSSL_cleanse(m_password, sizeof m_password);
  mReleaseResources();
}

void CAmbrovaLoginPanel::mReadLoginFile() {
  put_field(m_user, AMBROVA_DEFAULT_USER);
  std::memset(m_password, 0, sizeof m_password);
  m_dontSave = true;
  plat::StdioFile f = plat::openStdio(ambrova_login_path().c_str(), "r");
  if (!f) return;
  char line[AMBROVA_LOGIN_LINE_MAX + 2];
  for (int i = 0; i < 3 && std::fgets(line, sizeof line, f.get()); ++i) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (i == 0) put_field(m_user, from_base64(text));
    if (i == 1) {
      std::string password;
      // A sealing this user cannot open gives no password.
      if (text.rfind(AMBROVA_SEALED_MARKER, 0) == 0) ambrova_open_password(text, &password);
      else password = from_base64(text);
      put_field(m_password, password);
      wipe(password);
    }
    if (i == 2) m_dontSave = !text.empty() && text[0] == 'y';
    OPENSSL_cleanse(line, sizeof line);
  }
}

void CAmbrovaLoginPanel::mWriteLoginFile() {
  const std::string path = ambrova_login_path();
  if (path.empty()) return;
  std::string sealed = m_dontSave ? std::string() : ambrova_seal_password(m_password);
  const std::string text =
      to_base64(m_user) + "\n" + sealed + "\n" + (m_dontSave || sealed.empty() ? "y" : "n") + "\n";
  ReplacedFile f(path);
  if (!f) return;
  if (std::fwrite(text.data(), 1, text.size(), f.get()) != text.size()) return;
  f.commit();
}

void CAmbrovaLoginPanel::mBuildControls() {
  if (m_dontSave) std::memset(m_password, 0, sizeof m_password);
  PanelBuilder root(this);
  PanelBuilder frame = root.mAddTitledFrame(AMBROVA_LOGIN_FRAME, ROW_NEW, "Login", 0);
  frame.mAddLabel(AMBROVA_LOGIN_USER_LABEL, ROW_NEW, "Username");
  frame.mAddTextInput(AMBROVA_LOGIN_USER, ROW_SAME, m_user, AMBROVA_LOGIN_MAX + 1, kVisibleChars);
  frame.mAddLabel(AMBROVA_LOGIN_PASSWORD_LABEL, ROW_NEW, "Password");
  pel* password =
      frame.mAddTextInput(AMBROVA_LOGIN_PASSWORD, ROW_SAME, m_password, AMBROVA_LOGIN_MAX + 1, kVisibleChars);
  password->state |= PEL_SECRET;
  frame.mAddCheckBox(AMBROVA_LOGIN_SAVE, ROW_NEW, "Save password", 0);
  root.mAddDoneButton(AMBROVA_LOGIN_DONE, ROW_NEW, kButtonWidths, 0);
  root.mAddCancelButton(AMBROVA_LOGIN_CANCEL, ROW_SAME, kButtonWidths, 0);
  mSetDefaultControl(AMBROVA_LOGIN_DONE);
  mSetCancelControl(AMBROVA_LOGIN_CANCEL);
  mSetKeyFilter(&keep_login_password_off_clipboard, nullptr);
}

void CAmbrovaLoginPanel::mAfterOpen() { mSetFocus(AMBROVA_LOGIN_PASSWORD, 0); }

void CAmbrovaLoginPanel::mUpdateControls() {
  mRefreshControl(AMBROVA_LOGIN_USER, false);
  mRefreshControl(AMBROVA_LOGIN_PASSWORD, false);
  panel_set_element_on(mGetRecord(), AMBROVA_LOGIN_SAVE, !m_dontSave, true, false);
}

int CAmbrovaLoginPanel::mFinish(int result) {
  m_result = result;
  mSetModalResult(result);
  if (mRunningModally()) return PANEL_END_MODAL;
  mClose();
  return PANEL_STOP;
}

int CAmbrovaLoginPanel::mOnControlEvent(ControlEvent& event, PlacementDesc&) {
  switch (event.ident) {
    case AMBROVA_LOGIN_SAVE: m_dontSave = !mIsChecked(AMBROVA_LOGIN_SAVE); return PANEL_GO_ON;
    case AMBROVA_LOGIN_DONE:
      // The inputs' texts as the user sees them, whether or not he left them.
      shell_input_take(this, AMBROVA_LOGIN_USER, m_user, AMBROVA_LOGIN_MAX + 1);
      shell_input_take(this, AMBROVA_LOGIN_PASSWORD, m_password, AMBROVA_LOGIN_MAX + 1);
      mWriteLoginFile();
      return mFinish(AMBROVA_LOGIN_OK);
    case AMBROVA_LOGIN_CANCEL: return mFinish(AMBROVA_LOGIN_CANCELLED);
    default: return PANEL_GO_ON;
  }
}

int CAmbrovaLoginPanel::mOnCloseRequest(ControlEvent&, PlacementDesc&) { return mFinish(AMBROVA_LOGIN_CANCELLED); }
