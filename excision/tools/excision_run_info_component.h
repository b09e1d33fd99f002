// The run information of an analysis-set excision: how many cuts, wells
// and plates the planned run takes, the smallest well volume the largest
// well load needs (for cutters that fill wells with liquid) and the
// cutting time. A well volume chosen below what is needed blinks "Well
// overflow!". The tool and the wizard lay the same values out with their
// own labels.
#pragma once
#include <cstdint>
#include <string>

#include "panels/panel_component.h"

class AnalysisSetExcisionUtils;

// Control offsets from the first ident.
enum : int32_t {
  RUN_INFO_FRAME = 1,
  RUN_INFO_CUTS_LABEL = 2,
  RUN_INFO_CUTS = 3,
  RUN_INFO_WELLS_LABEL = 4,
  RUN_INFO_WELLS = 5,
  RUN_INFO_PLATES_LABEL = 6,
  RUN_INFO_PLATES = 7,
  RUN_INFO_VOLUME_LABEL = 8,
  RUN_INFO_VOLUME = 9,
  RUN_INFO_VOLUME_UNIT = 10,
  RUN_INFO_TIME_LABEL = 11,
  RUN_INFO_TIME = 12,
  RUN_INFO_OVERFLOW = 13,
  RUN_INFO_IDENTS = 18,
};

// Layouts.
enum : int { RUN_INFO_TOOL_LAYOUT = 0, RUN_INFO_WIZARD_LAYOUT = 1 };

constexpr const char* kRunInfoOverflowText = "Well overflow!";
constexpr const char* kRunInfoVolumeUnit = "ml";
// The overflow label blinks between two colour tags while a well would
// overflow and rests in a third (the panel's own) otherwise.
constexpr uint32_t kRunInfoBlinkTimer = 0x52554E31;
constexpr uint32_t kRunInfoBlinkMilliseconds = 400;
constexpr int kRunInfoBlinkTagA = 202;
constexpr int kRunInfoBlinkTagB = 205;
constexpr int kRunInfoRestingTag = 234;
// The run time text is cut to this many characters.
constexpr std::size_t kRunInfoTimeChars = 24;

// The wells of a plate type for the plate count: 96 for the 96-well plate
// and the tube rack, 384 for the 384-well plate, else 1.
int run_info_wells_per_plate(int32_t plateType);

class AnalysisSetExcisionRunInfoPanelComponent : public CPanelComponent {
 public:
  AnalysisSetExcisionRunInfoPanelComponent(CPanel* panel, int32_t first_ident, AnalysisSetExcisionUtils* utils,
                                           int layout);
  ~AnalysisSetExcisionRunInfoPanelComponent() override;

  void mBuildControls(PanelBuilder& builder, int row_mode) override;
  // Counts the table's cuts, wells, plates and largest well load again.
  void mRecount();
  // Shows the counts, the time and the needed volume; starts or stops the
  // overflow blinking.
  int mUpdate() override;
  void mOnTimer(uint32_t timer_id) override;

  int mCuts() const { return m.cuts; }
  int mWells() const { return m.wells; }
  int mPlates() const { return m.plates; }
  int mLargestWellLoad() const { return m.largestLoad; }
  float mNeededVolume() const { return m.neededVolume; }
  bool mIsOverflowing() const { return m.overflow; }
  int mOverflowTag() const { return m.overflowTag; }

  // The label of a value in a layout ("Total # of cuts" or "Cuts" ...).
  static const char* sLabel(int layout, int32_t offset);

 private:
  void mSetText(int32_t offset, const std::string& text);
  void mBlink(bool on);

  AnalysisSetExcisionUtils* m_utils;  // not owned
  int m_layout;
  struct State {
    int cuts = 0, wells = 0, plates = 0, largestLoad = 0;
    float neededVolume = 0;
    bool overflow = false;
    bool blinkOn = false;
    bool timerRunning = false;
    int overflowTag = kRunInfoRestingTag;
  } m;
};
