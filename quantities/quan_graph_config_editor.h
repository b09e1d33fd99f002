// The editor of one graph configuration: name, description, per-gel or
// averaged bars, which gels, groups or classes appear and how they are
// coloured, with a table of the gels (per gel) or of the groups or classes
// (averaged) and their colours. Run modally; on Done its working copy holds
// the edited configuration, and nothing of the experiment has changed.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "panels/panel_base.h"
#include "panels/panel_component.h"
#include "quantities/quan_config.h"
#include "quantities/spot_quantity_table.h"

class CPanelTable;
class MatchSet;
class SampleDatabase;
class SpotQuanConfigPanel;
class Wsitem;

enum : int32_t {
  SQCP_NAME_LABEL = 101,
  SQCP_NAME = 102,
  SQCP_DESC_LABEL = 103,
  SQCP_DESC = 104,
  SQCP_MODE_OUTER = 105,
  SQCP_MODE_FRAME = 106,
  SQCP_INDIVIDUAL = 107,
  SQCP_AVERAGE = 108,
  SQCP_BASE = 109,
  SQCP_BASE_PICK = 110,
  SQCP_GEL_FRAME = 111,
  SQCP_GROUP_FRAME = 112,
  SQCP_TABLE_OUTER = 113,
  SQCP_TABLE_FRAME = 114,
  SQCP_DONE = 115,
  SQCP_CANCEL = 116,
  SQCP_HELP = 117,
};
// The first idents of the two components and of the table.
constexpr int32_t SQCP_GEL_FIRST = 1000;
constexpr int32_t SQCP_GROUP_FIRST = 2000;
constexpr int32_t SQCP_TABLE_FIRST = 3000;

// The components' controls, from their first ident.
enum : int32_t {
  SQCC_COLOR_RADIOS = 1,
  SQCC_SELECTION_RADIOS = 2,
  SQCC_SELECTION = 3,
  SQCC_ALL = 4,
  SQCC_SPECIFIED = 5,
  SQCC_COLOR = 6,
  SQCC_ENABLE = 7,
  SQCC_BY_GROUPS = 9,
  SQCC_BY_ATTRIBUTE = 10,
  SQCC_ATTRIBUTE = 11,
  SQCC_ATTRIBUTE_PICK = 12,
};

// Buffer sizes of the bound texts.
constexpr int kSqcpNameChars = 40;
constexpr int kSqcpDescChars = 60;
constexpr int kSqcpDescVisible = 45;
constexpr int kSqcpBaseChars = 8;
constexpr int kSqcpAttributeChars = 20;
constexpr int kSqcpTableRows = 10;
constexpr int kSqcpEditorHelpTopic = 64051;

inline constexpr const char* kSqcpTitle = "Configure Graph";
inline constexpr const char* kSqcpNewName = "New configuration";
inline constexpr const char* kSqcpGroups = "Groups";
inline constexpr const char* kSqcpClasses = "Classes";
inline constexpr const char* kSqcpNoBase = "n/a";
inline constexpr const char* kSqcpNameProblem = "Name Problem";
inline constexpr const char* kSqcpNameUnique = "The name must be unique";
inline constexpr const char* kSqcpResetDefaults = "Reset to defaults";
inline constexpr const char* kSqcpNoAttributes = "No valid attributes found.";
inline constexpr const char* kSqcpUnknownGroup = "Unknown";

// The table's columns in either mode.
enum : int { SQCP_COL_COLOR = 0, SQCP_COL_GEL = 1, SQCP_COL_GROUP = 2 };
enum : int { SQCP_COL_SHOW = 0, SQCP_COL_AVG_COLOR = 1, SQCP_COL_NAME = 2 };

// The part of the editor that a component edits.
class SpotQuanConfigPanelComponent : public CPanelComponent {
 public:
  SpotQuanConfigPanelComponent(SpotQuanConfigPanel* panel, int32_t first_ident);
  int32_t mNextIdent() const override { return m_firstIdent + SQCC_ATTRIBUTE_PICK + 1; }

 protected:
  SpotQuanConfig& mConfig() const;
  // The component's page with its "Selection" and "Color" frames; the
  // colour frame, to add to.
  PanelBuilder mBuildFrames(PanelBuilder& builder, int row_mode, int32_t frame_ident, const char* all,
                            const char* specified);
  void mCheckRadio(int32_t offset, bool on);
  SpotQuanConfigPanel* m_editor;
};

// Per-gel mode: all gels or those displayed; colouring by replicate group or
// by a sample attribute.
class SpotQuanConfigGelComponent : public SpotQuanConfigPanelComponent {
 public:
  using SpotQuanConfigPanelComponent::SpotQuanConfigPanelComponent;
  void mBuildControls(PanelBuilder& builder, int row_mode) override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mUpdate() override;
  // The attribute chooser beside the attribute's field.
  void mChooseAttribute(PlacementDesc* placement);
  const char* mAttributeText() const { return m_attribute; }

 private:
  char m_attribute[kSqcpAttributeChars + 1] = {};
};

// Averaged mode: all groups or classes, or those of the table's checked
// rows; colouring on or off.
class SpotQuanConfigGroupComponent : public SpotQuanConfigPanelComponent {
 public:
  using SpotQuanConfigPanelComponent::SpotQuanConfigPanelComponent;
  void mBuildControls(PanelBuilder& builder, int row_mode) override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mUpdate() override;
  // The table tells it whether every row is shown.
  void mSetAllShown(bool all);
};

class SpotQuanConfigPanel : public CPanel {
 public:
  // Throws CTLException when the experiment has no workset item.
  SpotQuanConfigPanel(MatchSet* experiment, const SpotQuanConfigManager* manager, bool editing);
  ~SpotQuanConfigPanel() override;

  // Editing an existing configuration: the working copy starts from it.
  void mLoadConfig(const SpotQuanConfig& config, const PlacementDesc* placement);

  void mBuildControls() override;
  void mAfterBuild() override;
  void mAfterOpen() override;
  void mUpdateControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnTextEvent(ControlEvent& event, PlacementDesc& placement) override;

  // The table made anew for the working configuration's mode.
  void mRebuildTable();
  // Done's checks: the operands taken from the table, a unique name, a
  // valid configuration. False leaves the panel open.
  bool mAccept(const PlacementDesc* placement);
  void mChooseBase();

  SpotQuanConfig& mConfig() { return m_config; }
  const SpotQuanConfig& mWorkingConfig() const { return m_config; }
  const std::vector<QuanConfigOperand>& mWorkingOperands() const { return m_operands; }
  CPanelTable* mTable() const { return m_table.get(); }
  SpotQuanConfigGelComponent* mGelComponent() const { return m_gels.get(); }
  SpotQuanConfigGroupComponent* mGroupComponent() const { return m_groups.get(); }
  MatchSet* mExperiment() const { return m_experiment; }
  SampleDatabase* mDatabase() const;
  bool mHasGroups() const { return !m_groupIds.empty(); }
  bool mHasClasses() const { return m_classesWithImages > 0; }
  const char* mBaseText() const { return m_base; }
  // Checks every Show cell, or clears them.
  void mShowAllRows(bool on);
  bool mAllRowsShown() const;

 private:
  void mBuildGelTable();
  void mBuildGroupTable();
  void mMakeTable(int columns, int rows);
  bool mNameIsFree() const;

  MatchSet* m_experiment;
  Wsitem* m_item;
  const SpotQuanConfigManager* m_manager;
  SpotQuanConfig m_config{SQ_AVERAGE_NONE};
  std::unique_ptr<SpotQuanConfigGelComponent> m_gels;
  std::unique_ptr<SpotQuanConfigGroupComponent> m_groups;
  std::vector<QuanConfigOperand> m_operands;
  std::unique_ptr<CPanelTable> m_table;
  std::vector<int16_t> m_groupIds;
  int m_classesWithImages = 0;
  bool m_editing;
  std::string m_originalName;
  char m_name[kSqcpNameChars + 1] = {};
  char m_desc[kSqcpDescChars + 1] = {};
  char m_base[kSqcpBaseChars + 1] = {};
};

// Replicate groups that hold members, and sample classes that hold images
// (after the attribute classes are made): what averaged bars can stand for.
std::vector<int16_t> quan_config_group_ids(const MatchSet& experiment);
int quan_config_class_count(MatchSet& experiment);
