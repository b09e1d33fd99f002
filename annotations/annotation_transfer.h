// "Transfer Annotations..." (1513): in a higher-level experiment, copies
// the annotation categories and entries of one member experiment (From)
// into another (To), each entry carried from its spot in From's master gel
// to the matched spot in To's master gel through the higher-level
// experiment's master match lists. Member 0 is the higher-level
// experiment's own master.
//
// A To category of the same name (any case) is replaced or kept, and a
// differing To entry replaced or left, as the options say, with or without
// a question each. A Cancel in a question stops the run at once; whatever
// it transferred by then stays, so To is marked changed and the audit
// entry, ended by "Cancelled", says what ran.
#pragma once
#include <cstdint>
#include <string>

#include "panels/panel_base.h"

class CSpotAnnotCategory;
class CSpotAnnotStore;
class GelSpots;
class MatchSet;
struct CommandRecord;

constexpr int32_t kAnnotTransferCommand = 1513;
constexpr int kAtrHelpTopic = 64015;

enum : int32_t {
  ATR_FROM_FRAME = 101,
  ATR_FROM_LABEL = 102,
  ATR_FROM = 103,
  ATR_FROM_PICK = 104,
  ATR_FROM_TOTAL_LABEL = 105,
  ATR_FROM_TOTAL = 106,
  ATR_TO_FRAME = 107,
  ATR_TO_LABEL = 108,
  ATR_TO = 109,
  ATR_TO_PICK = 110,
  ATR_TO_TOTAL_LABEL = 111,
  ATR_TO_TOTAL = 112,
  ATR_CATEGORY_FRAME = 113,
  ATR_ALL = 114,
  ATR_SPECIFIED = 115,
  ATR_CATEGORY_LABEL = 116,
  ATR_CATEGORY = 117,
  ATR_CATEGORY_PICK = 118,
  ATR_MATCHED_LABEL = 119,
  ATR_MATCHED = 120,
  ATR_REPLACE_CATEGORIES = 121,
  ATR_REPLACE_ENTRIES = 122,
  ATR_CONFIRM = 123,
  ATR_DONE = 124,
  ATR_CANCEL = 125,
  ATR_HELP = 126,
};

// The answers of the replace questions.
enum : int { ATR_ANSWER_REPLACE = 0, ATR_ANSWER_LEAVE = 1, ATR_ANSWER_CANCEL = 2 };

inline constexpr const char* kAtrStartFailed = "Unable to transfer annotations.";
inline constexpr const char* kAtrNoAnnotations = "This Experiment has no annotations";
inline constexpr const char* kAtrSame = "Please select a different Experiment";
inline constexpr const char* kAtrSameDetail = "'From' and 'To' must be different.";
inline constexpr const char* kAtrUnmatched = "Not all gels/spots are matched; transfer cannot proceed.";
inline constexpr const char* kAtrCompleted = "Transfer completed.";
inline constexpr const char* kAtrCancelled = "Cancelled";

constexpr int kAtrNameBytes = 40;
// Room for any int in decimal.
constexpr int kAtrCountBytes = 12;
constexpr int kAtrQuotedChars = 49;

class CTransferAnnot : public CPanel {
 public:
  // CTLException "HA" without an experiment.
  explicit CTransferAnnot(MatchSet* experiment);
  ~CTransferAnnot() override;

  void mBuildControls() override;
  void mUpdateControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;

  void mChooseFrom(const PlacementDesc* placement);
  void mChooseTo(const PlacementDesc* placement);
  void mChooseCategory(const PlacementDesc* placement);
  // What the choosers do with the member chosen; false when it was not
  // taken.
  bool mSelectFrom(int member, const PlacementDesc* placement);
  bool mSelectTo(int member);
  void mSelectCategory(CSpotAnnotCategory* category);
  void mCheckExperiments(const PlacementDesc* placement);
  // The To spot of a From spot, -1 when none.
  int mMapSpot(int fromSpot) const;
  // Runs the transfer; false when a question was cancelled.
  bool mTransfer(const PlacementDesc* placement);

  void mSetAllCategories(bool all) { m_allCategories = all; }
  void mSetReplaceCategories(bool on) { m_replaceCategories = on; }
  void mSetReplaceEntries(bool on) { m_replaceEntries = on; }
  void mSetConfirm(bool on) { m_confirm = on; }
  bool mValid() const { return m_valid; }
  int mCategoriesTransferred() const { return m_categoriesTransferred; }
  int mEntriesTransferred() const { return m_entriesTransferred; }
  const char* mFromTotalText() const { return m_fromTotal; }
  const char* mToTotalText() const { return m_toTotal; }
  const char* mMatchedText() const { return m_matched; }
  const char* mFromName() const { return m_fromName; }
  const char* mCategoryName() const { return m_categoryName; }

 private:
  struct Side {
    int member = -1;
    MatchSet* experiment = nullptr;
    CSpotAnnotStore* store = nullptr;
  };
  // Throws CTLCanceledException for Cancel.
  int mAsk(const std::string& message, const std::string& detail, const PlacementDesc* placement) const;
  void mTransferCategory(const CSpotAnnotCategory& from, const PlacementDesc* placement);
  int mSpotCount(int member) const;

  MatchSet* m_experiment;
  bool m_valid = false;
  bool m_allCategories = true;
  bool m_replaceCategories = true;
  bool m_replaceEntries = true;
  bool m_confirm = true;
  int m_categoriesTransferred = 0;
  int m_entriesTransferred = 0;
  // What the run under way changed in To.
  int m_changes = 0;
  Side m_from, m_to;
  CSpotAnnotCategory* m_category = nullptr;
  char m_fromName[kAtrNameBytes] = {};
  char m_toName[kAtrNameBytes] = {};
  char m_fromTotal[kAtrCountBytes] = {};
  char m_toTotal[kAtrCountBytes] = {};
  char m_matched[kAtrCountBytes] = {};
  char m_categoryName[kAtrNameBytes] = {};
};

int annot_transfer_command(CommandRecord* record);
