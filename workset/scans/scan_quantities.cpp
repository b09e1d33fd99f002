// Quantity tables of scans: one 16-bit entry per pixel value and one factor,
// so that quantity(v) = table[v] x factor, built from what the header knows
// of the scanner and its calibration; the gray response, the inverse code
// tables and the solver of the exponential formula.
// Declared in workset/scan_image.h.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/debug_log.h"
#include "foundation/exceptions.h"
#include "foundation/large_memory.h"
#include "foundation/small_memory.h"
#include "window/commands/message_line.h"
#include "window/services/command_services.h"
#include "workset/scans/scan_image.h"
#include "workset/items/wsitem.h"

namespace {

constexpr const char* kTag = "HA";
// Gray responses of this many entries or more live in the large memory manager.
constexpr long kLargeGrayResponse = 1024;
// One entry for each value a 16-bit pixel can have.
constexpr long kMaxGrayResponse = 65536;
// Below this full scale the linear table steps by fractions.
constexpr double kWholeStepFloor = 61440;
// Table value of the largest 8-bit value of the formula tables.
constexpr double kFormulaTop = 65280;
// Relative to y, not an absolute difference.
constexpr double kSolverTolerance = 1e-6;
constexpr int kSolverPasses = 500;
constexpr int kSolverInnerSteps = 5;
constexpr std::size_t kCodeTableSize = 65536;

const double kT = kScnTableTop;

// A formula whose growth overflows gives inf / inf: no quantity, not a value.
uint16_t to_entry(double x) {
  // Tested before the clamp, which lets a NaN through, and converting a NaN to an integer is
  // undefined. An infinity needs no test: it is clamped to the top.
  if (std::isnan(x)) return 0;
  return uint16_t(std::clamp(std::nearbyint(x), 0.0, kT));
}

bool is_density(int u) { return u == SCN_UNITS_OD || u == SCN_UNITS_RD; }
bool is_uncalibrated(int u) { return u == SCN_UNITS_OD_UNCAL || u == SCN_UNITS_RD_UNCAL; }
bool is_reflective(int u) { return u == SCN_UNITS_RD || u == SCN_UNITS_RD_UNCAL; }

// The builders of the tables from the calibration.
class QtyTableBuilder {
 public:
  // The builders write the entries 0 to m_top unchecked, so the table must hold m_top + 1 of them.
  // An 8-bit scan has 256 entries: a scanner_maxpix of 255 passes, 256 throws.
  explicit QtyTableBuilder(ScanImage* scan)
      : m_info(scan->h.qinf), m_table(scan->qty_table), m_length(scan->qty_table_len),
        m_top(scan->h.qinf.scanner_maxpix) {
    if (m_length < m_top + 1) {
      char text[128];
      std::snprintf(text, sizeof text,
                    "scn->qty_table_len(%d) too short; less than scanner range(%d)", m_length,
                    m_top + 1);
      throw CTLException(text);
    }
  }

  // Follows the gray response if it is in memory, otherwise a straight line. The line gives pixel
  // m_top the entry c, and the returned factor maxqty / c turns that back into scanner_maxqty. The
  // caller must hold a claim on the gray response.
  double mLinear() {
    const uint16_t* g = m_info.gray_response_data;
    const long n = long(m_info.gray_response_len);
    if (g && n > 0) return mLinearGray(g, n);
    const double a = std::floor(kT / m_top);
    double d, c;
    // Whole steps keep the entries exactly proportional but can waste range. If kT is 65535, an
    // m_top of 255 gives a = 257 and reaches 65535, which is kept; an m_top of 40000 gives a = 1
    // and reaches only 40000, so steps of about 1.638 are used.
    if (a * m_top < kWholeStepFloor) {
      d = kT / m_top;
      c = kT;
    } else {
      d = a;
      c = a * m_top;
    }
    for (int v = 0; v <= m_top; ++v) m_table[v] = to_entry(d * v);
    mFillFrom(m_top + 1);
    return m_info.scanner_maxqty / c;
  }

  // The entry follows log10(b / (b - v)). As b is m_top + 1, the divisor never falls below 1, and
  // pixel m_top gets kT. With m_top 255, pixel 128 gives log10(2) / log10(256) = 1/8, so its entry
  // is kT / 8.
  double mDensity() {
    const double b = m_top + 1.0;
    const double scale = kT / std::log10(b);
    for (int v = 0; v <= m_top; ++v) m_table[v] = to_entry(std::log10(b / (b - v)) * scale);
    mFillFrom(m_top + 1);
    return m_info.scanner_maxqty / kT;
  }

  // Interpolates between the calibration steps, linearly over the logarithm used in mDensity.
  // Index 0 of the work arrays is an added point at raw 0, and the steps follow from 1. Bad
  // calibration data throws, which scn_build_qty_table reports to the user.
  double mStepTablet() {
    const int n = m_info.calstep_count;
    if (n <= 0) throw CTLException(kTag);
    // Must come before the loop, which reads n entries from the fixed step arrays.
    if (n > kScnCalSteps) throw CTLException(mBadData("raw out of range").c_str());
    if (!(m_info.qty_range > 0)) throw CTLException(kTag);
    const double s = kT / m_info.qty_range;
    const double o = m_info.calstep_qty_offset;
    const double b = m_top + 1.0;
    m_raw.assign(std::size_t(n) + 1, 0);
    m_log.assign(std::size_t(n) + 1, 0);
    m_values.assign(std::size_t(n) + 1, 0);
    m_values[0] = std::trunc(s * o);
    for (int k = 1; k <= n; ++k) {
      m_raw[k] = m_info.calstep_raw[k - 1];
      // Compared with the added point too, so the first step has to lie above raw 0.
      if (!(m_raw[k] > m_raw[k - 1])) throw CTLException(mBadData("raw not increasing").c_str());
      // The floor of 1 keeps the logarithm finite for steps at or above m_top. With m_top 255, raw
      // 255 and raw 300 both give log10(256); the equal logs are caught when the table is filled.
      m_log[k] = std::log10(b / std::max(b - m_raw[k], 1.0));
      m_values[k] = std::trunc((m_info.calstep_qty[k - 1] + o) * s);
    }
    const bool reflective = is_reflective(m_info.qty_units);
    // For reflective units the value at raw 0 is extended from the line through the first two
    // steps: raws 10 and 20 with values 1000 and 1500 give 1000 - 500 / 10 * 10 = 500.
    if (reflective && n > 2)
      m_values[0] = std::trunc(m_values[1] - (m_values[2] - m_values[1]) /
                                                 (m_raw[2] - m_raw[1]) * m_raw[1]);
    int v = 0;
    for (; v <= m_top; ++v) {
      // Outside the reflective units pixel 0 stays at 0 whatever the offset says.
      if (v == 0 && !reflective) {
        m_table[0] = 0;
        continue;
      }
      // Finds the segment that ends at or above v. Pixels above the last step stay in the last
      // segment, whose line is extended and clamped.
      int k = 1;
      while (k < n && v > m_raw[k]) ++k;
      // A segment without width would divide by zero. The table stops here, and the fill after the
      // loop sets the rest to kT.
      if (!(m_log[k] > m_log[k - 1])) break;
      const double x = (std::log10(b / (b - v)) - m_log[k - 1]) / (m_log[k] - m_log[k - 1]) *
                           (m_values[k] - m_values[k - 1]) +
                       m_values[k - 1];
      m_table[v] = uint16_t(std::clamp(std::trunc(x), 0.0, kT));
    }
    mFillFrom(v);
    return m_info.scanner_maxqty / kT;
  }

 private:
  // Scales the curve so that its last entry becomes kT; larger entries are clamped. With a last
  // entry of 1000, a 250 becomes kT / 4. A curve of zeros writes nothing and leaves the zeros set
  // by scn_build_qty_table.
  double mLinearGray(const uint16_t* g, long n) {
    // A curve that ends in 0 is scaled by its largest value instead.
    double last = g[n - 1];
    if (last == 0) last = *std::max_element(g, g + n);
    const long m = std::min<long>(m_length, n);
    if (last > 0)
      for (long v = 0; v < m; ++v) m_table[v] = to_entry(g[v] * kT / last);
    mFillFrom(int(m));
    return m_info.scanner_maxqty / kT;
  }

  // Pixel values beyond the scanner's range or the end of a curve count as saturated.
  void mFillFrom(int first) {
    for (int v = std::max(first, 0); v < m_length; ++v) m_table[v] = uint16_t(kT);
  }

  // Lists the steps under the message, with the zero point as row 0.
  std::string mBadData(const char* what) const {
    std::string text = std::string("bad calcurve data: ") + what + "\n\n";
    // The count may itself be the bad value, so it is limited to what the step arrays hold.
    const int n = std::min<int>(m_info.calstep_count, kScnCalSteps);
    char line[64];
    for (int k = 0; k <= n; ++k) {
      const int raw = k ? m_info.calstep_raw[k - 1] : 0;
      const double q = k ? m_info.calstep_qty[k - 1] : 0;
      std::snprintf(line, sizeof line, "%2d)  %6d  %7.2f\n", k, raw, q);
      text += line;
    }
    return text;
  }

  // A reference into the scan's header: the gray response pointer that a claim sets after
  // construction is seen here.
  const ScnQtyInfo& m_info;
  uint16_t* m_table;
  int m_length;
  int m_top;
  std::vector<double> m_raw, m_log, m_values;
};

// Only logs; the table and the factor are left as they are.
void unsupported(const ScanImage* s) {
  dbg_printf("%s(): unsupported unit conversion(from %s to %s)\n", "scn_build_qty_table",
             scn_unit_name(s->h.qinf.scanner_units, false), scn_unit_name(s->h.qinf.qty_units, false));
}

}  // namespace

// Drops the old table and returns a zeroed one with a single claim: scanner_maxpix + 1 entries in
// large memory for 16-bit scans, always 256 in small memory otherwise. Null when the scanner range
// is 0 or large memory runs out.
uint16_t* scn_alloc_qty_table(ScanImage* s) {
  if (!s || s->h.qinf.scanner_maxpix == 0) return nullptr;
  scn_free_qty_table(s);
  if (s->h.bytes_per_pix == 2) {
    const int n = s->h.qinf.scanner_maxpix + 1;
    void* p = qvm_alloc("QtyTable", s->block_name, std::size_t(n) * sizeof(uint16_t));
    if (!p) {
      skel_out_of_memory("QtyTable");
      return nullptr;
    }
    std::memset(p, 0, std::size_t(n) * sizeof(uint16_t));
    s->qty_table = static_cast<uint16_t*>(p);
    s->qty_table_len = n;
  } else {
    s->qty_table = static_cast<uint16_t*>(sm_calloc(256, sizeof(uint16_t), kTag));
    s->qty_table_len = 256;
  }
  s->qty_claims = 1;
  return s->qty_table;
}

// Gives the table in memory, brings back a released one, or builds it on first use. A non-null
// result is no proof that the build worked, since scn_build_qty_table reports its errors to the
// user and returns normally. Pair it with scn_release_qty_table.
uint16_t* scn_claim_qty_table(ScanImage* s) {
  if (!s) return nullptr;
  if (s->qty_table) {
    ++s->qty_claims;
    return s->qty_table;
  }
  if (s->qty_desc) {
    void* p = qvb_reclaim(s->qty_desc);
    if (!p) return nullptr;
    s->qty_table = static_cast<uint16_t*>(p);
    ++s->qty_claims;
    return s->qty_table;
  }
  if (!scn_alloc_qty_table(s)) return nullptr;
  // A formula takes precedence over the scanner's units, but only for 8-bit pixels; a 16-bit scan
  // with a formula gets a table of zeros.
  if (s->h.formula.type == SCN_NO_FORMULA)
    scn_build_qty_table(s);
  else if (s->h.bytes_per_pix == 2)
    dbg_printf("%s(): scaling not supported on 16-bit data.\n", "scn_claim_qty_table");
  else
    scn_build_scaling_table(s);
  s->qty_claims = 1;
  return s->qty_table;
}

int scn_release_qty_table(ScanImage* s) {
  if (!s) return 0;
  // A release too many does not take the count below zero.
  if (s->qty_claims > 0) --s->qty_claims;
  // 8-bit tables are small and stay; 16-bit ones may be paged out.
  if (s->qty_claims == 0 && s->qty_table && s->h.bytes_per_pix == 2) {
    s->qty_desc = qvm_release(s->qty_table, 0);
    s->qty_table = nullptr;
  }
  return 0;
}

// Ignores the claims, so no pointer to the table may be in use. The pixel size selects the
// allocator and must not change while a table exists.
void scn_free_qty_table(ScanImage* s) {
  if (!s) return;
  // After a reclaim the pointer and the descriptor name the same block, so only one of them is
  // freed.
  if (s->qty_table) {
    if (s->h.bytes_per_pix == 2) qvm_free(s->qty_table);
    else sm_free(s->qty_table, kTag);
  } else if (s->qty_desc) {
    qvb_free(s->qty_desc);
  }
  s->qty_table = nullptr;
  s->qty_desc = nullptr;
  s->qty_table_len = 0;
  s->qty_claims = 0;
}

// Chooses the builder by the scanner's units first and the wanted units second. The factor is
// stored only after the builder has returned; if it throws, the user is alerted and the old factor
// stays.
void scn_build_qty_table(ScanImage* s) {
  if (!s || !s->qty_table) return;
  std::fill(s->qty_table, s->qty_table + s->qty_table_len, uint16_t(0));
  try {
    QtyTableBuilder b(s);
    const int su = s->h.qinf.scanner_units, qu = s->h.qinf.qty_units;
    const bool steps = s->h.qinf.calstep_count > 0;
    bool gray_claimed = false;
    auto linear = [&] {
      // A large gray response may be paged out, and mLinear sees it only while it is claimed. If
      // the claim fails, mLinear falls back to the straight line.
      if (s->h.qinf.gray_response_len > 0) gray_claimed = scn_claim_gray_response(s) != nullptr;
      double f = b.mLinear();
      if (gray_claimed) scn_release_gray_response(s, false);
      return f;
    };
    double factor = s->qty_factor;
    if (su == SCN_UNITS_INTENSITY) {
      if (is_density(qu)) {
        if (steps) {
          factor = b.mStepTablet();
        } else {
          factor = b.mDensity();
          // Without calibration steps the density comes from the formula alone, so the header is
          // changed to say that the units are uncalibrated.
          s->h.qinf.qty_units = qu == SCN_UNITS_OD ? SCN_UNITS_OD_UNCAL : SCN_UNITS_RD_UNCAL;
          s->mMarkHeaderChanged();
        }
      } else if (qu == SCN_UNITS_INTENSITY) {
        factor = linear();
      } else if (is_uncalibrated(qu)) {
        // A gray response, when there is one, is preferred to the logarithm.
        factor = s->h.qinf.gray_response_len > 0 ? linear() : b.mDensity();
      } else {
        unsupported(s);
      }
    } else if (is_uncalibrated(su)) {
      if (is_density(qu)) {
        if (steps) throw CTLException("Unsupported unit conversion (from ODu to OD)");
        factor = linear();
      } else if (is_uncalibrated(qu)) {
        factor = linear();
      } else {
        unsupported(s);
      }
    } else if (su == SCN_UNITS_COUNTS) {
      if ((qu == SCN_UNITS_OD_UNCAL && s->h.qinf.gray_response_len > 0) || qu == SCN_UNITS_COUNTS)
        factor = linear();
      else
        unsupported(s);
    } else if (su == SCN_UNITS_RAW) {
      if (qu == SCN_UNITS_CPM || qu == SCN_UNITS_INTENSITY || qu == SCN_UNITS_OD_UNCAL ||
          qu == SCN_UNITS_COUNTS)
        factor = linear();
      else
        unsupported(s);
    } else if (su >= SCN_UNITS_OD && su <= SCN_UNITS_RD) {
      // Differing units are logged, yet the linear table is built all the same.
      if (qu != su) unsupported(s);
      factor = linear();
    } else {
      unsupported(s);
    }
    s->qty_factor = factor;
  } catch (const CTLException& e) {
    app_commands().mAlert(ALERT_ERROR, "Unable to build scaling table", e.text(), nullptr);
  }
}

void scn_repair_formula(ScanImage* s) {
  ScnFormula& f = s->h.formula;
  if (f.c_pro <= 0 && f.c_exp > 0) {
    f.c_pro = f.c_exp;
    f.c_exp = 0;
    s->mMarkHeaderChanged();
    app_commands().mAlert(
        ALERT_ALERT,
        "A data problem in the header of this file has\nbeen corrected.  This problem resulted "
        "from a bug\nin the TIFF reader which has also been corrected.\n\nYou should save this "
        "file.\n",
        s->owner ? s->owner->mDisplayName().c_str() : "", nullptr);
  }
  // A constant still not positive becomes 1; this alone does not mark the header as changed.
  if (f.c_pro <= 0) f.c_pro = 1;
}

// Each kind spreads its curve over the 16-bit entries and puts the rest into the factor. Entry
// times factor gives c * v for type 0, c * exp(e * (v - M)) for 1, c * v * exp(e * v) for 2 and c
// * (exp(e * v) - 1) for 3.
void scn_build_scaling_table(ScanImage* s) {
  if (!s || !s->qty_table) return;
  uint16_t* t = s->qty_table;
  const int n = std::min(s->qty_table_len, 256);
  const double e = s->h.formula.c_exp;
  const double M = s->h.pix_at_max_OD;
  int type = s->h.formula.type;
  if (type == 0) scn_repair_formula(s);
  // Read after the repair, which may have replaced c_pro.
  const double c = s->h.formula.c_pro;
  // A third-kind formula without growth is the straight line.
  if (type == 3 && std::expm1(255 * e) == 0) type = 0;
  switch (type) {
    case 0:
      // Steps of 256 take pixel 255 to 65280. With c = 2, pixel 100 gets 25600, and 25600 * 2 /
      // 256 gives 200.
      for (int v = 0; v < n; ++v) t[v] = uint16_t(v * 256);
      s->qty_factor = c / 256;
      break;
    case 1:
      t[0] = 0;
      // Pixel M gets kFormulaTop; when e is positive, pixels above M go higher until to_entry
      // clamps them.
      for (int v = 1; v < n; ++v) t[v] = to_entry(kFormulaTop * std::exp(e * (v - M)));
      s->qty_factor = c / kFormulaTop;
      break;
    case 2: {
      // The formula's value at pixel 255, so that this pixel lands on kFormulaTop.
      const double top = std::exp(255 * e) * 255;
      for (int v = 0; v < n; ++v) t[v] = to_entry(v * std::exp(e * v) * kFormulaTop / top);
      s->qty_factor = c * top / kFormulaTop;
      break;
    }
    case 3: {
      const double top = std::expm1(255 * e);
      for (int v = 0; v < n; ++v) t[v] = to_entry(std::expm1(e * v) * kFormulaTop / top);
      s->qty_factor = c * top / kFormulaTop;
      break;
    }
    default:
      for (int v = 0; v < n; ++v) t[v] = uint16_t(v * 256);
      s->qty_factor = 1;
      break;
  }
  t[0] = 0;
}

// ---------------------------------------------------------------------------
// Gray responses

uint16_t* scn_alloc_gray_response(ScanImage* s, long length, bool attach) {
  // With attach the curve becomes the scan's own and carries one claim. Without it the caller owns
  // the block and must free it with the allocator its length selected: large memory from 1024
  // entries on, small memory below.
  if (!s || length <= 0) return nullptr;
  const bool large = length >= kLargeGrayResponse;
  uint16_t* p;
  if (large) {
    p = static_cast<uint16_t*>(
        qvm_alloc("GrayResponse", s->block_name, std::size_t(length) * sizeof(uint16_t)));
    if (!p) {
      skel_out_of_memory("GrayResponse");
      return nullptr;
    }
    std::memset(p, 0, std::size_t(length) * sizeof(uint16_t));
  } else {
    p = static_cast<uint16_t*>(sm_calloc(std::size_t(length), sizeof(uint16_t), kTag));
  }
  if (attach) {
    // Only now, with the new block in hand, is the old curve given up; a failed allocation leaves
    // it in place.
    scn_free_gray_response(s);
    s->h.qinf.gray_response_data = p;
    s->h.qinf.gray_response_len = uint32_t(length);
    s->gray_in_large = large;
    s->gray_desc = large ? qvb_handle(p) : nullptr;
    s->gray_claims = 1;
  }
  return p;
}

// Null means no curve, or one that could not be brought back. Unlike the quantity table, it is not
// rebuilt from anything else.
uint16_t* scn_claim_gray_response(ScanImage* s) {
  if (!s) return nullptr;
  if (s->h.qinf.gray_response_data) {
    ++s->gray_claims;
    return s->h.qinf.gray_response_data;
  }
  if (s->gray_desc) {
    void* p = qvb_reclaim(s->gray_desc);
    if (!p) return nullptr;
    s->h.qinf.gray_response_data = static_cast<uint16_t*>(p);
    ++s->gray_claims;
    return s->h.qinf.gray_response_data;
  }
  return nullptr;
}

// Only curves in large memory leave memory at the last release; small ones stay. Pass true for
// drop_copy after writing to the curve: it goes to qvm_release where mReleasePixels passes its
// changed flag.
void scn_release_gray_response(ScanImage* s, bool drop_copy) {
  if (!s) return;
  if (s->gray_claims > 0) --s->gray_claims;
  if (s->gray_claims == 0 && s->gray_in_large && s->h.qinf.gray_response_data) {
    s->gray_desc = qvm_release(s->h.qinf.gray_response_data, drop_copy ? 1 : 0);
    s->h.qinf.gray_response_data = nullptr;
  }
}

void scn_free_gray_response(ScanImage* s) {
  if (!s) return;
  // The flag, not the length, tells which allocator the block came from.
  if (s->gray_in_large) {
    if (s->h.qinf.gray_response_data) qvm_free(s->h.qinf.gray_response_data);
    else if (s->gray_desc) qvb_free(s->gray_desc);
  } else if (s->h.qinf.gray_response_data) {
    sm_free(s->h.qinf.gray_response_data, kTag);
  }
  s->h.qinf.gray_response_data = nullptr;
  s->h.qinf.gray_response_len = 0;
  s->h.qinf.gray_response_factor = 0;
  s->gray_desc = nullptr;
  s->gray_claims = 0;
  s->gray_in_large = false;
}

// For a curve placed in the header without claims. One in large memory gets its descriptor and is
// released at once, so gray_response_data is null afterwards and has to be claimed before use.
bool scn_adopt_gray_response(ScanImage* s) {
  if (!s || !s->h.qinf.gray_response_data) return false;
  if (s->gray_in_large && !s->gray_desc) {
    s->gray_desc = qvb_handle(s->h.qinf.gray_response_data);
    s->gray_claims = 1;
    scn_release_gray_response(s, false);
  }
  return true;
}

// Copies the values and derives the scanner's largest quantity from them. An existing curve is not
// replaced: free it with scn_free_gray_response first, or the call returns -1.
int scn_set_gray_response(ScanImage* s, const uint16_t* values, long length, double factor) {
  if (!s || !values || length <= 0) return -1;
  // The table was built from the earlier header data; the next claim builds a new one.
  scn_free_qty_table(s);
  if (length > kMaxGrayResponse) {
    dbg_printf("%s(): invalid length(%d).\n", "scn_set_gray_response", int(length));
    length = kMaxGrayResponse;
  }
  if (s->h.qinf.gray_response_len || s->h.qinf.gray_response_data || s->gray_desc) {
    dbg_printf("%s(): gray response already present.\n", "scn_set_gray_response");
    return -1;
  }
  uint16_t* p = scn_alloc_gray_response(s, length, true);
  if (!p) return -1;
  std::memcpy(p, values, std::size_t(length) * sizeof(uint16_t));
  s->h.qinf.gray_response_len = uint32_t(length);
  s->h.qinf.gray_response_factor = float(factor);
  // The last entry stands for the top of the range: 4000 with a factor of 0.5 gives 2000.
  scn_set_scanner_max_qty(s, values[length - 1] * factor);
  scn_release_gray_response(s, true);
  s->mMarkHeaderChanged();
  return 0;
}

void scn_set_formula(ScanImage* s, int type, int units, double c_pro, double c_exp) {
  if (!s) return;
  scn_free_qty_table(s);
  s->h.formula.type = int16_t(type);
  s->h.formula.units = int16_t(units);
  s->h.formula.c_pro = c_pro;
  s->h.formula.c_exp = c_exp;
  scn_free_qty_table(s);
  // The code tables are inverses of the quantity table, so they must go with it.
  scn_free_code_table8(s);
  scn_free_code_table16(s);
  s->mMarkHeaderChanged();
}

// ---------------------------------------------------------------------------
// Inverse code tables

namespace {

// Inverts the quantity table: the index is a table value, the result a pixel value, with the
// borders halfway between neighbouring entries. Built once and kept in the slot until it is freed.
// The quantity table is claimed only for the length of the build and is expected to rise.
template <class T>
T* build_code_table(ScanImage* s, T** slot) {
  if (*slot) return *slot;
  uint16_t* table = scn_claim_qty_table(s);
  if (!table) return nullptr;
  T* code = static_cast<T*>(qvm_alloc("Code Table", s->block_name, kCodeTableSize * sizeof(T)));
  if (!code) {
    scn_release_qty_table(s);
    return nullptr;
  }
  // Limited by the table's length, so that reading entry p + 1 stays inside it.
  const int n = std::min(scn_max_pixel_value(s), s->qty_table_len - 1);
  std::size_t start = 0;
  for (int p = 0; p < n - 1 && start < kCodeTableSize; ++p) {
    const std::size_t low = p == 0 ? 0 : table[p];
    // With entries 0, 100 and 300 at the start of a longer table, codes 0 to 50 give pixel 0 and
    // 51 to 200 give pixel 1. As start only moves forward, a pixel whose border is not above the
    // previous one gets no codes.
    const std::size_t end = std::min<std::size_t>((low + table[p + 1]) / 2, kCodeTableSize - 1);
    for (; start <= end; ++start) code[start] = T(p);
  }
  for (; start < kCodeTableSize; ++start) code[start] = T(std::max(n - 1, 0));
  scn_release_qty_table(s);
  *slot = code;
  return code;
}

}  // namespace

uint8_t* scn_code_table8(ScanImage* s) { return s ? build_code_table(s, &s->code_table8) : nullptr; }
uint16_t* scn_code_table16(ScanImage* s) {
  return s ? build_code_table(s, &s->code_table16) : nullptr;
}

void scn_free_code_table8(ScanImage* s) {
  if (s && s->code_table8) qvm_free(s->code_table8);
  if (s) s->code_table8 = nullptr;
}

void scn_free_code_table16(ScanImage* s) {
  if (s && s->code_table16) qvm_free(s->code_table16);
  if (s) s->code_table16 = nullptr;
}

// ---------------------------------------------------------------------------

double scn_solve_logxp1(double x, double y, double s) {
  auto bad = [&](const char* first) {
    dbg_printf("%s", first);
    dbg_printf("X = %8.6g, Y = %8.6g, S = %8.6g.\n", x, y, s);
  };
  // A zero would end in a division by zero below. The result 0 also marks refused arguments, so
  // callers cannot take it for a solution.
  if (x == 0 || s == 0 || y == 0) {
    bad("Bad arguments to scn_solve_logxp1().\n");
    return 0;
  }
  // Solves s * (exp(x * c) - 1) / c = y for c. As c nears 0 the left side nears s * x, so an h
  // close to 1 means a c close to 0, where the iteration cannot tell the root from its trivial
  // fixed point at 0.
  const double h = y / (x * s);
  if (h > 0.9 && h < 1.1) {
    bad("Bad arguments to scn_solve_logxp1().\n");
    return 0;
  }
  double c = std::log(h) / x;
  for (int pass = 0;; ++pass) {
    // Repeats the equation solved for the c in the exponent. With x = 1, s = 1 and y = 1.71828, c
    // starts at 0.541, moves to 0.658 and approaches 1.
    for (int k = 0; k < kSolverInnerSteps; ++k) c = std::log(y * c / s + 1) / x;
    if (std::fabs(s * std::expm1(x * c) / c - y) / std::fabs(y) <= kSolverTolerance) break;
    // After 500 passes of 5 steps each the failure is logged, and the last c is returned all the
    // same.
    if (pass + 1 >= kSolverPasses) {
      bad("Too many iterations in scn_solve_logxp1().\n");
      break;
    }
  }
  return c;
}
