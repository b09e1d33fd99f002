// What the sub-window layout of an experiment window asks of the experiment
// model: its members, replicate groups and sample classes, the images that
// show them, its display window and the arrangement of its sub-windows. The
// experiment model registers its implementation at start-up; until then
// there is no experiment to lay out and the workset's own sub-window
// configuration serves.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CPanel;
class CPanelComponent;
class Gvrwin;
class MatchSet;
class WindowGroup;
class Wsitem;

// What the member selection offers.
enum : int { SUBWIN_SELECT_GELS = 1, SUBWIN_SELECT_GROUPS = 2, SUBWIN_SELECT_CLASSES = 3 };

// The experiment's member selection component, as the panel lays it out
// and reads it back: rows of gels, replicate groups or classes.
class SubwindowMemberSelection {
 public:
  virtual ~SubwindowMemberSelection() = default;
  virtual CPanelComponent& mComponent() = 0;
  virtual int mType() const = 0;
  // A type the experiment has no rows of lists gels.
  virtual void mSetType(int type) = 0;
  virtual int mRowCount() const = 0;
  virtual bool mIsRowSelected(int row) const = 0;
  virtual void mSelectRow(int row, bool on) = 0;
  // What the selected rows show, in row order: each member by its image,
  // a group by the images of its members, a class by its gel spots items.
  virtual std::vector<Wsitem*> mSelectedItems() = 0;
};

class SubwindowExperiment {
 public:
  virtual ~SubwindowExperiment() = default;
  // The level-1 experiment (an experiment of gels) that a workset item's
  // top-level experiment is; null for anything else.
  virtual MatchSet* mLevelOneExperiment(Wsitem* /*item*/) { return nullptr; }
  virtual Wsitem* mItem(MatchSet* /*experiment*/) { return nullptr; }
  virtual std::string mDisplayName(MatchSet* /*experiment*/) { return {}; }
  virtual Gvrwin* mDisplayWindow(MatchSet* /*experiment*/) { return nullptr; }
  // Members are numbered from 1.
  virtual int mMemberCount(MatchSet* /*experiment*/) { return 0; }
  virtual std::string mMemberName(MatchSet* /*experiment*/, int /*member*/) { return {}; }
  // The image that shows a member: its filtered gel image or its scan, in
  // the order the display preference gives, else the member's own item.
  virtual Wsitem* mMemberImage(MatchSet* /*experiment*/, int /*member*/) { return nullptr; }
  // The master's gel spots item; null without a master or without spots.
  virtual Wsitem* mMasterSpots(MatchSet* /*experiment*/) { return nullptr; }
  virtual int mGroupCount(MatchSet* /*experiment*/) { return 0; }
  virtual std::string mGroupName(MatchSet* /*experiment*/, int /*group*/) { return {}; }
  virtual bool mIsMemberInGroup(MatchSet* /*experiment*/, int /*member*/, int /*group*/) { return false; }
  virtual int mClassCount(MatchSet* /*experiment*/) { return 0; }
  virtual std::string mClassName(MatchSet* /*experiment*/, int /*sample_class*/) { return {}; }
  // The gel spots items of a class's images.
  virtual std::vector<Wsitem*> mClassSpots(MatchSet* /*experiment*/, int /*sample_class*/) { return {}; }
  // The member selection component the panel lays out from first_ident
  // on; null: the panel lists the rows as check boxes of its own.
  virtual std::unique_ptr<SubwindowMemberSelection> mNewMemberSelection(CPanel* /*panel*/, int32_t /*first_ident*/,
                                                                         MatchSet* /*experiment*/, int /*type*/) {
    return nullptr;
  }
  // Sets the group's grid and puts the items into its sub-windows in order,
  // under claims of the kind given.
  virtual void mArrangeSubwindows(MatchSet* /*experiment*/, WindowGroup* /*group*/, int /*rows*/, int /*columns*/,
                                  const std::vector<Wsitem*>& /*items*/, int /*claim_kind*/) {}
};

SubwindowExperiment& subwindow_experiment();
// Null returns to the default; the caller keeps ownership.
void subwindow_set_experiment(SubwindowExperiment* experiment);
bool subwindow_experiment_installed();
