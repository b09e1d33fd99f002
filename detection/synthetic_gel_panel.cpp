/*
 * Runs a modeless form whose texts and check boxes are kept in member buffers and flags, and turns
 * them into a painted image with an XML description. Pressing Done leads to mGenerate, which takes
 * one snapshot of the settings, has mCreateImage claim the pixels, and lets a painter draw the
 * spots first and the extras after them. The painter writes through a raw pointer into the claimed
 * buffer, so it has to go before the buffer is released. Saving the scan comes next, and the XML
 * is written only when that save succeeds, because its path is built from the scan item.
 */
#include "detection/synthetic_gel_panel.h"

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "detection/spot_dialogs.h"
#include "foundation/date_time.h"
#include "foundation/exceptions.h"
#include "foundation/text_utils.h"
#include "foundation/unit_kinds.h"
#include "foundation/xml_document.h"
#include "panels/panel_builder.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/app_services.h"
#include "window/services/command_services.h"
#include "workset/items/file_item.h"
#include "workset/scans/image_access.h"
#include "workset/items/wsitem.h"

namespace {

// The scan's values run to 65535.
constexpr double kSgpValueSetting = 65535;
constexpr int kSgpSixteenBit = 1;
// Centimetres per coordinate unit (0.1 mm).
constexpr double kSgpCmPerUnit = 0.01;
// Size groups: the inputs, the check boxes and the two buttons.
constexpr int32_t kSgpInputGroup = 1;
constexpr int32_t kSgpLabelGroup = 2;
constexpr int32_t kSgpButtonGroup = 3;
constexpr int kSgpVisibleChars = 8;
constexpr int kSgpButtonMargin = 6;

constexpr const char* kSgpNoCanvas = "Canvas size may not be 0";
constexpr const char* kSgpNoSpots = "Number of spots may not be 0";
constexpr const char* kSgpNoRoom = "The canvas leaves no room for spots.";
constexpr const char* kSgpProgressTitle = "Build image";
constexpr const char* kSgpNoXml = "Unable to create xml file.";

// Passes the painter's count on to the progress panel and hands back its answer. The context
// argument is unused; mGenerate passes null for it.
bool sgp_progress(void*, int done, int total) { return app_commands().mProgressCount(done, total); }

// The progress panel for as long as the painting runs.
struct SgpProgress {
  // Tying the panel to a scope closes it on the normal path, on the early return after a stop, and
  // when painting throws.
  explicit SgpProgress(const char* title) { app_commands().mProgressOpen(title); }
  ~SgpProgress() { app_commands().mProgressClose(); }
  SgpProgress(const SgpProgress&) = delete;
  SgpProgress& operator=(const SgpProgress&) = delete;
};

}  // namespace

CSyntheticGelGeneratorPanel::CSyntheticGelGeneratorPanel() = default;

CSyntheticGelGeneratorPanel::~CSyntheticGelGeneratorPanel() {
  // An exception that left a destructor would end the program, so one from releasing the buffer is
  // swallowed here.
  try {
    mReleaseImage(false);
  } catch (const CTLException&) {
    // The image goes with its access object in any case.
  }
}

void CSyntheticGelGeneratorPanel::mBuildControls() {
  mSetTitleFromCommand(SYNTH_GEL_CMD);
  PanelBuilder b(this);
  // Adds one labelled row; a c of 0 leaves out the second input, as for the spot count. Each input
  // is given the member buffer itself, with its size of 9 including the terminator.
  // mOnControlEvent copies no text, while mSettings parses these same buffers.
  auto two_inputs = [&](int32_t label, const char* text, int32_t a, int32_t c) {
    b.mAddValueLabel(label, ROW_NEW, text, kSgpLabelGroup);
    b.mAddTextInput(a, ROW_SAME, mText(a), kSynthGelTextChars + 1, kSgpVisibleChars);
    if (c) b.mAddTextInput(c, ROW_SAME, mText(c), kSynthGelTextChars + 1, kSgpVisibleChars);
  };
  two_inputs(SYNTH_GEL_CANVAS_LABEL, "Canvas size", SYNTH_GEL_WIDTH, SYNTH_GEL_HEIGHT);
  two_inputs(SYNTH_GEL_COUNT_LABEL, "Spot count", SYNTH_GEL_COUNT, 0);
  two_inputs(SYNTH_GEL_HEIGHT_LABEL, "Height range", SYNTH_GEL_HEIGHT_MIN, SYNTH_GEL_HEIGHT_MAX);
  two_inputs(SYNTH_GEL_SIGMA_LABEL, "Sigma range", SYNTH_GEL_SIGMA_MIN, SYNTH_GEL_SIGMA_MAX);
  two_inputs(SYNTH_GEL_RATIO_LABEL, "Sigma ratio range", SYNTH_GEL_RATIO_MIN, SYNTH_GEL_RATIO_MAX);
  b.mAddCheckBox(SYNTH_GEL_SIGMA_FOLLOWS_Y, ROW_NEW, "Sigma follows Y", kSgpLabelGroup);
  auto with_magnitude = [&](int32_t box, const char* text, int32_t label, int32_t input) {
    b.mAddCheckBox(box, ROW_NEW, text, kSgpLabelGroup);
    b.mAddValueLabel(label, ROW_SAME, "magnitude", kSgpInputGroup);
    b.mAddTextInput(input, ROW_SAME, mText(input), kSynthGelTextChars + 1, kSgpVisibleChars);
  };
  with_magnitude(SYNTH_GEL_BACKGROUND, "Generate background", SYNTH_GEL_BACKGROUND_LABEL,
                 SYNTH_GEL_BACKGROUND_MAGNITUDE);
  with_magnitude(SYNTH_GEL_STREAKS, "Generate streaks", SYNTH_GEL_STREAKS_LABEL, SYNTH_GEL_STREAKS_MAGNITUDE);
  with_magnitude(SYNTH_GEL_NOISE, "Generate high frequency noise", SYNTH_GEL_NOISE_LABEL,
                 SYNTH_GEL_NOISE_MAGNITUDE);
  b.mAddCheckBox(SYNTH_GEL_SHOT_NOISE, ROW_NEW, "Generate shot noise", kSgpLabelGroup);
  b.mAddDoneButton(SYNTH_GEL_DONE, ROW_NEW, kSgpButtonGroup, kSgpButtonMargin);
  b.mAddCancelButton(SYNTH_GEL_CANCEL, ROW_SAME, kSgpButtonGroup, kSgpButtonMargin);
  mSetDefaultControl(SYNTH_GEL_DONE);
  mSetCancelControl(SYNTH_GEL_CANCEL);
}

// The boxes are added without a state, so they take it from the flags once the controls exist.
void CSyntheticGelGeneratorPanel::mAfterBuild() {
  for (int32_t ident : {SYNTH_GEL_SIGMA_FOLLOWS_Y, SYNTH_GEL_BACKGROUND, SYNTH_GEL_STREAKS, SYNTH_GEL_NOISE,
                        SYNTH_GEL_SHOT_NOISE})
    mSetChecked(ident, mOption(ident));
}

int CSyntheticGelGeneratorPanel::mOnControlEvent(ControlEvent& event, PlacementDesc& placement) {
  switch (event.ident) {
    case SYNTH_GEL_SIGMA_FOLLOWS_Y:
    case SYNTH_GEL_BACKGROUND:
    case SYNTH_GEL_STREAKS:
    case SYNTH_GEL_NOISE:
    case SYNTH_GEL_SHOT_NOISE:
      // The box has already changed, so mSetOption finds it equal to the new flag and does not set
      // it again.
      mSetOption(event.ident, mIsChecked(event.ident));
      return PANEL_GO_ON;
    case SYNTH_GEL_DONE:
      try {
        // The returned item is not needed here. The panel stays open after success, refusal or
        // failure, so Done can be pressed again.
        mGenerate(placement);
      } catch (const CTLCanceledException&) {
      } catch (const CTLException& e) {
        // The claimed buffer is given back as unchanged before the alert is shown.
        mReleaseImage(false);
        gsp_dialogs().mAlert(ALERT_ERROR, e.text(), nullptr, &placement);
      }
      return PANEL_GO_ON;
    case SYNTH_GEL_CANCEL:
      // A modeless panel goes with its window.
      delete this;
      // The object is gone by now, so nothing after the delete may touch a member.
      return PANEL_STOP;
    default:
      return PANEL_GO_ON;
  }
}

char* CSyntheticGelGeneratorPanel::mText(int32_t ident) {
  switch (ident) {
    case SYNTH_GEL_WIDTH: return m_width;
    case SYNTH_GEL_HEIGHT: return m_height;
    case SYNTH_GEL_COUNT: return m_count;
    case SYNTH_GEL_HEIGHT_MIN: return m_heightMin;
    case SYNTH_GEL_HEIGHT_MAX: return m_heightMax;
    case SYNTH_GEL_SIGMA_MIN: return m_sigmaMin;
    case SYNTH_GEL_SIGMA_MAX: return m_sigmaMax;
    case SYNTH_GEL_RATIO_MIN: return m_ratioMin;
    case SYNTH_GEL_RATIO_MAX: return m_ratioMax;
    case SYNTH_GEL_BACKGROUND_MAGNITUDE: return m_background;
    case SYNTH_GEL_STREAKS_MAGNITUDE: return m_streaks;
    case SYNTH_GEL_NOISE_MAGNITUDE: return m_noise;
    default: return nullptr;
  }
}

void CSyntheticGelGeneratorPanel::mSetText(int32_t ident, const char* text) {
  char* buffer = mText(ident);
  if (!buffer || !text) return;
  // strncpy adds no terminator when the text fills the count, so the next line sets one.
  // "123456789" is stored as "12345678".
  std::strncpy(buffer, text, kSynthGelTextChars);
  buffer[kSynthGelTextChars] = '\0';
  // Texts may be set before the panel is shown; the control is refreshed only when the panel is
  // open.
  if (mGetRecord() && panel_is_open(mGetRecord())) mRefreshControl(ident, false);
}

bool CSyntheticGelGeneratorPanel::mOption(int32_t ident) const {
  switch (ident) {
    case SYNTH_GEL_SIGMA_FOLLOWS_Y: return m_sigmaFollowsY;
    case SYNTH_GEL_BACKGROUND: return m_genBackground;
    case SYNTH_GEL_STREAKS: return m_genStreaks;
    case SYNTH_GEL_NOISE: return m_genNoise;
    case SYNTH_GEL_SHOT_NOISE: return m_genShot;
    default: return false;
  }
}

void CSyntheticGelGeneratorPanel::mSetOption(int32_t ident, bool on) {
  bool* flag = ident == SYNTH_GEL_SIGMA_FOLLOWS_Y ? &m_sigmaFollowsY
               : ident == SYNTH_GEL_BACKGROUND    ? &m_genBackground
               : ident == SYNTH_GEL_STREAKS       ? &m_genStreaks
               : ident == SYNTH_GEL_NOISE         ? &m_genNoise
               : ident == SYNTH_GEL_SHOT_NOISE    ? &m_genShot
                                                  : nullptr;
  if (!flag) return;
  *flag = on;
  // The flag holds the truth even with no open panel; the box is touched only when it differs.
  if (mGetRecord() && panel_is_open(mGetRecord()) && mIsChecked(ident) != on) mSetChecked(ident, on);
}

// Parsing never fails: empty or non-numeric text gives 0, and "20x" gives 20. A width of "abc"
// therefore meets the zero check in mGenerate. At most 8 characters also keep whole numbers within
// int, up to 99999999.
SynthGelSettings CSyntheticGelGeneratorPanel::mSettings() const {
  SynthGelSettings s;
  s.width = std::atoi(m_width);
  s.height = std::atoi(m_height);
  s.spot_count = std::atoi(m_count);
  s.height_min = std::atof(m_heightMin);
  s.height_max = std::atof(m_heightMax);
  s.sigma_min = std::atof(m_sigmaMin);
  s.sigma_max = std::atof(m_sigmaMax);
  s.ratio_min = std::atof(m_ratioMin);
  s.ratio_max = std::atof(m_ratioMax);
  s.background_magnitude = std::atoi(m_background);
  s.streak_magnitude = std::atoi(m_streaks);
  s.noise_magnitude = std::atoi(m_noise);
  s.sigma_follows_y = m_sigmaFollowsY;
  s.background = m_genBackground;
  s.streaks = m_genStreaks;
  s.white_noise = m_genNoise;
  s.shot_noise = m_genShot;
  return s;
}

// Hands over the texts as typed, not the parsed numbers, and reads them at the time of the call.
std::string CSyntheticGelGeneratorPanel::mGelName() const {
  return synth_gel_name(m_count, m_heightMax, m_sigmaMax, m_genBackground, m_background, m_genStreaks, m_streaks,
                        m_genNoise, m_noise);
}

void CSyntheticGelGeneratorPanel::mCreateImage(int width, int height) {
  // The order matters: the old painter points into the old image's pixels, so it is dropped before
  // the image.
  mReleaseImage(false);
  m_painter.reset();
  m_image.reset();
  // Scales the height so that pixels stay square: 2000 by 1000 pixels gives half of
  // kSynthGelWidthUnits. The test for 0 only guards the division.
  const double top = kSynthGelWidthUnits * height / (width != 0 ? width : 1);
  // A negative size is refused here with the access object's exception.
  m_image = std::make_unique<ImageAccess>(
      kSgpSixteenBit, UNIT_INTENSITY, CImageSize(uint32_t(width), uint32_t(height)),
      CRealSize(float(kSynthGelWidthUnits * kSgpCmPerUnit), float(top * kSgpCmPerUnit)));
  m_image->mSetValue(kSgpValueSetting);
  m_image->mSetScannerName(kSynthGelScannerName);
  // The claim outlasts this method, since the painter works on these pixels until mReleaseImage
  // ends it.
  m_image->mClaimBuffer(ACCESS_WRITE);
  auto* pixels = static_cast<uint16_t*>(m_image->mPixels());
  if (!pixels) throw CTLMemoryException("Unable to claim image buffer");
  // Multiplying as size_t avoids int overflow: 50000 by 50000 is already 2.5 billion pixels. The
  // default 2000 by 2000 clears 8,000,000 bytes.
  std::memset(pixels, 0, std::size_t(width) * std::size_t(height) * sizeof(uint16_t));
  m_frame = synth_gel_frame(width, height);
  // The row stride is the width in pixels, not bytes. m_lastSeed must be set before this call, as
  // mGenerate does.
  m_painter = std::make_unique<SynthGelPainter>(m_frame, SynthGelPixels{pixels, std::size_t(width)}, m_lastSeed);
}

// Does nothing without an image or a claim, so it may be called repeatedly. Pass true only when
// the painted pixels are to be kept.
void CSyntheticGelGeneratorPanel::mReleaseImage(bool changed) {
  if (m_image && m_image->mIsBufferClaimed()) m_image->mReleaseBuffer(changed);
}

// This and the four methods below need a painter from mCreateImage. They do nothing before that,
// or after a completed mGenerate, which drops the painter.
void CSyntheticGelGeneratorPanel::mPaintObject(const SynthGelObject& o, XMLDocNode* element) {
  if (m_painter) m_painter->mPaintObject(o, element);
}

void CSyntheticGelGeneratorPanel::mAddBackground(int magnitude) {
  if (m_painter) m_painter->mAddBackground(magnitude);
}

void CSyntheticGelGeneratorPanel::mAddStreaks(int magnitude) {
  if (m_painter) m_painter->mAddStreaks(magnitude);
}

void CSyntheticGelGeneratorPanel::mAddWhiteNoise(int magnitude) {
  if (m_painter) m_painter->mAddWhiteNoise(magnitude);
}

void CSyntheticGelGeneratorPanel::mAddShotNoise(int amplitude) {
  if (m_painter) m_painter->mAddShotNoise(amplitude);
}

Wsitem* CSyntheticGelGeneratorPanel::mGenerate(const PlacementDesc& placement) {
  m_lastSeed = m_seed ? *m_seed : uint32_t(tm_now());
  // Cleared first, so that a run that ends early does not leave the previous gel's path behind.
  m_xmlPath.clear();
  const SynthGelSettings s = mSettings();
  if (s.width == 0 || s.height == 0) {
    gsp_dialogs().mAlert(ALERT_ALERT, kSgpNoCanvas, nullptr, &placement);
    return nullptr;
  }
  if (s.spot_count == 0) {
    gsp_dialogs().mAlert(ALERT_ALERT, kSgpNoSpots, nullptr, &placement);
    return nullptr;
  }
  // Reached only once the zero checks pass, so a refused input leaves the previous image and
  // document in place.
  m_document.reset();
  mCreateImage(s.width, s.height);
  double l = 0, b = 0, r = 0, t = 0;
  // Only the success of the call counts here; the four bounds are not used further.
  if (!m_painter->mSpotArea(&l, &b, &r, &t)) {
    // A canvas of a few rows would keep every spot's draw refused for ever.
    mReleaseImage(false);
    m_image.reset();
    gsp_dialogs().mAlert(ALERT_ALERT, kSgpNoRoom, nullptr, &placement);
    return nullptr;
  }
  m_painter->mBeginDocument(s);
  {
    SgpProgress progress(kSgpProgressTitle);
    if (!m_painter->mPaintSpots(s, &sgp_progress, nullptr)) {
      // Stopped: nothing is made of the spots painted so far.
      mReleaseImage(false);
      m_painter.reset();
      m_image.reset();
      return nullptr;
    }
    m_painter->mAddExtras(s);
  }
  // The document has to be taken out before the painter is destroyed on the next line.
  m_document = m_painter->mTakeDocument();
  m_painter.reset();
  mReleaseImage(true);

  Wsitem* item = m_image->mMakeItem(nullptr, false);
  item->mSetName(mGelName());
  // A nonzero result means the scan was not saved: the item is still returned, but no XML is
  // written.
  if (m_image->mSaveItem(item, nullptr, false) != 0) return item;
  mWriteXml(item, placement);
  return item;
}

void CSyntheticGelGeneratorPanel::mWriteXml(Wsitem* scan, const PlacementDesc& placement) {
  // A local item that serves only to build the file name and path in the scan's directory; the
  // document itself goes through the stream below.
  WsFileItem xml(kSynthGelXmlKind, kSynthGelXmlSubtype, scan, 0);
  xml.mSetDirectory(scan->mGetDirectory());
  xml.mBuildFileName(true);
  const std::string path = xml.mGetFullPath();
  bool written = false;
  {
    // Binary mode keeps the LF line ends from being translated, and trunc replaces an existing
    // file's content.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) {
      m_document->mWrite(out, XML_DECL_PLAIN, XML_EOL_LF, true);
      // Pushes buffered bytes out now, so that a failed write shows in the stream state tested
      // next.
      out.flush();
      written = bool(out);
    }
  }
  if (!written) {
    gsp_dialogs().mAlert(ALERT_ERROR, kSgpNoXml, path.c_str(), &placement);
    return;
  }
  m_xmlPath = path;
}

int cmd_synthetic_gel_generator(CommandRecord*) {
  // No pointer is kept here: the panel deletes itself on Cancel. Each run of the command makes
  // another, with its own settings.
  auto* panel = new CSyntheticGelGeneratorPanel;
  panel->mShow(PNL_OPEN_MODELESS);
  return 0;
}

void synth_gel_install() { skel_add_command_handler({SYNTH_GEL_CMD, &cmd_synthetic_gel_generator, 0}); }
