/*
 * Estimates the background under a line of 8-bit or 16-bit samples by rolling a disk along its
 * underside. Each background function first marks its whole output as gaps, then roll_disk writes
 * the positions where the disk gives a value, the flags thin those points out, and the gaps left
 * are interpolated if a fill flag is set. Thinning recognises points by the gap marker, so it has
 * to run before filling. Small radii share one static disk table between calls. The 1-2-1
 * smoothing stands apart and is not applied by the background functions.
 */
#include "numerics/rolling_disk.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/debug_log.h"
#include "foundation/small_memory.h"

namespace {

constexpr int kStaticDisk = 200;
constexpr int kMaxRadius16 = 1000;

// Shared by both sample widths; rebuilt only when the radius changes.
int g_disk[kStaticDisk];
// Radius that g_disk currently holds. The initial 0 matches no request, because radii of 1 or less
// return before a table is built.
int g_disk_radius = 0;

// t[j] = round(sqrt(n^2 - j^2)), j = 0..n-1: the disk's upper half.
class DiskTable {
 public:
  // A small table only borrows g_disk, so it must be done with before one of another small radius
  // is built. m_owned stays null in that case, which keeps the destructor from freeing static
  // storage.
  DiskTable(int n, const char* tag) : m_tag(tag) {
    if (n < kStaticDisk) {
      if (g_disk_radius != n) {
        fill(g_disk, n);
        g_disk_radius = n;
      }
      m_table = g_disk;
    } else {
      m_owned = static_cast<int*>(sm_alloc(sizeof(int) * static_cast<std::size_t>(n), tag));
      fill(m_owned, n);
      m_table = m_owned;
    }
  }
  ~DiskTable() {
    if (m_owned) sm_free(m_owned, m_tag);
  }
  // A copy would free m_owned a second time.
  DiskTable(const DiskTable&) = delete;
  DiskTable& operator=(const DiskTable&) = delete;
  int operator[](int j) const { return m_table[j]; }

 private:
  static void fill(int* t, int n) {
    // Squared as double, since n * n could overflow an int. For n = 5 the table reads 5, 5, 5, 4,
    // 3.
    const double nn = static_cast<double>(n) * n;
    for (int j = 0; j < n; ++j) t[j] = static_cast<int>(std::lround(std::sqrt(nn - static_cast<double>(j) * j)));
  }
  const char* m_tag;
  int* m_table = nullptr;
  int* m_owned = nullptr;
};

// Steps shared by both widths: the disk centre height at every position
// (the lowest p[k] - t[|k - i|]) and the output of contacts or disk tops.
template <typename T>
void roll_disk(T* out, const T* p, int len, int ceiling, int n, int flags, int minimum,
               const DiskTable& t) {
  int lowerBound = 0;  // the previous position's contact, when left of this one
  for (int i = 0; i < len; ++i) {
    // Starts with the disk touching sample i from below, t[0] being n; neighbours can only push it
    // lower.
    int e = p[i] - t[0];
    int at = i;
    // Lowers the disk onto position k at distance j; false once the disk
    // cannot come down that far.
    auto touch = [&](int k, int j) {
      // At distance j the disk's edge is already below the lowest sample. The edge only falls
      // further out, so no later sample on this side can touch it.
      if (e + t[j] < minimum) return false;
      const int candidate = p[k] - t[j];
      if (candidate < e) {
        e = candidate;
        at = k;
      }
      return true;
    };
    if (i >= 2) {
      // Contacts move right with the disk, so samples left of the last bound need no second look.
      // The other limit keeps the distance at n - 1, the last table entry.
      const int stop = std::max(i - n + 1, lowerBound);
      for (int k = i - 1; k >= stop && touch(k, i - k); --k) {
      }
    }
    if (i + 1 < len - 1) {
      const int stop = std::min(len - 1, i + n - 1);
      for (int k = i + 1; k <= stop && touch(k, k - i); ++k) {
      }
    }
    if (at < i + 1) lowerBound = at;
    if (flags & DISK_CONTACT_ONLY) {
      // Keeps a sample only where the disk centred under it touches that very sample; other
      // positions stay gaps. A ceiling of 0 means no limit.
      if (at == i && (ceiling == 0 || p[i] < ceiling)) out[i] = p[i];
    } else {
      // The top lies between the line's minimum and p[i], so it fits T. With n = 5, a sample of
      // 120 among 100s starts at e = 115, a neighbour lowers it to 95, and the top is 100.
      const int top = n + e;
      if (ceiling == 0 || top < ceiling) out[i] = static_cast<T>(top);
    }
  }
}

// Interior gaps of a line: round(va + (k - ka) * slope), slope in single
// precision. Returns the first and last present positions, or false.
template <typename T>
bool fill_interior(T* line, int len, T gap, int* firstOut, int* lastOut) {
  int first = -1, last = -1;
  for (int i = 0; i < len; ++i) {
    if (line[i] == gap) continue;
    if (first < 0) first = i;
    if (last >= 0 && i > last + 1) {
      // Values 10 at position 2 and 20 at position 6 give a slope of 2.5, and 13, 15, 18 in
      // between.
      const float slope = static_cast<float>(line[i] - line[last]) / static_cast<float>(i - last);
      for (int k = last + 1; k < i; ++k)
        line[k] = static_cast<T>(std::lround(line[last] + (k - last) * slope));
    }
    last = i;
  }
  // A line of nothing but gaps becomes all zeros, and the callers report -1.
  if (first < 0) {
    std::memset(line, 0, sizeof(T) * static_cast<std::size_t>(len));
    return false;
  }
  *firstOut = first;
  *lastOut = last;
  return true;
}

template <typename T>
void smooth121(T* out, const T* in, int len) {
  if (!out || !in || len <= 0) return;
  if (len == 1) {
    out[0] = in[0];
    return;
  }
  // The copy lets out and in be the same buffer; each sum needs the unsmoothed left neighbour.
  T* copy = static_cast<T*>(sm_alloc(sizeof(T) * static_cast<std::size_t>(len), "HA"));
  std::memcpy(copy, in, sizeof(T) * static_cast<std::size_t>(len));
  out[0] = static_cast<T>((copy[0] + copy[1]) / 2);
  out[len - 1] = static_cast<T>((copy[len - 2] + copy[len - 1]) / 2);
  for (int i = 1; i < len - 1; ++i) out[i] = static_cast<T>((copy[i - 1] + 2 * copy[i] + copy[i + 1]) / 4);
  sm_free(copy, "HA");
}

template <typename T>
int find_minimum(const T* p, int len, int* position) {
  int m = p[0];
  *position = 0;
  for (int i = 1; i < len; ++i)
    if (p[i] < m) {
      m = p[i];
      *position = i;
    }
  return m;
}

// Gap markers share the value range of the samples, so a sample of exactly this value reads as
// missing.
constexpr uint16_t kGap16 = 65535;
constexpr uint8_t kGap8 = 255;

}  // namespace

int fill_gaps_s(uint16_t* line, int len, int extend) {
  if (!line || len <= 0) return -1;
  int first = 0, last = 0;
  if (!fill_interior(line, len, kGap16, &first, &last)) return -1;
  if (extend) {
    for (int k = 0; k < first; ++k) line[k] = line[first];
    for (int k = last + 1; k < len; ++k) line[k] = line[last];
  }
  return 0;
}

int fill_gaps_b(uint8_t* line, int len, int extend) {
  if (!line || len <= 0) return -1;
  int first = 0, last = 0;
  if (!fill_interior(line, len, kGap8, &first, &last)) return -1;
  if (extend) {
    // The ends continue the trend of the nearer half of the line.
    const int mid = (first + last) / 2;
    // line[mid] is no longer a gap here, as the interior is already filled. With 40 at first = 2
    // and 60 at mid = 6 the slope is 5, so position 0 gets 30. A single present point gives slope
    // 0 on both sides.
    const double left = mid > first ? static_cast<double>(line[mid] - line[first]) / (mid - first) : 0.0;
    const double right = last > mid ? static_cast<double>(line[last] - line[mid]) / (last - mid) : 0.0;
    auto clamp = [](double v) {
      const long r = std::lround(v);
      return static_cast<uint8_t>(r < 0 ? 0 : r > 255 ? 255 : r);
    };
    for (int k = 0; k < first; ++k) line[k] = clamp(line[first] + (k - first) * left);
    for (int k = last + 1; k < len; ++k) line[k] = clamp(line[last] + (k - last) * right);
  }
  return 0;
}

void smooth121_s(uint16_t* out, const uint16_t* in, int len) { smooth121(out, in, len); }
void smooth121_b(uint8_t* out, const uint8_t* in, int len) { smooth121(out, in, len); }

void calc_disk_bkgd_s(uint16_t* out, const uint16_t* p, int len, int ceiling, int r, int flags) {
  if (!out || !p || len <= 0) return;
  if (r <= 1) {
    std::memmove(out, p, sizeof(uint16_t) * static_cast<std::size_t>(len));
    return;
  }
  // This wipes out before p is read, so the two must not overlap when r is above 1.
  for (int i = 0; i < len; ++i) out[i] = kGap16;
  int minPos = 0;
  const int m = find_minimum(p, len, &minPos);
  const bool fill = flags & (DISK_FILL_GAPS | DISK_FILL_GAPS_ALT);
  // The disk is too wide for the line, so the minimum stands for the background: everywhere when
  // filling, otherwise only at its own position.
  if (len / 2 < r) {
    if (fill)
      for (int i = 0; i < len; ++i) out[i] = static_cast<uint16_t>(m);
    else
      out[minPos] = static_cast<uint16_t>(m);
    return;
  }
  int n = r;
  if (r > kMaxRadius16) {
    dbg_printf("calc_disk_bkgd_s(): radius too large (%d)\n", r);
    n = kMaxRadius16;
  }
  {
    DiskTable t(n, "calc_disk_bkgd_s");
    roll_disk(out, p, len, ceiling, n, flags, m, t);
  }
  // From here on n is a quarter of the radius: the width blanked at each end, and the test that
  // switches thinning off for small disks.
  n /= 4;

  if (flags & DISK_BLANK_ENDS) {
    for (int i = 0; i < n && i < len; ++i) {
      out[i] = kGap16;
      out[len - 1 - i] = kGap16;
    }
  }
  if ((flags & (DISK_DROP_STEEP | DISK_DROP_ISOLATED)) != 0) {
    std::vector<int> present;
    for (int i = 0; i < len; ++i)
      if (out[i] != kGap16) present.push_back(i);
    if ((flags & DISK_DROP_STEEP) && n > 1) {
      std::vector<int> values;
      for (int k : present) values.push_back(out[k]);
      for (std::size_t a = 0; a + 1 < present.size(); ++a) {
        const int diff = values[a + 1] - values[a];
        const int dist = present[a + 1] - present[a];
        // A change of more than 1 per position drops the higher point: 100 at 10 and 108 at 15
        // drops position 15. Comparisons use the values saved beforehand, so a dropped point is
        // still compared with its next neighbour.
        if (std::abs(diff) > dist) out[diff > 0 ? present[a + 1] : present[a]] = kGap16;
      }
      present.clear();
      for (int i = 0; i < len; ++i)
        if (out[i] != kGap16) present.push_back(i);
    }
    if ((flags & DISK_DROP_ISOLATED) && n != 0 && present.size() >= 3) {
      const std::size_t gaps = present.size() - 1;
      // This is twice the mean spacing, rounded down. Points at 0, 2, 4, 20, 36, 38, 40 give 13,
      // so 20 is dropped with 16 on either side; the first and last points are never tested.
      const int avg = static_cast<int>(2 * (present.back() - present.front()) / static_cast<long>(gaps));
      std::printf("avgdist = %d\n", avg);
      for (std::size_t a = 1; a + 1 < present.size(); ++a) {
        const int ldist = present[a] - present[a - 1];
        const int rdist = present[a + 1] - present[a];
        if (ldist > avg && rdist > avg) {
          std::printf("dropped point at %d, ldist %d, rdist %d\n", present[a], ldist, rdist);
          out[present[a]] = kGap16;
        }
      }
    }
  }
  if (!fill) return;
  if (flags & DISK_ADD_CONTACTS) {
    // Each pass fills a scratch copy, so out keeps its gaps, and adds the lowest sample of every
    // run that lies below the filled line. It ends when no sample does.
    uint16_t* copy = static_cast<uint16_t*>(sm_alloc(sizeof(uint16_t) * static_cast<std::size_t>(len), "calc_disk_bkgd_s"));
    // Every pass adds at least one contact, so len passes always suffice.
    for (int pass = 0; pass < len; ++pass) {
      std::memcpy(copy, out, sizeof(uint16_t) * static_cast<std::size_t>(len));
      if (fill_gaps_s(copy, len, 1) != 0) break;
      bool added = false;
      for (int i = 0; i < len;) {
        if (p[i] >= copy[i]) {
          ++i;
          continue;
        }
        int low = i;
        for (; i < len && p[i] < copy[i]; ++i)
          if (p[i] < p[low]) low = i;
        out[low] = p[low];
        added = true;
      }
      if (!added) break;
    }
    sm_free(copy, "calc_disk_bkgd_s");
  }
  fill_gaps_s(out, len, 1);
  if (flags & DISK_CLIP)
    for (int i = 0; i < len; ++i)
      if (p[i] < out[i]) out[i] = p[i];
}

// Unlike the 16-bit version, this neither caps the radius nor treats short lines apart, and
// filling always clips the result to the samples. Blanked ends, isolated points and added contacts
// are not handled here.
void calc_disk_bkgd_b(uint8_t* out, const uint8_t* p, int len, int ceiling, int r, int flags) {
  if (!out || !p || len <= 0) return;
  if (r <= 1) {
    std::memmove(out, p, static_cast<std::size_t>(len));
    return;
  }
  for (int i = 0; i < len; ++i) out[i] = kGap8;
  int minPos = 0;
  const int m = find_minimum(p, len, &minPos);
  {
    DiskTable t(r, "calc_disk_bkgd_b");
    roll_disk(out, p, len, ceiling, r, flags, m, t);
  }
  if (flags & DISK_DROP_STEEP) {
    const int d = r / 4;
    std::vector<int> present;
    for (int i = 0; i < len; ++i)
      if (out[i] != kGap8) present.push_back(i);
    std::vector<int> values;
    for (int k : present) values.push_back(out[k]);
    const long d2 = static_cast<long>(d) * d;
    for (std::size_t a = 0; a < present.size(); ++a) {
      const int b = present[a], c = values[a];
      for (std::size_t z = a + 1; z < present.size() && present[z] < d + b; ++z) {
        const int q = present[z], v = values[z];
        const long dd = static_cast<long>(q - b) * (q - b);
        // Tests whether one point lies inside a disk of radius d resting on the other. With d =
        // 10, heights 50 and 55 three positions apart give up = -5 and 25 + 9 < 100, so the higher
        // point goes.
        const long up = v - c - d, down = c - v - d;
        if (up * up + dd < d2)
          out[q] = kGap8;
        else if (dd + down * down < d2)
          out[b] = kGap8;
      }
    }
  }
  if (flags & (DISK_FILL_GAPS | DISK_FILL_GAPS_ALT)) {
    fill_gaps_b(out, len, 1);
    for (int i = 0; i < len; ++i)
      if (p[i] < out[i]) out[i] = p[i];
  }
}
