// The rich-text object and its edit mode, and the two members of the string
// that load an edit control and read one back.
#include "richtext/rich_text.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/geometry.h"
#include "richtext/rich_edit_control.h"

namespace {

// What loading sets in a run's text, and what entering edit mode sets as
// the control's default (everything but the size, which stays the control's).
constexpr uint32_t kRunFormatMask = CHARFORMAT::kMaskSize | CHARFORMAT::kMaskColor | CHARFORMAT::kMaskFace |
                                    CHARFORMAT::kMaskOffset | CHARFORMAT::kMaskCharSet |
                                    CHARFORMAT::kMaskBold | CHARFORMAT::kMaskItalic |
                                    CHARFORMAT::kMaskUnderline;
// The five field bits from 0x08000000 to 0x80000000 add up to 0xF8000000, and bold, italic and
// underline add 7. A changed mask constant stops the build here.
static_assert(kRunFormatMask == 0xF8000007);
constexpr uint32_t kDefaultFormatMask = kRunFormatMask & ~CHARFORMAT::kMaskSize;
static_assert(kDefaultFormatMask == 0x78000007);
constexpr uint32_t kStyleMask = CHARFORMAT::kMaskBold | CHARFORMAT::kMaskItalic | CHARFORMAT::kMaskUnderline;
constexpr const char* kDefaultFace = "Arial";
constexpr uint32_t kBlack = 0;

// The face of a record: its name cut to the record's 31 characters, with
// the character set and pitch the font table has for it.
void SetFace(CHARFORMAT& cf, const std::string& face) {
  LOGFONTA lf = CRichTextCharFormat::sGetLogFont(face);
  // Zeroing the whole array first leaves a terminator after the 31 bytes at most that are copied,
  // and nothing of a longer name that was there before.
  std::memset(cf.faceName, 0, sizeof cf.faceName);
  std::memcpy(cf.faceName, face.data(), std::min<std::size_t>(face.size(), CHARFORMAT::kFaceSize - 1));
  cf.charSet = lf.charSet;
  cf.pitchAndFamily = lf.pitchAndFamily;
}

// Superscript raises the text by 50 twips (2.5 points) and subscript lowers it by as much.
// FormatOf reads back only the sign, so an offset of another size still comes back as one of the
// two scripts.
int32_t ScriptOffset(CRichTextCharFormat::EScriptType type) {
  switch (type) {
    case CRichTextCharFormat::EScriptType::Superscript: return CRichText::kScriptOffsetTwips;
    case CRichTextCharFormat::EScriptType::Subscript: return -CRichText::kScriptOffsetTwips;
    default: return 0;
  }
}

// The full record for one run, with every field in the mask, so that applying it leaves nothing of
// the format the text had before. A 12-point size goes in as 12 * 20 = 240 twips.
CHARFORMAT RecordOf(const CRichTextCharFormat& f) {
  CHARFORMAT cf;
  cf.mask = kRunFormatMask;
  SetFace(cf, f.GetFontFaceName());
  cf.color = f.GetFontColor();
  cf.height = int32_t(f.GetFontSize()) * CHARFORMAT::kTwipsPerPoint;
  cf.offset = ScriptOffset(f.GetFontScriptType());
  cf.effects = (f.GetFontBold() ? CHARFORMAT::kEffectBold : 0) |
               (f.GetFontItalic() ? CHARFORMAT::kEffectItalic : 0) |
               (f.GetFontUnderline() ? CHARFORMAT::kEffectUnderline : 0);
  return cf;
}

// Sizes come back in whole points, rounded down.
CRichTextCharFormat FormatOf(const CHARFORMAT& cf) {
  CRichTextCharFormat f;
  // The name is bounded by the array size, so a record without a terminator is not read past its
  // end. The record's character set and pitch are not taken over: SetFontFaceName looks them up
  // again from the name.
  f.SetFontFaceName(std::string(cf.faceName, strnlen(cf.faceName, CHARFORMAT::kFaceSize)));
  // 250 twips give 250 / 20 = 12 points. A negative height becomes 0 before the cast to unsigned,
  // where it would otherwise wrap to a large size.
  f.SetFontSize(uint16_t(std::max<int32_t>(0, cf.height / CHARFORMAT::kTwipsPerPoint)));
  f.SetFontColor(cf.color);
  f.SetFontBold(cf.effects & CHARFORMAT::kEffectBold);
  f.SetFontItalic(cf.effects & CHARFORMAT::kEffectItalic);
  f.SetFontUnderline(cf.effects & CHARFORMAT::kEffectUnderline);
  f.SetFontScriptType(cf.offset == 0  ? CRichTextCharFormat::EScriptType::Normal
                      : cf.offset < 0 ? CRichTextCharFormat::EScriptType::Subscript
                                      : CRichTextCharFormat::EScriptType::Superscript);
  return f;
}

uint16_t ParagraphAlignment(CRichTextStr::EAlignment a) {
  switch (a) {
    case CRichTextStr::EAlignment::Centre: return PARAFORMAT2::kAlignCentre;
    case CRichTextStr::EAlignment::Right: return PARAFORMAT2::kAlignRight;
    default: return PARAFORMAT2::kAlignLeft;
  }
}

}  // namespace

// Loading: the whole text, then each run's format from the last run back,
// so that every run's range ends where the next one starts.
void CRichTextStr::UpdateEditCtrl(CRichEditCtrl& ctrl) const {
  {
    // Stays in force to the end of the block, so the control repaints once with the finished text
    // and not after each run.
    RedrawFreeze freeze(ctrl);
    // With everything selected, the replacement below swaps out the whole of the old text.
    ctrl.SetSel(0, -1);
    ctrl.ReplaceSel(m_text, false);
    long end = static_cast<long>(m_text.size());
    // With five characters and runs starting at 0 and 3, the last run is set over 3..5, end
    // becomes 3, and the first run is set over 0..3. A run stores only its start, so the order
    // must stay last to first.
    for (auto run = m_runs.rbegin(); run != m_runs.rend(); ++run) {
      long start = run->m_startIndex;
      ctrl.SetSel(start, end);
      ctrl.SetSelectionCharFormat(RecordOf(run->m_charFormat));
      end = start;
    }
    ctrl.SetSel(0, 0);
    // What the program loaded is no edit of the user's.
    ctrl.EmptyUndoBuffer();
  }
}

// Reading back: character by character, neighbours of equal format joining
// one run through the append.
CRichTextStr::CRichTextStr(CRichEditCtrl& ctrl, uint16_t angle, EAlignment alignment)
    : m_angle(angle), m_alignment(alignment) {
  // An empty control gives a string without text; the angle and alignment are already set by the
  // initialisers.
  if (ctrl.GetTextLength() == 0) return;
  RedrawFreeze freeze(ctrl);
  for (long i = 0; i < ctrl.GetTextLength(); ++i) {
    // The control reports formats and text only for its selection, so each character is selected
    // in turn. One selected character also has one format, so the returned mask need not be looked
    // at.
    ctrl.SetSel(i, i + 1);
    CHARFORMAT cf;
    ctrl.GetSelectionCharFormat(cf);
    Append(ctrl.GetSelText(), FormatOf(cf));
  }
  ctrl.SetSel(0, -1);
}

CRichText::CRichText() = default;

// The edit control is not in the initialiser list, so the copy starts out of edit mode. Text typed
// in the source's control but not yet read back does not come along.
CRichText::CRichText(const CRichText& other)
    : m_richTextStr(other.m_richTextStr), m_editStyle(other.m_editStyle) {}

CRichText& CRichText::operator=(const CRichText& other) {
  ExitEditMode();
  // Assigning an object to itself still leaves edit mode above, and then keeps the text just read
  // back.
  if (this != &other) m_richTextStr = other.m_richTextStr;
  return *this;
}

// Defined here, where CRichEditCtrl is a complete type, because the unique_ptr has to be able to
// delete it. Destroying the object in edit mode drops the control without reading it back.
CRichText::~CRichText() = default;

bool CRichText::EnterEditMode(plat::Window* parent, const RECT& rect) {
  // An open control is kept as it is: the call succeeds without looking at parent or rect, even
  // when parent is null.
  if (m_editCtrl) return true;
  if (!parent) return false;
  return EnterEditMode(*parent, rect);
}

bool CRichText::EnterEditMode(plat::Window& parent, const RECT& rect) {
  if (m_editCtrl) return true;
  // With the default edit style the bits are 0x50800004 | 0xC0 = 0x508000C4. m_editStyle is read
  // only here, which is why changes to the scroll bars or wrapping wait for the next control.
  std::unique_ptr<CRichEditCtrl> ctrl =
      CRichEditCtrl::Create(&parent, {rect.left, rect.top, rect.right, rect.bottom},
                            kEditControlStyle | m_editStyle, kEditControlId);
  if (!ctrl) return false;
  CHARFORMAT cf;
  // The size is left out of the mask, so cf.height is not set and does not count.
  cf.mask = kDefaultFormatMask;
  SetFace(cf, kDefaultFace);
  cf.effects = 0;
  cf.offset = 0;
  cf.color = kBlack;
  ctrl->SetDefaultCharFormat(cf);
  // The member is set only once the control exists, so a failed Create leaves the object out of
  // edit mode with its string as it was.
  m_editCtrl = std::move(ctrl);
  m_richTextStr.UpdateEditCtrl(*m_editCtrl);
  m_editCtrl->SetFocus();
  return true;
}

void CRichText::ExitEditMode() {
  if (!m_editCtrl) return;
  // The control must be read before the reset destroys it. It knows nothing of the angle, so that
  // and the alignment are carried over from the old string.
  m_richTextStr = CRichTextStr(*m_editCtrl, m_richTextStr.GetAngle(), m_richTextStr.GetTextAlignment());
  m_editCtrl.reset();
}

void CRichText::ShowVertScrollBars(bool show) {
  m_editStyle = show ? m_editStyle | kVScroll : m_editStyle & ~kVScroll;
}

void CRichText::ShowHorzScrollBars(bool show) {
  m_editStyle = show ? m_editStyle | kHScroll : m_editStyle & ~kHScroll;
}

// Wrapping is the absence of the horizontal auto-scroll bit, so the flag works the other way round
// from the two above. The default style has the bit set, which means no wrapping until this is
// called.
void CRichText::EnableWordWrap(bool wrap) {
  m_editStyle = wrap ? m_editStyle & ~kAutoHScroll : m_editStyle | kAutoHScroll;
}

void CRichText::SetTextString(const CRichTextStr& str) {
  m_richTextStr = str;
  // In edit mode the control is loaded again at once, which replaces what the user typed and
  // empties the undo buffer.
  if (m_editCtrl) m_richTextStr.UpdateEditCtrl(*m_editCtrl);
}

void CRichText::Clear() { m_richTextStr.Clear(); }

void CRichText::Append(const std::string& text, const CRichTextCharFormat& format) {
  if (!m_editCtrl) m_richTextStr.Append(text, format);
}

int CRichText::GetTextStringLength() const {
  return m_editCtrl ? static_cast<int>(m_editCtrl->GetTextLength()) : m_richTextStr.GetTextStringLength();
}

int CRichText::GetTextString(char* buffer, int size) const {
  if (!m_editCtrl) return m_richTextStr.GetTextString(buffer, size);
  // A size below 1 has to be turned away before the cast below, where size - 1 would wrap. A
  // buffer of 4 and the text "Hello" give "Hel", a terminator and a return value of 3.
  if (!buffer || size < 1) return 0;
  const std::string& text = m_editCtrl->GetWindowText();
  std::size_t n = std::min(text.size(), static_cast<std::size_t>(size) - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = 0;
  return static_cast<int>(n);
}

// This and the style run queries below answer from the stored string. What the user types in edit
// mode shows up in them only after ExitEditMode has read the control back.
bool CRichText::Empty() const { return m_richTextStr.Empty(); }
int CRichText::GetNumStyleRuns() const { return m_richTextStr.GetNumStyleRuns(); }
bool CRichText::GetStyleRun(CRichTextStrRun& run, int index) const { return m_richTextStr.GetStyleRun(run, index); }
int CRichText::GetStyleRunTextLength(int index) const { return m_richTextStr.GetStyleRunTextLength(index); }

int CRichText::GetStyleRunText(int index, char* buffer, int size) const {
  return m_richTextStr.GetStyleRunText(index, buffer, size);
}

uint16_t CRichText::GetAngle() const { return m_richTextStr.GetAngle(); }
CRichTextStr::EAlignment CRichText::GetTextAlignment() const { return m_richTextStr.GetTextAlignment(); }
void CRichText::SetAngle(uint16_t angle) { m_richTextStr.SetAngle(angle); }

void CRichText::SetTextAlignment(CRichTextStr::EAlignment alignment) {
  // The string is set in both modes, because ExitEditMode takes the alignment from it and not from
  // the control.
  m_richTextStr.SetTextAlignment(alignment);
  if (!m_editCtrl) return;
  RedrawFreeze freeze(*m_editCtrl);
  long start = 0, end = 0;
  m_editCtrl->GetSel(start, end);
  // The control aligns only the paragraphs the selection touches, so the whole text is selected
  // for the change and the user's selection put back afterwards.
  m_editCtrl->SetSel(0, -1);
  PARAFORMAT2 pf;
  pf.mask = PARAFORMAT2::kMaskAlignment;
  pf.alignment = ParagraphAlignment(alignment);
  m_editCtrl->SetParaFormat(pf);
  m_editCtrl->SetSel(start, end);
}

void CRichText::Draw(plat::DeviceContext* dc, const POINT& origin, const RECT& clip) const {
  if (!m_editCtrl) m_richTextStr.Draw(dc, origin, clip);
}

void CRichText::Draw(plat::DeviceContext* dc, const POINT& origin) const {
  if (!m_editCtrl) m_richTextStr.Draw(dc, origin);
}

void CRichText::Draw(plat::DeviceContext* dc, const RECT& rect) const {
  if (!m_editCtrl) m_richTextStr.Draw(dc, rect);
}

// In edit mode, or with a null size, nothing is written, so the caller's record keeps its old
// values.
void CRichText::GetDrawingDimensions(plat::DeviceContext* dc, SIZE* size) const {
  if (!m_editCtrl && size) *size = m_richTextStr.GetDrawingDimensions(dc);
}

void CRichText::GetDrawingVertices(plat::DeviceContext* dc, const POINT& origin, POINT* corners) const {
  if (!m_editCtrl && corners) m_richTextStr.GetDrawingVertices(dc, origin, corners);
}

// The mask picks the attributes to change and effects gives their new state: a bit in the mask but
// not in effects switches that attribute off, and a bit in neither leaves it alone.
void CRichText::SetSelectionStyle(uint32_t mask, uint32_t effects) {
  if (!m_editCtrl) return;
  CHARFORMAT cf;
  cf.mask = mask;
  cf.effects = effects;
  m_editCtrl->SetSelectionCharFormat(cf);
}

void CRichText::SetSelectionStyle(uint32_t mask, uint32_t effects, int32_t offset) {
  if (!m_editCtrl) return;
  CHARFORMAT cf;
  cf.mask = mask | CHARFORMAT::kMaskOffset;
  cf.effects = effects;
  cf.offset = offset;
  m_editCtrl->SetSelectionCharFormat(cf);
}

void CRichText::SetStyleBold(bool bold) {
  SetSelectionStyle(CHARFORMAT::kMaskBold, bold ? CHARFORMAT::kEffectBold : 0);
}

void CRichText::SetStyleItalics(bool italic) {
  SetSelectionStyle(CHARFORMAT::kMaskItalic, italic ? CHARFORMAT::kEffectItalic : 0);
}

void CRichText::SetStyleUnderline(bool underline) {
  SetSelectionStyle(CHARFORMAT::kMaskUnderline, underline ? CHARFORMAT::kEffectUnderline : 0);
}

// Takes off bold, italic and underline and moves the text back to the baseline. Face, size and
// colour are not in the mask and stay.
void CRichText::SetStyleNormal() { SetSelectionStyle(kStyleMask, 0, 0); }

void CRichText::SetScriptStyle(EScriptType type) {
  int32_t offset = type == EScriptType::Superscript ? kScriptOffsetTwips
                   : type == EScriptType::Subscript ? -kScriptOffsetTwips
                                                    : 0;
  // With an empty mask only the offset bit that the overload adds counts, so bold, italic and
  // underline stay as they are.
  SetSelectionStyle(0, 0, offset);
}

void CRichText::SetFontColor(uint32_t color) {
  if (!m_editCtrl) return;
  CHARFORMAT cf;
  cf.mask = CHARFORMAT::kMaskColor;
  cf.color = color;
  m_editCtrl->SetSelectionCharFormat(cf);
}

void CRichText::SetFontSize(int points) {
  if (!m_editCtrl) return;
  CHARFORMAT cf;
  cf.mask = CHARFORMAT::kMaskSize;
  // The control takes twips: 12 points become 240.
  cf.height = points * CHARFORMAT::kTwipsPerPoint;
  m_editCtrl->SetSelectionCharFormat(cf);
}

void CRichText::SetSelectionFontFace(const char* faceName) {
  if (faceName) SetSelectionFontFace(std::string(faceName));
}

void CRichText::SetSelectionFontFace(const std::string& faceName) {
  if (!m_editCtrl) return;
  CHARFORMAT cf;
  // The character set goes along with the face, since a symbol face needs another one than a text
  // face.
  cf.mask = CHARFORMAT::kMaskFace | CHARFORMAT::kMaskCharSet;
  SetFace(cf, faceName);
  m_editCtrl->SetSelectionCharFormat(cf);
}

void CRichText::SetFontFace(CRichTextCharFormat::EFontFaceType type) {
  SetSelectionFontFace(std::string(CRichTextCharFormat::sGetFontFace(type)));
}

uint32_t CRichText::GetSelectionCharFormat(CHARFORMAT& format) const {
  format.size = sizeof(CHARFORMAT);
  // Cleared before the mode check, so that out of edit mode the record itself says that none of
  // its fields count.
  format.mask = 0;
  if (!m_editCtrl) return 0;
  return m_editCtrl->GetSelectionCharFormat(format);
}

void CRichText::ReplaceSelection(const char* text) {
  // Replacing without undo also drops the edit the user could have taken back until now.
  if (m_editCtrl && text) m_editCtrl->ReplaceSel(text, false);
}

bool CRichText::GetSelection(long* start, long* end) const {
  if (!start || !end || !m_editCtrl) return false;
  m_editCtrl->GetSel(*start, *end);
  if (*end == -1) *end = m_editCtrl->GetTextLength();
  return true;
}

bool CRichText::SetSelection(long start, long end) {
  if (!m_editCtrl) return false;
  m_editCtrl->SetSel(start, end);
  return true;
}

void CRichText::OnEditCopy() {
  if (m_editCtrl) m_editCtrl->Copy();
}

void CRichText::OnEditCut() {
  if (m_editCtrl) m_editCtrl->Cut();
}

void CRichText::OnEditPaste() {
  if (m_editCtrl) m_editCtrl->Paste();
}

void CRichText::OnEditUndo() {
  if (m_editCtrl) m_editCtrl->Undo();
}

void CRichText::OnEditClear() {
  if (!m_editCtrl) return;
  m_editCtrl->SetSel(0, -1);
  // The replacement can be undone, unlike that of ReplaceSelection, so OnEditUndo brings the
  // cleared text back.
  m_editCtrl->ReplaceSel("", true);
}

void CRichText::SetFocus() {
  if (m_editCtrl) m_editCtrl->SetFocus();
}

void CRichText::SetBkgColor(uint32_t color) {
  if (m_editCtrl) m_editCtrl->SetBackgroundColor(color);
}
