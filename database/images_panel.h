// The modeless panel of a server experiment whose sample/gel pairs still
// lack scans: it lists the pairs, opens the scans the server has, or files
// from disk, and after every command asks the server again; once every
// pair has an image it closes itself and the opening goes on.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "panels/panel_base.h"

class CSelectSampleGelPairComponent;
struct CommandRecord;
struct DBExperiment;

class DBAdapterImagesPanel : public CPanel {
 public:
  enum : int32_t {
    kPairChooser = 100,
    kInstructions = 3001,
    kPairFrame = 3002,
    kDone = 3003,
    kOpenExisting = 3004,
    kOpenFromDisk = 3005,
  };
  // The command that opens files from disk.
  static constexpr int32_t kOpenFromDiskCommand = 7503;

  DBAdapterImagesPanel(const DBExperiment& experiment, bool allowChanges);
  ~DBAdapterImagesPanel() override;
  void mOpenExisting(const PlacementDesc& placement);
  // The hook after every command; the panel is the user value.
  static int mRecheck(CommandRecord* record, void* panel);
  CSelectSampleGelPairComponent* mPairs() const { return m_pairs.get(); }
  bool mAnyPairHasScan() const { return m_anyPairHasScan; }
  bool mAllScansInWorkset() const { return m_allScansInWorkset; }

  void mBuildControls() override;
  void mUpdateControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnEvent14(ControlEvent& event, PlacementDesc& placement) override;

 private:
  // Reads the experiment afresh: true when every pair has its image (the
  // server's record must still have a scan for each, or it throws).
  bool mCheckAgain(DBExperiment* record);

  std::string m_experimentKey, m_experimentName;
  bool m_allowChanges;
  bool m_anyPairHasScan = false, m_allScansInWorkset = false;
  std::unique_ptr<CSelectSampleGelPairComponent> m_pairs;
};
