// The detection parameter set: what a detection does to a gel image before
// it looks for spots (speckles, smoothing, background, streaks) and how the
// spot finder is set (sensitivity, size scale, minimum peak and diameter,
// polarity). Sets are kept by name as XML files ("NAME.sdx") in an
// experiment's data directory, or wherever the user saves one; the same
// element ("spot_detection_parameters") sits inside experiment templates.
//
// The fields carry the names of their file keys, the stored spelling
// included ("enable_vertial_streak_removal").
#pragma once
#include <cstdint>
#include <string>

#include "imaging/filter_commands.h"

class MatchSet;
class XMLDocNode;
struct PlacementDesc;

// Which way the spots lie against the background of the image's values.
enum DetSpotPolarity : int {
  DET_POLARITY_AUTO = 0,   // decided from the image
  DET_POLARITY_LIGHT = 1,  // spots lighter than the background (higher values)
  DET_POLARITY_DARK = 2,   // spots darker than the background
};

// The element, its file extension and the version written.
constexpr const char* kDetParamsElement = "spot_detection_parameters";
constexpr const char* kDetParamsExtension = ".sdx";
constexpr double kDetParamsVersion = 1.0;
// A parameter file is a few hundred bytes; anything far larger is not one.
constexpr long kDetParamsMaxFileSize = 65536;

// The limits a set must keep; a file outside them is refused. The filters,
// kernel sizes, background methods and radii are the image processing's
// (imaging/filter_commands.h).
constexpr double kDetMaxSensitivity = 1000;
constexpr double kDetMaxSpeckleSensitivity = 100000;
constexpr int kDetMinSizeScale = 1;
constexpr int kDetMaxSizeScale = 255;  // the peak analysis keeps it in a byte
constexpr double kDetMaxMinPeak = 65535;
constexpr double kDetMaxSpotDiameterMm = 100;
constexpr int kDetMaxSpotCount = 32767;

// How loading a parameter file went.
enum DetParamsLoad : int {
  DET_PARAMS_LOADED = 0,
  DET_PARAMS_MISSING = 1,  // no such file: the set is unchanged
  DET_PARAMS_DAMAGED = 2,  // not a parameter file: the set is the defaults
  DET_PARAMS_REFUSED = 3,  // a value out of range: the set is unchanged
};

class DetectionParameters {
 public:
  DetectionParameters() = default;
  DetectionParameters(const DetectionParameters&) = default;
  DetectionParameters& operator=(const DetectionParameters&) = default;
  bool operator==(const DetectionParameters&) const = default;

  double version = kDetParamsVersion;
  bool enable_speckle_filter = false;
  float speckle_sensitivity = 150;
  // A new set detects the gel image as it is made: the detection measures
  // the gel's noise and its background itself, and a smoothing or a
  // background subtraction before it costs it spots on crowded gels. The
  // filter and the method are those a set takes when the steps are
  // switched on. A saved set names its switches, so it keeps its steps.
  bool enable_image_smoothing = false;
  int smooth_filter = IMAGE_FILTER_POWER_MEAN;
  int smooth_kernel_size = IMAGE_KERNEL_FIRST;  // 3x3
  bool enable_background_subtraction = false;
  int background_method = BKGD_METHOD_FLOATER;
  int background_radius = 35;
  bool enable_vertial_streak_removal = false;
  int vertical_streak_radius = 35;
  bool enable_horizontal_streak_removal = false;
  int horizontal_streak_radius = 35;
  bool xy_method = true;          // the peak analysis finds the candidates
  float sensitivity = 3.0f;
  int size_scale = 3;
  float min_peak = 0.0f;          // in quantity per pixel value of the gel image
  float min_spot_diam_mm = 0.0f;  // the chain length factor
  bool same_number_of_spots = false;
  int spot_count = 0;
  int polarity = DET_POLARITY_AUTO;

  // The element's attributes, in the order written. Reading takes every
  // attribute present (names in any case) and keeps the current value of
  // one that is missing; a value that is not a number or lies outside its
  // limits refuses the whole element, leaving the set as it was, with
  // *error naming the field. True when read.
  bool mReadNode(const XMLDocNode& element, std::string* error);
  void mWriteNode(XMLDocNode* element) const;
  // "" when every field keeps its limits, else the refusal naming the
  // first field that does not.
  std::string mCheck() const;

  // Display names: the smoothing filter ("Power Mean"), its kernel
  // ("3x3") and the background method ("Floater"); "" for a value without
  // a name.
  std::string mSmoothFilterName() const;
  std::string mKernelSizeName() const;
  std::string mBackgroundMethodName() const;
  // Function codes of the smoothing filter and the background method, 0
  // for none (filter disabled, or a value without a command).
  int32_t mSmoothCommand() const;
  int32_t mBackgroundCommand() const;

  // The file of a set: the declaration and the element, written through a
  // temporary renamed into place (a failed save leaves the old file). False
  // with *error naming the file when it could not be written.
  bool mSaveFile(const std::string& path, std::string* error) const;
  // A damaged file gives the defaults; *error names the file, or the field
  // refused, and leaves it to the caller to say what it does instead.
  DetParamsLoad mLoadFile(const std::string& path, std::string* error);

  // The set named `name` in the experiment's data directory (DATA_DIR/
  // NAME.sdx). A name that is empty, or that would lead out of the folder
  // (separators, a leading dot), is refused, and so is an experiment
  // without a data directory.
  bool mSave(MatchSet* experiment, const std::string& name, std::string* error) const;
  DetParamsLoad mLoad(MatchSet* experiment, const std::string& name, std::string* error);
  // The set and its name from an experiment the user picks; the empty name
  // (the set unchanged) when cancelled.
  std::string mTakeFromExperiment(const PlacementDesc* placement);
};

// The file of set `name` in `directory`, or "" (with *error) when the name
// cannot be a file name there.
std::string det_params_path(const std::string& directory, const std::string& name, std::string* error);
// The set name a file stands for: its name without the folder and ".sdx".
std::string det_params_name_of(const std::string& path);
// "automatic", "light" or "dark"; "" outside them.
const char* det_polarity_name(int polarity);

// What the parameter sets ask of the experiments: their data directories
// and the sets they were detected with. The default knows no experiment.
class DetExperimentServices {
 public:
  virtual ~DetExperimentServices() = default;
  // "" for no experiment or one that has not been stored yet.
  virtual std::string mDataDirectory(MatchSet* /*experiment*/) { return ""; }
  // The user picks an experiment; its parameter set and the set's name.
  // False when cancelled or when the experiment names no set.
  virtual bool mPickExperimentParameters(const PlacementDesc* /*placement*/, DetectionParameters* /*set*/,
                                         std::string* /*name*/) {
    return false;
  }
};
DetExperimentServices& det_experiment_services();
// Null returns to the default; the caller keeps ownership.
void det_set_experiment_services(DetExperimentServices* services);
