/*
 * Keeps rich text as one plain string beside a list of style runs, and builds, joins, compares and
 * reads out the two together. A run stores its start but no end: it reaches to the next run's
 * start or, for the last run, to the end of the text, so the order of the list carries meaning.
 * The formatted appends build a temporary string and pass it to the string-to-string append, which
 * shifts run starts by the length of the text already held. Reading a run cuts its stretch out of
 * the text again, as a new string or into a caller's buffer.
 */
#include "richtext/rich_text_str.h"

#include <algorithm>
#include <cstring>
#include <string_view>

// The edit-control constructor and UpdateEditCtrl belong to the edit mode
// (rich_text.cpp); Draw, the measures and GetLineHeight to the drawing
// (rich_text_draw.cpp).

namespace {

// Texts end at their first NUL, as C strings do.
std::string_view cText(const std::string& text) { return std::string_view(text.c_str()); }

// At most size characters, NUL-padded; the last place a NUL when the text
// fills the buffer. The length of the buffer's string.
int copyToBuffer(std::string_view text, char* buffer, int size) {
  // With size 4, "abcdef" is first copied as "abcd", then the last place becomes a NUL, leaving
  // "abc" and a result of 3. A text of exactly 4 characters loses its last one in the same way.
  if (!buffer || size < 1) return 0;
  std::size_t room = static_cast<std::size_t>(size);
  std::size_t n = std::min(text.size(), room);
  std::memcpy(buffer, text.data(), n);
  std::memset(buffer + n, 0, room - n);
  if (text.size() >= room) buffer[room - 1] = 0;
  return static_cast<int>(std::strlen(buffer));
}

}  // namespace

CRichTextStrRun::CRichTextStrRun() = default;
CRichTextStrRun::CRichTextStrRun(const CRichTextStrRun& other) = default;

CRichTextStrRun& CRichTextStrRun::operator=(const CRichTextStrRun& other) {
  if (this == &other) return *this;
  m_startIndex = other.m_startIndex;
  m_charFormat = other.m_charFormat;
  return *this;
}

CRichTextStrRun::~CRichTextStrRun() = default;

CRichTextCharFormat CRichTextStrRun::GetCharFormat() const { return m_charFormat; }
void CRichTextStrRun::SetCharFormat(const CRichTextCharFormat& format) { m_charFormat = format; }

std::pair<int, int> CRichTextStrRun::GetRunHeight(const plat::DeviceContext* dc) const {
  return m_charFormat.MaxCharHeight(dc);
}

bool CRichTextStrRun::operator==(const CRichTextStrRun& other) const {
  return m_startIndex == other.m_startIndex && m_charFormat == other.m_charFormat;
}

bool CRichTextStrRun::operator!=(const CRichTextStrRun& other) const { return !(*this == other); }

// Orders by start alone, so two runs with equal starts and different formats are neither less than
// the other nor equal under ==.
bool CRichTextStrRun::operator<(const CRichTextStrRun& other) const {
  return m_startIndex < other.m_startIndex;
}

CRichTextStr::CRichTextStr() = default;

CRichTextStr::CRichTextStr(const std::string& text, const CRichTextCharFormat& format, uint16_t angle,
                           EAlignment alignment)
    : m_text(cText(text).substr(0, kMaxTextLength)), m_angle(angle), m_alignment(alignment) {
  m_runs.emplace_back();
  m_runs.back().SetCharFormat(format);
}

CRichTextStr::CRichTextStr(const CRichTextStr& other) = default;

CRichTextStr& CRichTextStr::operator=(const CRichTextStr& other) {
  if (this == &other) return *this;
  m_text = other.m_text;
  m_runs = other.m_runs;
  m_angle = other.m_angle;
  m_alignment = other.m_alignment;
  return *this;
}

CRichTextStr::~CRichTextStr() = default;

// Compares stored values: an angle of 3600 given to the constructor differs from the 0 that
// SetAngle(3600) stores, though both draw in the same direction.
bool CRichTextStr::operator==(const CRichTextStr& other) const {
  return m_text == other.m_text && m_runs == other.m_runs && m_angle == other.m_angle &&
         m_alignment == other.m_alignment;
}

bool CRichTextStr::operator!=(const CRichTextStr& other) const { return !(*this == other); }

CRichTextStr& CRichTextStr::Append(const CRichTextStr& other) {
  // Run starts are 16-bit: a longer text would wrap them.
  if (other.m_text.size() > kMaxTextLength - m_text.size()) return *this;
  // Skipping the first run on equal formats lets this string's last run stretch over that text, as
  // a run ends where the next one starts.
  auto first = other.m_runs.begin();
  if (!m_runs.empty() && first != other.m_runs.end() &&
      m_runs.back().m_charFormat == first->m_charFormat)
    ++first;
  // Taken before the text grows, since the shift is the old length: appending "cdefg" with runs at
  // 0 and 3 to "ab" puts the second run at 5, where "fg" begins.
  auto offset = static_cast<uint16_t>(m_text.size());
  for (auto run = first; run != other.m_runs.end(); ++run) {
    m_runs.push_back(*run);
    m_runs.back().m_startIndex = static_cast<uint16_t>(run->m_startIndex + offset);
  }
  m_text += other.m_text;
  return *this;
}

CRichTextStr& CRichTextStr::Append(const std::string& text, const CRichTextCharFormat& format) {
  // Refused whole before the string is built, which would cut it.
  if (cText(text).size() > kMaxTextLength - m_text.size()) return *this;
  // The temporary's angle and alignment are not carried over. An empty text in a new format still
  // adds a run at the end, which later unformatted appends then extend.
  return Append(CRichTextStr(text, format));
}

CRichTextStr& CRichTextStr::Append(char ch, const CRichTextCharFormat& format) {
  return Append(std::string(1, ch), format);
}

CRichTextStr& CRichTextStr::Append(const std::string& text) {
  std::string_view t = cText(text);
  if (t.size() > kMaxTextLength - m_text.size()) return *this;
  // Drawing walks the runs, so text without a run would never be drawn.
  if (m_runs.empty()) m_runs.emplace_back();
  m_text += t;
  return *this;
}

CRichTextStr& CRichTextStr::Append(char ch) { return Append(std::string(1, ch)); }

bool CRichTextStr::GetStyleRun(CRichTextStrRun& run, int index) const {
  if (index < 0 || index >= GetNumStyleRuns()) return false;
  run = m_runs[static_cast<std::size_t>(index)];
  return true;
}

std::string CRichTextStr::GetStyleRunText(int index) const {
  if (index < 0 || index >= GetNumStyleRuns()) return {};
  auto i = static_cast<std::size_t>(index);
  // Clamped because substr throws when its start lies past the end of the text.
  std::size_t start = std::min<std::size_t>(m_runs[i].m_startIndex, m_text.size());
  std::size_t end = i + 1 < m_runs.size() ? m_runs[i + 1].m_startIndex : m_text.size();
  end = std::min(end, m_text.size());
  if (end <= start) return {};
  return m_text.substr(start, end - start);
}

int CRichTextStr::GetStyleRunTextLength(int index) const {
  return static_cast<int>(GetStyleRunText(index).size());
}

int CRichTextStr::GetStyleRunText(int index, char* buffer, int size) const {
  // An index out of range yields an empty text, so the buffer is filled with NULs and the result
  // is 0.
  return copyToBuffer(GetStyleRunText(index), buffer, size);
}

int CRichTextStr::GetTextString(char* buffer, int size) const {
  return copyToBuffer(m_text, buffer, size);
}

void CRichTextStr::SetAngle(uint16_t angle) { m_angle = angle % kFullTurn; }

void CRichTextStr::Clear() {
  m_text.clear();
  // With the last run gone, the next unformatted append starts from a default format.
  m_runs.clear();
}
