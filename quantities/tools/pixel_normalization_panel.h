// "Pixel Based Normalization" (command 6047): the modeless panel of the
// tools for two-channel fluorescence gels (Cy3 and Cy5 beside a pooled
// internal standard on every gel) of a multichannel experiment. It gives
// every sample channel its standard's spots, corrects their vertical
// positions, refits the lower part of the gels, puts back missing spots,
// measures the pixel-volume ratios, makes new filtered gel images, shows
// the mean coefficient of variation per dye, opens the log-ratio
// histogram of the average ratios, and exports pixel volumes and ratios.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "panels/panel_base.h"

class MatchSet;
class MultiplexGelManager;
class PixelRatioImages;
struct CommandRecord;

// The command and its refusal for experiments of experiments.
constexpr int32_t kPbnCommand = 6047;
inline constexpr const char* kPbnTitle = "Pixel Based Normalization";
inline constexpr const char* kPbnHigherLevel = "Command not valid for higher level matchsets.";
inline constexpr const char* kPbnNoSetup = "No valid multiplex gel setup found";

// Controls.
enum : int32_t {
  PBN_TOOLS_FRAME = 101,
  PBN_COPY_SPOTS = 102,
  PBN_FIT = 104,
  PBN_ADD_MISSING = 105,
  PBN_ADJUST_Y = 107,
  PBN_CALCULATE_RATIOS = 108,
  PBN_USE_PIXEL_NORMALIZATION = 109,
  PBN_CV_FRAME = 110,
  PBN_CY3_LABEL = 111,
  PBN_CY3_CV = 112,
  PBN_CY5_LABEL = 113,
  PBN_CY5_CV = 114,
  PBN_BOTH_LABEL = 115,
  PBN_BOTH_CV = 116,
  PBN_IMAGES_FRAME = 117,
  PBN_SMOOTHING_LABEL = 118,
  PBN_FILTER = 119,
  PBN_FILTER_PICK = 120,
  PBN_KERNEL = 121,
  PBN_KERNEL_PICK = 122,
  PBN_RADIUS_LABEL = 123,
  PBN_RADIUS = 124,
  PBN_GENERATE = 125,
  PBN_EXPORT_FRAME = 126,
  PBN_SET_LABEL = 127,
  PBN_SET = 128,
  PBN_SET_PICK = 129,
  PBN_METHOD = 130,
  PBN_METHOD_PICK = 131,
  PBN_EXPORT = 132,
  PBN_DONE = 133,
  PBN_AVERAGE_RATIOS = 134,
};

// Field sizes in characters.
constexpr int kPbnFilterChars = 15;
constexpr int kPbnKernelChars = 6;
constexpr int kPbnRadiusChars = 6;
constexpr int kPbnCvChars = 20;
constexpr int kPbnSetChars = 25;
constexpr int kPbnMethodChars = 25;
// A set's name shows at most this many characters.
constexpr int kPbnSetNameShown = 24;

// Smoothing filters (their values are the image tools' filter values) and
// kernels (index k is the kernel size k + 1).
enum : int { PBN_FILTER_DISABLED = 0, PBN_FILTER_MEDIAN = 1, PBN_FILTER_WEIGHTED_MEAN = 2, PBN_FILTER_POWER_MEAN = 3,
             PBN_FILTER_CONTRA_MEAN = 4, PBN_FILTER_ADAPTIVE = 5 };
inline constexpr const char* kPbnFilterNames[] = {"disabled",   "Median",      "Weighted Mean",
                                                  "Power Mean", "Contra Mean", "Adaptive"};
inline constexpr const char* kPbnKernelNames[] = {"3x3", "5x5", "7x7", "9x9"};
constexpr int kPbnFilterCount = 6, kPbnKernelCount = 4;
constexpr int kPbnDefaultFilter = PBN_FILTER_POWER_MEAN;
constexpr int kPbnDefaultKernel = 0;
constexpr int kPbnDefaultRadius = 100;
constexpr int kPbnRadiusMin = 0, kPbnRadiusMax = 999;

// Export methods.
enum : int { PBN_EXPORT_PIXEL_VOLUME = 0, PBN_EXPORT_NORMALIZED_VOLUME = 1, PBN_EXPORT_PIXEL_RATIO = 2,
             PBN_EXPORT_NORMALIZED_RATIO = 3, PBN_EXPORT_FACTORS = 4 };
inline constexpr const char* kPbnExportNames[] = {"Pixel Volume", "Normalized Pixel Volume", "Pixel Ratio",
                                                  "Normalized Pixel Ratio", "Normalization Factors"};
constexpr int kPbnExportCount = 5;

// The choosers: 6 rows of 40 characters.
constexpr int kPbnChooserRows = 6, kPbnChooserWidth = 40;
inline constexpr const char* kPbnSelectFilter = "Select Smooth Filter";
inline constexpr const char* kPbnSelectKernel = "Select Smooth Kernel";
inline constexpr const char* kPbnSelectMethod = "Select Export Method";

// The y adjustment.
inline constexpr const char* kPbnOffsetLabel = "Maximal offset:";
inline constexpr const char* kPbnOffsetDefault = "15";
constexpr int kPbnOffsetEntry = 2;
inline constexpr const char* kPbnFitFailed = "Fitting failed";
inline constexpr const char* kPbnTraceName = "Trace";

// The radius entry.
inline constexpr const char* kPbnInvalidRadius = "Invalid radius";
inline constexpr const char* kPbnRadiusRange = "Enter value from 0..999";

// The filtered images.
inline constexpr const char* kPbnNothingToDo = "Nothing to do here";
inline constexpr const char* kPbnNothingDetail = "Smooth disabled and background disabled";
inline constexpr const char* kPbnStatusTitle = "Generate new filtered images";
inline constexpr const char* kPbnNoGelImage = "Unable to create Gel Image.";
inline constexpr const char* kPbnMakeGelImage = "Make Gel Image";
inline constexpr const char* kPbnBackground = "Background";
inline constexpr const char* kPbnDone = "Done";

// The export.
inline constexpr const char* kPbnSelectSet = "Please select analysis set.";
inline constexpr const char* kPbnExportTitle = "Export Pixel Ratios";
inline constexpr const char* kPbnExportName = "%s ratios";
inline constexpr const char* kPbnCannotOpen = "Unable to open file for writing.";
inline constexpr const char* kPbnWriteFailed = "Unable to write the export file.";

// A mean coefficient of variation and the spots it is made of.
struct PbnMeanCv {
  double cv = 0;
  int spots = 0;
};

// The y adjustment's settings: the lower percentage of the gel and the
// largest offset in pixels.
struct PbnAdjustSettings {
  int percent = 50;
  int maxOffset = 15;
};

class DIGETestPanel : public CPanel {
 public:
  // Throws CTLException without the experiment's item; without a
  // multichannel setup, or one that does not validate, after the alert
  // "No valid multiplex gel setup found".
  explicit DIGETestPanel(MatchSet* experiment);
  ~DIGETestPanel() override;

  void mBuildControls() override;
  void mUpdateControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnTextEvent(ControlEvent& event, PlacementDesc& placement) override;

  // ---- the tools ----
  // The mean CV of the members' normalised quantities over the master
  // spots present (with a quantity) in every one of them.
  PbnMeanCv mMeanCv(const std::vector<int>& members) const;
  // Asks for the area and the largest offset, then measures.
  void mAdjustY(const PlacementDesc* placement);
  // Measures every sample channel's spots in the lower area on the images
  // given (their gel images), then averages the offsets per dye. The
  // number of spots measured.
  int mAdjustYOn(const PbnAdjustSettings& settings, PixelRatioImages& images);
  // Adds the mean offset of each master spot over the members to the y of
  // their spots; needs two members.
  void mAverageYOffsets(const std::vector<int>& members);
  void mGenerateFilteredImages(const PlacementDesc* placement);
  // The program's smoothing step of the chosen filter and kernel; 0 for
  // "disabled".
  int32_t mSmoothCommand() const;
  // Asks for the file and writes the chosen method's table into it.
  void mExportPixelRatios(const PlacementDesc* placement);
  // The chosen method's table as the file holds it (CR LF line ends).
  std::string mExportText() const;
  // Writes the table through a temporary; false (the alert shown) when the
  // file could not be written, the old file then stays.
  bool mWriteExport(const std::string& path, const PlacementDesc* placement) const;
  void mSelectSmoothFilter();
  void mSelectSmoothKernel();
  void mSelectExportMethod();
  // "Average Ratios": the log-ratio histogram panel, run modally.
  void mAverageRatios();

  // ---- state ----
  MatchSet* mExperiment() const { return m_experiment; }
  MultiplexGelManager* mManager() const { return m_manager; }
  const std::vector<int>& mCy3Members() const { return m_cy3; }
  const std::vector<int>& mCy5Members() const { return m_cy5; }
  int mRadius() const { return m_radius; }
  int mFilter() const { return m_filter; }
  int mKernel() const { return m_kernel; }
  int mExportMethod() const { return m_exportMethod; }
  void mSetFilter(int filter);
  void mSetKernel(int kernel);
  void mSetExportMethod(int method);
  // The set to export, by its id (0 none).
  void mSetExportSet(int64_t setId) { m_setId = setId; }
  int64_t mExportSet() const { return m_setId; }
  const char* mFieldText(int32_t ident) const;

  // The open panel of the experiment, or null.
  static DIGETestPanel* mOpenPanelOf(const MatchSet* experiment);

 private:
  void mChooseSet();

  MatchSet* m_experiment;
  MultiplexGelManager* m_manager = nullptr;
  std::vector<int> m_cy3, m_cy5;
  int m_radius = kPbnDefaultRadius;
  int m_filter = kPbnDefaultFilter;
  int m_kernel = kPbnDefaultKernel;
  int64_t m_setId = 0;
  int m_exportMethod = PBN_EXPORT_PIXEL_VOLUME;
  char m_filterText[kPbnFilterChars + 1] = "";
  char m_kernelText[kPbnKernelChars + 1] = "";
  char m_radiusText[kPbnRadiusChars + 1] = "";
  char m_cy3Text[kPbnCvChars + 1] = "";
  char m_cy5Text[kPbnCvChars + 1] = "";
  char m_bothText[kPbnCvChars + 1] = "";
  char m_setText[kPbnSetChars + 1] = "";
  char m_methodText[kPbnMethodChars + 1] = "";
};

// Which dye lists a member's name puts it into: "cy3", "Cy3" or "CY3" the
// Cy3 list, "cy5", "Cy5" or "CY5" the Cy5 list (both for a name with both).
bool pbn_name_is_cy3(const std::string& name);
bool pbn_name_is_cy5(const std::string& name);

// Command 6047: the panel of the command's experiment (raised when open);
// -1 without an experiment, for an experiment of experiments or when the
// panel cannot be made.
int cmd_pixel_based_normalization(CommandRecord* record);
