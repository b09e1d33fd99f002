/*
 * Works out the normalization of an experiment's gels and writes it back on request. Choices go
 * into a copy of the match set, while sums, pairs and fits are read from the experiment itself and
 * kept in one record a member. Choosing a method runs mCompute, which picks that method's
 * calculation; finished results are kept, so returning to a method costs little. Callers need a
 * successful mValidate before mApply, because mApply takes the records as they stand. mApply then
 * compares the copy with the experiment to build the audit lines while it writes the new settings.
 */
#include "quantities/normalization_model.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <strings.h>

#include "detection/gel_spots.h"
#include "experiment/match_set.h"
#include "experiment/match_set_quantities.h"
#include "foundation/exceptions.h"
#include "quantities/multiplex_gels.h"
#include "window/services/command_services.h"
#include "window/commands/message_line.h"
#include "window/graphics/cursors.h"
#include "workset/gel_images/gel_image.h"
#include "workset/items/wsitem.h"

namespace {

constexpr const char* kNormTag = "HA";
constexpr float kPpmScale = 1000000.0f;
constexpr float kPercentScale = 100.0f;
constexpr const char* kNoSetText = "Unable to normalize based on Analysis Set.\nNo analysis set selected.";
constexpr const char* kBadScaleText = "Specified scale factor must be > 0.0.";
// Set-word bits of the gel spots.
constexpr uint32_t kValidBit = 0x400;
// Tested on its own in two places: mComputeValidTotals turns it into a warning flag, while
// mComputePairs leaves such spots out of the pairs altogether.
constexpr uint32_t kSaturatedBit = 0x1000;

// The record is static because mGetRecord hands out a reference to it for member numbers out of
// range, and that reference must outlive the call.
const NormalizationMemberRecord& empty_record() {
  static const NormalizationMemberRecord record;
  return record;
}

// As a stream writes a float.
std::string float_text(float value) {
  // The stream's default of six significant digits applies: 0.5 gives "0.5" and 1234567 gives
  // "1.23457e+06". The audit lines therefore carry a rounded value, not the exact one.
  std::ostringstream o;
  o << value;
  return o.str();
}

// m_norm_units packs two things into one integer, the scale code in the masked bits and the
// compensation as a flag beside it. Comparing the whole integer with a code would fail as soon as
// compensation is on.
int scale_code(const MatchSet& set) { return set.m_norm_units & MSET_UNITS_CODE_MASK; }
bool compensated(const MatchSet& set) { return (set.m_norm_units & MSET_UNITS_COMPENSATED) != 0; }

// The analysis set of that name (without regard to case), or -1.
int find_set(ExperimentAnalysisSets* sets, const char* name) {
  // An empty name matches nothing, so an experiment with no set chosen gets -1 and not the first
  // set in the list. Where two names differ in case alone, the lower index wins.
  if (!sets || !name || !*name) return -1;
  for (int i = 0; i < sets->mCount(); ++i)
    if (::strcasecmp(sets->mNameOf(i).c_str(), name) == 0) return i;
  return -1;
}

// Shows a text on the message line with the busy cursor for a scope.
class BusyNotice {
 public:
  // Message and cursor are put up together here and taken down together by the destructor, so a
  // loop body that leaves early with continue still restores both.
  explicit BusyNotice(const std::string& text) {
    skel_msgf("Totaling density for %s", text.c_str());
    vgi_busy_cursor();
  }
  ~BusyNotice() {
    vgi_pop_cursor();
    skel_clear_msg();
  }
  // A copy would pop the cursor a second time for a single push, so copying is ruled out.
  BusyNotice(const BusyNotice&) = delete;
  BusyNotice& operator=(const BusyNotice&) = delete;
};

}  // namespace

NormalizationModel::NormalizationModel(MatchSet* experiment) : m_experiment(experiment) {
  // The null test has to come first, as the member count is read through the pointer. An exception
  // here leaves no model behind, so the other methods can count on at least one member.
  if (!experiment || experiment->mUsedMemberCount() < 1) throw CTLException(kNormTag);
  m_copy = std::make_unique<MatchSet>(false);
  *m_copy = *experiment;
  const int n = experiment->mUsedMemberCount();
  // One record more than there are members, so that a member number is directly an index. Three
  // members make four records, and mMemberCount takes the extra one off again.
  m_records.resize(std::size_t(n) + 1);
  for (int m = 1; m <= n; ++m) {
    NormalizationMemberRecord& r = m_records[std::size_t(m)];
    // A denominator stored in a member is a typed value only under the specified method; under
    // another method it is a computed total. In that case the record keeps its default of 1.0.
    if (experiment->m_norm_method == MSET_NORM_SPECIFIED)
      if (MatchSetMember* member = experiment->mFindMember(m)) r.specifiedValue = member->m_normDenom;
    if (GspGelRecord* gel = experiment->mGetMemberGelRecord(m)) r.countsLoaded = float(gel->cnts_loaded);
  }
  // The reference gel holds the master's own spots: the member whose spots
  // are the master's, else the member the master was made from.
  if (GelSpots* master = experiment->mGetMemberGelSpots(0)) {
    // Members are numbered from 1, so m_reference at 0 means not found yet and also ends the loop
    // at the first hit.
    for (int m = 1; m <= n && !m_reference; ++m)
      if (experiment->mGetMemberGspId(m) == master->m_gspId) m_reference = m;
    // Runs through the members only if the first pass found none, so a direct match at member 3
    // wins over a source match at member 1. If both passes fail the reference stays 0 and
    // mComputePairs makes no pairs.
    for (int m = 1; m <= n && !m_reference; ++m)
      if (experiment->mGetMemberGspId(m) == master->from_gsp_id) m_reference = m;
  }
}

// Defined here and not in the header, where MatchSet is only declared: the unique_ptr to the copy
// needs the complete type to delete it.
NormalizationModel::~NormalizationModel() = default;

// ---------------------------------------------------------------------------
// Choices.

void NormalizationModel::mSetEnabled(bool on) {
  // Switching on starts from fixed defaults and not from the settings in use before: valid spots,
  // PPM and compensation off. Switching off changes the method alone, and the mCompute that
  // follows then has nothing to do.
  if (on) {
    m_copy->m_norm_method = MSET_NORM_VALID_SPOTS;
    m_copy->m_norm_scale = kPpmScale;
    m_copy->mSetNormUnits(MSET_UNITS_PPM, false);
  } else {
    m_copy->m_norm_method = MSET_NORM_NONE;
  }
  mCompute();
}

void NormalizationModel::mSetMethod(int method) {
  m_copy->m_norm_method = method;
  // The two methods based on ratios to the reference member start unscaled, the others in PPM. The
  // code is set anew at each call, so a scale picked earlier is lost when the method changes, and
  // compensation is cleared with it.
  const int code = method == MSET_NORM_MEAN_LOG_RATIOS || method == MSET_NORM_LOCAL_REGRESSION ? MSET_UNITS_NORM
                                                                                                 : MSET_UNITS_PPM;
  m_copy->mSetNormUnits(code, false);
  mCompute();
}

int NormalizationModel::mGetMethod() const { return m_copy->m_norm_method; }

// mSetNormUnits takes code and compensation together, so this setter passes the current
// compensation along and mSetCompensation passes the current code. Otherwise a change of one would
// reset the other.
void NormalizationModel::mSetScaleCode(int code) { m_copy->mSetNormUnits(code, compensated(*m_copy)); }
int NormalizationModel::mGetScaleCode() const { return scale_code(*m_copy); }
bool NormalizationModel::mGetCompensation() const { return compensated(*m_copy); }
void NormalizationModel::mSetCompensation(bool on) { m_copy->mSetNormUnits(scale_code(*m_copy), on); }

// Stores the factor unchecked and leaves the scale code alone. mValidate looks at the factor only
// when the code is the user's one.
void NormalizationModel::mSetUserScale(float factor, const std::string& unitsText) {
  m_copy->m_norm_scale = factor;
  // One byte is held back for the terminator, so a text longer than the array is cut and still
  // ends properly.
  const std::size_t n = std::min(unitsText.size(), sizeof m_copy->m_norm_units_text - 1);
  std::memcpy(m_copy->m_norm_units_text, unitsText.data(), n);
  m_copy->m_norm_units_text[n] = '\0';
}

void NormalizationModel::mSetAnalysisSetName(const std::string& name) {
  const std::size_t n = std::min(name.size(), sizeof m_copy->m_norm_anlset_name - 1);
  std::memcpy(m_copy->m_norm_anlset_name, name.data(), n);
  m_copy->m_norm_anlset_name[n] = '\0';
}

void NormalizationModel::mSetSpecifiedValue(int member, float value) {
  // Numbers out of range are ignored, which also keeps record 0 untouched. The value itself is not
  // checked here; mValidate refuses one that is zero, negative or not finite.
  if (member >= 1 && member <= mMemberCount()) m_records[std::size_t(member)].specifiedValue = value;
}

MultiplexGelManager* NormalizationModel::mCopySetup() const { return multiplex_manager_of(m_copy.get()); }
MultiplexGelManager* NormalizationModel::mExperimentSetup() const { return multiplex_manager_of(m_experiment); }

bool NormalizationModel::mGetSpotToSpot() const {
  // A copy without a multichannel setup reads as off, and mSetSpotToSpot does nothing for it, so
  // callers need not ask first whether a setup exists.
  MultiplexGelManager* setup = mCopySetup();
  return setup && setup->m_enableNormalization;
}

void NormalizationModel::mSetSpotToSpot(bool on) {
  if (MultiplexGelManager* setup = mCopySetup()) setup->mSetNormalizationEnabled(on);
}

// ---------------------------------------------------------------------------
// Multichannel.

void NormalizationModel::mVerifyMultichannel(const PlacementDesc* placement) {
  // This works on the setup of the experiment itself, whereas mCheckMultichannel tests the working
  // copy's, which carries the choices not yet applied.
  MultiplexGelManager* setup = mExperimentSetup();
  if (!setup || !m_experiment->mIsMultiplex()) {
    app_commands().mAlert(ALERT_ALERT, kMpgInvalidSetup,
                          "Please use 'Configure Experiment' to setup the\nMultichannel Experiment.",
                          placement ? placement->window : nullptr);
    return;
  }
  setup->mCheckSpotNormalization(placement);
}

bool NormalizationModel::mCheckMultichannel() {
  MultiplexGelManager* setup = mCopySetup();
  if (!setup || !m_copy->mIsMultiplex()) return false;
  // The reason for a refusal is dropped because the caller needs a yes or no; mValidate makes the
  // same call and keeps the text.
  std::string message;
  return setup->mValidate(true, message);
}

// ---------------------------------------------------------------------------
// Computing.

bool NormalizationModel::mHasSaturated() const {
  // The flags are set by mComputeValidTotals alone, so this answers false until the valid spots
  // method has been computed. Record 0 is passed over too, but its flag stays false.
  for (const NormalizationMemberRecord& r : m_records)
    if (r.hasSaturated) return true;
  return false;
}

void NormalizationModel::mCompute() {
  // Specified values and loaded counts need no calculation, since the constructor or
  // mSetSpecifiedValue has already put them into the records. They reach the default together with
  // the disabled state.
  switch (m_copy->m_norm_method) {
    case MSET_NORM_ANALYSIS_SET: mComputeSetTotals(); break;
    case MSET_NORM_VALID_SPOTS: mComputeValidTotals(); break;
    case MSET_NORM_TOTAL_DENSITY: mComputeDensityTotals(); break;
    case MSET_NORM_MEAN_LOG_RATIOS: mComputeLogRatios(); break;
    case MSET_NORM_LOCAL_REGRESSION: mComputeFits(); break;
    default: break;
  }
}

void NormalizationModel::mComputeSetTotals() {
  ExperimentAnalysisSets* sets = m_experiment->mGetAnalysisSets();
  const int set = find_set(sets, m_copy->m_norm_anlset_name);
  // A name that matches no set leaves the records untouched. mValidate looks the name up itself
  // before it reads the totals.
  if (set < 0) return;
  const int64_t id = sets->mSetId(set);
  const std::vector<int32_t>* spots = sets->mSpotList(set);
  // The totals stand for the set's spots as they were summed: a set edited
  // since (same id, other spots) is summed again.
  const std::vector<int32_t> now = spots ? *spots : std::vector<int32_t>();
  // An id of 0 never counts as computed, because m_setId also starts at 0 and a first call would
  // otherwise be skipped.
  if (id == m_setId && id != 0 && now == m_setSpots) return;
  m_setId = id;
  m_setSpots = now;
  for (int m = 1; m <= mMemberCount(); ++m) {
    NormalizationMemberRecord& r = m_records[std::size_t(m)];
    // Summing in double keeps small quantities from being lost against a large running total; the
    // sum is narrowed to float once, at the end.
    double sum = 0;
    int count = 0;
    GelSpots* gs = m_experiment->mGetMemberGelSpots(m);
    if (gs && spots)
      for (int32_t spot : *spots) {
        // Only spots matched to a valid spot of the member count.
        const int j = m_experiment->mMemberSpotOfMasterSpot(m, spot);
        // A negative index means that this member has no spot for the set's spot. It is left out
        // of both count and sum, so 10 spots in the set with 7 matched give a count of 7.
        if (j < 0) continue;
        ++count;
        sum += gs->mGetSpotQuantity(j);
      }
    r.setQuantity = float(sum);
    r.setSpotCount = count;
  }
}

void NormalizationModel::mComputeValidTotals() {
  // The flag is set before the work and never cleared, so these totals are made once in the life
  // of a model.
  if (m_validTotals) return;
  m_validTotals = true;
  for (int m = 1; m <= mMemberCount(); ++m) {
    NormalizationMemberRecord& r = m_records[std::size_t(m)];
    GelSpots* gs = m_experiment->mGetMemberGelSpots(m);
    double sum = 0;
    int count = 0;
    bool saturated = false;
    // A member without spots or without set words skips the loop and gets a total of 0, which
    // mValidate then refuses as a denominator.
    for (int i = 0; gs && gs->set && i < gs->totspots; ++i) {
      // Tested ahead of the valid bit, so a saturated spot raises the flag even if it is not valid
      // and adds nothing to the total.
      saturated = saturated || (gs->set[i] & kSaturatedBit);
      if (!(gs->set[i] & kValidBit)) continue;
      ++count;
      sum += gs->mGetSpotQuantity(i);
    }
    r.validQuantity = float(sum);
    r.validCount = count;
    r.hasSaturated = saturated;
  }
}

void NormalizationModel::mComputeDensityTotals() {
  if (m_densityTotals) return;
  m_densityTotals = true;
  for (int m = 1; m <= mMemberCount(); ++m) {
    NormalizationMemberRecord& r = m_records[std::size_t(m)];
    // Cleared first because the loop has several early exits: a member whose image is absent, has
    // no size or yields no pixels ends with a density of 0 and so fails mValidate.
    r.totalDensity = 0;
    r.pixelCount = 0;
    GelImage* image = m_experiment->mGetMemberGelImage(m);
    if (!image || image->h.nxpix <= 0 || image->h.nypix <= 0) continue;
    Wsitem* item = m_experiment->mGetMemberGimItem(m);
    BusyNotice notice(item ? item->mDisplayName() : m_experiment->mGetMemberName(m));
    if (image->mClaimPixels(false) != 0 || !image->pixels) continue;
    // Widened before the multiplication: 50000 by 50000 pixels is 2500000000, more than 32 bits
    // with a sign can hold. The count kept for display is capped at 2147483647 further down.
    const int64_t count = int64_t(image->h.nxpix) * image->h.nypix;
    double sum = 0;
    for (int64_t k = 0; k < count; ++k) sum += image->pixels[k];
    // Claim and release go in pairs, so release comes only after a claim that gave pixels and as
    // soon as the sum is made. The header values used below are not pixel data.
    image->mReleasePixels(false, true);
    // No density from an image without its height-to-density factor.
    const double factor = image->h.hgt_to_den;
    // Pixel sum times pixel area, divided by the factor: a dx and dy of 0.5 each, a sum of 8000
    // and a factor of 4 give 0.25 * 8000 / 4 = 500.
    r.totalDensity = factor > 0 ? float(double(image->dx) * double(image->dy) * sum / factor) : 0.0f;
    r.pixelCount = int32_t(std::min<int64_t>(count, INT32_MAX));
  }
}

void NormalizationModel::mComputePairs() {
  // Both ratio methods use the same pairs, so whichever runs first makes them. If there is no
  // master or no reference member the pairs stay empty, and mValidate reports too few matched
  // spots.
  if (m_pairsMade) return;
  m_pairsMade = true;
  GelSpots* master = m_experiment->mGetMemberGelSpots(0);
  GelSpots* reference = m_reference ? m_experiment->mGetMemberGelSpots(m_reference) : nullptr;
  if (!master || !reference) return;
  // The reference member's spot for each master spot is looked up once here and reused for every
  // member. The lower bound of 0 keeps a negative count from turning into a huge size.
  std::vector<int> referenceSpots(std::size_t(std::max<int>(master->totspots, 0)));
  for (int i = 0; i < master->totspots; ++i)
    referenceSpots[std::size_t(i)] = m_experiment->mMemberSpotOfMasterSpot(m_reference, i);
  auto usable = [](const GelSpots* gs, int spot, float* quantity) {
    // The index is tested before it is used on the set words, since a master spot that is
    // unmatched in this member comes as a negative number.
    if (spot < 0 || (gs->set[spot] & kSaturatedBit)) return false;
    *quantity = gs->mGetSpotQuantity(spot);
    // A quantity of 0 or less has no logarithm.
    return *quantity > 0 && std::isfinite(*quantity);
  };
  for (int m = 1; m <= mMemberCount(); ++m) {
    std::vector<QuantityPair>& pairs = m_records[std::size_t(m)].pairs;
    pairs.clear();
    GelSpots* gs = m_experiment->mGetMemberGelSpots(m);
    if (!gs) continue;
    for (int i = 0; i < master->totspots; ++i) {
      const int a = referenceSpots[std::size_t(i)];
      // The reference member is paired with itself, so its two quantities are equal in each pair
      // and it passes the same count test as the others.
      const int b = m == m_reference ? a : m_experiment->mMemberSpotOfMasterSpot(m, i);
      QuantityPair p;
      // Both sides must be usable or the master spot is dropped for this member. Pair counts can
      // therefore differ from member to member, and a pair's position in the list says nothing
      // about its master spot.
      if (usable(reference, a, &p.r) && usable(gs, b, &p.q)) pairs.push_back(p);
    }
  }
}

void NormalizationModel::mComputeLogRatios() {
  if (m_logRatios) return;
  m_logRatios = true;
  // The pairs must exist before the statistics are taken; mComputeFits depends on the same step.
  // The call returns at once if the other method has made them already.
  mComputePairs();
  for (int m = 1; m <= mMemberCount(); ++m) {
    NormalizationMemberRecord& r = m_records[std::size_t(m)];
    const LogRatioStats s = log_ratio_stats(r.pairs);
    r.meanLogRatio = float(s.mean);
    r.sdLogRatio = float(s.sd);
    r.pairCount = s.n;
  }
}

void NormalizationModel::mComputeFits() {
  if (m_fitted) return;
  m_fitted = true;
  mComputePairs();
  for (int m = 1; m <= mMemberCount(); ++m) {
    NormalizationMemberRecord& r = m_records[std::size_t(m)];
    r.fit = normalization_fit_member(r.pairs);
  }
}

// ---------------------------------------------------------------------------
// Results.

const NormalizationMemberRecord& NormalizationModel::mGetRecord(int member) const {
  // Record 0 exists but belongs to no member, so 0 is answered with the empty record just like a
  // number past the end.
  if (member < 1 || member > mMemberCount()) return empty_record();
  return m_records[std::size_t(member)];
}

std::unique_ptr<NormalizationCurve> NormalizationModel::mGetMemberCurve(int member) const {
  // A new curve is built from the stored fit at each call and belongs to the caller, so mApply can
  // hand one to the experiment while a view holds another.
  return normalization_curve_from_fit(mGetRecord(member).fit);
}

std::vector<QuantityPair> NormalizationModel::mGetQuantityPairs(int member) const { return mGetRecord(member).pairs; }

float NormalizationModel::mGetResultingDenominator(int member) const {
  // Ten to the power of minus the mean: a mean of 0 gives 1, a mean of 1 gives 0.1 and a mean of
  // -1 gives 10. A member out of range gives 1, as the empty record's mean is 0.
  return float(1.0 / std::pow(10.0, double(mGetRecord(member).meanLogRatio)));
}

bool NormalizationModel::mValidate(std::string& text) {
  text.clear();
  const int method = m_copy->m_norm_method;
  bool valid = true;
  auto each = [&](auto value) {
    // Written as not greater than 0 so that NaN fails as well; infinity passes that comparison and
    // needs the second test. The flag is only ever lowered, so one bad member is enough to refuse
    // the whole experiment.
    for (int m = 1; m <= mMemberCount(); ++m)
      if (!(value(m_records[std::size_t(m)]) > 0) || !std::isfinite(double(value(m_records[std::size_t(m)]))))
        valid = false;
  };
  // The log-ratio methods need two pairs a member: one says nothing of a
  // ratio's spread, and none would make a denominator of 1 that no spot
  // supports.
  auto enough_pairs = [&](auto count) {
    for (int m = 1; m <= mMemberCount(); ++m)
      if (count(m_records[std::size_t(m)]) < 2) {
        // The text names the first member that falls short, by its image name if there is one.
        // Since text is then not empty, the general denominator message below does not replace it.
        std::string name = m_experiment->mGetMemberImageName(m);
        if (name.empty()) name = m_experiment->mGetMemberName(m);
        text = kNormNotEnoughSpots + name;
        return false;
      }
    return true;
  };
  switch (method) {
    case MSET_NORM_NONE: break;
    case MSET_NORM_ANALYSIS_SET:
      // Checked before computing, because the totals in the records say nothing about whether the
      // name still belongs to a set.
      if (find_set(m_experiment->mGetAnalysisSets(), m_copy->m_norm_anlset_name) < 0) {
        text = kNoSetText;
        valid = false;
        break;
      }
      mCompute();
      each([](const NormalizationMemberRecord& r) { return r.setQuantity; });
      break;
    case MSET_NORM_VALID_SPOTS:
      mCompute();
      each([](const NormalizationMemberRecord& r) { return r.validQuantity; });
      break;
    case MSET_NORM_TOTAL_DENSITY:
      mCompute();
      each([](const NormalizationMemberRecord& r) { return r.totalDensity; });
      break;
    case MSET_NORM_SPECIFIED: each([](const NormalizationMemberRecord& r) { return r.specifiedValue; }); break;
    case MSET_NORM_COUNTS_LOADED: each([](const NormalizationMemberRecord& r) { return r.countsLoaded; }); break;
    case MSET_NORM_MEAN_LOG_RATIOS:
      mCompute();
      valid = enough_pairs([](const NormalizationMemberRecord& r) { return r.pairCount; });
      // Enough pairs do not yet make a usable denominator: a mean of 50 gives 1e-50, which becomes
      // 0 as a float and is refused here.
      if (valid)
        for (int m = 1; m <= mMemberCount(); ++m)
          if (!(mGetResultingDenominator(m) > 0) || !std::isfinite(mGetResultingDenominator(m))) valid = false;
      break;
    case MSET_NORM_LOCAL_REGRESSION:
      mCompute();
      valid = enough_pairs([](const NormalizationMemberRecord& r) { return r.fit.pairCount; });
      break;
    default: valid = false; break;
  }
  if (!valid) {
    if (text.empty()) text = kNormDenominatorsInvalid;
    return false;
  }
  // The factor matters only for the user's scale, as mApply sets fixed factors for the other
  // codes. The negated comparison refuses NaN too.
  if (scale_code(*m_copy) == MSET_UNITS_USER &&
      (!(m_copy->m_norm_scale > 0) || !std::isfinite(double(m_copy->m_norm_scale)))) {
    text = kBadScaleText;
    return false;
  }
  // The setup checked is the one the apply leaves: the working copy's.
  MultiplexGelManager* setup = mCopySetup();
  if (setup && m_copy->mIsMultiplex() && (setup->m_enableNormalization || setup->m_enablePixelNormalization))
    return setup->mValidate(true, text);
  return true;
}

bool NormalizationModel::mReportSetupNotMembers(const PlacementDesc* placement) const {
  MultiplexGelManager* setup = mCopySetup();
  // The same condition as at the end of mValidate, so gels are reported only when the setup takes
  // part in the validation.
  if (!setup || !m_copy->mIsMultiplex() || !(setup->m_enableNormalization || setup->m_enablePixelNormalization))
    return false;
  return setup->mReportNotMembers(placement);
}

void NormalizationModel::mApply() {
  MatchSet& e = *m_experiment;
  const MatchSet& w = *m_copy;
  std::vector<std::string> lines;
  const int method = w.m_norm_method;
  const int n = mMemberCount();
  if (method == MSET_NORM_NONE) {
    if (e.m_norm_method != MSET_NORM_NONE) lines.push_back("Disabled normalization");
    e.m_norm_method = MSET_NORM_NONE;
    e.m_norm_scale = 1.0f;
    e.m_norm_units = 0;
  } else {
    // ---- method ----
    const bool changed = e.m_norm_method != method;
    if (method == MSET_NORM_ANALYSIS_SET) {
      // Another set is another normalisation, though the method stays.
      if (changed || std::strcmp(e.m_norm_anlset_name, w.m_norm_anlset_name) != 0)
        lines.push_back(std::string("Analysis Set: ") + w.m_norm_anlset_name);
      // Both arrays are the same member of the same type, so the whole array is copied, and
      // mSetAnalysisSetName has kept the working copy's text terminated.
      std::memcpy(e.m_norm_anlset_name, w.m_norm_anlset_name, sizeof e.m_norm_anlset_name);
    } else if (method == MSET_NORM_SPECIFIED) {
      if (changed) lines.push_back(mset_norm_method_name(method));
      // This logging loop has to run before the denominators are written, because it compares each
      // new value with the one still in the experiment. Changing 2 to 3 for one member of four
      // logs that one line if the method stays the same.
      for (int m = 1; m <= n; ++m) {
        const float value = m_records[std::size_t(m)].specifiedValue;
        // Values typed anew are logged though the method stays.
        if (changed || e.mGetMemberNormDenom(m) != value)
          lines.push_back("'" + e.mGetMemberSpotsName(m) + "': " + float_text(value));
      }
    } else if (changed) {
      lines.push_back(mset_norm_method_name(method));
    }
    e.m_norm_method = method;
    // ---- denominators or curves ----
    for (int m = 1; m <= n; ++m) {
      // Every branch stores a value worked out earlier, so nothing is computed here but the small
      // conversion of a log ratio and the building of a curve.
      const NormalizationMemberRecord& r = m_records[std::size_t(m)];
      switch (method) {
        case MSET_NORM_ANALYSIS_SET: e.mSetMemberNormDenom(m, r.setQuantity); break;
        case MSET_NORM_VALID_SPOTS: e.mSetMemberNormDenom(m, r.validQuantity); break;
        case MSET_NORM_TOTAL_DENSITY: e.mSetMemberNormDenom(m, r.totalDensity); break;
        case MSET_NORM_SPECIFIED: e.mSetMemberNormDenom(m, r.specifiedValue); break;
        case MSET_NORM_MEAN_LOG_RATIOS: e.mSetMemberNormDenom(m, mGetResultingDenominator(m)); break;
        case MSET_NORM_LOCAL_REGRESSION: e.mSetMemberNormCurve(m, mGetMemberCurve(m)); break;
        default: break;
      }
    }
    // ---- scale ----
    const int code = scale_code(w);
    // Compared before mSetNormUnits changes the experiment's code, for the same reason as the
    // method above.
    const bool scaleChanged = scale_code(e) != code;
    // The compensation chosen holds for every scale.
    const bool comp = compensated(w);
    switch (code) {
      case MSET_UNITS_PPM:
        if (scaleChanged) lines.push_back("Scaling: PPM (x1000000)");
        e.m_norm_scale = kPpmScale;
        e.mSetNormUnits(code, comp);
        break;
      case MSET_UNITS_PERCENT:
        if (scaleChanged) lines.push_back("Scaling: Percent (x100)");
        e.m_norm_scale = kPercentScale;
        e.mSetNormUnits(code, comp);
        break;
      case MSET_UNITS_NORM:
        if (scaleChanged) lines.push_back("Scaling: none (x1)");
        e.m_norm_scale = 1.0f;
        e.mSetNormUnits(code, comp);
        break;
      case MSET_UNITS_USER: {
        // The factor comes from mset_norm_scale, the same helper the panel shows its factor
        // through, so the value logged and stored follows the same rule as the one displayed.
        const float factor = mset_norm_scale(w.m_norm_units, w.m_norm_scale);
        if (scaleChanged) {
          lines.push_back("User specified scaling");
          lines.push_back("Scale factor: " + float_text(factor));
          lines.push_back(std::string("Units: ") + w.mGetNormUnitsName(MSET_UNITS_USER));
        }
        e.m_norm_scale = factor;
        e.mSetNormUnits(code, comp);
        std::memcpy(e.m_norm_units_text, w.m_norm_units_text, sizeof e.m_norm_units_text);
        // Terminates the text whatever the copied array held in its last byte.
        e.m_norm_units_text[sizeof e.m_norm_units_text - 1] = '\0';
        break;
      }
      default: break;
    }
    // ---- multichannel ----
    MultiplexGelManager* setup = mExperimentSetup();
    MultiplexGelManager* chosen = mCopySetup();
    // Written only when the two differ, so applying an unchanged choice neither touches the setup
    // nor adds an audit line.
    if (setup && chosen && e.mIsMultiplex() && setup->m_enableNormalization != chosen->m_enableNormalization) {
      lines.push_back(chosen->m_enableNormalization ? "Enabled multiplex spot normalization"
                                                    : "Disabled multiplex spot normalization");
      setup->mSetNormalizationEnabled(chosen->m_enableNormalization);
    }
  }
  // ---- the gel records' legacy values ----
  if (method >= MSET_NORM_ANALYSIS_SET && method <= MSET_NORM_SPECIFIED) {
    e.m_norm_basis = method;
    for (int m = 1; m <= n; ++m) {
      GelSpots* gs = e.mGetMemberGelSpots(m);
      GspGelRecord* gel = gs ? gs->gel : nullptr;
      if (!gel) continue;
      float* field = method == MSET_NORM_ANALYSIS_SET   ? &gel->norm_userset
                     : method == MSET_NORM_VALID_SPOTS ? &gel->norm_totspots
                     : method == MSET_NORM_TOTAL_DENSITY ? &gel->norm_totdens
                                                         : &gel->norm_spec_denom;
      // Read back from the experiment and not from the record, so the legacy field repeats exactly
      // what the member now holds.
      const float denominator = e.mFindMember(m) ? e.mFindMember(m)->m_normDenom : 1.0f;
      // A gel whose field already has the value is skipped, so its spots are not marked as changed
      // by an apply that altered nothing for them.
      if (*field == denominator) continue;
      *field = denominator;
      gs->mSetChanged(true, kGspNoRedraw);
    }
  } else {
    e.m_norm_basis = 0;
  }
  // The experiment is marked changed even if no audit line was made, since denominators may have
  // moved while method and scale stayed the same.
  e.mSetChanged(true, false);
  // An apply without a logged change leaves no audit entry, but the lines kept for mLastAuditLines
  // are replaced all the same, by an empty list.
  if (e.m_item && !lines.empty()) {
    const char* menu = fun_menu_text(kNormCommand);
    e.m_item->mAuditEntry(menu && *menu ? menu : kNormCommandText, kNormAuditCategory, lines);
  }
  m_lastLines = std::move(lines);
}
