// The volumes of one image and what is derived from them: the volumes by
// type, their labels ("Std1", "U1", "B1", ...), the background (global from
// the Background volumes, or each volume's own ring), the totals, the
// standard curve through the Standards and the concentrations of the
// Unknowns. Every overlay container of an image owns one.
#pragma once
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "numerics/standard_curve.h"
#include "overlays/volumes/volume_report.h"

class CAutoRenameTemplatePC;
class CCompositeOverlay;
class CVolumeOverlay;
class CVolumeQuantifier;
class ImageAccess;
class CDestination;
class ReportViewer;
struct PlacementDesc;
struct ReportViewerDesc;
struct PrintRequest;
struct vgc;
class Wsitem;

// Volume types.
enum : int32_t {
  VOLUME_TYPE_UNKNOWN = 0,
  VOLUME_TYPE_STANDARD = 1,
  VOLUME_TYPE_BACKGROUND = 2,
};
// Background subtraction methods.
enum : int32_t {
  VOLUME_BACKGROUND_GLOBAL = 0,
  VOLUME_BACKGROUND_LOCAL = 1,
};
// The texts of the types, "Unknown" for a type outside the table.
const char* volume_type_name(int32_t type);

// The saved volume report defaults: their name and the background bits of
// their option word (its data value 4).
constexpr const char* kVolumeReportDefaultsName = "Volume Report Options Defaults";
constexpr int kVolumeReportDefaultsOptions = 4;
constexpr int32_t kVolumeReportDefaultOptionBits = 4631;
constexpr int32_t kVolumeReportGlobalBit = 0x1000;
constexpr int32_t kVolumeReportLocalBit = 0x2000;

class CVolumeReportManager {
 public:
  // Throws CTLException for a null item.
  explicit CVolumeReportManager(Wsitem* item);
  ~CVolumeReportManager();
  CVolumeReportManager(const CVolumeReportManager&) = delete;
  CVolumeReportManager& operator=(const CVolumeReportManager&) = delete;

  // The collections. A removal always leaves the all-volumes list (a
  // destroyed volume must not stay there); only the relabelling waits for
  // the end of a batch.
  void mAddVolume(CVolumeOverlay* volume);
  void mRemoveVolume(CVolumeOverlay* volume);
  // After the volume's type setter stored the new type.
  void mChangeVolumeType(CVolumeOverlay* volume);
  void mRelabel();
  // Set by callers that add many volumes at once; mEndBatch clears it and
  // relabels.
  void mSetBatch(bool batch) { m_batch = batch; }
  bool mInBatch() const { return m_batch; }
  void mEndBatch();
  // A cleared container's old manager: removing its volumes leaves the
  // lists alone.
  void mSetBeingDestroyed() { m_beingDestroyed = true; }

  // False: the results are out of date; true: every volume's statistics too.
  void mInvalidate(bool all);
  void mRecompute();
  // The image read again, the results brought up to date and an open
  // viewer redrawn; 0 without a viewer. Nothing while a refresh runs.
  int mRefresh();

  void mSetRegressionType(int32_t type, bool refresh_now);
  void mSetBackgroundMethod(int32_t method);
  double mGetGlobalBackground();
  double mMaxAdjustedVolume();
  int mStandardCount() const { return int(m_standards.size()); }

  // The auto-label template of the tree (the item's window's when null);
  // null when there is none. It is looked for, never made.
  CAutoRenameTemplatePC* mFindLabelTemplate(CCompositeOverlay* root) const;
  void mUpdateLabelTexts(CCompositeOverlay* root);

  // ---- state ----
  Wsitem* mItem() const { return m_item; }
  CVolumeQuantifier* mQuantifier() const { return m_quantifier.get(); }
  const std::list<CVolumeOverlay*>& mAllVolumes() const { return m_all; }
  const std::vector<CVolumeOverlay*>& mStandards() const { return m_standards; }
  const std::list<CVolumeOverlay*>& mUnknowns() const { return m_unknowns; }
  const std::vector<CVolumeOverlay*>& mBackgrounds() const { return m_backgrounds; }
  float mMmPerPixelX() const { return m_mmPerPixelX; }
  float mMmPerPixelY() const { return m_mmPerPixelY; }
  double mTotalStandards() const { return m_totalStandards; }
  double mTotalUnknowns() const { return m_totalUnknowns; }
  int32_t mBackgroundMethod() const { return m_backgroundMethod; }
  int32_t mRegressionType() const { return m_regressionType; }
  bool mIsOutOfDate() const { return m_outOfDate; }
  const CStandard& mCurve() const { return m_curve; }
  const CInterpolate* mInterpolation() const { return m_interpolation.get(); }
  ReportViewer* mViewer() const { return m_viewer; }
  bool mShowLabels() const { return m_showLabels; }
  void mSetShowLabels(bool show) { m_showLabels = show; }
  bool mRingMode() const { return m_ringMode; }
  int16_t mRingWidth() const { return m_ringWidth; }

  // ---- the report options (volume_report_options.cpp) ----
  // What Done in the options gives the report: the font, the column and
  // line spacing (in tenths of the font's line), the columns shown (bit i
  // for column i) and the flags.
  struct ReportChoices {
    int32_t font = 2;
    float columnSpacing = 1.0f;
    float lineSpacing = 1.0f;
    uint32_t columns = 61;
    bool onlySelected = false;
    bool displayImage = true, printImage = true, showOverlays = true, firstPageOnly = false;
    bool showRSquared = false, showEquation = false;
  };
  void mApplyReportChoices(const ReportChoices& choices);
  ReportChoices mReportChoices() const;
  // With the report's viewer open: laid out again and raised. Otherwise
  // the options run, and after Done the viewer opens (holding a claim on
  // the image item while it is open). The options' result (0 Done, -2
  // Cancel).
  int mShowReport();

 private:
  void mLoadBackgroundDefault();
  void mTakeScale();

  Wsitem* m_item;
  std::unique_ptr<ImageAccess> m_drawAccess;
  std::unique_ptr<CVolumeQuantifier> m_quantifier;
  std::list<CVolumeOverlay*> m_all;
  std::vector<CVolumeOverlay*> m_standards;
  std::list<CVolumeOverlay*> m_unknowns;
  std::vector<CVolumeOverlay*> m_backgrounds;
  float m_mmPerPixelX = 0;
  float m_mmPerPixelY = 0;
  double m_totalStandards = 0;
  double m_totalUnknowns = 0;
  double m_globalBackground = 0;
  int32_t m_onlySelected = 0;
  int32_t m_backgroundMethod = VOLUME_BACKGROUND_GLOBAL;
  int32_t m_regressionType = CStandard::eLinear;
  // The report's viewer comes with the report; none is open until then.
  ReportViewer* m_viewer = nullptr;
  bool m_itemClaim = true;
  std::unique_ptr<CInterpolate> m_interpolation;
  CStandard m_curve;
  bool m_beingDestroyed = false;
  bool m_batch = false;
  bool m_outOfDate = true;
  bool m_showLabels = false;
  bool m_displayImage = true;
  bool m_printImage = true;
  bool m_showOverlays = true;
  bool m_firstPageOnly = false;
  bool m_showRSquared = false;
  bool m_showEquation = false;
  bool m_ringMode = true;
  int16_t m_ringWidth = 1;

  // ---- the report: its columns, options, pages, drawing, export, viewer ----
 public:
  // The report font until the options give one (the medium fixed font).
  static constexpr int32_t kDefaultReportFont = 18;
  // The report options, as the options panel applies them.
  void mSetReportFont(int32_t font) { m_reportFont = font; }
  void mSetLineSpacing(float spacing) { m_lineSpacing = spacing; }
  void mSetColumnSpacing(float spacing) { m_columnSpacing = spacing; }
  void mSetOnlySelected(bool only) { m_onlySelected = only ? 1 : 0; }
  void mSetImageOptions(bool display, bool print, bool overlays, bool first_page_only) {
    m_displayImage = display, m_printImage = print, m_showOverlays = overlays, m_firstPageOnly = first_page_only;
  }
  void mSetShowRSquared(bool show) { m_showRSquared = show; }
  void mSetShowEquation(bool show) { m_showEquation = show; }
  int32_t mReportFont() const { return m_reportFont; }
  float mLineSpacing() const { return m_lineSpacing; }
  float mColumnSpacing() const { return m_columnSpacing; }
  bool mOnlySelected() const { return m_onlySelected != 0; }
  std::vector<VolumeReportColumn>& mColumns() { return m_columns; }

  // The pages of the report on the vgc's drawable: the page count.
  int mPaginate(vgc* g);
  // Page from 1, of the last pagination.
  void mDrawPage(vgc* g, int page);
  // The image with its top at height y (its height only when measuring):
  // the height just below it.
  int mDrawImage(vgc* g, int y, bool measure_only);
  // The output dialog, then the export: 0, or -1 when cancelled or when
  // nothing could be written.
  int mExport();
  // The export to where a request from the output dialog says; -1 when no
  // stream could be opened or the text could not be written (the old file
  // stays, and nothing is recorded).
  int mExportTo(PrintRequest* request);
  // False when a line could not be written.
  bool mWriteReport(CDestination& out, const char* line_end, int separator_kind);

  // The last pagination: its column pages, row pages and page count; the
  // positions (from 0, in the all-volumes list) of the rows starting each
  // row page; which column page (from 1) and row page (from 0) a page shows.
  int mColumnPages() const { return m_columnPages; }
  int mRowPages() const { return int(m_rowPageStarts.size()) > 0 ? int(m_rowPageStarts.size()) : 1; }
  int mPageCount() const { return m_columnPages * mRowPages(); }
  const std::vector<int>& mRowPageStarts() const { return m_rowPageStarts; }
  int mPageColumnPage(int page) const;
  int mPageRowPage(int page) const;
  // The image on the page, or only its height left empty.
  bool mPageShowsImage(const vgc* g, int page) const;
  bool mPageKeepsImageGap(const vgc* g, int page) const;
  // The row height and the cell width in the report font selected into g.
  int mRowHeight(const vgc* g) const;
  void mSetViewer(ReportViewer* viewer) { m_viewer = viewer; }
  // The viewer's descriptor for this report: its pages, its export, its
  // close (which forgets the viewer), its reformat (the report options run
  // again), "volume report printing", " Volume Report", a tool palette 700
  // wide.
  void mFillViewerDesc(ReportViewerDesc* desc);
  // The viewer over this report, opened with a claim on the image item
  // (its loss closes the viewer, a change of its data recomputes); false
  // when no viewer could be opened.
  bool mOpenViewer();
  // The viewer's close: the claim goes (unless the item itself is going)
  // and the viewer is forgotten.
  void mViewerClosed();

 private:
  static void mItemChanged(int event, Wsitem* item, void* owner);
  bool mImageOnDevice(const vgc* g) const;
  void mSelectReportFont(vgc* g) const;

  std::vector<VolumeReportColumn> m_columns;
  int32_t m_reportFont = kDefaultReportFont;
  float m_lineSpacing = 1.0f;
  float m_columnSpacing = 1.0f;
  int m_columnPages = 1;
  std::vector<int> m_rowPageStarts;
};

// Holds the manager in a batch (relabelling once at the end) unless one
// runs already; no manager, no batch.
class VolumeManagerBatch {
 public:
  explicit VolumeManagerBatch(CVolumeReportManager* manager)
      : m_manager(manager && !manager->mInBatch() ? manager : nullptr) {
    if (m_manager) m_manager->mSetBatch(true);
  }
  ~VolumeManagerBatch() {
    if (m_manager) m_manager->mEndBatch();
  }
  VolumeManagerBatch(const VolumeManagerBatch&) = delete;
  VolumeManagerBatch& operator=(const VolumeManagerBatch&) = delete;

 private:
  CVolumeReportManager* m_manager;
};

// Forgets the program-wide refresh guard (a fresh session).
void volume_reports_reset_state();
