/*
 * Turns the raw quantity of a spot into the normalised one, names the methods and units involved,
 * and checks that an experiment's normalisation can be used at all. mGetSpotQuantity gathers the
 * member's pipetting factor, denominator and curve, passes them with the scale to
 * mset_normalise_quantity, and may then apply a multichannel factor. The method, units word and
 * scale kept in the experiment steer all of this. For old experiments mCheckNormalization first
 * rebuilds the method and denominators from the gel records, so it belongs before the first
 * quantity is read; for any version it switches normalisation off when a member lacks what the
 * method needs.
 */
#include "experiment/match_set_quantities.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "detection/gel_spots.h"
#include "experiment/match_set.h"
#include "foundation/name_tables.h"
#include "window/services/command_services.h"

namespace {

constexpr float kScalePpm = 1000000.0f;
constexpr float kScalePercent = 100.0f;

}  // namespace

const char* mset_norm_method_name(int method) {
  // Indexed by the method code, so the order must follow the MSET_NORM_ values.
  static const char* const names[] = {
      "Un-normalized",   "Analysis Set",   "All valid spots", "Total density on Gel Image",
      "Specified denominator", "Counts Loaded", "Mean log ratios", "Local regression",
  };
  if (method < 0 || method > MSET_NORM_LOCAL_REGRESSION) return "n.a.";
  return names[method];
}

std::string mset_norm_units_name(int units, const char* user_text) {
  // Indexed by the unit code. The null at code 3 must never reach the std::string constructor,
  // which is why user units return before the table is read.
  static const char* const plain[] = {"Un-norm", "PPM", "%", nullptr, "Norm", "K", "M"};
  int code = units & MSET_UNITS_CODE_MASK;
  bool comp = (units & MSET_UNITS_COMPENSATED) != 0;
  if (code > MSET_UNITS_M) return "Unknown";
  if (code == MSET_UNITS_USER) {
    std::string text = user_text ? user_text : "";
    return comp ? "(comp) " + text : text;
  }
  // 0x11 has code 1 and the compensation bit, giving "(comp)PPM". User text gets a space as well:
  // 0x13 with "ng" gives "(comp) ng".
  return comp ? std::string("(comp)") + plain[code] : std::string(plain[code]);
}

// Only the code bits choose the scale, so compensated units scale like plain ones. K, M and Norm
// change the name alone and keep a factor of 1.
float mset_norm_scale(int units, float user_scale) {
  switch (units & MSET_UNITS_CODE_MASK) {
    case MSET_UNITS_PPM: return kScalePpm;
    case MSET_UNITS_PERCENT: return kScalePercent;
    case MSET_UNITS_USER: return user_scale > 0 ? user_scale : 1.0f;
    default: return 1.0f;
  }
}

// With q 50, pipetting factor 1.2, denominator 3000 and PPM: 1.2 x 50 = 60, 60 / 3000 = 0.02, and
// 0.02 x 1000000 = 20000.
float mset_normalise_quantity(float q, int method, float pipetting_factor, float denominator,
                              const NormalizationCurve* curve, float scale) {
  // Comes before the denominator check, so an empty spot stays at 0 even in a gel whose
  // denominator is missing.
  if (q == 0) return 0;
  if (mset_norm_uses_denominator(method)) {
    // Written as a negated comparison so that a NaN denominator is caught together with 0 and
    // negative ones.
    if (!(denominator > 0)) return kMsetNoQuantity;
    q = float(pipetting_factor * q);
    q = float(q / denominator);
  } else if (method == MSET_NORM_LOCAL_REGRESSION && curve) {
    // Without a curve this branch is not entered and the raw quantity is only scaled.
    q = curve->mCorrect(q);
  }
  return float(scale * q);
}

// ---------------------------------------------------------------- experiment

namespace {

constexpr const char* kNotSupported = "Normalization method 'Counts loaded from Gel Record' not support anymore.";
constexpr const char* kNotSupportedDetail =
    "Normalization will be disabled.\nRun the Normalization tool to correct the problem.";
constexpr const char* kDisabling = "Normalization is being disabled.";
constexpr const char* kDisablingDetail = "Run the Normalization tool to correct the problem.";
constexpr const char* kDenominatorsDetail =
    "Not all the member gels' normalization denominators\nare non-zero.";
constexpr const char* kCurvesDetail = "Not all members gels have valid normalization curve";
constexpr const char* kCannotProceed = "Unable to proceed";
constexpr const char* kBadCompensation =
    "Invalid pipetting error compensation number,\nplease re-normalize Experiment.\n";
// Stored bases of older files.
constexpr int32_t kNormBasisDerive = 99;
// Inclusive upper bound: descriptions up to this version have their normalisation rebuilt by
// mCheckNormalization.
constexpr float kOldestRebuiltVersion = 3.0f;

void alert(const char* message, const char* detail) { app_commands().mAlert(ALERT_ALERT, message, detail, nullptr); }

// Bounded copy into a units text field: room for the terminator stays.
void copy_units_text(char* field, const char* text) {
  // Reads at most 16 bytes, so the source needs no terminator if it is at least that long. A null
  // text gives an empty field, and longer text is cut.
  std::size_t n = text ? strnlen(text, kMsetUnitsTextBytes - 1) : 0;
  if (n) std::memcpy(field, text, n);
  field[n] = '\0';
}

}  // namespace

const char* MatchSet::mGetNormMethodName() const { return mset_norm_method_name(m_norm_method); }

std::string MatchSet::mGetNormUnitsName(int code) const { return mset_norm_units_name(code, m_norm_units_text); }

// Bits outside the code are dropped, and the compensation bit comes from the flag alone: PPM with
// compensation is stored as 0x11.
void MatchSet::mSetNormUnits(int code, bool compensate) {
  m_norm_units = int16_t((code & MSET_UNITS_CODE_MASK) | (compensate ? MSET_UNITS_COMPENSATED : 0));
}

float MatchSet::mGetNormScale() const { return mset_norm_scale(m_norm_units, m_norm_scale); }

// Hands back the old unit so that a caller can restore it. The unit text is left as it was.
int MatchSet::mSetQuanUnits(int code) {
  int previous = m_quan_units;
  m_quan_units = code;
  return previous;
}

std::string MatchSet::mGetQuanUnitsText() const {
  if (m_quan_units == kMsetQuanUnitsUser) return std::string(m_quan_units_text, strnlen(m_quan_units_text, sizeof m_quan_units_text));
  return unit_name(m_quan_units);
}

// The neutral 1 covers both a missing member and a method that does not divide. A stored
// denominator is returned as it is, even when 0, so callers must test it before dividing.
float MatchSet::mGetMemberNormDenom(int number) const {
  MatchSetMember* m = mFindMember(number);
  if (!m || !mset_norm_uses_denominator(m_norm_method)) return 1.0f;
  return m->m_normDenom;
}

void MatchSet::mSetMemberNormDenom(int number, float value) {
  if (MatchSetMember* m = mFindMember(number)) m->m_normDenom = value;
}

// Null under any method but local regression, even if the member still holds a curve. The member
// keeps ownership.
NormalizationCurve* MatchSet::mGetMemberNormCurve(int number) const {
  MatchSetMember* m = mFindMember(number);
  if (!m || m_norm_method != MSET_NORM_LOCAL_REGRESSION) return nullptr;
  return m->m_normCurve.get();
}

// Takes ownership in every case: with an unknown number the curve is destroyed on return.
void MatchSet::mSetMemberNormCurve(int number, std::unique_ptr<NormalizationCurve> curve) {
  if (MatchSetMember* m = mFindMember(number)) m->m_normCurve = std::move(curve);
}

// Falls back to 1, which changes nothing, for the master, skipped members, uncompensated units, a
// missing gel record and a factor that is not above 0.
float MatchSet::mGetPipettingFactor(int number) const {
  if (number < 1 || number > mUsedMemberCount() || !(m_norm_units & MSET_UNITS_COMPENSATED)) return 1.0f;
  GspGelRecord* gel = mGetMemberGelRecord(number);
  return gel && gel->norm_comp_factor > 0 ? gel->norm_comp_factor : 1.0f;
}

float MatchSet::mGetCompensationFactor(int number) const { return mGetPipettingFactor(number); }

// Finds the unit the used members share. Unit 0 counts as not stated: 0, 2, 2 gives 2, while 2, 5
// is mixed and gives unit 0 and the result -1. Above the gel level the children's own m_quan_units
// are read without being recomputed, so update the children first.
int MatchSet::mUpdateQuanUnits() {
  int code = 0;
  std::string text;
  bool mixed = false;
  // Returns false at the first conflict, which ends the member loop.
  auto take = [&](int c, const char* t) {
    if (c == 0) return true;
    if (code == 0) {
      code = c;
      // Both fields hold 17 bytes, not always terminated.
      if (c == kMsetQuanUnitsUser && t) text = std::string(t, strnlen(t, kMsetUnitsTextBytes));
      return true;
    }
    if (c != code) {
      mixed = true;
      return false;
    }
    return true;
  };
  for (int n = 1; n <= mUsedMemberCount(); ++n) {
    MatchSetMember* m = mFindMember(n);
    if (!m) continue;
    if (m_treelevel < 2) {
      GspGelRecord* gel = m->m_gsp ? m->m_gsp->gel : nullptr;
      if (gel && !take(gel->quan_units, gel->quan_units_text)) break;
    } else if (m->m_childMset) {
      if (!take(m->m_childMset->m_quan_units, m->m_childMset->m_quan_units_text)) break;
    }
  }
  if (mixed) code = 0;
  m_quan_units = code;
  // For user units the text is that of the first member that has them; the texts of later members
  // are not compared.
  std::string name = code == kMsetQuanUnitsUser ? text : unit_area_name(code);
  copy_units_text(m_quan_units_text, name.c_str());
  return mixed ? -1 : 0;
}

float MatchSet::mGetSpotQuantity(int number, int spot, bool withoutMultichannel) const {
  GelSpots* gs = mGetMemberGelSpots(number);
  // An unknown gel, a spot out of range and a spot without the valid bit all give 0, not the -1
  // that stands for a missing denominator.
  if (!gs || spot < 0 || spot >= gs->totspots || !gs->set || !(gs->set[spot] & kMsetSpotValidBit)) return 0;
  // The multichannel corrections apply to a normalised experiment whose
  // setup assigns gels; an empty setup changes nothing.
  ExperimentMultichannel* mc =
      !withoutMultichannel && m_norm_method != MSET_NORM_NONE && mIsMultiplex() ? m_multichannel.get() : nullptr;
  // The pixel ratio replaces the whole calculation below: no denominator, curve or scale is
  // applied to it here.
  if (mc && mc->mIsPixelNormalizationEnabled()) return mc->mPixelRatio(int16_t(number), spot, true, true);
  float q = gs->mGetSpotQuantity(spot);
  MatchSetMember* m = mFindMember(number);
  // The curve can be passed whatever the method is, because the function reads it only for local
  // regression.
  q = mset_normalise_quantity(q, m_norm_method, mGetPipettingFactor(number), mGetMemberNormDenom(number),
                              m ? m->m_normCurve.get() : nullptr, mGetNormScale());
  // A quantity without value stays without one.
  if (mc && q > 0 && mc->mIsNormalizationEnabled()) q = float(mc->mSpotToSpotFactor(int16_t(number), spot) * q);
  return q;
}

float MatchSet::mGetMemberDetectionLimit(int number) const {
  GelSpots* gs = mGetMemberGelSpots(number);
  if (!gs) return 0;
  float q = gs->gel ? gs->gel->min_detect_spot : 0.0f;
  q = float(mGetNormScale() * q);
  if (mset_norm_uses_denominator(m_norm_method)) {
    float d = mGetMemberNormDenom(number);
    // Unlike a spot quantity of 0, a limit of 0 also becomes -1 when the denominator is missing.
    if (!(d > 0)) return kMsetNoQuantity;
    // With a raw limit of 3, PPM, denominator 6000 and factor 1, 3000000 / 6000 gives 500.
    q = float(float(q / d) * mGetPipettingFactor(number));
  } else if (m_norm_method == MSET_NORM_LOCAL_REGRESSION) {
    MatchSetMember* m = mFindMember(number);
    if (m && m->m_normCurve) q = m->m_normCurve->mCorrect(q);
  }
  return q;
}

bool MatchSet::mCheckPipettingFactors(const PlacementDesc* /*placement*/) const {
  // The factors sit in gel records, so experiments of tree level 2 and up pass unchecked, as do
  // uncompensated ones.
  if (m_treelevel >= 2 || !(m_norm_units & MSET_UNITS_COMPENSATED)) return true;
  for (int n = 1; n <= mUsedMemberCount(); ++n) {
    GspGelRecord* gel = mGetMemberGelRecord(n);
    // A member without a gel record does not fail the check. mGetPipettingFactor quietly uses 1
    // for a bad factor, so this check is what tells the user about it.
    if (gel && !(gel->norm_comp_factor > 0)) {
      alert(kCannotProceed, kBadCompensation);
      return false;
    }
  }
  return true;
}

// Methods that need neither denominators nor curves pass at once. The placement serves only as a
// switch: null makes the check silent, anything else shows the reason.
bool MatchSet::mValidateNormalization(const PlacementDesc* placement) const {
  const char* detail = nullptr;
  if (mset_norm_uses_denominator(m_norm_method)) {
    // A number without a member passes here, as its denominator reads as 1; in the curve loop
    // below the same gap fails.
    for (int n = 1; n <= mUsedMemberCount() && !detail; ++n)
      if (!(mGetMemberNormDenom(n) > 0)) detail = kDenominatorsDetail;
  } else if (m_norm_method == MSET_NORM_LOCAL_REGRESSION) {
    for (int n = 1; n <= mUsedMemberCount() && !detail; ++n)
      if (!mGetMemberNormCurve(n)) detail = kCurvesDetail;
  }
  if (!detail) return true;
  if (placement) {
    std::string title = "Unable to normalize " + (m_item ? m_item->mName() : std::string());
    alert(title.c_str(), detail);
  }
  return false;
}

bool MatchSet::mCheckNormalization() {
  if (m_desc_ver <= kOldestRebuiltVersion) {
    int basis = m_norm_basis;
    // The basis is not recorded and has to be worked out from the gel records. The result is
    // stored further down, so a second run does not derive it again.
    if (basis == kNormBasisDerive) {
      if (m_norm_units == 0) {
        basis = 0;
      } else {
        int used = mUsedMemberCount(), counts = 0, specified = 0;
        for (int n = 1; n <= used; ++n) {
          GspGelRecord* gel = mGetMemberGelRecord(n);
          if (!gel) continue;
          // Values of 1 or less count as not given, here and for the specified denominator.
          if (gel->cnts_loaded > 1) ++counts;
          if (gel->norm_spec_denom > 1.0f) ++specified;
        }
        // A basis holds only if every used member supports it, and the specified denominator wins.
        // With 4 members, 4 specified gives that method; 3 specified and 4 with counts gives
        // counts loaded; 3 and 3 gives none.
        basis = specified == used ? MSET_NORM_SPECIFIED : counts == used ? MSET_NORM_COUNTS_LOADED : 0;
      }
    } else if (basis == 0) {
      m_norm_units = 0;
    }
    m_norm_basis = basis;
    // Copies one field of each gel record into the member's denominator. Members without a record
    // keep the value they had.
    auto each_record = [&](auto take) {
      for (int n = 1; n <= mUsedMemberCount(); ++n)
        if (GspGelRecord* gel = mGetMemberGelRecord(n)) mSetMemberNormDenom(n, take(*gel));
    };
    switch (basis) {
      case 0: m_norm_method = MSET_NORM_NONE; break;
      case MSET_NORM_ANALYSIS_SET:
        m_norm_method = basis;
        each_record([](const GspGelRecord& g) { return g.norm_userset; });
        break;
      case MSET_NORM_VALID_SPOTS:
        m_norm_method = basis;
        each_record([](const GspGelRecord& g) { return g.norm_totspots; });
        break;
      case MSET_NORM_TOTAL_DENSITY:
        m_norm_method = basis;
        each_record([](const GspGelRecord& g) { return g.norm_totdens; });
        break;
      case MSET_NORM_SPECIFIED:
        m_norm_method = basis;
        each_record([](const GspGelRecord& g) { return g.norm_spec_denom; });
        break;
      case MSET_NORM_COUNTS_LOADED:
        alert(kNotSupported, kNotSupportedDetail);
        // Method, basis and units are cleared together, so the units no longer name a scale for
        // quantities that are not normalised.
        m_norm_basis = m_norm_method = 0;
        m_norm_units = 0;
        break;
      // Any other basis leaves the stored method standing, to be judged by the validation below.
      default: break;
    }
  }
  if (m_norm_method == MSET_NORM_NONE) return false;
  // Its content does not matter: passing a non-null pointer makes mValidateNormalization show the
  // reason before the alert here says that normalisation is disabled.
  PlacementDesc placement{};
  if (!mValidateNormalization(&placement)) {
    alert(kDisabling, kDisablingDetail);
    m_norm_basis = m_norm_method = 0;
    m_norm_units = 0;
    return false;
  }
  return true;
}
