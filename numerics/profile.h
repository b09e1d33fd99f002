// One-dimensional profiles: a named series of doubles over an integer index
// range, with the arithmetic the filters and the normalisation need, and the
// peak search and Gaussian refinement that turn a profile into peaks.
#pragma once
#include <cstdint>
#include <string>

// What the numeric classes throw. The text names the operation that failed.
class CError {
 public:
  enum {
    kMemory = 0,     // allocation failed, or a profile assigned to itself
    kNumerical = 1,  // singular system or other failure inside a fit step
    kRange = 2,      // bad index range, argument shape or index
    kNameLength = 3, // name longer than CProfile::kMaxName
    kPeaks = 4,      // peak search or Gaussian refinement failed
  };
  static constexpr int kTextLength = 80;

  CError(int code, const char* text);

  int code = 0;
  char text[kTextLength + 1] = {};
};

class CProfile {
 public:
  static constexpr std::size_t kMaxName = 256;

  // Values first..last, all 0; margin spare slots follow the last value.
  CProfile(int first, int last, const char* name = "", int margin = 0);
  // Value k (k = 0..count-1) is samples[k].
  CProfile(int first, int last, const uint16_t* samples, const char* name = "", int margin = 0);
  // Copies never carry the source's name.
  CProfile(const CProfile& other);
  CProfile& operator=(const CProfile& other);
  virtual ~CProfile();

  void SetName(const char* name);
  const char* mName() const { return m_name.c_str(); }
  int mFirst() const { return m_first; }
  int mLast() const { return m_last; }
  int mCount() const { return m_count; }
  int mMargin() const { return m_margin; }

  double& operator[](int index);
  double operator[](int index) const;
  // Element-wise product over the same range; margin 0, no name.
  CProfile operator*(const CProfile& other) const;

  double mMaximum() const;
  // Index (in this profile's range) of the first smallest value.
  int mMinimum() const;
  void mCopyTo(double* out) const;
  // Unreversed, unnormalised sliding sum with an odd mask no longer than this
  // profile; the edges repeat the nearest full sum.
  CProfile mConvolve(const CProfile& mask) const;

  // Trial peaks from slope changes of the (1, 4, 1)-smoothed profile. The
  // results are new profiles over 1..K owned by the caller, or null with
  // *found = 0 when the profile has no local maximum.
  void FindPeaks(CProfile** positions, CProfile** heights, CProfile** widths,
                 unsigned char* found, double thresholdPercent, double maxWidth) const;
  // Levenberg-Marquardt refinement of a sum of Gaussians h exp(-((x-p)/w)^2)
  // from trial peaks. A flag of 1 fits that kind of parameter. On failure
  // the outputs hold copies of the trial values and CError code 4 is thrown.
  void FitGaussians(const CProfile* trialPositions, int fitPositions,
                    const CProfile* trialHeights, int fitHeights,
                    const CProfile* trialWidths, int fitWidths,
                    CProfile** positions, CProfile** heights, CProfile** widths,
                    double tolerance) const;

  // Steps a refinement round may take before it is given up as not
  // converging.
  static constexpr int kMaxFitSteps = 1000;

 private:
  void allocate(int first, int last, int margin, const char* where);

  std::string m_name;
  double* m_values = nullptr;
  int m_margin = 0;
  int m_first = 0;
  int m_last = 0;
  int m_count = 0;
};
