// The member report: one gel image of the experiment, the master or a
// member, as its window shows it, with the report's spots marked by their
// symbol and labelled with their SSP numbers or their annotations. With the
// label kind "SSP + Legend" a two-column legend beside the image lists each
// annotated spot's SSP number with the first line of its annotation; a
// legend longer than a page goes on over further pages, each showing the
// image again.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "detection/spot_formats.h"
#include "reports/experiment_reports/experiment_report.h"

class ExperimentAnnotationCategory;
class GelSpots;
struct MatchSetSpotList;

// Which spots: all matched, or those of an analysis set.
enum : int32_t { MREP_SPOTS_MATCHED = 0, MREP_SPOTS_IN_SET = 1 };
// Label kinds.
enum : int32_t { MREP_LABEL_NONE = 0, MREP_LABEL_SSP = 1, MREP_LABEL_ANNOTATION = 2, MREP_LABEL_LEGEND = 3 };

// Controls of the options panel after the header rows.
enum : int32_t {
  MREP_ID_SOURCE_FRAME = 109,
  MREP_ID_IMAGE_FRAME = 110,
  MREP_ID_IMAGE_LABEL = 111,
  MREP_ID_IMAGE_NAME = 112,
  MREP_ID_CHOOSE_IMAGE = 113,
  MREP_ID_ZOOM = 114,
  MREP_ID_SPOTS_FRAME = 115,
  MREP_ID_ALL_MATCHED = 116,
  MREP_ID_IN_SET = 117,
  MREP_ID_SET_NAME = 118,
  MREP_ID_CHOOSE_SET = 119,
  MREP_ID_USE_CATEGORY = 120,
  MREP_ID_CATEGORY_NAME = 121,
  MREP_ID_CHOOSE_CATEGORY = 122,
  MREP_ID_DISPLAY_FRAME = 123,
  MREP_ID_MARK = 124,
  MREP_ID_SYMBOL_SAMPLE = 125,
  MREP_ID_SYMBOL_FORMAT = 126,
  MREP_ID_LABEL_NONE = 127,
  MREP_ID_LABEL_SSP = 128,
  MREP_ID_SSP_FORMAT = 129,
  MREP_ID_LABEL_ANNOTATION = 130,
  MREP_ID_ANNOTATION_FORMAT = 131,
  MREP_ID_LABEL_LEGEND = 132,
  MREP_ID_DONE = 133,
  MREP_ID_CANCEL = 134,
  MREP_ID_HELP = 135,
};
enum : int32_t { MREP_RADIO_SPOTS = 4, MREP_RADIO_LABELS = 6 };
constexpr int32_t kMrepHelpTopic = 64054;
// The name buffers (with their terminator) and the characters shown.
constexpr int kMrepNameSize = 256;
constexpr int kMrepNameChars = 32;
constexpr int kMrepSampleSize = 16;
// Report flags: the palette window, the page navigation, no spreadsheet
// export.
constexpr uint32_t kMrepReportFlags = REPORT_PALETTE_WINDOW | REPORT_SHOW_NAVIGATION | REPORT_HIDE_EXPORT;
// The image cell: shown everywhere, the window's view with what it draws
// over the image.
constexpr uint32_t kMrepImageFlags = REPORT_SHOWN_EVERYWHERE | REPORT_IMAGE_OVERLAYS | REPORT_IMAGE_FIT_VIEW;
// The legend's column headings (ruled, not selectable) and its entries.
constexpr uint32_t kMrepLegendHeadFlags = REPORT_SHOWN_EVERYWHERE | REPORT_CELL_NOT_SELECTABLE | REPORT_CELL_RULE;
constexpr uint32_t kMrepLegendFlags = REPORT_SHOWN_EVERYWHERE | REPORT_CELL_NOT_SELECTABLE;
// An SSP label holds at most this many characters.
constexpr std::size_t kMrepSspTextChars = 127;

inline constexpr const char* kMrepTitlePrefix = "Experiment Member Report - ";
inline constexpr const char* kMrepHeading = "Experiment Member Report";
inline constexpr const char* kMrepLegendSsp = "SSP";
inline constexpr const char* kMrepLegendAnnotation = "Annotation";
inline constexpr const char* kMrepSpecifyCategory = "Please specify an annotation category.";
inline constexpr const char* kMrepNoAnnotations = "There are no annotations in the current Experiment.";

struct MemberReportOptions : ExperimentReportTexts {
  uint64_t imageId = 0;
  bool zoom = false;
  std::string setName;
  std::string categoryName;
  int32_t spotChoice = MREP_SPOTS_MATCHED;
  int32_t labelKind = MREP_LABEL_SSP;
  bool useCategory = false;
  bool mark = false;
  CGspSymbolFormat symbolFormat{GSP_SYMBOL_ELLIPSE, GSP_STYLE_OUTLINE, GSP_COLOR_RED};
  CGspTextFormat sspFormat{GSP_BKGD_TRANSPARENT, GSP_OUTLINE_NONE, GSP_FONT_SCALED, GSP_COLOR_WHITE, GSP_COLOR_RED};
  CGspTextFormat annotationFormat{GSP_BKGD_OPAQUE, GSP_OUTLINE_SOLID, GSP_FONT_SCALED, GSP_COLOR_WHITE,
                                  GSP_COLOR_BLACK};
  ExperimentReportStyle style;
};

// The experiment's gel items (scan, gel image, gel spots of the master and
// of every member in use) that a window shows, in gel order.
std::vector<Wsitem*> member_report_shown_images(const MatchSet& experiment);
// The item of the image id: one of the experiment's gel items (a shown one
// first), else any document of the workspace with that id; null when none.
Wsitem* member_report_find_image(const MatchSet& experiment, uint64_t imageId);
// The gel spots over the image: the master's for the master's image, else
// those of the image's gel; null when the gel has none.
GelSpots* member_report_image_spots(const MatchSet& experiment, uint64_t imageId, Wsitem* item);
// A text's first line: up to its first CR LF, else its first CR, else all.
std::string member_report_first_line(const std::string& text);
// The legend text of a line in a column of the width: the line when it
// fits, else as much as fits with ".." in place of its last three
// characters (nothing of a line of three characters or fewer).
std::string member_report_legend_text(vgc* g, const std::string& line, int32_t width);
// Whether a category holds what the identification service sent: its
// entries hold several values, drawn one a line.
bool member_report_category_from_service(const std::string& name);

// The image of the report and its marks. The item and its gel spots are
// looked up by the image id whenever the cell is drawn, so a window or an
// item gone since leaves the cell empty.
class ImageReportCell : public CReportImageCell {
 public:
  ImageReportCell(const CWindowRect& rect, uint32_t flags, MatchSet* experiment, const MatchSetSpotList* spots,
                  const MemberReportOptions* options);
  bool mDraw(vgc* g) override;

  MatchSet* m_experiment;
  const MatchSetSpotList* m_spots;
  const MemberReportOptions* m_options;
  GelSpots* m_master;

 private:
  // The spots of the list drawn into a context mapped onto the image;
  // false when the image's gel has no spots or no matches to draw by.
  bool mDrawSpots(vgc* g, GelSpots* shown) const;
};

class MemberReportPanel : public ExperimentReportPanel {
 public:
  // Throws CTLException without the experiment's item or master gel spots.
  MemberReportPanel(MatchSet* experiment, const MemberReportOptions& options);

  ExperimentReportTexts& mTexts() override { return m_options; }
  void mBuildControls() override;
  void mAfterOpen() override;
  void mUpdateControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;

  void mShowImageName();
  void mUpdateSpotControls();
  void mUpdateDisplayControls();
  void mChooseImage();
  void mChooseAnalysisSet();
  void mChooseCategory();
  bool mCheckOptions();

  MemberReportOptions m_options;
  char m_imageText[kMrepNameSize] = {};
  char m_setNameText[kMrepNameSize] = {};
  char m_categoryText[kMrepNameSize] = {};
};

class MemberReport : public ExperimentReport {
 public:
  // Throws CTLException without an experiment, its item or the master's
  // gel spots.
  explicit MemberReport(MatchSet* experiment);
  ~MemberReport() override;

  void mLayout(vgc* g) override;
  void mBuildCells(vgc* g) override;

  // The legend for a page of the width.
  void mBuildLegend(vgc* g, int32_t pageWidth);

  const MemberReportOptions& mOptions() const { return m_options; }
  const std::vector<int32_t>& mSpotList() const;
  const std::vector<int32_t>& mLegendSpots() const { return m_legendSpots; }
  const std::vector<std::string>& mLegendTexts() const { return m_legendTexts; }

 protected:
  std::unique_ptr<ExperimentReportPanel> mMakeOptionsPanel() override;
  void mApplyOptions(ExperimentReportPanel& panel) override;

 private:
  void mBuildSpotList();
  // The category of the options' name, looked up afresh (the store may
  // have been read again since).
  const ExperimentAnnotationCategory* mFindCategory() const;
  // The page width the columns share: the page's, or in the export (whose
  // page is the size of its bands) the window's, so that the export holds
  // the texts the window shows.
  int32_t mLayoutWidth(vgc* g) const;

  GelSpots* m_master;
  MemberReportOptions m_options;
  std::unique_ptr<MatchSetSpotList> m_spots;
  std::vector<int32_t> m_legendSpots;
  std::vector<std::string> m_legendTexts;
  int32_t m_legendCount = 0;
  int16_t m_legendTextWidth = 0;
};

// "Experiment Member Report..." (6102).
int cmd_member_report(CommandRecord* record);
