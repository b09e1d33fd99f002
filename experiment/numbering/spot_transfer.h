// Copying spot numbers and calibration from one component experiment of a
// higher-level experiment to another through the higher-level master's
// matches: standard spot numbers (1532), database spot numbers (1521) and
// the Mr/pI standards (1548). Received numbers are marked as references;
// the receiving gel's unmatched spots are numbered afresh.
#pragma once
#include <cstdint>
#include <string>

#include "panels/panel_base.h"

class GelSpots;
class MatchSet;
struct CommandRecord;

enum : int32_t {
  TRANSFER_CMD_DSNS = 1521,   // "Transfer DSNs..."
  TRANSFER_CMD_SSPS = 1532,   // "Transfer SSPs..."
  TRANSFER_CMD_MR_PI = 1548,  // "Transfer MrpIs..."
};

// What is transferred.
enum : int32_t { TRANSFER_SSP = 0, TRANSFER_DSN = 1, TRANSFER_MR_PI = 2 };

// The steps of a transfer operation.
enum : int32_t {
  TRANSFER_STEP_CHECK = 0,
  TRANSFER_STEP_PREPARE = 1,
  TRANSFER_STEP_PAIR = 2,
  TRANSFER_STEP_FINISH = 3,
};

// The dialog's controls.
enum : int32_t {
  TRF_FROM_FRAME = 101,
  TRF_FROM_LABEL = 102,
  TRF_FROM_NAME = 103,
  TRF_FROM_PICK = 104,
  TRF_FROM_TOTAL_LABEL = 105,
  TRF_FROM_TOTAL = 106,
  TRF_TO_FRAME = 107,
  TRF_TO_LABEL = 108,
  TRF_TO_NAME = 109,
  TRF_TO_PICK = 110,
  TRF_TO_TOTAL_LABEL = 111,
  TRF_TO_TOTAL = 112,
  TRF_MATCHED_LABEL = 113,
  TRF_MATCHED = 114,
  TRF_DONE = 115,
  TRF_CANCEL = 116,
  TRF_HELP = 117,
};

constexpr int kTransferHelpTopic = 64082;
constexpr int kTransferNameChars = 40;
constexpr int kTransferCountChars = 8;

// One step of a kind: the experiment, the from gel spots and spot, the to
// gel spots and spot (the spots only for the pair step); 0 or -1.
using TransferStep = int (*)(int step, MatchSet* experiment, GelSpots* from, int s, GelSpots* to, int t);

struct TransferRecord {
  int16_t fromMember = -1, toMember = -1;
  TransferStep step = nullptr;
  std::string kindName;  // "SSP", "DSN" or "MrpI"
  int kindNumber = 0;    // 1 SSP, 2 DSN, 3 Mr/pI
  MatchSet* experiment = nullptr;
};

// The record of a kind (TRANSFER_SSP ...) between two members.
TransferRecord transfer_record(int kind, MatchSet* experiment, int fromMember, int toMember);

// The partner in the to member of spot s of the from member, through the
// higher-level master (member 0 is the master itself); -1 when a link is
// missing.
int transfer_map_spot(const MatchSet* experiment, int fromMember, int toMember, int s);

// Runs a transfer: checks, the user's confirmation, the pairs, the
// finish; the receiving experiment is marked changed and the to gel's item
// gets the audit entry only once every step went through. 0, or -1 when
// refused or declined (nothing changed then).
int transfer_run(TransferRecord& record);

int transfer_ssp_step(int step, MatchSet* experiment, GelSpots* from, int s, GelSpots* to, int t);
int transfer_dsn_step(int step, MatchSet* experiment, GelSpots* from, int s, GelSpots* to, int t);
int transfer_mr_pi_step(int step, MatchSet* experiment, GelSpots* from, int s, GelSpots* to, int t);

class TransferPanel : public CPanel {
 public:
  TransferPanel(MatchSet* experiment, int kind);
  ~TransferPanel() override;

  void mBuildControls() override;
  void mAfterBuild() override;
  void mUpdateControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;

  int mMapSpot(int s) const;
  // Checks a choice, filling the count fields; false after its alert.
  bool mValidate();
  void mChooseFrom();
  void mChooseTo();
  int mRun();

  int mFromMember() const { return m_fromMember; }
  int mToMember() const { return m_toMember; }
  const char* mFromName() const { return m_fromName; }
  const char* mToName() const { return m_toName; }
  const char* mMatchedText() const { return m_matched; }

 private:
  // The member the user picks beside the control; -1 for none.
  int mPickMember(int32_t ident);
  void mChoose(bool from);

  MatchSet* m_experiment = nullptr;
  int m_kind = TRANSFER_SSP;
  MatchSet* m_fromExperiment = nullptr;
  MatchSet* m_toExperiment = nullptr;
  int16_t m_fromMember = -1, m_toMember = -1;
  char m_toName[kTransferNameChars + 1] = "";
  char m_fromName[kTransferNameChars + 1] = "";
  char m_fromTotal[kTransferCountChars + 1] = "";
  char m_toTotal[kTransferCountChars + 1] = "";
  char m_matched[kTransferCountChars + 1] = "";
};

int cmd_transfer_ssps(CommandRecord* record);
int cmd_transfer_dsns(CommandRecord* record);
int cmd_transfer_mr_pi(CommandRecord* record);

// The command rows (from the numbering's start-up entry).
void spot_transfer_install_commands();
