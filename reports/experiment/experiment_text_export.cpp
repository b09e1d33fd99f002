#include "reports/experiment/experiment_text_export.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "detection/gel_spots.h"
#include "detection/spot_attribute_services.h"
#include "experiment/match_set.h"
#include "experiment/match_set_quantities.h"
#include "foundation/exceptions.h"
#include "foundation/name_tables.h"
#include "matching/spot_match_list.h"
#include "quantities/multiplex_gels.h"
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

const char* const kBasicDataLabels[] = {"x coord", "y coord", "x sigma", "y sigma", "peak val", "quantity", "quality"};

// The member's spot that stands for master spot `spot`, or -1.
int member_partner(const MatchSet& e, int member, int spot) {
  SpotMatchList* list = e.mGetMasterMatchList(member);
  return list ? list->mGetMatch(spot) : -1;
}

bool valid_spot(const GelSpots* gs, int spot) {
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
  if (e.m_norm_method == MSET_NORM_NONE || !e.mIsMultiplex()) return;
  if (auto* manager = dynamic_cast<MultiplexGelManager*>(e.m_multichannel.get())) manager->mBuildMemberIndex(false);
}

float value_at(const float* column, const GelSpots* gs, int spot) {
  return column && spot >= 0 && spot < gs->totspots ? column[spot] : 0.0f;
}

// One line at a time: cells are appended to the line, which goes to the
// destination whole.
class LineWriter {
 public:
  LineWriter(CDestination& out, const std::string& separator, const std::string& lineEnd)
      : m_out(out), m_separator(separator), m_lineEnd(lineEnd) {
    m_line.reserve(256);
  }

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
    mAppendf("%ld", value);
  }
  // Reals are written as the single-precision value they are held in.
  void mReal(float value) {
    mBeginCell();
    mAppendf("%.4f", double(value));
  }
  bool mEndLine() {
    m_line += m_lineEnd;
    m_atStart = true;
    const bool ok = m_out.mWriteBytes(m_line.data(), m_line.size());
    m_line.clear();
    m_ok = m_ok && ok;
    return ok;
  }
  bool mOk() const { return m_ok; }

  // The raw pieces the basic export builds its lines from.
  void mQuoted(const std::string& text) {
    m_line += '"';
    for (char c : text) {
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
  void mAppendf(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    char buffer[64];
    va_list a;
    va_start(a, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, a);
    va_end(a);
    if (n > 0) m_line.append(buffer, std::min(std::size_t(n), sizeof buffer - 1));
  }
  void mSeparator() { m_line += m_separator; }

 private:
  CDestination& m_out;
  const std::string& m_separator;
  const std::string& m_lineEnd;
  std::string m_line;
  bool m_atStart = true;
  bool m_ok = true;
};

// ---- the panel's lines ----

class MsetWriter {
 public:
  MsetWriter(MatchSet& top, const ExportMsetChoices& c, LineWriter& line)
      : m_top(top), m_c(c), m_line(line), m_master(top.mGetGelSpots(0)) {
    m_unbiased = user_preferences().gel.use_unbiased_stddev;
    if (m_c.setColumns != EXPORT_COLUMNS_NONE) mLoadSetMembers();
  }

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
      m_line.mText(sets && m_c.columnSet >= 0 && m_c.columnSet < sets->mCount() ? sets->mNameOf(m_c.columnSet)
                                                                               : std::string());
    }
    m_line.mEndLine();
  }

  void mSpotLines(MatchSet& e, int key, int spot) {
    if (m_c.data == EXPORT_BY_GEL)
      mGelLinesOf(e, key, spot);
    else
      mGroupLinesOf(e, key, spot);
  }

  // The gel-or-group order: every spot of member 1, then of member 2...
  void mLinesByMember(MatchSetSpotList& list) {
    if (m_top.m_treelevel != kMsetGelTreeLevel) throw CTLException(kLevelOneOnly);
    if (m_c.data == EXPORT_BY_GEL) {
      for (int m = 1; m <= m_top.mUsedMemberCount(); ++m)
        for (int32_t s : list.m_indices) mGelLine(m_top, s, m, s);
    } else {
      const std::vector<int16_t> ids = m_top.mGetGroupIds();
      for (std::size_t g = 0; g < ids.size(); ++g)
        for (int32_t s : list.m_indices) mGroupLine(m_top, s, ids, g, s);
    }
  }

 private:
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
    const bool needDsn = m_c.dsn || m_c.sort == EXPORT_SORT_DSN;
    mKeys(ssp, needDsn ? gsp_attribute_experiment().mDsnText(m_master, key) : std::string(), name);
    if (m_c.mrPi) {
      m_line.mReal(value_at(m_master->Mr, m_master, key));
      m_line.mReal(value_at(m_master->pI, m_master, key));
    }
  }

  std::string mLineName(MatchSet& e, const std::string& name) const {
    if (m_top.m_treelevel > kMsetGelTreeLevel) return experiment_name(e) + " / " + name;
    return name;
  }

  // Recurses down the experiments until the gels, keeping the top master
  // spot as the key.
  template <typename Level1>
  void mDescend(MatchSet& e, int spot, Level1 level1) {
    if (e.m_treelevel == kMsetGelTreeLevel) {
      level1(e, spot);
      return;
    }
    for (int m = 1; m <= e.mUsedMemberCount(); ++m) {
      MatchSet* child = e.mGetChildMatchSet(m);
      if (!child || !e.mGetMasterMatchList(m)) continue;
      const int partner = member_partner(e, m, spot);
      if (partner < 0) continue;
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
        const std::vector<int16_t> ids = gels.mGetGroupIds();
        for (std::size_t g = 0; g < ids.size(); ++g) mGroupLine(gels, key, ids, g, s);
      } else {
        for (int m = 1; m <= gels.mUsedMemberCount(); ++m) mGelLine(gels, key, m, s);
      }
    });
  }

  void mGelLine(MatchSet& e, int key, int m, int s) {
    if (m < 1 || m > e.mUsedMemberCount() || e.m_treelevel != kMsetGelTreeLevel) return;
    GelSpots* gs = e.mGetMemberGelSpots(m);
    if (!gs || !e.mGetMasterMatchList(m)) return;
    mKeyCells(key, mLineName(e, member_title(e, m)));
    const int p = member_partner(e, m, s);
    float cx = 0, cy = 0, sx = 0, sy = 0, peak = 0, quantity, norm;
    int quality = 0;
    if (valid_spot(gs, p)) {
      cx = value_at(gs->xcrd, gs, p), cy = value_at(gs->ycrd, gs, p);
      sx = value_at(gs->xsig, gs, p), sy = value_at(gs->ysig, gs, p);
      peak = float(double(value_at(gs->hgt, gs, p)) * unit_scale(e.m_quan_units));
      quality = gs->qual ? gs->qual[p] : 0;
      if (gs->mIsSpotSaturated(p) && m_c.saturatedRule != EXPORT_RULE_ESTIMATE) {
        quantity = norm = m_c.saturatedRule == EXPORT_RULE_FIXED ? kExportSaturatedValue : m_c.saturatedValue;
      } else {
        quantity = gs->mGetSpotQuantity(p);
        norm = e.mGetSpotQuantity(m, p, false);
      }
    } else if (m_c.unmatchedRule == EXPORT_RULE_ESTIMATE) {
      quantity = gs->gel ? gs->gel->min_detect_spot : kExportUnmatchedValue;
      norm = gs->gel ? e.mGetMemberDetectionLimit(m) : kExportUnmatchedValue;
    } else {
      quantity = norm = m_c.unmatchedRule == EXPORT_RULE_FIXED ? kExportUnmatchedValue : m_c.unmatchedValue;
    }
    if (m_c.centre) m_line.mReal(float(cx * kCoordToMm)), m_line.mReal(float(cy * kCoordToMm));
    if (m_c.size) m_line.mReal(float(sx * kCoordToMm)), m_line.mReal(float(sy * kCoordToMm));
    if (m_c.peak) m_line.mReal(peak);
    if (m_c.quantity) m_line.mReal(quantity);
    if (m_c.normQuantity) m_line.mReal(norm);
    if (m_c.quality) m_line.mInteger(quality);
    if (m_c.groupId) m_line.mText(e.mGetMemberGroupName(m));
    mSetCells(key);
    m_line.mEndLine();
  }

  void mGroupLine(MatchSet& e, int key, const std::vector<int16_t>& ids, std::size_t i, int s) {
    if (i >= ids.size() || e.m_treelevel != kMsetGelTreeLevel) return;
    const int g = ids[i];
    mKeyCells(key, mLineName(e, e.mGetGroupName(g)));
    m_x.clear(), m_y.clear();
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
        m_x.push_back(gs->gel ? gs->gel->min_detect_spot : 0.0f);
        m_y.push_back(e.mGetMemberDetectionLimit(m));
      }
    }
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
    m_inSet.assign(std::size_t(count), std::vector<bool>(std::size_t(std::max(spots, 0)), false));
    for (int k = 0; k < count; ++k)
      if (const std::vector<int32_t>* list = sets->mSpotList(k))
        for (int32_t s : *list)
          if (s >= 0 && s < spots) m_inSet[std::size_t(k)][std::size_t(s)] = true;
  }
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
  GelSpots* m_master;
  bool m_unbiased = true;
  std::vector<double> m_x, m_y;
  std::vector<std::vector<bool>> m_inSet;
};

void show_message(const char* text, const MatchSet& e) {
  app_commands().mAlert(ALERT_MESSAGE, text, "", e.m_alertPlacement.window);
}

std::string menu_text(int code) {
  MenuItemInfo info{};
  if (app_commands().mMenuItem(code, &info) && info.text) return info.text;
  return {};
}

}  // namespace

// ---- spot lists ----

std::unique_ptr<MatchSetSpotList> export_list_spots(MatchSet& experiment, int choice) {
  switch (choice) {
    case EXPORT_SPOTS_MATCHED: return experiment.mListMasterSpots(kMsetSpotValidBit, MSET_LIST_MATCHED_ALL);
    case EXPORT_SPOTS_IN_SET: return experiment.mListMasterSpots(kExportScratchMark, MSET_LIST_ALL);
    default: return experiment.mListMasterSpots(kMsetSpotValidBit, MSET_LIST_ALL);
  }
}

bool export_flag_analysis_set(MatchSet& experiment, int set) {
  GelSpots* master = experiment.mGetGelSpots(0);
  if (!master) return false;
  master->mClearSetBits(kExportScratchMark);
  ExperimentAnalysisSets* sets = experiment.mGetAnalysisSets();
  if (!sets || set < 0 || set >= sets->mCount()) return false;
  if (const std::vector<int32_t>* list = sets->mSpotList(set))
    for (int32_t s : *list) master->mSetSpotFlags(s, kExportScratchMark);
  return true;
}

void export_sort_by_ssp(MatchSetSpotList& list) {
  const GelSpots* gs = list.m_spots;
  if (!gs || !gs->sspnum) return;
  std::stable_sort(list.m_indices.begin(), list.m_indices.end(),
                   [gs](int32_t a, int32_t b) { return gs->sspnum[a] < gs->sspnum[b]; });
}

void export_sort_by_dsn(MatchSetSpotList& list) {
  const GelSpots* gs = list.m_spots;
  if (!gs || !gs->dsn) return;
  std::stable_sort(list.m_indices.begin(), list.m_indices.end(),
                   [gs](int32_t a, int32_t b) { return gs->dsn[a] < gs->dsn[b]; });
}

bool export_has_mr_pi(const MatchSet& experiment) {
  const GelSpots* master = experiment.mGetGelSpots(0);
  return master && master->mCountSpotsInSet(kMrPiValueBits) > 0;
}

void export_fit_choices(MatchSet& e, ExportMsetChoices& c) {
  bool normalised = e.m_norm_method != MSET_NORM_NONE;
  if (e.m_treelevel > kMsetGelTreeLevel) {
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
  if (!master || !master->mHasDsnGrid()) {
    c.dsn = false;
    if (c.sort == EXPORT_SORT_DSN) c.sort = EXPORT_SORT_SSP;
  }
  if (c.data != EXPORT_BY_GEL) c.groupId = false;
}

double coeff_of_variation(const double* values, std::size_t count, bool unbiased) {
  if (count == 0 || (unbiased && count < 2)) return 0;
  double sum = 0;
  for (std::size_t i = 0; i < count; ++i) sum += values[i];
  const double mean = sum / double(count);
  if (!(mean > 0)) return 0;
  double squares = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const double d = values[i] - mean;
    squares += d * d;
  }
  const double divisor = unbiased ? double(count - 1) : double(count);
  return 100.0 * std::sqrt(squares / divisor) / mean;
}

bool export_mset_write(MatchSet& experiment, const ExportMsetChoices& choices, MatchSetSpotList& list,
                       CDestination& out, const std::string& separator, const std::string& lineEnd) {
  if (choices.sort == EXPORT_SORT_DSN)
    export_sort_by_dsn(list);
  else
    export_sort_by_ssp(list);
  rebuild_multichannel_index(experiment);
  LineWriter line(out, separator, lineEnd);
  MsetWriter writer(experiment, choices, line);
  if (choices.headers) writer.mHeader();
  if (choices.sort == EXPORT_SORT_GEL_OR_GROUP)
    writer.mLinesByMember(list);
  else
    for (int32_t s : list.m_indices) writer.mSpotLines(experiment, s, s);
  return line.mOk();
}

bool export_mset_to_stream(MatchSet& experiment, const ExportMsetChoices& choices, OutputStream* stream) {
  OutputStreamHandle held(stream);
  if (!held) return false;
  std::unique_ptr<MatchSetSpotList> list = export_list_spots(experiment, choices.spots);
  if (!list) return false;
  const std::string separator = choices.commas ? "," : "\t", lineEnd = "\r\n";
  try {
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
  if (!stream_finish(s, true)) {
    stream_discard(s);
    return false;
  }
  logExportSummary(experiment.m_item, s, menu_text(kCmdExportText), std::string(), std::string());
  stream_free(s, false);
  show_message(kExportCompleted, experiment);
  return true;
}

// ---- the basic export ----

bool basic_export_write(BasicExportOptions& o, CDestination& out) {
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
  for (int k = 0; k < (mrPi ? 3 : 1); ++k) line.mQuoted(""), line.mSeparator();
  const int data = std::clamp(o.data, int(BASIC_DATA_X_COORD), int(BASIC_DATA_QUALITY));
  for (int m = 1; m <= members; ++m) line.mQuoted(kBasicDataLabels[data]), line.mSeparator();
  line.mEndLine();
  const GelSpots* master = e.mGetGelSpots(0);
  if (!o.list || !master) return line.mOk();
  const int saturatedRule = o.saturatedRule == BASIC_RULE_UNSET ? BASIC_RULE_FIXED : o.saturatedRule;
  const int unmatchedRule = o.unmatchedRule == BASIC_RULE_UNSET ? BASIC_RULE_FIXED : o.unmatchedRule;
  const std::string saturatedText = saturatedRule == BASIC_RULE_FIXED ? kBasicSaturatedText : o.saturatedText;
  const std::string unmatchedText = unmatchedRule == BASIC_RULE_FIXED ? kBasicUnmatchedText : o.unmatchedText;
  for (int32_t s : o.list->m_indices) {
    line.mAppend(master->mGetSspText(s)), line.mSeparator();
    if (mrPi) {
      line.mAppendf("%f", double(value_at(master->Mr, master, s))), line.mSeparator();
      line.mAppendf("%f", double(value_at(master->pI, master, s))), line.mSeparator();
    }
    for (int m = 1; m <= members; ++m) {
      GelSpots* gs = e.mGetMemberGelSpots(m);
      const int p = gs ? member_partner(e, m, s) : -1;
      const bool ok = valid_spot(gs, p);
      switch (data) {
        case BASIC_DATA_X_COORD:
        case BASIC_DATA_Y_COORD:
        case BASIC_DATA_X_SIGMA:
        case BASIC_DATA_Y_SIGMA: {
          const float* column = data == BASIC_DATA_X_COORD   ? (gs ? gs->xcrd : nullptr)
                                : data == BASIC_DATA_Y_COORD ? (gs ? gs->ycrd : nullptr)
                                : data == BASIC_DATA_X_SIGMA ? (gs ? gs->xsig : nullptr)
                                                             : (gs ? gs->ysig : nullptr);
          line.mAppendf("%.2f", ok ? double(value_at(column, gs, p)) : -1.0);
          break;
        }
        case BASIC_DATA_PEAK: line.mAppendf("%.4f", ok ? double(value_at(gs->hgt, gs, p)) : -1.0); break;
        case BASIC_DATA_QUANTITY:
          if (ok && gs->mIsSpotSaturated(p) && saturatedRule != BASIC_RULE_ESTIMATE)
            line.mAppend(saturatedText);
          else if (ok)
            line.mAppendf("%.2f", double(e.mGetSpotQuantity(m, p, false)));
          else if (unmatchedRule == BASIC_RULE_ESTIMATE)
            line.mAppendf("%.2f", double(e.mGetMemberDetectionLimit(m)));
          else
            line.mAppend(unmatchedText);
          break;
        default: line.mAppendf("%d", ok && gs->qual ? int(gs->qual[p]) : 0); break;
      }
      line.mSeparator();
    }
    line.mEndLine();
  }
  return line.mOk();
}

// ---- the commands ----

int cmd_basic_export(CommandRecord*) { return -1; }
int cmd_export_text(CommandRecord*) { return -1; }

void experiment_text_export_install_commands() {
  skel_add_command_handler({kCmdBasicExport, &cmd_basic_export, 0});
  skel_add_command_handler({kCmdExportText, &cmd_export_text, 0});
}
