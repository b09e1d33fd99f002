/*
 * Changes, checks, copies and merges the display settings of one image. A flag in the state word
 * says whether a setting counts: copies fall back to the default where the source has no flag, and
 * merges take the other side's value only where it is set and this one is unset or different. A
 * record description lets the struct be stored in stable files.
 */
#include "foundation/image_state.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "foundation/stable_records.h"

namespace {

// Merges treat fractions, gammas and aspects closer than this, about 0.000015, as equal, so tiny
// rounding differences are not reported as changes.
constexpr double kStep = 1.0 / 65535.0;

bool isZero(const Imgbox& b) {
  return b.first.x == 0 && b.first.y == 0 && b.last.x == 0 && b.last.y == 0;
}

bool sameBox(const Imgbox& a, const Imgbox& b) {
  return a.first.x == b.first.x && a.first.y == b.first.y && a.last.x == b.last.x &&
         a.last.y == b.last.y;
}

}  // namespace

void ImgState::mReset() { *this = ImgState{}; }

void ImgState::mSetIn(const Imgbox& box) {
  in = box;
  if (!isZero(box)) state |= IN_SET;
}

void ImgState::mSetOut(const Imgbox& box) {
  out = box;
  if (!isZero(box)) state |= OUT_SET;
}

// Both fractions share one flag: setting one marks the pair as set, with the other at its present
// value.
void ImgState::mSetLowFrac(double x) {
  low_frac = float(std::clamp(x, 0.0, 1.0));
  state |= FRACTIONS_SET;
}

void ImgState::mSetHighFrac(double x) {
  high_frac = float(std::clamp(x, 0.0, 1.0));
  state |= FRACTIONS_SET;
}

void ImgState::mSetGamma(double x) {
  gamma = float(std::clamp(x, 0.25, 4.0));
  state |= GAMMA_SET;
}

void ImgState::mSetAspect(double x) {
  // Zero means the default of 1; a negative value is clamped to 0.01.
  aspect = x == 0 ? 1.0 : std::clamp(x, 0.01, 100.0);
  state |= ASPECT_SET;
}

// Returns true when the state was bad and has been reset, not when it was good. A state without
// flags is reset too.
bool ImgState::mValidate() {
  // NaN fractions read from a damaged file count as outside the range.
  bool badLow = !(low_frac >= 0 && low_frac <= 1);
  bool badHigh = !(high_frac >= 0 && high_frac <= 1);
  if (state == 0 || badLow || badHigh) {
    mReset();
    return true;
  }
  return false;
}

void ImgState::mCopyFractions(const ImgState& o) {
  if (o.state & FRACTIONS_SET) {
    low_frac = o.low_frac;
    high_frac = o.high_frac;
  } else {
    low_frac = 0;
    high_frac = 1;
  }
  // The flag goes up even when the defaults were taken, so the result counts as set.
  state |= FRACTIONS_SET;
}

void ImgState::mCopyGamma(const ImgState& o) {
  gamma = (o.state & GAMMA_SET) ? o.gamma : 1.0f;
  state |= GAMMA_SET;
}

void ImgState::mCopyAspect(const ImgState& o) {
  aspect = (o.state & ASPECT_SET) ? o.aspect : 1.0;
  state |= ASPECT_SET;
}

void ImgState::mCopyFlags(const ImgState& o, uint32_t mask) {
  // Bits outside mask stay: state 0x14 with the other's 0x100 and mask 0x110 gives 0x04 | 0x100 =
  // 0x104.
  state = (state & ~mask) | (o.state & mask);
}

// The merge of the input or the output box.
static bool mergeBox(ImgState& self, Imgbox& mine, const ImgState& o, const Imgbox& theirs,
                     uint32_t flag) {
  if ((o.state & flag) && (!(self.state & flag) || !sameBox(mine, theirs))) {
    mine = theirs;
    if (!isZero(theirs)) self.state |= flag;
    return true;
  }
  // With neither side set the box is cleared and stays unset, unlike the fractions, gamma and
  // aspect, whose merges then flag the default as set.
  if (!(o.state & flag) && !(self.state & flag)) mine = Imgbox{};
  return false;
}

bool ImgState::mMergeIn(const ImgState& o) { return mergeBox(*this, in, o, o.in, IN_SET); }

bool ImgState::mMergeOut(const ImgState& o) { return mergeBox(*this, out, o, o.out, OUT_SET); }

bool ImgState::mMergeFractions(const ImgState& o) {
  bool differ = std::fabs(double(low_frac) - double(o.low_frac)) >= kStep ||
                std::fabs(double(high_frac) - double(o.high_frac)) >= kStep;
  if ((o.state & FRACTIONS_SET) && (!(state & FRACTIONS_SET) || differ)) {
    mCopyFractions(o);
    return true;
  }
  // The defaults are filled in and flagged, yet the result is false: no value came from the other
  // state.
  if (!(o.state & FRACTIONS_SET) && !(state & FRACTIONS_SET)) {
    low_frac = 0;
    high_frac = 1;
    state |= FRACTIONS_SET;
  }
  return false;
}

// The merge of the gamma or the aspect, whose default is 1.
template <typename T>
static bool mergeFactor(ImgState& self, T& mine, const ImgState& o, T theirs, uint32_t flag) {
  bool differ = std::fabs(double(mine) - double(theirs)) > kStep;
  // An unset value takes a set one even if the two are equal, and that reports true.
  if ((o.state & flag) && (!(self.state & flag) || differ)) {
    mine = theirs;
    self.state |= flag;
    return true;
  }
  if (!(o.state & flag) && !(self.state & flag)) {
    mine = 1;
    self.state |= flag;
  }
  return false;
}

bool ImgState::mMergeGamma(const ImgState& o) { return mergeFactor(*this, gamma, o, o.gamma, GAMMA_SET); }

bool ImgState::mMergeAspect(const ImgState& o) { return mergeFactor(*this, aspect, o, o.aspect, ASPECT_SET); }

bool ImgState::mMergeFlags(const ImgState& o, uint32_t mask) {
  if ((state & mask) == (o.state & mask)) return false;
  mCopyFlags(o, mask);
  return true;
}

// True only when a box already set is replaced by a different one; storing the first box gives
// false.
bool ImgState::mUpdateOut(const Imgbox& box) {
  if (state & OUT_SET) {
    if (sameBox(out, box)) return false;
    out = box;
    return true;
  }
  out = box;
  if (!isZero(box)) state |= OUT_SET;
  return false;
}

Record* ImgState::mRecordType() {
  static Field fields[] = {
      sf_field(3, SF_float, offsetof(ImgState, mincon), "mincon"),
      sf_field(4, SF_float, offsetof(ImgState, maxcon), "maxcon"),
      sf_field(1, 102, offsetof(ImgState, in), "in"),
      sf_field(2, 102, offsetof(ImgState, out), "out"),
      sf_field(8, SF_float, offsetof(ImgState, low_frac), "low_frac"),
      sf_field(9, SF_float, offsetof(ImgState, high_frac), "high_frac"),
      sf_field(5, SF_ulong, offsetof(ImgState, state), "state"),
      sf_field(6, SF_float, offsetof(ImgState, gamma), "gamma"),
      sf_field(7, SF_double, offsetof(ImgState, aspect), "aspect"),
  };
  static Record r;
  // Built on the first call, while name is still null; later calls get the same record. The 9 must
  // match the number of entries in fields.
  if (!r.name) r = sf_record(106, "ImgState", sizeof(ImgState), fields, 9, 1000, SF_REC_CONSTRUCTED);
  return &r;
}
