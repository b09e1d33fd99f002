/*
 * Stores a run of doubles addressed by an inclusive index range that may start anywhere, with
 * optional spare slots behind it. Constructors and assignment obtain their storage through one
 * allocation routine, which also sets the range fields, and the destructor frees it. Inside the
 * class the values are reached from 0, while the checked subscript translates from the profile's
 * own indices. Failures are raised as CError with a code and a short text.
 */
#include "numerics/profile.h"

#include <cstring>
#include <limits>
#include <new>

// Longer texts are cut at kTextLength; strncpy does not terminate those, so the last byte is set
// by hand.
CError::CError(int errorCode, const char* what) : code(errorCode) {
  if (what) {
    std::strncpy(text, what, kTextLength);
    text[kTextLength] = '\0';
  }
}

namespace {

const char kConstructor[] = "constructor of CProfile";

bool name_too_long(const char* name) {
  return name && std::strlen(name) > CProfile::kMaxName;
}

}  // namespace

// Replaces the storage without setting its contents, which the callers must fill. The new block is
// obtained before the old one is deleted, so a throw leaves the object unchanged. On entry
// m_values must be null or owned.
void CProfile::allocate(int first, int last, int margin, const char* where) {
  // Widening first keeps the subtraction from overflowing on extreme bounds; -2 to 5 gives 8
  // values.
  const long long count = static_cast<long long>(last) - first + 1;
  if (count > std::numeric_limits<int>::max()) throw CError(CError::kRange, where);
  const long long slots = count + margin;
  if (static_cast<unsigned long long>(slots) > std::numeric_limits<std::size_t>::max() / sizeof(double))
    throw CError(CError::kMemory, where);
  double* values = new (std::nothrow) double[static_cast<std::size_t>(slots)];
  if (!values) throw CError(CError::kMemory, where);
  delete[] m_values;
  m_values = values;
  m_first = first;
  m_last = last;
  m_count = static_cast<int>(count);
  m_margin = margin;
}

CProfile::CProfile(int first, int last, const char* name, int margin) {
  // Refusing an empty range guarantees at least one value, which mMaximum relies on when it reads
  // m_values[0].
  if (last < first || margin < 0) throw CError(CError::kRange, kConstructor);
  // The original message spells the class with a lower-case p; callers
  // compare against it.
  if (name_too_long(name)) throw CError(CError::kNameLength, "constructor of Cprofile");
  try {
    m_name = name ? name : "";
  } catch (const std::bad_alloc&) {
    throw CError(CError::kMemory, kConstructor);
  }
  allocate(first, last, margin, kConstructor);
  for (int i = 0; i < m_count; ++i) m_values[i] = 0.0;
}

CProfile::CProfile(int first, int last, const uint16_t* samples, const char* name, int margin)
    : CProfile(first, last, name, margin) {
  // The delegated constructor has finished, so the destructor frees the
  // values when this throws.
  if (!samples) throw CError(CError::kRange, kConstructor);
  for (int i = 0; i < m_count; ++i) m_values[i] = samples[i];
}

// Copies range, margin size and values, but neither the name nor the contents of the spare slots.
CProfile::CProfile(const CProfile& other) {
  allocate(other.m_first, other.m_last, other.m_margin, kConstructor);
  std::memcpy(m_values, other.m_values, sizeof(double) * static_cast<std::size_t>(m_count));
}

CProfile& CProfile::operator=(const CProfile& other) {
  // Self-assignment is an error here: allocate would delete the source values before they could be
  // copied.
  if (this == &other) throw CError(CError::kMemory, "assignment of CProfile");
  allocate(other.m_first, other.m_last, other.m_margin, "assignment of CProfile");
  std::memcpy(m_values, other.m_values, sizeof(double) * static_cast<std::size_t>(m_count));
  m_name.clear();
  return *this;
}

CProfile::~CProfile() { delete[] m_values; }

void CProfile::SetName(const char* name) {
  if (name_too_long(name)) throw CError(CError::kNameLength, "SetName() in CProfile");
  try {
    m_name = name ? name : "";
  } catch (const std::bad_alloc&) {
    throw CError(CError::kMemory, "SetName() in CProfile");
  }
}

// Takes an index of the profile's own range: with m_first at 10, index 12 reads slot 2.
double& CProfile::operator[](int index) {
  if (index < m_first || index > m_last) throw CError(CError::kRange, "[] operator in CProfile");
  return m_values[index - m_first];
}

double CProfile::operator[](int index) const {
  return const_cast<CProfile&>(*this)[index];
}

// Both ranges must coincide, not just their lengths. The product has no name and no margin.
CProfile CProfile::operator*(const CProfile& other) const {
  if (other.m_first != m_first || other.m_last != m_last)
    throw CError(CError::kRange, "* operator in CProfile");
  CProfile product(m_first, m_last, "", 0);
  for (int i = 0; i < m_count; ++i) product.m_values[i] = m_values[i] * other.m_values[i];
  return product;
}

double CProfile::mMaximum() const {
  double best = m_values[0];
  for (int i = 1; i < m_count; ++i)
    if (m_values[i] > best) best = m_values[i];
  return best;
}

// Unlike mMaximum, this returns the profile index and not the value; among equal minima the first
// wins.
int CProfile::mMinimum() const {
  int best = 0;
  for (int i = 1; i < m_count; ++i)
    if (m_values[i] < m_values[best]) best = i;
  return m_first + best;
}

void CProfile::mCopyTo(double* out) const {
  std::memcpy(out, m_values, sizeof(double) * static_cast<std::size_t>(m_count));
}

// Slides the mask unflipped and without dividing by its sum, so 1, 4, 1 turns a constant 2 into
// 12. An even mask has no centre and is refused.
CProfile CProfile::mConvolve(const CProfile& mask) const {
  const int m = mask.m_count;
  const int n = m_count;
  if (m % 2 == 0 || m > n)
    throw CError(CError::kRange, "Convolve() in CProfile, mask size should odd & < profile sizxe");
  const int h = (m - 1) / 2;
  CProfile result(m_first, m_last, "", m_margin);
  double* r = result.m_values;
  for (int i = h; i < n - h; ++i) {
    double sum = 0.0;
    for (int j = 0; j < m; ++j) sum += mask.m_values[j] * m_values[i - h + j];
    r[i] = sum;
  }
  // The ends repeat the nearest full window: with 5 values and a mask of 3, r[0] takes r[1] and
  // r[4] takes r[3].
  for (int i = 0; i < h; ++i) r[i] = r[h];
  for (int i = n - h; i < n; ++i) r[i] = r[n - h - 1];
  return result;
}
