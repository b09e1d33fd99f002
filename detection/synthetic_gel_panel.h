// The Synthetic Gel Generator panel (developer command 3142): a modeless
// panel whose Done button makes one synthetic gel each time it is pressed:
// a new 16-bit scan saved as a workset item named after the settings, and
// beside it an XML file that describes every painted object.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "detection/synthetic_gel.h"
#include "panels/panel_base.h"

class ImageAccess;
class Wsitem;
class XMLDocNode;
class XMLDocument;
struct CommandRecord;

constexpr int32_t SYNTH_GEL_CMD = 3142;

// The panel's controls.
enum : int32_t {
  SYNTH_GEL_CANVAS_LABEL = 101,
  SYNTH_GEL_WIDTH = 102,
  SYNTH_GEL_HEIGHT = 103,
  SYNTH_GEL_COUNT_LABEL = 104,
  SYNTH_GEL_COUNT = 105,
  SYNTH_GEL_HEIGHT_LABEL = 106,
  SYNTH_GEL_HEIGHT_MIN = 107,
  SYNTH_GEL_HEIGHT_MAX = 108,
  SYNTH_GEL_SIGMA_LABEL = 109,
  SYNTH_GEL_SIGMA_MIN = 110,
  SYNTH_GEL_SIGMA_MAX = 111,
  SYNTH_GEL_RATIO_LABEL = 112,
  SYNTH_GEL_RATIO_MIN = 113,
  SYNTH_GEL_RATIO_MAX = 114,
  SYNTH_GEL_SIGMA_FOLLOWS_Y = 115,
  SYNTH_GEL_BACKGROUND = 116,
  SYNTH_GEL_BACKGROUND_LABEL = 117,
  SYNTH_GEL_BACKGROUND_MAGNITUDE = 118,
  SYNTH_GEL_STREAKS = 119,
  SYNTH_GEL_STREAKS_LABEL = 120,
  SYNTH_GEL_STREAKS_MAGNITUDE = 121,
  SYNTH_GEL_NOISE = 122,
  SYNTH_GEL_NOISE_LABEL = 123,
  SYNTH_GEL_NOISE_MAGNITUDE = 124,
  SYNTH_GEL_SHOT_NOISE = 125,
  SYNTH_GEL_DONE = 126,
  SYNTH_GEL_CANCEL = 127,
};

// The inputs hold up to 8 characters.
constexpr int kSynthGelTextChars = 8;
// The XML file item of a generated scan: a file item of kind 18, "XML File".
constexpr int32_t kSynthGelXmlKind = 18;
constexpr int16_t kSynthGelXmlSubtype = 10;

class CSyntheticGelGeneratorPanel : public CPanel {
 public:
  CSyntheticGelGeneratorPanel();
  ~CSyntheticGelGeneratorPanel() override;

  void mBuildControls() override;
  void mAfterBuild() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;

  // Makes one gel with alerts at the placement; the new scan item, or null
  // when nothing was made (a refused input, a stop, an image that could not
  // be made). An item whose save failed or was cancelled is still answered.
  Wsitem* mGenerate(const PlacementDesc& placement);
  void mCreateImage(int width, int height);
  void mPaintObject(const SynthGelObject& o, XMLDocNode* element);
  void mAddBackground(int magnitude);
  void mAddStreaks(int magnitude);
  void mAddWhiteNoise(int magnitude);
  void mAddShotNoise(int amplitude);

  // The seed of the following generations; without one (the default) each
  // generation seeds with the time in seconds, so that two in one second
  // make the same gel.
  void mSetSeed(std::optional<uint32_t> seed) { m_seed = seed; }
  std::optional<uint32_t> mSeed() const { return m_seed; }
  // The seed of the last generation.
  uint32_t mLastSeed() const { return m_lastSeed; }

  // The input of an ident (null for others), its buffer of 9 bytes.
  char* mText(int32_t ident);
  void mSetText(int32_t ident, const char* text);
  // The check boxes as the next generation reads them.
  bool mOption(int32_t ident) const;
  void mSetOption(int32_t ident, bool on);
  // The settings the texts and boxes give.
  SynthGelSettings mSettings() const;
  // The name of a gel made with the current texts.
  std::string mGelName() const;

  ImageAccess* mImage() const { return m_image.get(); }
  XMLDocument* mDocument() const { return m_document.get(); }
  const SynthGelFrame& mFrame() const { return m_frame; }
  // Where the last XML file was written (empty when none was).
  const std::string& mXmlPath() const { return m_xmlPath; }

 private:
  void mReleaseImage(bool changed);
  void mWriteXml(Wsitem* scan, const PlacementDesc& placement);

  char m_width[kSynthGelTextChars + 1] = "2000";
  char m_height[kSynthGelTextChars + 1] = "2000";
  char m_count[kSynthGelTextChars + 1] = "500";
  char m_heightMin[kSynthGelTextChars + 1] = "20";
  char m_heightMax[kSynthGelTextChars + 1] = "20000";
  char m_sigmaMin[kSynthGelTextChars + 1] = "6";
  char m_sigmaMax[kSynthGelTextChars + 1] = "18";
  char m_ratioMin[kSynthGelTextChars + 1] = "1.0";
  char m_ratioMax[kSynthGelTextChars + 1] = "3.0";
  char m_background[kSynthGelTextChars + 1] = "10000";
  char m_streaks[kSynthGelTextChars + 1] = "20000";
  char m_noise[kSynthGelTextChars + 1] = "100";
  bool m_sigmaFollowsY = true;
  bool m_genBackground = true;
  bool m_genStreaks = false;
  bool m_genNoise = true;
  bool m_genShot = false;

  std::optional<uint32_t> m_seed;
  uint32_t m_lastSeed = 0;
  // While generating and until the next Done: the image, its frame, the
  // painter over its pixels and the document.
  std::unique_ptr<ImageAccess> m_image;
  SynthGelFrame m_frame;
  std::unique_ptr<SynthGelPainter> m_painter;
  std::unique_ptr<XMLDocument> m_document;
  std::string m_xmlPath;
};

// Command 3142 "Synthetic Gel Generator...": opens a new panel modelessly.
int cmd_synthetic_gel_generator(CommandRecord* record);
// Registers the command; run at start-up.
void synth_gel_install();
