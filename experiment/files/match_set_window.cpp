// The experiment window: its sub-windows, their layout and tools.
#include "experiment/match_set.h"

Gvrwin* MatchSet::mGetDisplayWindow(bool /*create*/) { return m_displayWindow; }
Gvrwin* MatchSet::mGetMemberSubwindow(int /*number*/) const { return nullptr; }
void MatchSet::mRedrawMemberSubwindow(int /*number*/) {}
void MatchSet::mRedrawMemberSubwindows() {}
Gvrwin* MatchSet::mShowWindow(Gvrwin* /*window*/, int /*claimMode*/) { return nullptr; }
void MatchSet::mSaveSubwinConfig() {}
bool MatchSet::mRestoreSubwinConfig(Gvrwin* /*window*/) { return false; }
void MatchSet::mDiscardSubwinConfig() {
  m_subwinSave.reset();
  m_save_nrows = 0;
  m_save_ncols = 0;
}
void MatchSet::mUpdateSubwinConfig() {}
void MatchSet::mInstallWindowTools(Gvrwin* /*window*/, bool /*activate*/) {}
void MatchSet::mRecordWindowTools() {}
