// What the sub-window layout of an experiment window asks of the experiment
// model: its members, replicate groups and sample classes, the images that
// show them, its display window and the arrangement of its sub-windows. The
// experiment model registers its implementation at start-up; until then
// there is no experiment to lay out and the workset's own sub-window
// configuration serves.
#pragma once
#include <string>
#include <vector>

class Gvrwin;
class MatchSet;
class WindowGroup;
class Wsitem;

// What the member selection offers.
enum : int { SUBWIN_SELECT_GELS = 1, SUBWIN_SELECT_GROUPS = 2, SUBWIN_SELECT_CLASSES = 3 };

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
  // Sets the group's grid and puts the items into its sub-windows in order,
  // under claims of the kind given.
  virtual void mArrangeSubwindows(MatchSet* /*experiment*/, WindowGroup* /*group*/, int /*rows*/, int /*columns*/,
                                  const std::vector<Wsitem*>& /*items*/, int /*claim_kind*/) {}
};

SubwindowExperiment& subwindow_experiment();
// Null returns to the default; the caller keeps ownership.
void subwindow_set_experiment(SubwindowExperiment* experiment);
bool subwindow_experiment_installed();
