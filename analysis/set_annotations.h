// "Create Annotation from Set" (1580): a modeless tool that writes one text
// into an annotation category for every spot of an analysis set. The user
// picks the set, picks or makes the category, edits the text (the set's
// name and description to start with) and applies it:
//   Add      makes entries for the spots without one and leaves the others;
//   Update   makes the missing entries and rewrites the existing ones;
//   Replace  empties the category first, then makes an entry for every spot.
// Replace empties the whole category, entries of spots outside the set
// included, so its question says how many entries go and how many of them
// are outside the set.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "panels/panel_base.h"

class AnalysisSet;
class EditableAnnotationCategory;
class EditableAnnotationStore;
class GelSpots;
class MatchSet;
class Wsitem;
struct CommandRecord;

constexpr int32_t kAnnotFromSetCommand = 1580;
// The audit entry the tool leaves on the experiment.
constexpr int kAnnotFromSetAuditCategory = 403;
constexpr int kAnnotFromSetHelpTopic = 50602;

enum : int32_t {
  AFU_SET_FRAME = 101,
  AFU_SET_NAME = 102,
  AFU_SET_PICK = 103,
  AFU_SET_COUNT_LABEL = 104,
  AFU_SET_COUNT = 105,
  AFU_CATEGORY_FRAME = 106,
  AFU_CATEGORY_NAME = 107,
  AFU_CATEGORY_PICK = 108,
  AFU_CATEGORY_COUNT_LABEL = 109,
  AFU_CATEGORY_COUNT = 110,
  AFU_CREATE_CATEGORY = 111,
  AFU_TEXT_FRAME = 112,
  AFU_TEXT = 113,
  AFU_ADD = 114,
  AFU_REPLACE = 115,
  AFU_UPDATE = 116,
  AFU_CANCEL = 117,
  AFU_HELP = 118,
};

constexpr int kAfuNameChars = 25;
constexpr int kAfuCountChars = 8;
constexpr int kAfuTextRows = 5;
constexpr int kAfuTextColumns = 50;

inline constexpr const char* kAfuTitle = "Create Annotation from Analysis Set: %s";
inline constexpr const char* kAfuStartFailed = "Unable to start annotation tool.";
inline constexpr const char* kAfuReplaceQuestion = "Confirm replace existing entries?";
inline constexpr const char* kAfuChooseAction = "update or replace";
inline constexpr const char* kAfuMissingPart = "HA";
inline constexpr const char* kAfuNoSpotList = "The analysis set has no spot list.";

class CAnnotFromUset : public CPanel {
 public:
  // Throws CTLException ("HA") when the experiment has no writable
  // annotation store, no master spots or no workset item.
  explicit CAnnotFromUset(MatchSet* experiment);
  ~CAnnotFromUset() override;

  void mBuildControls() override;
  void mAfterBuild() override;
  void mUpdateControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;

  void mPickSet();
  void mPickCategory();
  void mCreateCategory();
  // Writes the text for the set's spots as the control (Add, Replace or
  // Update) says; false when nothing was written.
  bool mApply(int32_t control);

  // The set shown, by id, so that a set deleted meanwhile is not used.
  AnalysisSet* mGetSet() const;
  EditableAnnotationCategory* mGetCategory() const { return m_category; }
  const std::string& mGetText() const { return m_text; }
  void mSetText(const std::string& text) { m_text = text; }
  const char* mSetNameText() const { return m_setName; }
  const char* mSetCountText() const { return m_setCountText; }
  const char* mCategoryNameText() const { return m_categoryName; }
  const char* mCategoryCountText() const { return m_categoryCountText; }
  int mSetSpotCount() const { return m_setSpotCount; }
  int mNewCount() const { return m_newCount; }
  int mExistingCount() const { return m_existingCount; }

  // The message after an apply: "Created entries for ..." with the counts.
  static std::string mResultText(int created, int updated, int total);
  // The question's detail before Replace empties a category.
  static std::string mReplaceDetail(const std::string& category, int removed, int outside);

  // The open tool, or null.
  static CAnnotFromUset* mOpenTool();

 private:
  // The annotation key of a master spot; false for an index outside the
  // master's spots, which has none.
  bool mSpotKey(int32_t spot, int64_t* key) const;
  // Throws CTLException ("HA") for a set without a spot list.
  std::vector<int32_t> mSetSpots(const AnalysisSet& set) const;
  int mOnControl(int32_t ident);
  void mShowCategory();
  PlacementDesc mDialogPlacement() const;

  MatchSet* m_experiment;
  Wsitem* m_experimentItem = nullptr;
  GelSpots* m_masterSpots = nullptr;
  EditableAnnotationStore* m_store = nullptr;
  int64_t m_setId = 0;
  EditableAnnotationCategory* m_category = nullptr;
  char m_setName[kAfuNameChars] = {};
  char m_setCountText[kAfuCountChars + 1] = {};
  char m_categoryName[kAfuNameChars] = {};
  char m_categoryCountText[kAfuCountChars + 1] = {};
  std::string m_text;
  int m_setSpotCount = 0;
  int m_newCount = 0;
  int m_existingCount = 0;
};

int cmd_annotations_from_set(CommandRecord* record);
// Registers the command in the program's start-up.
void set_annotations_install();
// Back to the state before the install (tests).
void set_annotations_uninstall();
// Forgets the open tool (tests).
void set_annotations_reset();
