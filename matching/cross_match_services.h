// What the cross matching panel asks of the experiment above the matching:
// its replicate groups, the members' scan items and the windows that show
// them, and the sub-window layout of the experiment window. The experiment
// installs its own at start-up; the default knows no groups and no windows,
// so the panel's command answers that no replicate groups are defined. One
// object per slot; null restores the default, the caller keeps ownership.
// The members' gel spots come from MatchingExperimentServices.
#pragma once
#include <vector>

class Gvrwin;
class MatchSet;
class WindowGroup;
class Wsitem;

class CrossMatchExperimentServices {
 public:
  virtual ~CrossMatchExperimentServices() = default;
  // The number of replicate groups that hold members, and their ids.
  virtual int mCountUsedGroups(MatchSet* /*experiment*/) { return 0; }
  virtual std::vector<int> mGetGroupIds(MatchSet* /*experiment*/) { return {}; }
  virtual bool mIsMemberInGroup(MatchSet* /*experiment*/, int /*member*/, int /*group*/) { return false; }
  // The experiment's workset item.
  virtual Wsitem* mExperimentItem(MatchSet* /*experiment*/) { return nullptr; }
  virtual Wsitem* mGetMemberScanItem(MatchSet* /*experiment*/, int /*member*/) { return nullptr; }
  // The experiment's window (made when asked and missing), and the
  // sub-window that shows a member's gel spots (0: the master).
  virtual Gvrwin* mGetDisplayWindow(MatchSet* /*experiment*/, bool /*create*/) { return nullptr; }
  virtual Gvrwin* mGetMemberSubwindow(MatchSet* /*experiment*/, int /*member*/) { return nullptr; }
  virtual void mSaveSubwinConfig(MatchSet* /*experiment*/) {}
  virtual void mRestoreSubwinConfig(MatchSet* /*experiment*/) {}
  // Lays the window group out rows x columns with the items.
  virtual void mArrangeSubwindows(MatchSet* /*experiment*/, WindowGroup* /*group*/, int /*rows*/,
                                  int /*columns*/, const std::vector<Wsitem*>& /*items*/, int /*flag*/) {}
};

CrossMatchExperimentServices& cross_match_experiment_services();
void cross_match_set_experiment_services(CrossMatchExperimentServices* services);
