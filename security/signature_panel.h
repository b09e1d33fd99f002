// Electronic signatures: "Sign File" asks for a comment and the signer's
// password, adds a signature entry to the audit trail of every file of the
// document in the window, locks their entries and saves the document.
#pragma once
#include <cstdint>
#include <string>

#include "panels/panel_base.h"

class Wsitem;
struct CommandRecord;
struct LoginRecord;

// The command and its rights: technicians and more, in the regulated mode.
constexpr int32_t CFR_SIGN_FILE_CMD = 7650;

// The controls of the signature panel.
enum : int32_t {
  SIGN_COMMENT_LABEL = 101,
  SIGN_COMMENT = 102,
  SIGN_BUTTONS = 103,
  SIGN_SIGN = 104,
  SIGN_CANCEL = 105,
  SIGN_HELP = 106,
};

// The comment editor's size in rows and characters; no comment line may be
// longer than the audit report shows.
constexpr int kSignCommentRows = 10;
constexpr int kSignCommentColumns = 40;
// The help topic of the panel.
constexpr int kSignHelpTopic = 50118;

constexpr const char* kSignNothingToSign = "There is nothing to sign in this window.";
constexpr const char* kSignUnableToSave = "Unable to save signed file.";

// The modeless signature panel; one at a time.
class CFRSignFilePanel : public CPanel {
 public:
  explicit CFRSignFilePanel(Wsitem* item);
  ~CFRSignFilePanel() override;

  void mBuildControls() override;
  void mAfterBuild() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;

  // Checks the comment, asks for the signer's password, signs the
  // document's trails and saves it; false leaves the panel open.
  bool mSign();

  static CFRSignFilePanel* mOpenPanel();
  Wsitem* mItem() const { return m_item; }
  std::string& mComment() { return m_comment; }

 private:
  static void mSaveSigned(Wsitem* item);
  static void mSaveSignedItem(Wsitem* item);

  Wsitem* m_item = nullptr;
  std::string m_comment;
};

int cfr_sign_file_command(CommandRecord* record);

// The signature logon (the logon prompt in its signature mode); tests put a
// stand-in here, null returns to the prompt.
using signature_logon = bool (*)(LoginRecord* record, int mode);
void signature_set_logon(signature_logon logon);
// Registers "Sign File" with the command table.
void signature_install();
// Forgets the open panel (tests).
void signature_reset();
