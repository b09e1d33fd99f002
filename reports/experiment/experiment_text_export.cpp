/*
 * Writes an experiment's master spots and their partners in the member gels as separated text, in
 * two forms: a basic table with one column per gel, and a panel-driven export with one line per
 * spot and gel or group. Both commands collect choices in a dialog, list and sort the master
 * spots, and build lines in a LineWriter that passes them to a file or the clipboard. The stream
 * is then finished, logged and freed in that order. Choosing an analysis set works through a
 * scratch mark on the master spots, which must be set before the spot list is made.
 */
#include "reports/experiment/experiment_text_export.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "detection/gel_spots.h"
#include "detection/spot_attribute_services.h"
#include "experiment/match_set.h"
#include "experiment/match_set_quantities.h"
#include "foundation/exceptions.h"
#include "foundation/name_tables.h"
#include "matching/spot_match_list.h"
#include "quantities/multiplex_gels.h"
#include "analysis/analysis_set.h"
#include "analysis/experiment_sets.h"
#include "panels/panel_builder.h"
#include "reports/print_request.h"
#include "shell/context_check.h"
#include "shell/help_engine.h"
#include "window/graphics/cursors.h"
#include "window/panels/panel_lifecycle.h"
#include "reports/print_dialogs.h"
#include "reports/event_log.h"
#include "reports/output_streams.h"
#include "shell/preferences.h"
#include "window/services/app_services.h"
#include "window/services/command_services.h"
#include "workset/items/wsitem.h"

namespace {

// Mr and pI values of the master (the set-word bits 0x20000 and 0x40000).
constexpr uint32_t kMrPiValueBits = 0x60000;
// Positions and widths are kept in tenths of a millimetre.
constexpr double kCoordToMm = 0.1;
constexpr const char* kLevelOneOnly = "Level-1 only";
constexpr const char* kExportCompleted = "Export completed.";

// Indexed by the BASIC_DATA_ value, so the order must follow that enumeration, as must
// kBasicDataButtons for the dialog.
const char* const kBasicDataLabels[] = {"x coord", "y coord", "x sigma", "y sigma", "peak val", "quantity", "quality"};

// The member's spot that stands for master spot `spot`, or -1.
int member_partner(const MatchSet& e, int member, int spot) {
  // A member without a match list answers -1 just like an unmatched spot, so callers that must
  // tell the two apart test the list themselves.
  SpotMatchList* list = e.mGetMasterMatchList(member);
  return list ? list->mGetMatch(spot) : -1;
}

bool valid_spot(const GelSpots* gs, int spot) {
  // Rejects a null gel and the -1 of member_partner as well as indices past the end. Callers may
  // therefore use gs and index its arrays once this has answered true, though an optional array
  // such as qual still needs its own test.
  return gs && spot >= 0 && spot < gs->totspots && gs->set && (gs->set[spot] & kMsetSpotValidBit);
}

// The name a member goes by: its gel spots item's, else the member's own.
std::string member_title(const MatchSet& e, int member) {
  if (Wsitem* item = e.mGetMemberGspItem(member)) return item->mName();
  return e.mGetMemberName(member);
}

std::string experiment_name(const MatchSet& e) { return e.m_item ? e.m_item->mName() : std::string(); }

// The multichannel corrections of a normalised experiment read a member
// index that must follow the members as they are now.
void rebuild_multichannel_index(MatchSet& e) {
  // Has to run before normalised quantities are read. The top experiment is done at the start of
  // each write, and the experiments below it when mDescend enters them.
  if (e.m_norm_method == MSET_NORM_NONE || !e.mIsMultiplex()) return;
  if (auto* manager = dynamic_cast<MultiplexGelManager*>(e.m_multichannel.get())) manager->mBuildMemberIndex(false);
}

// A column that the gel spots do not hold reads as 0, so optional arrays such as Mr and pI need no
// test at the call.
float value_at(const float* column, const GelSpots* gs, int spot) {
  return column && spot >= 0 && spot < gs->totspots ? column[spot] : 0.0f;
}

// Room for "%.4f" of any float: 39 digits, sign, point, four decimals.
constexpr std::size_t kRealTextSize = 48;

// One line at a time: cells are appended to the line, which goes to the
// destination whole.
class LineWriter {
 public:
  // The separator and line end are kept as references, so the strings passed in must outlive the
  // writer.
  LineWriter(CDestination& out, const std::string& separator, const std::string& lineEnd)
      : m_out(out), m_separator(separator), m_lineEnd(lineEnd) {
    m_line.reserve(256);
  }

  // Puts the separator before every cell but the first, so lines built this way have none at the
  // end. The basic export uses mSeparator after each cell instead, and its lines do end with one.
  void mBeginCell() {
    if (!m_atStart) m_line += m_separator;
    m_atStart = false;
  }
  void mText(const std::string& text) {
    mBeginCell();
    mQuoted(text);
  }
  void mInteger(long value) {
    mBeginCell();
    // The longest 64-bit value takes 20 characters with its sign, so to_chars cannot run out of
    // room here.
    char buffer[24];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    m_line.append(buffer, r.ptr);
  }
  // Reals are written as the single-precision value they are held in.
  void mReal(float value) {
    mBeginCell();
    // export_format_real does not promise a closing zero byte, so the text is appended by its
    // returned length.
    char buffer[kRealTextSize];
    m_line.append(buffer, export_format_real(buffer, value));
  }
  bool mEndLine() {
    m_line += m_lineEnd;
    m_atStart = true;
    const bool ok = m_out.mWriteBytes(m_line.data(), m_line.size());
    m_line.clear();
    // One failed write keeps m_ok false for good, even if later lines succeed. That lets the
    // callers ignore the result of each line and ask mOk once at the end.
    m_ok = m_ok && ok;
    return ok;
  }
  bool mOk() const { return m_ok; }

  // What the basic export builds its lines from.
  void mQuoted(const std::string& text) {
    m_line += '"';
    for (char c : text) {
      // Quotes are doubled and line breaks become spaces, so a name cannot end its cell or its
      // line. The name 5" gel is written as "5"" gel".
      if (c == '"')
        m_line += "\"\"";
      else if (c == '\r' || c == '\n')
        m_line += ' ';
      else
        m_line += c;
    }
    m_line += '"';
  }
  void mAppend(const std::string& text) { m_line += text; }
  // The format attribute counts the hidden object pointer as argument 1, which is why the format
  // is argument 2 and the values start at 3.
  void mAppendf(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    char buffer[64];
    va_list a;
    va_start(a, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, a);
    va_end(a);
    // vsnprintf returns the full length even when it had to cut, so the length is limited to the
    // 63 characters the buffer really holds. The longest "%f" of a float takes 47: sign, 39
    // digits, point and six decimals.
    if (n > 0) m_line.append(buffer, std::min(std::size_t(n), sizeof buffer - 1));
  }
  void mSeparator() { m_line += m_separator; }

 private:
  CDestination& m_out;
  const std::string& m_separator;
  const std::string& m_lineEnd;
  std::string m_line;
  // True while the line has no cell from mBeginCell yet.
  bool m_atStart = true;
  bool m_ok = true;
};

// ---- the panel's lines ----

class MsetWriter {
 public:
  MsetWriter(MatchSet& top, const ExportMsetChoices& c, LineWriter& line)
      : m_top(top), m_c(c), m_line(line), m_master(top.mGetGelSpots(0)) {
    // Decides whether the coefficients of variation divide by n - 1 or by n.
    m_unbiased = user_preferences().gel.use_unbiased_stddev;
    // The memberships are copied once, before any line is written, so that each set cell is a
    // plain lookup instead of a search through the set's spot list.
    if (m_c.setColumns != EXPORT_COLUMNS_NONE) mLoadSetMembers();
  }

  // The headings must come in the same order and under the same conditions as the cells of
  // mKeyCells, mGelLine, mGroupLine and mSetCells. A column added in one place has to be added in
  // the other, or the headings shift against the data.
  void mHeader() {
    const char* nameHeading = m_c.data == EXPORT_BY_GROUP ? "Group Name"
                              : m_top.m_treelevel > kMsetGelTreeLevel ? "Experiment/Gel Name"
                                                                       : "Gel Name";
    mKeys("SSP", "DSN", nameHeading);
    if (m_c.mrPi) m_line.mText("Mr"), m_line.mText("pI");
    if (m_c.data == EXPORT_BY_GEL) {
      if (m_c.centre) m_line.mText("Center X (mm)"), m_line.mText("Center Y (mm)");
      if (m_c.size) m_line.mText("Size X (mm)"), m_line.mText("Size Y (mm)");
      if (m_c.peak) m_line.mText("Peak Val");
      if (m_c.quantity) m_line.mText("Quantity");
      if (m_c.normQuantity) m_line.mText("Norm Qty");
      if (m_c.quality) m_line.mText("Quality");
      if (m_c.groupId) m_line.mText("Group");
    } else {
      if (m_c.masterPosition) m_line.mText("Center X (mm)"), m_line.mText("Center Y (mm)");
      if (m_c.masterSize) m_line.mText("Size X (mm)"), m_line.mText("Size Y (mm)");
      if (m_c.avgQuantity) m_line.mText("Avg Qty");
      if (m_c.avgNormQuantity) m_line.mText("Avg Norm Qty");
      if (m_c.cv) m_line.mText("C.V.");
      if (m_c.normCv) m_line.mText("Norm C.V.");
      if (m_c.memberCount) m_line.mText("Group count");
    }
    // The annotation store holds no categories to head columns with.
    ExperimentAnalysisSets* sets = m_top.mGetAnalysisSets();
    if (m_c.setColumns == EXPORT_COLUMNS_ALL && sets) {
      for (int s = 0; s < sets->mCount(); ++s) m_line.mText(sets->mNameOf(s));
    } else if (m_c.setColumns == EXPORT_COLUMNS_SPECIFIED) {
      // With no valid set chosen the column still gets a heading, an empty one, because mSetCells
      // writes a 0 in that column on every line.
      m_line.mText(sets && m_c.columnSet >= 0 && m_c.columnSet < sets->mCount() ? sets->mNameOf(m_c.columnSet)
                                                                               : std::string());
    }
    m_line.mEndLine();
  }

  // key is the spot in the top master, which identifies the line. spot is its counterpart in e.
  // The two are equal at the start and part ways only when mDescend goes down a level.
  void mSpotLines(MatchSet& e, int key, int spot) {
    if (m_c.data == EXPORT_BY_GEL)
      mGelLinesOf(e, key, spot);
    else
      mGroupLinesOf(e, key, spot);
  }

  // The gel-or-group order: every spot of member 1, then of member 2...
  void mLinesByMember(MatchSetSpotList& list) {
    // This order needs gels as direct members. The exception reaches export_mset_to_stream, which
    // shows its text in the alert; the panel avoids it by offering the order at gel level alone.
    if (m_top.m_treelevel != kMsetGelTreeLevel) throw CTLException(kLevelOneOnly);
    if (m_c.data == EXPORT_BY_GEL) {
      for (int m = 1; m <= m_top.mUsedMemberCount(); ++m)
        for (int32_t s : list.m_indices) mGelLine(m_top, s, m, s);
    } else {
      const std::vector<int16_t> ids = m_top.mGetGroupIds();
      // g is a position in ids, not a group id; mGroupLine looks the id up.
      for (std::size_t g = 0; g < ids.size(); ++g)
        for (int32_t s : list.m_indices) mGroupLine(m_top, s, ids, g, s);
    }
  }

 private:
  // Headings and cells both pass through here, which keeps the key columns aligned for every sort
  // order. The sort key comes first: sorting by DSN gives DSN, SSP, name, and writes the DSN even
  // when its own flag is off, while the gel or group order gives name, SSP and the optional DSN.
  void mKeys(const std::string& ssp, const std::string& dsn, const std::string& name) {
    switch (m_c.sort) {
      case EXPORT_SORT_DSN:
        m_line.mText(dsn), m_line.mText(ssp), m_line.mText(name);
        break;
      case EXPORT_SORT_GEL_OR_GROUP:
        m_line.mText(name), m_line.mText(ssp);
        if (m_c.dsn) m_line.mText(dsn);
        break;
      default:
        m_line.mText(ssp);
        if (m_c.dsn) m_line.mText(dsn);
        m_line.mText(name);
        break;
    }
  }

  void mKeyCells(int key, const std::string& name) {
    const std::string ssp = "SSP " + m_master->mGetSspText(key);
    // The same condition under which mKeys writes a DSN cell. If the two differed, an empty DSN
    // would be exported.
    const bool needDsn = m_c.dsn || m_c.sort == EXPORT_SORT_DSN;
    mKeys(ssp, needDsn ? gsp_attribute_experiment().mDsnText(m_master, key) : std::string(), name);
    if (m_c.mrPi) {
      // Mr and pI come from the top master's spot, so all lines of one key repeat the same values.
      m_line.mReal(value_at(m_master->Mr, m_master, key));
      m_line.mReal(value_at(m_master->pI, m_master, key));
    }
  }

  std::string mLineName(MatchSet& e, const std::string& name) const {
    // The level tested is that of the top experiment, while the name added is that of the
    // gel-level experiment e. A gel G3 in experiment A thus reads "A / G3" in an export from a
    // higher level and "G3" in an export of A itself.
    if (m_top.m_treelevel > kMsetGelTreeLevel) return experiment_name(e) + " / " + name;
    return name;
  }

  // Recurses down the experiments until the gels, keeping the top master
  // spot as the key.
  template <typename Level1>
  void mDescend(MatchSet& e, int spot, Level1 level1) {
    // At gel level the callback gets the experiment and the spot index that is valid in its
    // master. Suppose top spot 12 is matched to spot 40 in member 2: the lines for that member
    // look up partners of 40 but are still labelled with the SSP of 12.
    if (e.m_treelevel == kMsetGelTreeLevel) {
      level1(e, spot);
      return;
    }
    for (int m = 1; m <= e.mUsedMemberCount(); ++m) {
      MatchSet* child = e.mGetChildMatchSet(m);
      if (!child || !e.mGetMasterMatchList(m)) continue;
      const int partner = member_partner(e, m, spot);
      // An unmatched spot drops the whole experiment below, so it yields no lines. This differs
      // from an unmatched gel, which still gets a line with the value its rule asks for.
      if (partner < 0) continue;
      // The index belongs to each child, so the rebuild at the top does not cover it. It must come
      // before the descent, where normalised quantities are read.
      rebuild_multichannel_index(*child);
      mDescend(*child, partner, level1);
    }
  }

  void mGelLinesOf(MatchSet& e, int key, int spot) {
    mDescend(e, spot, [&](MatchSet& gels, int s) {
      for (int m = 1; m <= gels.mUsedMemberCount(); ++m) mGelLine(gels, key, m, s);
    });
  }

  void mGroupLinesOf(MatchSet& e, int key, int spot) {
    mDescend(e, spot, [&](MatchSet& gels, int s) {
      if (gels.mCountUsedGroups(false) > 0) {
        // Group ids are those of the gel-level experiment just reached, so they are fetched again
        // for each one.
        const std::vector<int16_t> ids = gels.mGetGroupIds();
        for (std::size_t g = 0; g < ids.size(); ++g) mGroupLine(gels, key, ids, g, s);
      } else {
        for (int m = 1; m <= gels.mUsedMemberCount(); ++m) mGelLine(gels, key, m, s);
      }
    });
  }

  // m counts members from 1, as 0 stands for the master. s is the spot in the master of e, and key
  // the spot in the top master.
  void mGelLine(MatchSet& e, int key, int m, int s) {
    if (m < 1 || m > e.mUsedMemberCount() || e.m_treelevel != kMsetGelTreeLevel) return;
    GelSpots* gs = e.mGetMemberGelSpots(m);
    // A member without gel spots or match list gives no line at all. The test has to come before
    // the key cells, since those already start the line.
    if (!gs || !e.mGetMasterMatchList(m)) return;
    mKeyCells(key, mLineName(e, member_title(e, m)));
    const int p = member_partner(e, m, s);
    // quantity and norm are left unset on purpose of the branches below: each of them assigns
    // both.
    float cx = 0, cy = 0, sx = 0, sy = 0, peak = 0, quantity, norm;
    int quality = 0;
    if (valid_spot(gs, p)) {
      cx = value_at(gs->xcrd, gs, p), cy = value_at(gs->ycrd, gs, p);
      sx = value_at(gs->xsig, gs, p), sy = value_at(gs->ysig, gs, p);
      // Peak heights are scaled to the experiment's quantity units. The product is formed in
      // double and rounded to single precision once.
      peak = float(double(value_at(gs->hgt, gs, p)) * unit_scale(e.m_quan_units));
      quality = gs->qual ? gs->qual[p] : 0;
      // A saturated spot takes the same replacement number for both quantities, without
      // normalisation. Position, size, peak and quality stay as measured. With the estimate rule
      // the spot is treated like any other.
      if (gs->mIsSpotSaturated(p) && m_c.saturatedRule != EXPORT_RULE_ESTIMATE) {
        quantity = norm = m_c.saturatedRule == EXPORT_RULE_FIXED ? kExportSaturatedValue : m_c.saturatedValue;
      } else {
        quantity = gs->mGetSpotQuantity(p);
        norm = e.mGetSpotQuantity(m, p, false);
      }
    } else if (m_c.unmatchedRule == EXPORT_RULE_ESTIMATE) {
      // The estimate for an unmatched spot is the smallest amount the gel could show: the gel's
      // own minimum for the raw quantity and the member's detection limit for the normalised one.
      // Without a loaded gel both fall back to the fixed value.
      quantity = gs->gel ? gs->gel->min_detect_spot : kExportUnmatchedValue;
      norm = gs->gel ? e.mGetMemberDetectionLimit(m) : kExportUnmatchedValue;
    } else {
      quantity = norm = m_c.unmatchedRule == EXPORT_RULE_FIXED ? kExportUnmatchedValue : m_c.unmatchedValue;
    }
    // A stored centre of 1234 tenths is written as 123.4000 mm.
    if (m_c.centre) m_line.mReal(float(cx * kCoordToMm)), m_line.mReal(float(cy * kCoordToMm));
    if (m_c.size) m_line.mReal(float(sx * kCoordToMm)), m_line.mReal(float(sy * kCoordToMm));
    if (m_c.peak) m_line.mReal(peak);
    if (m_c.quantity) m_line.mReal(quantity);
    if (m_c.normQuantity) m_line.mReal(norm);
    if (m_c.quality) m_line.mInteger(quality);
    if (m_c.groupId) m_line.mText(e.mGetMemberGroupName(m));
    // Set columns describe the top experiment's sets, so they are looked up by key and not by s.
    mSetCells(key);
    m_line.mEndLine();
  }

  // Writes one line for group ids[i], gathering raw quantities in m_x and normalised ones in m_y
  // from the members of that group. Both vectors are filled in step, so they have the same length.
  void mGroupLine(MatchSet& e, int key, const std::vector<int16_t>& ids, std::size_t i, int s) {
    if (i >= ids.size() || e.m_treelevel != kMsetGelTreeLevel) return;
    const int g = ids[i];
    mKeyCells(key, mLineName(e, e.mGetGroupName(g)));
    // The vectors are shared by all group lines, and values left from the line before would enter
    // the averages.
    m_x.clear(), m_y.clear();
    // Counts real matches, not the values averaged. Gels with 10 and 20 and an unmatched gel with
    // a limit of 3 give an average of 11 and a count of 2.
    long matched = 0;
    for (int m = 1; m <= e.mUsedMemberCount(); ++m) {
      if (!e.mIsMemberInGroup(m, g)) continue;
      GelSpots* gs = e.mGetMemberGelSpots(m);
      if (!gs || !e.mGetMasterMatchList(m)) continue;
      const int p = member_partner(e, m, s);
      if (valid_spot(gs, p)) {
        m_x.push_back(gs->mGetSpotQuantity(p));
        m_y.push_back(e.mGetSpotQuantity(m, p, false));
        ++matched;
      } else {
        // An unmatched gel enters the average with its detection limit instead of being left out,
        // so that a spot seen in few gels does not look as strong as one seen in all. The
        // saturation and unmatched rules of the gel lines do not apply here.
        m_x.push_back(gs->gel ? gs->gel->min_detect_spot : 0.0f);
        m_y.push_back(e.mGetMemberDetectionLimit(m));
      }
    }
    // A group with no usable gel keeps the fixed unmatched value as its average, and a single gel
    // gives its own value. In both cases the coefficients stay 0, since there is no spread to
    // measure.
    float avgX = kExportUnmatchedValue, avgY = kExportUnmatchedValue, cvX = 0, cvY = 0;
    const std::size_t n = m_x.size();
    if (n == 1) {
      avgX = float(m_x[0]), avgY = float(m_y[0]);
    } else if (n >= 2) {
      double sx = 0, sy = 0;
      for (std::size_t k = 0; k < n; ++k) sx += m_x[k], sy += m_y[k];
      avgX = float(sx / double(n)), avgY = float(sy / double(n));
      cvX = float(coeff_of_variation(m_x.data(), n, m_unbiased));
      cvY = float(coeff_of_variation(m_y.data(), n, m_unbiased));
    }
    // Position and size are those of the master spot, because a group has no single gel to take
    // them from.
    if (m_c.masterPosition)
      m_line.mReal(float(value_at(m_master->xcrd, m_master, key) * kCoordToMm)),
          m_line.mReal(float(value_at(m_master->ycrd, m_master, key) * kCoordToMm));
    if (m_c.masterSize)
      m_line.mReal(float(value_at(m_master->xsig, m_master, key) * kCoordToMm)),
          m_line.mReal(float(value_at(m_master->ysig, m_master, key) * kCoordToMm));
    if (m_c.avgQuantity) m_line.mReal(avgX);
    if (m_c.avgNormQuantity) m_line.mReal(avgY);
    if (m_c.cv) m_line.mReal(cvX);
    if (m_c.normCv) m_line.mReal(cvY);
    if (m_c.memberCount) m_line.mInteger(matched);
    mSetCells(key);
    m_line.mEndLine();
  }

  // Membership of the key spot in the analysis sets of the top experiment.
  void mLoadSetMembers() {
    ExperimentAnalysisSets* sets = m_top.mGetAnalysisSets();
    const int spots = m_master ? m_master->totspots : 0;
    const int count = sets ? sets->mCount() : 0;
    // One row per set and one flag per master spot. A set without a spot list leaves a row of
    // zeros, and indices outside the master are skipped below.
    m_inSet.assign(std::size_t(count), std::vector<bool>(std::size_t(std::max(spots, 0)), false));
    for (int k = 0; k < count; ++k)
      if (const std::vector<int32_t>* list = sets->mSpotList(k))
        for (int32_t s : *list)
          if (s >= 0 && s < spots) m_inSet[std::size_t(k)][std::size_t(s)] = true;
  }
  // Out-of-range sets and spots answer 0, which covers a column set that was never chosen.
  long mInSet(int set, int key) const {
    if (set < 0 || set >= int(m_inSet.size())) return 0;
    const std::vector<bool>& in = m_inSet[std::size_t(set)];
    return key >= 0 && key < int(in.size()) && in[std::size_t(key)] ? 1 : 0;
  }
  void mSetCells(int key) {
    if (m_c.setColumns == EXPORT_COLUMNS_ALL) {
      for (int k = 0; k < int(m_inSet.size()); ++k) m_line.mInteger(mInSet(k, key));
    } else if (m_c.setColumns == EXPORT_COLUMNS_SPECIFIED) {
      // No set chosen: the spot is in none.
      m_line.mInteger(mInSet(m_c.columnSet, key));
    }
  }

  MatchSet& m_top;
  const ExportMsetChoices& m_c;
  LineWriter& m_line;
  // Not owned. It is the master of the top experiment, and every key is an index into it, so it
  // must exist whenever there are spots to write.
  GelSpots* m_master;
  bool m_unbiased = true;
  // Working storage of mGroupLine, meaningless between lines.
  std::vector<double> m_x, m_y;
  // Indexed by set, then by master spot.
  std::vector<std::vector<bool>> m_inSet;
};

void show_message(const char* text, const MatchSet& e) {
  app_commands().mAlert(ALERT_MESSAGE, text, "", e.m_alertPlacement.window);
}

// An unknown menu item gives an empty string, which logExportSummary leaves out of its record.
std::string menu_text(int code) {
  MenuItemInfo info{};
  if (app_commands().mMenuItem(code, &info) && info.text) return info.text;
  return {};
}

}  // namespace

// ---- cells ----

std::size_t export_format_real(char* out, float value) {
  // A float has 24 significant bits and 10^4 < 2^14, so the product is
  // exact in a double, and rounding it to an integer (ties to even, as
  // printf rounds an exact tie) gives printf's four decimals.
  const double scaled = double(value) * 1e4;
  // Infinities, NaN and very large values go to printf, since they could not pass through the
  // integer below. 1e15 would scale to 1e19, for instance, while values under the limit fit in 64
  // bits. This path is why the caller's buffer must have kRealTextSize bytes.
  if (!std::isfinite(scaled) || std::fabs(scaled) >= 1e18)
    return std::size_t(std::max(0, std::snprintf(out, kRealTextSize, "%.4f", double(value))));
  // Ties show the rounding: 0.03125 scales to 312.5, rounds to 312 and is written as 0.0312. This
  // relies on the default rounding mode of the floating-point environment.
  const double rounded = std::nearbyint(scaled);
  const auto units = static_cast<unsigned long long>(std::fabs(rounded));
  char* p = out;
  // The sign comes from the value before rounding, so -0.00001 is written as -0.0000, as printf
  // does.
  if (std::signbit(value)) *p++ = '-';
  p = std::to_chars(p, out + kRealTextSize, units / 10000).ptr;
  *p++ = '.';
  // The four decimals are filled from the right so that leading zeros stay. 1.05 gives 10500
  // units, hence 1, the point and a fraction of 500, which becomes 0500.
  unsigned long long fraction = units % 10000;
  for (int k = 3; k >= 0; --k) {
    p[k] = char('0' + fraction % 10);
    fraction /= 10;
  }
  // Returns the length; no zero byte is written on this path.
  return std::size_t(p + 4 - out);
}

// ---- spot lists ----

std::unique_ptr<MatchSetSpotList> export_list_spots(MatchSet& experiment, int choice) {
  // The set choice lists the spots that carry the scratch mark at this moment. It knows nothing of
  // which set was meant, so the marks must be up to date first. An unknown choice lists all valid
  // spots.
  switch (choice) {
    case EXPORT_SPOTS_MATCHED: return experiment.mListMasterSpots(kMsetSpotValidBit, MSET_LIST_MATCHED_ALL);
    case EXPORT_SPOTS_IN_SET: return experiment.mListMasterSpots(kExportScratchMark, MSET_LIST_ALL);
    default: return experiment.mListMasterSpots(kMsetSpotValidBit, MSET_LIST_ALL);
  }
}

// Moves the scratch mark to the spots of one set, ready for export_list_spots. On a bad index it
// returns false with the old marks already gone, so a list made afterwards no longer reflects the
// former set. A set without a spot list counts as success and marks nothing.
bool export_flag_analysis_set(MatchSet& experiment, int set) {
  GelSpots* master = experiment.mGetGelSpots(0);
  if (!master) return false;
  // Without this the spots of a set chosen earlier would stay marked and be exported along with
  // the new ones.
  master->mClearSetBits(kExportScratchMark);
  ExperimentAnalysisSets* sets = experiment.mGetAnalysisSets();
  if (!sets || set < 0 || set >= sets->mCount()) return false;
  if (const std::vector<int32_t>* list = sets->mSpotList(set))
    for (int32_t s : *list) master->mSetSpotFlags(s, kExportScratchMark);
  return true;
}

void export_sort_by_ssp(MatchSetSpotList& list) {
  const GelSpots* gs = list.m_spots;
  // Without SSP numbers the list keeps the order it came in. The sort is stable, so spots with
  // equal numbers keep their order too, and repeated exports agree.
  if (!gs || !gs->sspnum) return;
  std::stable_sort(list.m_indices.begin(), list.m_indices.end(),
                   [gs](int32_t a, int32_t b) { return gs->sspnum[a] < gs->sspnum[b]; });
}

void export_sort_by_dsn(MatchSetSpotList& list) {
  const GelSpots* gs = list.m_spots;
  // As for the SSP order: no DSN array means no change, and equal numbers stay in the order they
  // came.
  if (!gs || !gs->dsn) return;
  std::stable_sort(list.m_indices.begin(), list.m_indices.end(),
                   [gs](int32_t a, int32_t b) { return gs->dsn[a] < gs->dsn[b]; });
}

bool export_has_mr_pi(const MatchSet& experiment) {
  const GelSpots* master = experiment.mGetGelSpots(0);
  return master && master->mCountSpotsInSet(kMrPiValueBits) > 0;
}

// Turns off the choices the experiment cannot serve and never turns one on. The panel calls it
// once, before it derives from the result which controls to enable.
void export_fit_choices(MatchSet& e, ExportMsetChoices& c) {
  bool normalised = e.m_norm_method != MSET_NORM_NONE;
  if (e.m_treelevel > kMsetGelTreeLevel) {
    // An experiment of experiments counts as normalised when all its members do. One child that is
    // missing or not normalised is enough to drop the normalised columns.
    normalised = true;
    for (int m = 1; m <= e.mUsedMemberCount(); ++m) {
      MatchSet* child = e.mGetChildMatchSet(m);
      if (!child || child->m_norm_method == MSET_NORM_NONE) normalised = false;
    }
  }
  if (!normalised) c.normQuantity = c.avgNormQuantity = false;
  if (e.mCountUsedGroups(true) <= 0) {
    c.groupId = false;
    c.data = EXPORT_BY_GEL;
  }
  if (!export_has_mr_pi(e)) c.mrPi = false;
  const GelSpots* master = e.mGetGelSpots(0);
  // Without DSN numbers neither the column nor the order makes sense, so that sort falls back to
  // SSP.
  if (!master || !master->mHasDsnGrid()) {
    c.dsn = false;
    if (c.sort == EXPORT_SORT_DSN) c.sort = EXPORT_SORT_SSP;
  }
  // Comes last because the group test above may have switched the data to gel lines. A group
  // column exists in gel lines alone, as group lines already carry the group's name.
  if (c.data != EXPORT_BY_GEL) c.groupId = false;
}

// The standard deviation as a percentage of the mean. For 10 and 20 the mean is 15 and the squares
// sum to 50: the unbiased form gives 47.1, the other 33.3.
double coeff_of_variation(const double* values, std::size_t count, bool unbiased) {
  // Guards the divisor, which would be 0 for one value in the unbiased form.
  if (count == 0 || (unbiased && count < 2)) return 0;
  double sum = 0;
  for (std::size_t i = 0; i < count; ++i) sum += values[i];
  const double mean = sum / double(count);
  // Written as a negation so that a NaN mean also returns 0. Negative means give 0 as well.
  if (!(mean > 0)) return 0;
  double squares = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const double d = values[i] - mean;
    squares += d * d;
  }
  const double divisor = unbiased ? double(count - 1) : double(count);
  return 100.0 * std::sqrt(squares / divisor) / mean;
}

// Sorts the caller's list in place, then writes headings and lines. The result tells whether every
// line reached the destination.
bool export_mset_write(MatchSet& experiment, const ExportMsetChoices& choices, MatchSetSpotList& list,
                       CDestination& out, const std::string& separator, const std::string& lineEnd) {
  if (choices.sort == EXPORT_SORT_DSN)
    export_sort_by_dsn(list);
  else
    export_sort_by_ssp(list);
  // Must precede the lines, whose normalised quantities read the index.
  rebuild_multichannel_index(experiment);
  LineWriter line(out, separator, lineEnd);
  MsetWriter writer(experiment, choices, line);
  if (choices.headers) writer.mHeader();
  // This order walks the spot list once per gel or group, so the SSP order made above holds within
  // each of them. The other orders walk the list once and write all gels or groups of a spot
  // together.
  if (choices.sort == EXPORT_SORT_GEL_OR_GROUP)
    writer.mLinesByMember(list);
  else
    for (int32_t s : list.m_indices) writer.mSpotLines(experiment, s, s);
  return line.mOk();
}

bool export_mset_to_stream(MatchSet& experiment, const ExportMsetChoices& choices, OutputStream* stream,
                           MatchSetSpotList* given) {
  // The handle takes the stream at once, so it is also disposed of on the early returns. The
  // caller must not touch the stream after this call, whatever it returns.
  OutputStreamHandle held(stream);
  if (!held) return false;
  std::unique_ptr<MatchSetSpotList> made;
  // A list passed in is used and sorted but stays the caller's. One made here lives until the
  // function returns.
  if (!given) made = export_list_spots(experiment, choices.spots);
  MatchSetSpotList* list = given ? given : made.get();
  if (!list) return false;
  const std::string separator = choices.commas ? "," : "\t", lineEnd = "\r\n";
  try {
    // Declared inside the try block so that the destination is destroyed before the stream under
    // it is finished, and also when an exception leaves the block.
    std::unique_ptr<CDestination> out;
    if (held->kind == STREAM_CLIPBOARD)
      out = std::make_unique<CClipboardDest>(held.get());
    else
      out = std::make_unique<CFileDest>(held.get());
    export_mset_write(experiment, choices, *list, *out, separator, lineEnd);
  } catch (const CTLException& e) {
    app_commands().mAlert(ALERT_ALERT, "Unable to export.", e.text(), experiment.m_alertPlacement.window);
    return false;
  } catch (const std::exception&) {
    app_commands().mAlert(ALERT_ALERT, "Unable to export.", "", experiment.m_alertPlacement.window);
    return false;
  }
  // The finish names the file in its alert when it could not be written;
  // the old file then stays and nothing is recorded.
  OutputStream* s = held.release();
  // The handle has let go of the stream by now, so each path from here on has to discard or free
  // it itself.
  if (!stream_finish(s, true)) {
    stream_discard(s);
    return false;
  }
  // The record reads the stream's kind and path, so it has to be written before the stream is
  // freed.
  logExportSummary(experiment.m_item, s, menu_text(kCmdExportText), std::string(), std::string());
  stream_free(s, false);
  show_message(kExportCompleted, experiment);
  return true;
}

// ---- the basic export ----

bool basic_export_write(BasicExportOptions& o, CDestination& out) {
  // The experiment must be set; basic_export_to_stream tests it before calling. The spot list may
  // be missing, in which case the two heading lines are all that is written.
  MatchSet& e = *o.experiment;
  if (o.list) export_sort_by_ssp(*o.list);
  rebuild_multichannel_index(e);
  const bool mrPi = export_has_mr_pi(e);
  const int members = e.mUsedMemberCount();
  const std::string& sep = o.separator;
  LineWriter line(out, sep, o.lineEnd);
  // Every member gets a column, named even when its gel spots are not
  // loaded, so that each heading stands over its cells.
  line.mQuoted("SSP"), line.mSeparator();
  if (mrPi) line.mQuoted("MR"), line.mSeparator(), line.mQuoted("PI"), line.mSeparator();
  for (int m = 1; m <= members; ++m) line.mQuoted(member_title(e, m)), line.mSeparator();
  line.mEndLine();
  // Empty cells pad the second heading line under SSP, and under MR and PI when these are present,
  // so the data labels stand below the gel names.
  for (int k = 0; k < (mrPi ? 3 : 1); ++k) line.mQuoted(""), line.mSeparator();
  // Keeps the label lookup below inside its array, whatever number the options hold.
  const int data = std::clamp(o.data, int(BASIC_DATA_X_COORD), int(BASIC_DATA_QUALITY));
  for (int m = 1; m <= members; ++m) line.mQuoted(kBasicDataLabels[data]), line.mSeparator();
  line.mEndLine();
  const GelSpots* master = e.mGetGelSpots(0);
  if (!o.list || !master) return line.mOk();
  // A rule the user never touched is treated as the fixed one, which agrees with the buttons the
  // dialog presses at the start.
  const int saturatedRule = o.saturatedRule == BASIC_RULE_UNSET ? BASIC_RULE_FIXED : o.saturatedRule;
  const int unmatchedRule = o.unmatchedRule == BASIC_RULE_UNSET ? BASIC_RULE_FIXED : o.unmatchedRule;
  // The replacement is kept as text and written as typed, without being read as a number. The
  // fixed rule ignores the text in the options.
  const std::string saturatedText = saturatedRule == BASIC_RULE_FIXED ? kBasicSaturatedText : o.saturatedText;
  const std::string unmatchedText = unmatchedRule == BASIC_RULE_FIXED ? kBasicUnmatchedText : o.unmatchedText;
  for (int32_t s : o.list->m_indices) {
    // The SSP goes out bare, without quotes and without the "SSP " prefix that the panel's export
    // puts in front.
    line.mAppend(master->mGetSspText(s)), line.mSeparator();
    if (mrPi) {
      line.mAppendf("%f", double(value_at(master->Mr, master, s))), line.mSeparator();
      line.mAppendf("%f", double(value_at(master->pI, master, s))), line.mSeparator();
    }
    for (int m = 1; m <= members; ++m) {
      GelSpots* gs = e.mGetMemberGelSpots(m);
      // A member whose gel spots are not loaded takes the path of an unmatched spot, so its cell
      // is filled and the columns to its right keep their place.
      const int p = gs ? member_partner(e, m, s) : -1;
      const bool ok = valid_spot(gs, p);
      switch (data) {
        case BASIC_DATA_X_COORD:
        case BASIC_DATA_Y_COORD:
        case BASIC_DATA_X_SIGMA:
        case BASIC_DATA_Y_SIGMA: {
          // gs may be null here. The null column that results is not read, since ok is false in
          // that case and -1.00 is written.
          const float* column = data == BASIC_DATA_X_COORD   ? (gs ? gs->xcrd : nullptr)
                                : data == BASIC_DATA_Y_COORD ? (gs ? gs->ycrd : nullptr)
                                : data == BASIC_DATA_X_SIGMA ? (gs ? gs->xsig : nullptr)
                                                             : (gs ? gs->ysig : nullptr);
          line.mAppendf("%.2f", ok ? double(value_at(column, gs, p)) : -1.0);
          break;
        }
        case BASIC_DATA_PEAK: line.mAppendf("%.4f", ok ? double(value_at(gs->hgt, gs, p)) : -1.0); break;
        case BASIC_DATA_QUANTITY:
          // This quantity is the one the panel's export heads as "Norm Qty". Saturation is tested
          // on valid partners first, since the test needs a spot index; an unmatched spot then
          // takes the detection limit or the replacement text.
          if (ok && gs->mIsSpotSaturated(p) && saturatedRule != BASIC_RULE_ESTIMATE)
            line.mAppend(saturatedText);
          else if (ok)
            line.mAppendf("%.2f", double(e.mGetSpotQuantity(m, p, false)));
          else if (unmatchedRule == BASIC_RULE_ESTIMATE)
            line.mAppendf("%.2f", double(e.mGetMemberDetectionLimit(m)));
          else
            line.mAppend(unmatchedText);
          break;
        // Quality has no rule for unmatched spots: they get 0, as do gels without quality values.
        default: line.mAppendf("%d", ok && gs->qual ? int(gs->qual[p]) : 0); break;
      }
      line.mSeparator();
    }
    line.mEndLine();
  }
  return line.mOk();
}

bool basic_export_to_stream(BasicExportOptions& o, OutputStream* stream) {
  // As in export_mset_to_stream, the stream belongs to this call from here on, also when it
  // returns false.
  OutputStreamHandle held(stream);
  if (!held || !o.experiment) return false;
  MatchSet& e = *o.experiment;
  std::unique_ptr<CDestination> out;
  if (held->kind == STREAM_CLIPBOARD)
    out = std::make_unique<CClipboardDest>(held.get());
  else if (held->kind == STREAM_FILE)
    out = std::make_unique<CFileDest>(held.get());
  else
    return false;
  // The busy cursor is pushed and popped around the write, so no return may be placed between the
  // two calls.
  vgi_busy_cursor();
  const bool written = basic_export_write(o, *out);
  vgi_pop_cursor();
  // The destination refers to the stream, so it has to go before the stream is finished or
  // discarded below.
  out.reset();
  OutputStream* s = held.release();
  // After a failed write the finish is not tried at all, and the output is discarded instead of
  // being recorded as an export.
  if (!written || !stream_finish(s, true)) {
    stream_discard(s);
    return false;
  }
  logExportSummary(e.m_item, s, menu_text(kCmdBasicExport), std::string(), std::string());
  stream_free(s, false);
  show_message(kExportCompleted, e);
  return true;
}

// ---- the basic export command ----

namespace {

constexpr const char* kBasicDataButtons[] = {"x coord",    "y coord",       "x sigma",     "y sigma",
                                             "peak value", "spot quantity", "spot quality"};

// Cuts the text to size - 1 characters and always closes it with a zero byte.
void copy_cut(char* buffer, std::size_t size, const std::string& text) {
  std::snprintf(buffer, size, "%s", text.c_str());
}

// Has to follow every change of the spot choice or of the scratch marks, because the list is a
// snapshot. The count shown is that of the list that will be exported, or 0 if none could be made.
void basic_remake_list(CPanel* dialog, BasicExportDialog& st) {
  BasicExportOptions& o = *st.options;
  o.list = export_list_spots(*o.experiment, o.spots);
  std::snprintf(st.count, sizeof st.count, "%d", o.list ? int(o.list->m_indices.size()) : 0);
  if (dialog) dialog->mRefreshControl(BASIC_ID_COUNT, false);
}

// Changes the buffer first and refreshes afterwards, as the control shows what the buffer holds.
// The options are not touched here.
void basic_set_text(CPanel* dialog, int32_t ident, char* buffer, std::size_t size, const char* text, bool enabled) {
  copy_cut(buffer, size, text);
  dialog->mRefreshControl(ident, false);
  dialog->mEnableControl(ident, enabled);
}

}  // namespace

void BasicExportDialog::mCallback(int stage, CPanel* dialog, const ControlEvent* event, void* data) {
  // The dialog state arrives as the data pointer given in cmd_basic_export. The callback is first
  // called when the controls are built, and later with an event for each action or finished text.
  auto& st = *static_cast<BasicExportDialog*>(data);
  BasicExportOptions& o = *st.options;
  if (stage == PRQ_CALLBACK_BUILT) {
    // These calls press the buttons without storing anything in the options, so the defaults in
    // BasicExportOptions have to agree with them.
    dialog->mSelectControl(BASIC_ID_DATA_FIRST + int32_t(BASIC_DATA_QUANTITY));
    dialog->mSelectControl(BASIC_ID_SPOTS_ALL);
    dialog->mSelectControl(BASIC_ID_SATURATED_FIXED);
    dialog->mSelectControl(BASIC_ID_UNMATCHED_FIXED);
    basic_set_text(dialog, BASIC_ID_SATURATED_TEXT, st.saturated, sizeof st.saturated, kBasicSaturatedText, false);
    basic_set_text(dialog, BASIC_ID_UNMATCHED_TEXT, st.unmatched, sizeof st.unmatched, kBasicUnmatchedText, false);
    dialog->mEnableControl(BASIC_ID_SET_NAME, false);
    basic_remake_list(dialog, st);
    return;
  }
  if (!event) return;
  // The typed text reaches the options when the entry is finished, not with each key.
  if (event->kind == CE_TEXT_RETURN || event->kind == CE_TEXT_COMMIT) {
    if (event->ident == BASIC_ID_SATURATED_TEXT) o.saturatedText = st.saturated;
    if (event->ident == BASIC_ID_UNMATCHED_TEXT) o.unmatchedText = st.unmatched;
    return;
  }
  if (event->kind != CE_ACTION) return;
  report_select_clicked_radio(dialog, *event);
  const int32_t id = event->ident;
  // The button idents run in the order of the data kinds, so the distance from the first one is
  // the value to store.
  if (id >= BASIC_ID_DATA_FIRST && id <= BASIC_ID_DATA_FIRST + int32_t(BASIC_DATA_QUALITY)) {
    o.data = id - BASIC_ID_DATA_FIRST;
  } else if (id == BASIC_ID_SPOTS_ALL || id == BASIC_ID_SPOTS_MATCHED) {
    o.spots = id == BASIC_ID_SPOTS_ALL ? EXPORT_SPOTS_ALL : EXPORT_SPOTS_MATCHED;
    basic_remake_list(dialog, st);
  } else if (id == BASIC_ID_SPOTS_IN_SET) {
    // Starts from all spots, so that a cancelled choice or an experiment without sets leaves the
    // options in a valid state. The set choice is stored once a set has really been picked.
    o.spots = EXPORT_SPOTS_ALL;
    dialog->mEnableControl(BASIC_ID_SET_NAME, false);
    if (aset_count_sets(o.experiment) > 0) {
      PlacementDesc placement = dialog->mPlacementOverPanel();
      if (AnalysisSet* set = aset_select_set(o.experiment, &placement)) {
        o.setName.assign(set->m_name.m_buffer ? set->m_name.m_buffer : "", set->m_name.m_length);
        copy_cut(st.setName, sizeof st.setName, o.setName);
        dialog->mRefreshControl(BASIC_ID_SET_NAME, false);
        dialog->mEnableControl(BASIC_ID_SET_NAME, true);
        o.spots = EXPORT_SPOTS_IN_SET;
        // The marks must be in place before the list is remade at the end of this branch.
        set->mFlagMasterSpots(kExportScratchMark);
      }
    } else {
      app_commands().mAlert(ALERT_ALERT, "There are no Analysis Sets.", "", nullptr);
    }
    // The click has already pressed the set button, so it is put back to "All spots" when no set
    // was chosen.
    dialog->mSelectControl(o.spots == EXPORT_SPOTS_IN_SET ? BASIC_ID_SPOTS_IN_SET : BASIC_ID_SPOTS_ALL);
    basic_remake_list(dialog, st);
  } else if (id == BASIC_ID_SATURATED_ESTIMATE) {
    o.saturatedRule = BASIC_RULE_ESTIMATE;
    basic_set_text(dialog, BASIC_ID_SATURATED_TEXT, st.saturated, sizeof st.saturated, "", false);
  } else if (id == BASIC_ID_SATURATED_FIXED) {
    o.saturatedRule = BASIC_RULE_FIXED;
    basic_set_text(dialog, BASIC_ID_SATURATED_TEXT, st.saturated, sizeof st.saturated, kBasicSaturatedText, false);
  } else if (id == BASIC_ID_SATURATED_SPECIFY) {
    o.saturatedRule = BASIC_RULE_SPECIFIED;
    dialog->mEnableControl(BASIC_ID_SATURATED_TEXT, true);
  } else if (id == BASIC_ID_UNMATCHED_MINIMUM) {
    o.unmatchedRule = BASIC_RULE_ESTIMATE;
    dialog->mEnableControl(BASIC_ID_UNMATCHED_TEXT, false);
  } else if (id == BASIC_ID_UNMATCHED_FIXED) {
    o.unmatchedRule = BASIC_RULE_FIXED;
    basic_set_text(dialog, BASIC_ID_UNMATCHED_TEXT, st.unmatched, sizeof st.unmatched, kBasicUnmatchedText, false);
  } else if (id == BASIC_ID_UNMATCHED_SPECIFY) {
    o.unmatchedRule = BASIC_RULE_SPECIFIED;
    dialog->mEnableControl(BASIC_ID_UNMATCHED_TEXT, true);
  }
}

void BasicExportDialog::mBuild(PanelBuilder& root) {
  // The controls are given the buffers of this object, which must therefore stay in place while
  // the dialog is open.
  BasicExportDialog& st = *this;
  PanelBuilder data = root.mAddTitledFrame(BASIC_ID_DATA_FRAME, ROW_NEW, "Data to\nexport", TITLED_FRAME_ETCHED);
  // Creates the idents in the same sequence that mCallback turns back into a data kind by
  // subtraction.
  for (int k = 0; k <= BASIC_DATA_QUALITY; ++k)
    data.mAddRadioButton(BASIC_ID_DATA_FIRST + k, ROW_NEW, kBasicDataButtons[k], BASIC_RADIO_DATA, 0);
  PanelBuilder spots = root.mAddTitledFrame(BASIC_ID_SPOTS_FRAME, ROW_SAME, "Spots to\nexport", TITLED_FRAME_ETCHED);
  spots.mAddRadioButton(BASIC_ID_SPOTS_ALL, ROW_NEW, "All spots", BASIC_RADIO_SPOTS, 0);
  spots.mAddRadioButton(BASIC_ID_SPOTS_MATCHED, ROW_NEW, "Completely\nmatched spots", BASIC_RADIO_SPOTS, 0);
  spots.mAddRadioButton(BASIC_ID_SPOTS_IN_SET, ROW_NEW, "Spots in\nAnalysis Set", BASIC_RADIO_SPOTS, 0);
  spots.mAddValueLabel(BASIC_ID_SET_NAME, ROW_NEW, st.setName, 0);
  PanelBuilder count = root.mAddTitledFrame(BASIC_ID_COUNT_FRAME, ROW_SAME, "Spot Count", TITLED_FRAME_ETCHED);
  count.mAddValueLabel(BASIC_ID_COUNT, ROW_NEW, st.count, 0);
  PanelBuilder sat = root.mAddTitledFrame(BASIC_ID_SATURATED_FRAME, ROW_NEW, "Saturated\nspots", TITLED_FRAME_ETCHED);
  sat.mAddRadioButton(BASIC_ID_SATURATED_ESTIMATE, ROW_NEW, "Estimate", BASIC_RADIO_SATURATED, 0);
  sat.mAddRadioButton(BASIC_ID_SATURATED_FIXED, ROW_NEW, "(-3.0)", BASIC_RADIO_SATURATED, 0);
  sat.mAddRadioButton(BASIC_ID_SATURATED_SPECIFY, ROW_NEW, "Specify", BASIC_RADIO_SATURATED, 0);
  sat.mAddTextInput(BASIC_ID_SATURATED_TEXT, ROW_SAME, st.saturated, sizeof st.saturated, int(kBasicRuleTextChars));
  PanelBuilder unm = root.mAddTitledFrame(BASIC_ID_UNMATCHED_FRAME, ROW_SAME, "Unmatched\nspots", TITLED_FRAME_ETCHED);
  unm.mAddRadioButton(BASIC_ID_UNMATCHED_MINIMUM, ROW_NEW, "Minimum Spot", BASIC_RADIO_UNMATCHED, 0);
  unm.mAddRadioButton(BASIC_ID_UNMATCHED_FIXED, ROW_NEW, "(-1.0)", BASIC_RADIO_UNMATCHED, 0);
  unm.mAddRadioButton(BASIC_ID_UNMATCHED_SPECIFY, ROW_NEW, "Specify", BASIC_RADIO_UNMATCHED, 0);
  unm.mAddTextInput(BASIC_ID_UNMATCHED_TEXT, ROW_SAME, st.unmatched, sizeof st.unmatched, int(kBasicRuleTextChars));
}

// The lambda captures this object's address, so the dialog state must not be copied or moved once
// it has been built.
BasicExportDialog::BasicExportDialog(BasicExportOptions& o)
    : options(&o), extra([this](PanelBuilder& root) { mBuild(root); }) {}

namespace {

// Every member 1..n has a master match list.
bool all_members_listed(const MatchSet& e) {
  // Member numbers start at 1. An experiment without members passes.
  for (int m = 1; m <= e.mUsedMemberCount(); ++m)
    if (!e.mGetMasterMatchList(m)) return false;
  return true;
}

}  // namespace

// Returns -1 when the command cannot start and 0 once the dialog was reached, whether or not it
// was cancelled. Experiments of experiments are refused by the context check, since this table has
// one column per gel.
int cmd_basic_export(CommandRecord* record) {
  CommandContext* c = fun_check_context(record, CTX_MASTER_SET | CTX_NOT_HIGHER_LEVEL);
  if (!c || !c->mset) return -1;
  MatchSet& e = *c->mset;
  if (!all_members_listed(e)) {
    app_commands().mAlert(ALERT_ALERT, "Not all gels are matched to the STD.", "", c->win);
    return -1;
  }
  BasicExportOptions options;
  options.experiment = &e;
  // The state points to the options, and the request arguments point to the state. All are locals
  // that stay alive until the request has been answered.
  BasicExportDialog state(options);
  PrintRequest format, defaults;
  format.format = defaults.format = kExportSpreadsheetFormat;
  format.allowed = PRINT_ALLOW_FILE | PRINT_ALLOW_FLOPPY;
  format.separator_choice = PRINT_SEPARATOR_TABS;
  defaults.destination = PRINT_DEST_FILE;
  defaults.separator_choice = PRINT_SEPARATOR_TABS;
  PrintRequestCreateArgs args;
  args.title = "Basic Export Experiment";
  args.extra = &state.extra;
  args.callback = &BasicExportDialog::mCallback;
  args.data = &state;
  args.format = &format;
  args.defaults = &defaults;
  args.help_topic = kBasicExportHelpTopic;
  args.placement = c->placement;
  PrintRequestHandle request(printRequestCreate(args));
  if (!request) return 0;
  // Copied out because the request is released before the writing starts, and the line writer
  // keeps references to these two strings.
  options.separator = request->separator;
  options.lineEnd = request->line_end;
  request->file_name = experiment_name(e) + " basic export";
  OutputStream* stream = printRequestOpenStream(request.get(), "Basic Export Experiment", c->placement);
  request.reset();
  if (!stream) return 0;
  basic_export_to_stream(options, stream);
  return 0;
}

// ---- the export panel ----

namespace {
// Each value names one set of radio buttons that exclude each other, so no two sets on the panel
// may share a number.
enum : int32_t {
  EXPM_RADIO_DATA = 41,
  EXPM_RADIO_SATURATED = 42,
  EXPM_RADIO_UNMATCHED = 43,
  EXPM_RADIO_ANNOT = 44,
  EXPM_RADIO_SETS = 45,
  EXPM_RADIO_SPOTS = 46,
  EXPM_RADIO_SORT = 47,
  EXPM_RADIO_SEPARATOR = 48,
  EXPM_RADIO_TARGET = 49,
};
constexpr int32_t kExpmButtons = 50;
constexpr const char* kExpmTitlePrefix = "Export Experiment - ";
constexpr const char* kExpmDocumentName = "Export Experiment Data";

// The check box idents with the flag each stands for.
struct FlagControl {
  int32_t ident;
  bool ExportMsetChoices::*flag;
};
// Both mUpdateControls and mOnControlEvent walk this table, one to show the flags and the other to
// store a click. A new check box needs a row here besides its control in mBuildControls.
constexpr FlagControl kFlagControls[] = {
    {EXPM_ID_CENTRE, &ExportMsetChoices::centre},
    {EXPM_ID_QUANTITY, &ExportMsetChoices::quantity},
    {EXPM_ID_QUALITY, &ExportMsetChoices::quality},
    {EXPM_ID_SIZE, &ExportMsetChoices::size},
    {EXPM_ID_NORM_QUANTITY, &ExportMsetChoices::normQuantity},
    {EXPM_ID_PEAK, &ExportMsetChoices::peak},
    {EXPM_ID_MASTER_POSITION, &ExportMsetChoices::masterPosition},
    {EXPM_ID_AVG_QUANTITY, &ExportMsetChoices::avgQuantity},
    {EXPM_ID_CV, &ExportMsetChoices::cv},
    {EXPM_ID_MASTER_SIZE, &ExportMsetChoices::masterSize},
    {EXPM_ID_AVG_NORM_QUANTITY, &ExportMsetChoices::avgNormQuantity},
    {EXPM_ID_NORM_CV, &ExportMsetChoices::normCv},
    {EXPM_ID_MEMBER_COUNT, &ExportMsetChoices::memberCount},
    {EXPM_ID_SSP, &ExportMsetChoices::ssp},
    {EXPM_ID_DSN, &ExportMsetChoices::dsn},
    {EXPM_ID_GROUP_ID, &ExportMsetChoices::groupId},
    {EXPM_ID_MR_PI, &ExportMsetChoices::mrPi},
    {EXPM_ID_HEADERS, &ExportMsetChoices::headers},
};

// The radio button idents with the field and value each stands for.
struct RadioControl {
  int32_t ident;
  int ExportMsetChoices::*field;
  int value;
};
// Serves the same two methods for the radio buttons. Several rows share a field, and the one whose
// value equals the field is shown as pressed. Separator and target are not listed because they are
// yes-or-no fields, which both methods handle by hand.
constexpr RadioControl kRadioControls[] = {
    {EXPM_ID_BY_GEL, &ExportMsetChoices::data, EXPORT_BY_GEL},
    {EXPM_ID_BY_GROUP, &ExportMsetChoices::data, EXPORT_BY_GROUP},
    {EXPM_ID_SATURATED_ESTIMATE, &ExportMsetChoices::saturatedRule, EXPORT_RULE_ESTIMATE},
    {EXPM_ID_SATURATED_FIXED, &ExportMsetChoices::saturatedRule, EXPORT_RULE_FIXED},
    {EXPM_ID_SATURATED_OTHER, &ExportMsetChoices::saturatedRule, EXPORT_RULE_OTHER},
    {EXPM_ID_UNMATCHED_ESTIMATE, &ExportMsetChoices::unmatchedRule, EXPORT_RULE_ESTIMATE},
    {EXPM_ID_UNMATCHED_FIXED, &ExportMsetChoices::unmatchedRule, EXPORT_RULE_FIXED},
    {EXPM_ID_UNMATCHED_OTHER, &ExportMsetChoices::unmatchedRule, EXPORT_RULE_OTHER},
    {EXPM_ID_ANNOT_NONE, &ExportMsetChoices::annotations, EXPORT_COLUMNS_NONE},
    {EXPM_ID_ANNOT_ALL, &ExportMsetChoices::annotations, EXPORT_COLUMNS_ALL},
    {EXPM_ID_ANNOT_SPECIFIED, &ExportMsetChoices::annotations, EXPORT_COLUMNS_SPECIFIED},
    {EXPM_ID_SETS_NONE, &ExportMsetChoices::setColumns, EXPORT_COLUMNS_NONE},
    {EXPM_ID_SETS_ALL, &ExportMsetChoices::setColumns, EXPORT_COLUMNS_ALL},
    {EXPM_ID_SETS_SPECIFIED, &ExportMsetChoices::setColumns, EXPORT_COLUMNS_SPECIFIED},
    {EXPM_ID_SPOTS_ALL, &ExportMsetChoices::spots, EXPORT_SPOTS_ALL},
    {EXPM_ID_SPOTS_MATCHED, &ExportMsetChoices::spots, EXPORT_SPOTS_MATCHED},
    {EXPM_ID_SPOTS_IN_SET, &ExportMsetChoices::spots, EXPORT_SPOTS_IN_SET},
    {EXPM_ID_SORT_SSP, &ExportMsetChoices::sort, EXPORT_SORT_SSP},
    {EXPM_ID_SORT_DSN, &ExportMsetChoices::sort, EXPORT_SORT_DSN},
    {EXPM_ID_SORT_GEL, &ExportMsetChoices::sort, EXPORT_SORT_GEL_OR_GROUP},
};

std::string set_name(const AnalysisSet& set) {
  return std::string(set.m_name.m_buffer ? set.m_name.m_buffer : "", set.m_name.m_length);
}

// The index among the experiment's sets of the set of that name, or -1.
int set_index(MatchSet& e, const std::string& name) {
  // The chooser hands back a set object, while the choices store an index, and the name links the
  // two. If two sets had the same name the first would be found.
  ExperimentAnalysisSets* sets = e.mGetAnalysisSets();
  for (int k = 0; sets && k < sets->mCount(); ++k)
    if (sets->mNameOf(k) == name) return k;
  return -1;
}

}  // namespace

CExportMset::CExportMset(MatchSet* experiment)
    : m_experiment(experiment),
      m_item(experiment ? experiment->m_item : nullptr),
      m_master(experiment ? experiment->mGetGelSpots(0) : nullptr) {
  // Thrown before the item is attached, since the destructor with its detach does not run for an
  // object whose constructor fails. cmd_export_text catches it and shows the text.
  if (!m_experiment || !m_item || !m_master) throw CTLException("The experiment has no master gel spots.");
  MatchSet& e = *m_experiment;
  export_fit_choices(e, m_choices);
  // This flag and m_hasMrPi are read from the choices after they were fitted, so the order
  // matters. They also depend on both choices being on by default: one that started off would look
  // unavailable and its box would stay disabled.
  m_hasNorm = m_choices.normQuantity;
  m_hasGroups = e.mCountUsedGroups(true) > 0;
  m_hasMrPi = m_choices.mrPi;
  m_hasDsn = m_master->mHasDsnGrid();
  // The annotation store answers for categories with entries.
  m_hasAnnotations = e.mHasAnnotations(true);
  m_hasSets = aset_count_sets(&e) > 0;
  // Marks left by an earlier export would otherwise be taken for a chosen set.
  m_master->mClearSetBits(kExportScratchMark);
  std::snprintf(m_saturatedText, sizeof m_saturatedText, "%.1f", double(m_choices.saturatedValue));
  std::snprintf(m_unmatchedText, sizeof m_unmatchedText, "%.1f", double(m_choices.unmatchedValue));
  // Undone in the destructor, so the attachment lasts as long as the panel.
  mAttachItem(m_item);
}

CExportMset::~CExportMset() { mDetachItem(); }

int CExportMset::mSpotCount() const { return m_list ? int(m_list->m_indices.size()) : 0; }

// Called when the spot choice changes and when the marks move to another set, since the list does
// not follow either by itself.
void CExportMset::mRemakeList() { m_list = export_list_spots(*m_experiment, m_choices.spots); }

void CExportMset::mBuildControls() {
  // The controls are created without state; mUpdateControls presses, fills and enables them from
  // the choices afterwards. The text fields are bound to buffers of the panel.
  PanelBuilder b(this);
  PanelBuilder data = b.mAddTitledFrame(EXPM_ID_DATA_FRAME, ROW_NEW, "Data to export", TITLED_FRAME_ETCHED);
  data.mAddRadioButton(EXPM_ID_BY_GEL, ROW_NEW, "Spot data by gel", EXPM_RADIO_DATA, 0);
  data.mAddCheckBox(EXPM_ID_CENTRE, ROW_NEW, "Center position", 0);
  data.mAddCheckBox(EXPM_ID_QUANTITY, ROW_SAME, "Quantity", 0);
  data.mAddCheckBox(EXPM_ID_QUALITY, ROW_SAME, "Quality", 0);
  data.mAddCheckBox(EXPM_ID_SIZE, ROW_NEW, "Gauss size", 0);
  data.mAddCheckBox(EXPM_ID_NORM_QUANTITY, ROW_SAME, "Norm. Quantity", 0);
  data.mAddCheckBox(EXPM_ID_PEAK, ROW_SAME, "Peak value", 0);
  data.mAddLabel(EXPM_ID_SATURATED_LABEL, ROW_NEW, "Saturated spots");
  data.mAddRadioButton(EXPM_ID_SATURATED_ESTIMATE, ROW_SAME, "Estimate", EXPM_RADIO_SATURATED, 0);
  data.mAddRadioButton(EXPM_ID_SATURATED_FIXED, ROW_SAME, "(-3.0)", EXPM_RADIO_SATURATED, 0);
  data.mAddRadioButton(EXPM_ID_SATURATED_OTHER, ROW_SAME, "Other", EXPM_RADIO_SATURATED, 0);
  data.mAddTextInput(EXPM_ID_SATURATED_VALUE, ROW_SAME, m_saturatedText, sizeof m_saturatedText, kExpmValueSize);
  data.mAddLabel(EXPM_ID_UNMATCHED_LABEL, ROW_NEW, "Unmatched spots");
  data.mAddRadioButton(EXPM_ID_UNMATCHED_ESTIMATE, ROW_SAME, "Estimate", EXPM_RADIO_UNMATCHED, 0);
  data.mAddRadioButton(EXPM_ID_UNMATCHED_FIXED, ROW_SAME, "(-1.0)", EXPM_RADIO_UNMATCHED, 0);
  data.mAddRadioButton(EXPM_ID_UNMATCHED_OTHER, ROW_SAME, "Other", EXPM_RADIO_UNMATCHED, 0);
  data.mAddTextInput(EXPM_ID_UNMATCHED_VALUE, ROW_SAME, m_unmatchedText, sizeof m_unmatchedText, kExpmValueSize);
  data.mAddRadioButton(EXPM_ID_BY_GROUP, ROW_NEW, "Spot data by group", EXPM_RADIO_DATA, 0);
  data.mAddCheckBox(EXPM_ID_MASTER_POSITION, ROW_NEW, "Master position", 0);
  data.mAddCheckBox(EXPM_ID_AVG_QUANTITY, ROW_SAME, "Avg. quantity", 0);
  data.mAddCheckBox(EXPM_ID_CV, ROW_SAME, "Coeff. of variation", 0);
  data.mAddCheckBox(EXPM_ID_MASTER_SIZE, ROW_NEW, "Master gauss size", 0);
  data.mAddCheckBox(EXPM_ID_AVG_NORM_QUANTITY, ROW_SAME, "Avg. norm. qty", 0);
  data.mAddCheckBox(EXPM_ID_NORM_CV, ROW_SAME, "Norm. coeff. of var.", 0);
  data.mAddCheckBox(EXPM_ID_MEMBER_COUNT, ROW_NEW, "Member gel count", 0);
  b.mAddCheckBox(EXPM_ID_SSP, ROW_NEW, "SSP", 0);
  b.mAddCheckBox(EXPM_ID_DSN, ROW_SAME, "DSN", 0);
  b.mAddCheckBox(EXPM_ID_GROUP_ID, ROW_SAME, "Group Id", 0);
  b.mAddCheckBox(EXPM_ID_MR_PI, ROW_SAME, "Mr, pI", 0);
  b.mAddLabel(EXPM_ID_ANNOT_LABEL, ROW_NEW, "Annotations");
  b.mAddRadioButton(EXPM_ID_ANNOT_NONE, ROW_SAME, "None", EXPM_RADIO_ANNOT, 0);
  b.mAddRadioButton(EXPM_ID_ANNOT_ALL, ROW_SAME, "All", EXPM_RADIO_ANNOT, 0);
  b.mAddRadioButton(EXPM_ID_ANNOT_SPECIFIED, ROW_SAME, "Specified", EXPM_RADIO_ANNOT, 0);
  b.mAddComboField(EXPM_ID_ANNOT_NAME, EXPM_ID_ANNOT_CHOOSE, ROW_SAME, m_categoryName, sizeof m_categoryName,
                   kExpmNameSize);
  b.mAddLabel(EXPM_ID_SETS_LABEL, ROW_NEW, "Analysis sets");
  b.mAddRadioButton(EXPM_ID_SETS_NONE, ROW_SAME, "None", EXPM_RADIO_SETS, 0);
  b.mAddRadioButton(EXPM_ID_SETS_ALL, ROW_SAME, "All", EXPM_RADIO_SETS, 0);
  b.mAddRadioButton(EXPM_ID_SETS_SPECIFIED, ROW_SAME, "Specified", EXPM_RADIO_SETS, 0);
  b.mAddComboField(EXPM_ID_SETS_NAME, EXPM_ID_SETS_CHOOSE, ROW_SAME, m_columnSetName, sizeof m_columnSetName,
                   kExpmNameSize);
  PanelBuilder spots = b.mAddTitledFrame(EXPM_ID_SPOTS_FRAME, ROW_NEW, "Spots to export", TITLED_FRAME_ETCHED);
  spots.mAddRadioButton(EXPM_ID_SPOTS_ALL, ROW_NEW, "All spots", EXPM_RADIO_SPOTS, 0);
  spots.mAddRadioButton(EXPM_ID_SPOTS_MATCHED, ROW_SAME, "Matched to all gels", EXPM_RADIO_SPOTS, 0);
  spots.mAddRadioButton(EXPM_ID_SPOTS_IN_SET, ROW_SAME, "In analysis set", EXPM_RADIO_SPOTS, 0);
  spots.mAddComboField(EXPM_ID_SPOTS_SET_NAME, EXPM_ID_SPOTS_CHOOSE, ROW_SAME, m_spotSetName, sizeof m_spotSetName,
                       kExpmNameSize);
  spots.mAddLabel(EXPM_ID_SPOT_COUNT_LABEL, ROW_NEW, "Spot count");
  spots.mAddValueLabel(EXPM_ID_SPOT_COUNT, ROW_SAME, m_countText, 0);
  PanelBuilder out = b.mAddTitledFrame(EXPM_ID_OUTPUT_FRAME, ROW_NEW, "Output options", TITLED_FRAME_ETCHED);
  out.mAddCheckBox(EXPM_ID_HEADERS, ROW_NEW, "Write column headers", 0);
  out.mAddLabel(EXPM_ID_SORT_LABEL, ROW_NEW, "Sort by");
  out.mAddRadioButton(EXPM_ID_SORT_SSP, ROW_SAME, "SSP", EXPM_RADIO_SORT, 0);
  out.mAddRadioButton(EXPM_ID_SORT_DSN, ROW_SAME, "DSN", EXPM_RADIO_SORT, 0);
  // mLinesByMember throws for experiments above gel level, so the order is not offered there.
  if (m_experiment->m_treelevel == kMsetGelTreeLevel)
    out.mAddRadioButton(EXPM_ID_SORT_GEL, ROW_SAME, "Gel/Group", EXPM_RADIO_SORT, 0);
  out.mAddLabel(EXPM_ID_SEPARATOR_LABEL, ROW_NEW, "Separators");
  out.mAddRadioButton(EXPM_ID_TABS, ROW_SAME, "Tabs (Excel)", EXPM_RADIO_SEPARATOR, 0);
  out.mAddRadioButton(EXPM_ID_COMMAS, ROW_SAME, "Commas (1-2-3)", EXPM_RADIO_SEPARATOR, 0);
  out.mAddLabel(EXPM_ID_TARGET_LABEL, ROW_NEW, "Export to");
  out.mAddRadioButton(EXPM_ID_FILE, ROW_SAME, "File", EXPM_RADIO_TARGET, 0);
  out.mAddRadioButton(EXPM_ID_CLIPBOARD, ROW_SAME, "Clipboard", EXPM_RADIO_TARGET, 0);
  b.mAddButton(EXPM_ID_DONE, ROW_NEW, "Done", kExpmButtons);
  b.mAddButton(EXPM_ID_CANCEL, ROW_SAME, "Cancel", kExpmButtons);
  b.mAddButton(EXPM_ID_HELP, ROW_SAME, "Help", kExpmButtons);
}

void CExportMset::mAfterBuild() {
  mSetDefaultControl(EXPM_ID_DONE);
  mSetCancelControl(EXPM_ID_CANCEL);
  if (m_experiment->m_alertPlacement.window) mSetPlacement(&m_experiment->m_alertPlacement);
  mSetTitle((kExpmTitlePrefix + m_item->mDisplayName()).c_str());
}

void CExportMset::mAfterOpen() {
  // The list comes first because the update below shows its count.
  mRemakeList();
  mUpdateControls();
}

// Carries the choices to the controls and never reads a control back. It runs after each handled
// event, so what is enabled always follows from the current choices and the m_has flags.
void CExportMset::mUpdateControls() {
  ExportMsetChoices& c = m_choices;
  // Stands before the record test so that the choice is corrected even when there are no controls
  // to show it.
  if (!m_hasGroups || c.data != EXPORT_BY_GEL) c.groupId = false;
  if (!mGetRecord()) return;
  for (const FlagControl& f : kFlagControls) mSetChecked(f.ident, c.*f.flag);
  for (const RadioControl& r : kRadioControls)
    if (c.*r.field == r.value) mSelectControl(r.ident);
  // These two pairs have no row in kRadioControls and are set by hand.
  mSelectControl(c.commas ? EXPM_ID_COMMAS : EXPM_ID_TABS);
  mSelectControl(c.clipboard ? EXPM_ID_CLIPBOARD : EXPM_ID_FILE);
  const bool byGel = c.data == EXPORT_BY_GEL;
  for (int32_t id : {EXPM_ID_CENTRE, EXPM_ID_QUANTITY, EXPM_ID_QUALITY, EXPM_ID_SIZE, EXPM_ID_PEAK,
                     EXPM_ID_SATURATED_LABEL, EXPM_ID_SATURATED_ESTIMATE, EXPM_ID_SATURATED_FIXED,
                     EXPM_ID_SATURATED_OTHER, EXPM_ID_UNMATCHED_LABEL, EXPM_ID_UNMATCHED_ESTIMATE,
                     EXPM_ID_UNMATCHED_FIXED, EXPM_ID_UNMATCHED_OTHER})
    mEnableControl(id, byGel);
  mEnableControl(EXPM_ID_NORM_QUANTITY, byGel && m_hasNorm);
  // The value field opens for "Other" alone, as the remaining rules do not read it.
  mEnableControl(EXPM_ID_SATURATED_VALUE, byGel && c.saturatedRule == EXPORT_RULE_OTHER);
  mEnableControl(EXPM_ID_UNMATCHED_VALUE, byGel && c.unmatchedRule == EXPORT_RULE_OTHER);
  mEnableControl(EXPM_ID_BY_GROUP, m_hasGroups);
  for (int32_t id : {EXPM_ID_MASTER_POSITION, EXPM_ID_AVG_QUANTITY, EXPM_ID_CV, EXPM_ID_MASTER_SIZE, EXPM_ID_NORM_CV,
                     EXPM_ID_MEMBER_COUNT})
    mEnableControl(id, m_hasGroups && !byGel);
  mEnableControl(EXPM_ID_AVG_NORM_QUANTITY, m_hasGroups && !byGel && m_hasNorm);
  mEnableControl(EXPM_ID_DSN, m_hasDsn);
  mEnableControl(EXPM_ID_GROUP_ID, m_hasGroups && byGel);
  mEnableControl(EXPM_ID_MR_PI, m_hasMrPi);
  for (int32_t id : {EXPM_ID_ANNOT_LABEL, EXPM_ID_ANNOT_NONE, EXPM_ID_ANNOT_ALL, EXPM_ID_ANNOT_SPECIFIED})
    mEnableControl(id, m_hasAnnotations);
  for (int32_t id : {EXPM_ID_ANNOT_NAME, EXPM_ID_ANNOT_CHOOSE})
    mEnableControl(id, m_hasAnnotations && c.annotations == EXPORT_COLUMNS_SPECIFIED);
  for (int32_t id : {EXPM_ID_SETS_LABEL, EXPM_ID_SETS_NONE, EXPM_ID_SETS_ALL, EXPM_ID_SETS_SPECIFIED})
    mEnableControl(id, m_hasSets);
  for (int32_t id : {EXPM_ID_SETS_NAME, EXPM_ID_SETS_CHOOSE})
    mEnableControl(id, m_hasSets && c.setColumns == EXPORT_COLUMNS_SPECIFIED);
  mEnableControl(EXPM_ID_SPOTS_IN_SET, m_hasSets);
  for (int32_t id : {EXPM_ID_SPOTS_SET_NAME, EXPM_ID_SPOTS_CHOOSE})
    mEnableControl(id, m_hasSets && c.spots == EXPORT_SPOTS_IN_SET);
  mEnableControl(EXPM_ID_SORT_DSN, m_hasDsn);
  // The buffers are rewritten from the stored numbers before the refresh, so an entry that is no
  // number, such as "abc", is shown as the 0.0 it was read as.
  std::snprintf(m_saturatedText, sizeof m_saturatedText, "%.1f", double(c.saturatedValue));
  std::snprintf(m_unmatchedText, sizeof m_unmatchedText, "%.1f", double(c.unmatchedValue));
  std::snprintf(m_countText, sizeof m_countText, "%d", mSpotCount());
  for (int32_t id : {EXPM_ID_SATURATED_VALUE, EXPM_ID_UNMATCHED_VALUE, EXPM_ID_SPOT_COUNT}) mRefreshControl(id, false);
}

// Returns the index of the chosen set, or -1 if none was picked, in which case the name stays as
// it was. name must have room for kExpmNameSize bytes.
int CExportMset::mChooseSet(int32_t ident, char* name) {
  AnalysisSet* set = aset_choose_set(m_experiment, this, ident);
  if (!set) return -1;
  const std::string chosen = set_name(*set);
  // The copy for display may be cut, so the index is looked up with the full name.
  copy_cut(name, kExpmNameSize, chosen);
  return set_index(*m_experiment, chosen);
}

int CExportMset::mOnControlEvent(ControlEvent& event, PlacementDesc& /*placement*/) {
  if (event.kind != CE_ACTION) return PANEL_GO_ON;
  const int32_t id = event.ident;
  ExportMsetChoices& c = m_choices;
  // The two tables deal with the plain flags and radio fields first. The switch then handles what
  // needs more than storing a value, and the update at the end brings the controls in line.
  for (const FlagControl& f : kFlagControls)
    if (f.ident == id) c.*f.flag = mIsChecked(id);
  for (const RadioControl& r : kRadioControls)
    if (r.ident == id) {
      c.*r.field = r.value;
      // For the set choice this lists whatever is marked now. The constructor cleared the marks,
      // so a set has to be chosen before its spots can appear.
      if (r.field == &ExportMsetChoices::spots) mRemakeList();
    }
  switch (id) {
    case EXPM_ID_TABS: c.commas = false; break;
    case EXPM_ID_COMMAS: c.commas = true; break;
    case EXPM_ID_FILE: c.clipboard = false; break;
    case EXPM_ID_CLIPBOARD: c.clipboard = true; break;
    case EXPM_ID_SETS_CHOOSE: {
      const int k = mChooseSet(id, m_columnSetName);
      // A cancelled choice keeps the column set that was selected before.
      if (k >= 0) c.columnSet = k;
      mRefreshControl(EXPM_ID_SETS_NAME, false);
      break;
    }
    case EXPM_ID_SPOTS_CHOOSE: {
      const int k = mChooseSet(id, m_spotSetName);
      // The marks must have moved to the new set before the list is remade from them.
      if (k >= 0 && export_flag_analysis_set(*m_experiment, k)) {
        c.spotSet = k;
        mRemakeList();
      }
      mRefreshControl(EXPM_ID_SPOTS_SET_NAME, false);
      break;
    }
    case EXPM_ID_HELP:
      if (CHelp::CHelpEngine* help = help_engine_get()) help->mShowTopic(kExportMsetHelpTopic);
      return PANEL_GO_ON;
    // The panel deletes itself, so nothing of it may be used afterwards. Returning at once also
    // skips the update below.
    case EXPM_ID_CANCEL: delete this; return PANEL_STOP;
    case EXPM_ID_DONE:
      // A false answer, for instance after a cancelled file dialog, leaves the panel open with its
      // choices.
      if (mExport()) {
        delete this;
        return PANEL_STOP;
      }
      break;
    default: break;
  }
  mUpdateControls();
  return PANEL_GO_ON;
}

int CExportMset::mOnTextEvent(ControlEvent& event, PlacementDesc& /*placement*/) {
  // Values are taken when an entry is finished; other text events leave the choices alone.
  if (event.kind != CE_TEXT_RETURN && event.kind != CE_TEXT_COMMIT) return PANEL_GO_ON;
  if (event.ident == EXPM_ID_SATURATED_VALUE) m_choices.saturatedValue = float(std::atof(m_saturatedText));
  if (event.ident == EXPM_ID_UNMATCHED_VALUE) m_choices.unmatchedValue = float(std::atof(m_unmatchedText));
  mUpdateControls();
  return PANEL_GO_ON;
}

// Returns false as long as no stream could be opened, which keeps the panel open. Once there is a
// stream it returns true and the panel closes.
bool CExportMset::mExport() {
  if (!m_list) return false;
  PrintRequestHandle request(printRequestNew());
  if (!request) return false;
  // The request is filled in directly instead of through a print dialog, because the panel has
  // already asked for destination and separators.
  request->format = kExportSpreadsheetFormat;
  request->destination = m_choices.clipboard ? PRINT_DEST_CLIPBOARD : PRINT_DEST_FILE;
  request->allowed = PRINT_ALLOW_FILE | PRINT_ALLOW_CLIPBOARD;
  request->separator_choice = m_choices.commas ? PRINT_SEPARATOR_COMMAS : PRINT_SEPARATOR_TABS;
  request->file_name = m_item->mName() + " exported";
  PlacementDesc placement = mPlacementOverPanel();
  OutputStream* stream = printRequestOpenStream(request.get(), kExpmDocumentName, &placement);
  // Save As cancelled: the panel stays with its choices.
  if (!stream) return false;
  // Hands over the stream for good, but lends the list, which the export sorts in place.
  export_mset_to_stream(*m_experiment, m_choices, stream, m_list.get());
  return true;
}

int cmd_export_text(CommandRecord* record) {
  // Unlike the basic export this accepts experiments of experiments, whose lines are reached
  // through mDescend.
  CommandContext* c = fun_check_context(record, CTX_MASTER_SET);
  if (!c || !c->mset) return -1;
  if (!all_members_listed(*c->mset)) {
    app_commands().mAlert(ALERT_ALERT, "Not all gels are matched to the Master.", "", c->win);
    return -1;
  }
  CExportMset* panel = nullptr;
  try {
    // The constructor throws when the experiment has no item or master gel spots, and then there
    // is no panel to delete.
    panel = new CExportMset(c->mset);
  } catch (const CTLException& e) {
    app_commands().mAlert(ALERT_ALERT, "Unable to export.", e.text(), c->win);
    return -1;
  }
  // From here on the panel manages its own lifetime and deletes itself on Done or Cancel, so the
  // pointer is not kept.
  panel->mShowDefault();
  return 0;
}

// Ties each menu command to its handler; until this has run, this code answers neither of the two.
void experiment_text_export_install_commands() {
  skel_add_command_handler({kCmdBasicExport, &cmd_basic_export, 0});
  skel_add_command_handler({kCmdExportText, &cmd_export_text, 0});
}
