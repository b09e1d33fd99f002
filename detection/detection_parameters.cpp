/*
 * Checks, reads, writes and names sets of detection settings. One table, kDpFields, drives the
 * work: a row ties a file key to a member and its limits, so reading, writing and checking walk
 * the same rows. A load goes from the file's bytes through the XML parser to mReadNode, which
 * fills a copy and takes it over once mCheck passes; a save runs mCheck first and then replaces
 * the file. Experiments are reached through a replaceable service object held in g_dp, which the
 * whole program shares.
 */
#include "detection/detection_parameters.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "foundation/file_utils.h"
#include "foundation/xml_document.h"

namespace {

// Indexed by the polarity value, so the order must follow DetSpotPolarity; the same words are what
// the file stores.
const char* const kDpPolarityNames[] = {"automatic", "light", "dark"};
constexpr int kDpPolarityCount = 3;

// ---- the fields as the file keeps them ----

enum DpKind { DP_BOOL, DP_INT, DP_REAL, DP_POLARITY };

// One file key: its field and the limits it must keep.
struct DpField {
  const char* key;
  // Tells which of the three member pointers below is set; a polarity row sets none, because the
  // code reads the polarity member directly.
  DpKind kind;
  bool DetectionParameters::*flag;
  int DetectionParameters::*whole;
  float DetectionParameters::*real;
  // Held as double so that one pair serves whole and real fields. Bool and polarity rows leave
  // both at 0, and the code turns to other checks before it would compare with them.
  double low, high;
  bool low_open;  // the value must lie above low, not at it
};

constexpr DpField dp_bool(const char* key, bool DetectionParameters::*f) {
  return {key, DP_BOOL, f, nullptr, nullptr, 0, 0, false};
}
constexpr DpField dp_int(const char* key, int DetectionParameters::*f, double low, double high) {
  return {key, DP_INT, nullptr, f, nullptr, low, high, false};
}
constexpr DpField dp_real(const char* key, float DetectionParameters::*f, double low, double high,
                          bool low_open = false) {
  return {key, DP_REAL, nullptr, nullptr, f, low, high, low_open};
}

using DP = DetectionParameters;
// In the order they are written (the version comes first, on its own).
const DpField kDpFields[] = {
    dp_bool("enable_speckle_filter", &DP::enable_speckle_filter),
    // The speckle filter is run with 50 / sensitivity: 0 cannot be one.
    dp_real("speckle_sensitivity", &DP::speckle_sensitivity, 0, kDetMaxSpeckleSensitivity, true),
    dp_bool("enable_image_smoothing", &DP::enable_image_smoothing),
    dp_int("smooth_filter", &DP::smooth_filter, IMAGE_FILTER_NONE, IMAGE_FILTER_LAST_SMOOTHING),
    dp_int("smooth_kernel_size", &DP::smooth_kernel_size, IMAGE_KERNEL_FIRST, IMAGE_KERNEL_LAST),
    dp_bool("enable_background_subtraction", &DP::enable_background_subtraction),
    dp_int("background_method", &DP::background_method, 0, 1e9),
    dp_int("background_radius", &DP::background_radius, BKGD_RADIUS_MIN, BKGD_RADIUS_MAX),
    dp_bool("enable_vertial_streak_removal", &DP::enable_vertial_streak_removal),
    dp_int("vertical_streak_radius", &DP::vertical_streak_radius, BKGD_RADIUS_MIN, BKGD_RADIUS_MAX),
    dp_bool("enable_horizontal_streak_removal", &DP::enable_horizontal_streak_removal),
    dp_int("horizontal_streak_radius", &DP::horizontal_streak_radius, BKGD_RADIUS_MIN, BKGD_RADIUS_MAX),
    dp_bool("xy_method", &DP::xy_method),
    dp_real("sensitivity", &DP::sensitivity, 0, kDetMaxSensitivity),
    dp_int("size_scale", &DP::size_scale, kDetMinSizeScale, kDetMaxSizeScale),
    dp_real("min_peak", &DP::min_peak, 0, kDetMaxMinPeak),
    dp_real("min_spot_diam_mm", &DP::min_spot_diam_mm, 0, kDetMaxSpotDiameterMm),
    dp_bool("same_number_of_spots", &DP::same_number_of_spots),
    dp_int("spot_count", &DP::spot_count, 0, kDetMaxSpotCount),
    {"polarity", DP_POLARITY, nullptr, nullptr, nullptr, 0, 0, false},
};
constexpr const char* kDpVersionKey = "version";

std::string dp_format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Whole limits avoid %g, which would show background_method's upper limit of 1e9 as 1e+09 instead
// of 1000000000.
std::string dp_limits_text(const DpField& f) {
  const char* number = f.kind == DP_INT ? "%.0f" : "%g";
  std::string text = f.low_open ? "above " + dp_format(number, f.low) : "from " + dp_format(number, f.low);
  return text + " to " + dp_format(number, f.high);
}

// A number as the whole of its text (blanks around it allowed).
// The number as a saved file gives it back: reals are written with six
// decimals, so a value is checked and kept as that text reads, and a set that
// loads saves to a file that loads the same.
double dp_as_written(double v) { return std::strtod(dp_format("%lf", v).c_str(), nullptr); }

// strtod stops at the first character it cannot use: "3.5mm" gives 3.5 and leaves end at "mm", and
// it is the test of what follows the number that refuses it. *out is written on success alone.
bool dp_parse_number(const std::string& text, double* out) {
  const char* s = text.c_str();
  while (*s == ' ' || *s == '\t') ++s;
  if (!*s) return false;
  char* end = nullptr;
  // strtod reports a value out of range through errno but does not clear it, so an old ERANGE
  // would refuse a good number.
  errno = 0;
  const double v = std::strtod(s, &end);
  if (end == s || errno == ERANGE) return false;
  while (*end == ' ' || *end == '\t') ++end;
  // strtod also reads "inf" and "nan" without setting ERANGE, so they need a test of their own.
  if (*end || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

std::string dp_refusal(const char* key, const std::string& value, const std::string& why) {
  return "The detection parameter \"" + std::string(key) + "\" is " + value + ": " + why;
}

// A NaN fails both comparisons and so counts as outside.
bool dp_in_limits(const DpField& f, double v) {
  return (f.low_open ? v > f.low : v >= f.low) && v <= f.high;
}

// The first field outside its limits, or "".
std::string dp_check_field(const DpField& f, const DetectionParameters& p) {
  // A double holds an int or a float exactly, so the limits are compared with the stored value
  // itself.
  double v = 0;
  switch (f.kind) {
    case DP_BOOL: return "";
    case DP_INT: v = p.*f.whole; break;
    case DP_REAL: v = p.*f.real; break;
    case DP_POLARITY:
      if (p.polarity >= 0 && p.polarity < kDpPolarityCount) return "";
      return dp_refusal(f.key, std::to_string(p.polarity), "it must be automatic, light or dark.");
  }
  if (std::isfinite(v) && dp_in_limits(f, v)) return "";
  const std::string shown = f.kind == DP_INT ? std::to_string(long(v)) : dp_format("%g", v);
  return dp_refusal(f.key, shown, "it must lie " + dp_limits_text(f) + ".");
}

bool dp_safe_name(const std::string& name) {
  // The leading dot rules out "." and ".." too. With 200 bytes at most, the name and its extension
  // stay below the 255 bytes that common file systems allow.
  if (name.empty() || name[0] == '.' || name.size() > 200) return false;
  // Read as unsigned, so that the bytes of UTF-8 letters lie above 0x7f and pass; as negative
  // chars they would fall below 0x20 and be refused.
  for (unsigned char c : name)
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) return false;
  return true;
}

// The experiments' answers.
struct DpState {
  // Answers while no services are set, so that det_experiment_services has an object to refer to
  // in either case.
  DetExperimentServices fallback;
  // Borrowed: the object must stay alive until it is replaced or withdrawn with null.
  DetExperimentServices* services = nullptr;
};
DpState g_dp;

}  // namespace

// Callers here ask anew each time; a reference that is kept would not follow a later
// det_set_experiment_services.
DetExperimentServices& det_experiment_services() {
  return g_dp.services ? *g_dp.services : g_dp.fallback;
}

void det_set_experiment_services(DetExperimentServices* services) { g_dp.services = services; }

const char* det_polarity_name(int polarity) {
  return polarity >= 0 && polarity < kDpPolarityCount ? kDpPolarityNames[polarity] : "";
}

std::string DetectionParameters::mSmoothFilterName() const { return smooth_filter_name(smooth_filter); }
std::string DetectionParameters::mKernelSizeName() const { return kernel_size_name(smooth_kernel_size); }
std::string DetectionParameters::mBackgroundMethodName() const { return background_method_name(background_method); }
int32_t DetectionParameters::mSmoothCommand() const { return smooth_filter_command(smooth_filter, smooth_kernel_size); }
int32_t DetectionParameters::mBackgroundCommand() const { return background_method_command(background_method); }

std::string DetectionParameters::mCheck() const {
  if (!std::isfinite(version) || version <= 0)
    return dp_refusal(kDpVersionKey, dp_format("%g", version), "it must lie above 0.");
  // The rows come after the version and before the background method's command, which depends on
  // two fields and so has no row of its own.
  for (const DpField& f : kDpFields)
    if (std::string why = dp_check_field(f, *this); !why.empty()) return why;
  // A method is needed only while the subtraction is on.
  if (enable_background_subtraction && mBackgroundCommand() == 0)
    return dp_refusal("background_method", std::to_string(background_method),
                      "no background subtraction has that number.");
  return "";
}

// Makes no check itself: a polarity without a name goes out as an empty text, which mReadNode
// would refuse. Run mCheck before it, as mSaveFile does.
void DetectionParameters::mWriteNode(XMLDocNode* element) const {
  if (!element) return;
  element->mSetAttribute(kDpVersionKey, version, "%lf");
  for (const DpField& f : kDpFields) {
    switch (f.kind) {
      case DP_BOOL: element->mSetAttribute(f.key, this->*f.flag); break;
      case DP_INT: element->mSetAttribute(f.key, this->*f.whole, "%d"); break;
      case DP_REAL: element->mSetAttribute(f.key, double(this->*f.real), "%lf"); break;
      case DP_POLARITY: element->mSetAttribute(f.key, std::string(det_polarity_name(polarity))); break;
    }
  }
}

bool DetectionParameters::mReadNode(const XMLDocNode& element, std::string* error) {
  // A copy takes the values, so a refusal at a late key leaves nothing half read. It starts from
  // the present set and not from the defaults, which is how a missing key keeps its value.
  DetectionParameters read = *this;
  auto refuse = [error](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  if (element.mHasAttribute(kDpVersionKey)) {
    const std::string text = element.mGetAttribute(kDpVersionKey);
    if (!dp_parse_number(text, &read.version))
      return refuse(dp_refusal(kDpVersionKey, "\"" + text + "\"", "it is not a number."));
    read.version = dp_as_written(read.version);
  }
  for (const DpField& f : kDpFields) {
    if (!element.mHasAttribute(f.key)) continue;
    const std::string text = element.mGetAttribute(f.key);
    if (f.kind == DP_BOOL) {
      // No text refuses the element here; xml_bool decides what counts as on.
      read.*f.flag = xml_bool(text);
      continue;
    }
    if (f.kind == DP_POLARITY) {
      int found = -1;
      for (int k = 0; k < kDpPolarityCount; ++k)
        if (strcasecmp(text.c_str(), kDpPolarityNames[k]) == 0) found = k;
      if (found < 0) return refuse(dp_refusal(f.key, "\"" + text + "\"", "it must be automatic, light or dark."));
      read.polarity = found;
      continue;
    }
    double v = 0;
    if (!dp_parse_number(text, &v)) return refuse(dp_refusal(f.key, "\"" + text + "\"", "it is not a number."));
    // Rounded before the limits are tested: a speckle_sensitivity of 0.0000004 becomes 0, which
    // its open lower limit refuses. Unrounded it would pass, and then be saved as a 0 that no
    // longer loads.
    if (f.kind == DP_REAL) v = dp_as_written(v);
    // Must come before int(v), since converting a double beyond the range of int is undefined;
    // background_method, for one, stops at 1e9, below the largest 32-bit int, 2147483647.
    if (!dp_in_limits(f, v))
      return refuse(dp_refusal(f.key, text, "it must lie " + dp_limits_text(f) + "."));
    if (f.kind == DP_INT) {
      // Whole by value, not by spelling: "35.0" and "3.5e1" both give 35, while "35.5" is refused.
      if (v != std::floor(v)) return refuse(dp_refusal(f.key, text, "it must be a whole number."));
      read.*f.whole = int(v);
    } else {
      read.*f.real = float(v);
    }
  }
  // The rows cannot see a version of 0 or below, nor a background method without a command while
  // the subtraction is on; mCheck tests both on the finished copy.
  if (std::string why = read.mCheck(); !why.empty()) return refuse(why);
  *this = read;
  return true;
}

bool DetectionParameters::mSaveFile(const std::string& path, std::string* error) const {
  if (std::string why = mCheck(); !why.empty()) {
    if (error) *error = why;
    return false;
  }
  XMLDocument document;
  mWriteNode(document.mAddElement(kDetParamsElement));
  const std::string text = document.mWriteText(XML_DECL_STANDALONE, XML_EOL_LF, true);
  file_replace_state state;
  // Once open, the replacement ends in one of two ways: file_replace_abort after a short write,
  // otherwise file_replace_commit.
  FILE* out = file_replace_open(&state, path.c_str());
  int failure = 0;
  if (!out) {
    failure = errno;
  } else if (std::fwrite(text.data(), 1, text.size(), out) != text.size()) {
    // A failure of 0 means success further down, so EIO stands in when a short write has left
    // errno at 0.
    failure = errno ? errno : EIO;
    file_replace_abort(&state);
  } else if (file_replace_commit(&state) != 0) {
    failure = errno ? errno : EIO;
  }
  if (failure == 0) return true;
  if (error) *error = "Unable to save the detection parameters " + path + ": " + errno_text(failure);
  return false;
}

DetParamsLoad DetectionParameters::mLoadFile(const std::string& path, std::string* error) {
  auto say = [error](const std::string& why) {
    if (error) *error = why;
  };
  if (!file_exists(path.c_str()) || file_is_directory(path.c_str())) {
    say("The detection parameter file " + path + " does not exist.");
    return DET_PARAMS_MISSING;
  }
  auto damaged = [&](const std::string& why) {
    *this = DetectionParameters();
    say("The detection parameter file " + path + " is damaged (" + why + ").");
    return DET_PARAMS_DAMAGED;
  };
  const int64_t size = file_size(path.c_str());
  // Tested before the read, so that a huge file is not brought into memory first.
  if (size > kDetParamsMaxFileSize) return damaged("far too large for a parameter file");
  std::string bytes;
  // A file that exists but cannot be read is reported as missing and not as damaged, so the
  // caller's set is not reset.
  if (!file_read_bytes(path.c_str(), &bytes)) {
    say("Unable to read the detection parameter file " + path + ": " + errno_text(errno_code()));
    return DET_PARAMS_MISSING;
  }
  XMLDocument document;
  std::string why;
  if (!document.mParseText(bytes, &why)) return damaged(why.empty() ? "not XML" : why);
  const XMLDocNode* element = document.mFindDescendant(kDetParamsElement, false);
  if (!element) return damaged(std::string("no ") + kDetParamsElement + " element");
  if (!mReadNode(*element, &why)) {
    say(path + ": " + why);
    return DET_PARAMS_REFUSED;
  }
  return DET_PARAMS_LOADED;
}

std::string det_params_path(const std::string& directory, const std::string& name, std::string* error) {
  if (directory.empty()) {
    if (error) *error = "The experiment has no data directory for its detection parameters.";
    return "";
  }
  if (!dp_safe_name(name)) {
    if (error)
      *error = "\"" + name + "\" cannot name a detection parameter set: a name is not empty, does not begin "
               "with a dot and holds no / or \\.";
    return "";
  }
  return path_join(directory, name + kDetParamsExtension);
}

std::string det_params_name_of(const std::string& path) {
  std::string name = path;
  if (const std::size_t slash = name.find_last_of("/\\"); slash != std::string::npos) name = name.substr(slash + 1);
  const std::size_t n = std::strlen(kDetParamsExtension);
  // Strictly longer, so a file called just ".sdx" keeps that name instead of ending with an empty
  // one.
  if (name.size() > n && strcasecmp(name.c_str() + name.size() - n, kDetParamsExtension) == 0)
    name.resize(name.size() - n);
  return name;
}

bool DetectionParameters::mSave(MatchSet* experiment, const std::string& name, std::string* error) const {
  const std::string path = det_params_path(det_experiment_services().mDataDirectory(experiment), name, error);
  return !path.empty() && mSaveFile(path, error);
}

DetParamsLoad DetectionParameters::mLoad(MatchSet* experiment, const std::string& name, std::string* error) {
  const std::string path = det_params_path(det_experiment_services().mDataDirectory(experiment), name, error);
  // This code also covers a refused name and an experiment without a data directory; *error tells
  // these cases apart.
  if (path.empty()) return DET_PARAMS_MISSING;
  return mLoadFile(path, error);
}

std::string DetectionParameters::mTakeFromExperiment(const PlacementDesc* placement) {
  // The service writes on a copy, so whatever it filled in before a cancel is dropped. A pick
  // without a set name counts as cancelled too.
  DetectionParameters picked = *this;
  std::string name;
  if (!det_experiment_services().mPickExperimentParameters(placement, &picked, &name) || name.empty()) return "";
  *this = picked;
  return name;
}
