/*
 * Prints one gel image of an experiment with its spots marked and labelled and, if asked for, a
 * legend of annotation texts beside it. The panel edits its own copy of the options; mApplyOptions
 * takes them back into the report and rebuilds the sorted spot list. The layout then measures the
 * legend and sets the columns, and mBuildCells places the image and legend cells. The image cell
 * keeps plain pointers to the report's spot list and options, so the report must outlive it.
 * Listed spot numbers are those of the master and go through a match list for another gel.
 */
#include "reports/experiment_reports/member_report.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "analysis/analysis_set.h"
#include "analysis/experiment_sets.h"
#include "detection/gel_spots.h"
#include "detection/gel_spots_geometry.h"
#include "experiment/experiment_services.h"
#include "experiment/files/match_set_window.h"
#include "experiment/match_set.h"
#include "experiment/numbering/spot_sort_list.h"
#include "foundation/exceptions.h"
#include "matching/spot_match_list.h"
#include "panels/choosers.h"
#include "panels/panel_builder.h"
#include "reports/experiment_reports/spot_report_lists.h"
#include "reports/window_snapshot.h"
#include "shell/context_check.h"
#include "shell/text_inputs.h"
#include "window/graphics/device_record.h"
#include "window/graphics/text.h"
#include "window/graphics/vgc.h"
#include "window/images/image_view.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/app_services.h"
#include "window/services/command_services.h"
#include "window/windows/event_routing.h"
#include "window/windows/gvrwin.h"
#include "workset/items/item_flags.h"
#include "workset/items/wsitem.h"
#include "workset/scans/image_access.h"

namespace {

// The gel items a window may show, in the order they are offered.
constexpr int32_t kMrepImageKinds[] = {WS_KIND_SCAN, WS_KIND_FILTERED, WS_KIND_GAUSSIAN};
// The marker in the name of a category the identification service filled,
// and the separator of the values of its entries.
constexpr const char* kMrepServiceMarker = "(ambrova)";
constexpr const char* kMrepServiceSeparator = "{/}";
// The body column of a report without legend is this much narrower than
// the page.
constexpr int32_t kMrepColumnInset = 20;
// The legend's texts may take a third of the page.
constexpr int32_t kMrepLegendShare = 3;
// What a cut legend text ends in, in place of its last characters.
constexpr const char* kMrepCut = "..";
// Three characters are taken off for two dots, which leaves a margin where the dots are wider than
// the letters they replace.
constexpr std::size_t kMrepCutRoom = 3;

// Pairs a label kind with its radio button. The one table serves both ways: to select the button
// of the current kind and to turn a click into a kind.
struct MrepLabelRadio {
  int32_t kind;
  int32_t ident;
};
constexpr MrepLabelRadio kMrepLabelRadios[] = {
    {MREP_LABEL_NONE, MREP_ID_LABEL_NONE},
    {MREP_LABEL_SSP, MREP_ID_LABEL_SSP},
    {MREP_LABEL_ANNOTATION, MREP_ID_LABEL_ANNOTATION},
    {MREP_LABEL_LEGEND, MREP_ID_LABEL_LEGEND},
};

// A text longer than the buffer is cut and still ends in a null, so the panel's fixed text fields
// are not overrun.
void mrep_copy(char* buffer, std::size_t size, const std::string& text) {
  std::snprintf(buffer, size, "%s", text.c_str());
}

// An empty name gives null before the store is asked, so that "no category chosen" and "no such
// category" look the same to the callers.
const ExperimentAnnotationCategory* mrep_find_category(MatchSet& experiment, const std::string& name) {
  if (name.empty()) return nullptr;
  const ExperimentAnnotationStore* store = experiment.mGetAnnotationStore();
  return store ? store->mFindCategory(name) : nullptr;
}

// The text of the spot's entry in the category; false when it has none.
bool mrep_entry_text(const ExperimentAnnotationCategory& category, const GelSpots& master, int spot,
                     std::string* text) {
  // The entry is found by the annotation key of the master's spot, so the number passed must be a
  // master spot even when another gel is drawn.
  return category.mEntryText(master.mGetSpotAnnotationKey(spot), text);
}

// Each value of the entry on a line of its own.
std::string mrep_split_values(const std::string& text) {
  // "a{/}b" becomes "a", a line break and "b". A text without the separator comes back unchanged,
  // and an empty value leaves an empty line.
  const std::string separator = kMrepServiceSeparator;
  std::string lines;
  std::size_t from = 0;
  for (std::size_t at = text.find(separator); at != std::string::npos; at = text.find(separator, from)) {
    lines.append(text, from, at - from).push_back('\n');
    from = at + separator.size();
  }
  return lines.append(text, from, std::string::npos);
}

}  // namespace

// ---- the experiment's images ----

std::vector<Wsitem*> member_report_shown_images(const MatchSet& experiment) {
  // Number 0 is searched along with the numbers up to mUsedMemberCount, hence the <= in the loop.
  // The result is ordered by number and then by kind, and the report's constructor takes its first
  // entry as the image to start with.
  std::vector<Wsitem*> shown;
  for (int n = 0; n <= experiment.mUsedMemberCount(); ++n)
    for (int32_t kind : kMrepImageKinds)
      if (Wsitem* item = mset_member_item_of_kind(&experiment, n, kind); item && item->mFindWindow(false))
        shown.push_back(item);
  return shown;
}

// Searches in three stages: an item of the experiment with an open window, then the first of its
// items with that id, then the item tree from the root. Id 0 stands for no image and gives null,
// as does an id that none of the stages finds.
Wsitem* member_report_find_image(const MatchSet& experiment, uint64_t imageId) {
  if (imageId == 0) return nullptr;
  // Two items of one gel may carry the same id: the one a window shows is
  // the one the user chose.
  Wsitem* any = nullptr;
  for (int n = 0; n <= experiment.mUsedMemberCount(); ++n)
    for (int32_t kind : kMrepImageKinds) {
      Wsitem* item = mset_member_item_of_kind(&experiment, n, kind);
      if (!item || item->mGetImageId() != imageId) continue;
      if (item->mFindWindow(false)) return item;
      if (!any) any = item;
    }
  if (any) return any;
  Wsitem* root = ws_root_item();
  return root ? root->mFindByImageId(imageId, 0, nullptr) : nullptr;
}

// The master's id is tested before the item, so the master's spots are found even when item is
// null. A Gaussian item holds its spots itself; a scan or filtered image takes those of the
// Gaussian item related to it. Null means that there are no spots to draw.
GelSpots* member_report_image_spots(const MatchSet& experiment, uint64_t imageId, Wsitem* item) {
  GelSpots* master = experiment.mGetGelSpots(0);
  // The test for 0 keeps an unset image id from being taken for the master.
  if (imageId != 0 && imageId == uint64_t(experiment.mGetMasterGspId())) return master;
  if (!item) return nullptr;
  if (item->mIsKind(WS_KIND_GAUSSIAN)) return item->mGetGelSpots();
  Wsitem* spots = item->mFindRelated(WS_KIND_GAUSSIAN, 0, WS_TEMPORARY);
  return spots ? spots->mGetGelSpots() : nullptr;
}

// A "\r\n" pair is looked for first, and a lone '\r' counts when the text has no such pair. A text
// with neither is returned whole.
std::string member_report_first_line(const std::string& text) {
  std::size_t end = text.find("\r\n");
  if (end == std::string::npos) end = text.find('\r');
  return end == std::string::npos ? text : text.substr(0, end);
}

// The text is measured in the font now set in g, so the caller sets the font first. If 12 of 20
// characters fit, 12 - 3 = 9 are kept and the dots make it 11.
std::string member_report_legend_text(vgc* g, const std::string& line, int32_t width) {
  int fit = 0;
  vgi_text_fit(g, width, line.c_str(), &fit);
  if (fit >= int(line.size())) return line;
  // A line this short has nothing left to show once it is cut, so it becomes empty. A longer line
  // of which three characters or fewer fit is reduced to the dots.
  if (line.size() <= kMrepCutRoom) return {};
  const std::size_t kept = fit > int(kMrepCutRoom) ? std::size_t(fit) - kMrepCutRoom : 0;
  return line.substr(0, kept) + kMrepCut;
}

// The marker is written in lower case, so lowering the name finds it in whatever case it was typed
// and at any place in the name.
bool member_report_category_from_service(const std::string& name) {
  std::string lower = name;
  // The character goes in as unsigned because tolower is undefined for negative values other than
  // EOF, which a plain char above 127 may be.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return lower.find(kMrepServiceMarker) != std::string::npos;
}

// ---- the image cell ----

ImageReportCell::ImageReportCell(const CWindowRect& rect, uint32_t flags, MatchSet* experiment,
                                 const MatchSetSpotList* spots, const MemberReportOptions* options)
    : CReportImageCell(rect.m_top, rect.m_left, rect.m_right, rect.m_bottom, flags, nullptr),
      m_experiment(experiment),
      m_spots(spots),
      m_options(options),
      m_master(experiment ? experiment->mGetGelSpots(0) : nullptr) {}

// Draws symbol and label of the listed spots as far as the shown gel has them. It returns false
// when the master, the shown spots, the list or the needed match list is missing; an empty list
// still counts as drawn.
bool ImageReportCell::mDrawSpots(vgc* g, GelSpots* shown) const {
  if (!m_master || !shown || !m_spots) return false;
  const bool onMaster = shown == m_master;
  // The master needs no match list, since the listed numbers are already its own.
  const SpotMatchList* matches = onMaster ? nullptr : m_experiment->mGetMasterMatchListForSpots(shown);
  if (!onMaster && !matches) return false;
  const MemberReportOptions& o = *m_options;
  const ExperimentAnnotationCategory* category =
      o.labelKind == MREP_LABEL_ANNOTATION ? mrep_find_category(*m_experiment, o.categoryName) : nullptr;
  // The name decides for the whole category whether its texts are split into lines, so it is
  // tested once, ahead of the loop.
  const bool split = category && member_report_category_from_service(category->mName());
  for (int32_t s : m_spots->m_indices) {
    // s numbers the spot in the master and j its partner in the shown gel. Position and symbol
    // come from j, SSP and annotation text from s; mixing them up would label the wrong spot.
    const int j = onMaster ? s : matches->mGetMatch(s);
    // A negative j means that the spot has no match in this gel. The upper bound keeps j within
    // the spots the gel holds.
    if (j < 0 || j >= shown->totspots) continue;
    if (o.mark) gsp_draw_spot_symbol(g, shown, j, o.symbolFormat);
    if (o.labelKind == MREP_LABEL_SSP || o.labelKind == MREP_LABEL_LEGEND) {
      const std::string ssp = m_master->mGetSspText(s).substr(0, kMrepSspTextChars);
      gsp_draw_spot_text(g, shown, j, o.symbolFormat, o.sspFormat, ssp.c_str());
    } else if (category) {
      std::string text;
      // A spot without an entry keeps the symbol drawn above and gets no text box.
      if (!mrep_entry_text(*category, *m_master, s, &text)) continue;
      if (split) text = mrep_split_values(text);
      gsp_draw_text_box(g, shown, j, o.annotationFormat, text.c_str());
    }
  }
  return true;
}

// Redraws the image's window into a bitmap, adds the report's spots and copies the result into the
// cell. The image must be open in a window, because the window's graphics context supplies the
// view and mapping; without one the method returns false before it draws the picture.
bool ImageReportCell::mDraw(vgc* g) {
  if (!CReportCell::mDraw(g) || !m_experiment || !m_options) return false;
  Wsitem* item = member_report_find_image(*m_experiment, m_options->imageId);
  Gvrwin* window = item ? item->mFindWindow(false) : nullptr;
  vgc* source = window ? window->gc : nullptr;
  if (!source || !source->device) return false;
  const CWindowRect inner = m_rect.mNormalized();
  // Both edges belong to the cell and the top is the larger coordinate, hence the + 1: left 10 and
  // right 109 make a width of 100.
  const int32_t iw = inner.m_right - inner.m_left + 1, ih = inner.m_top - inner.m_bottom + 1;
  // The picture is made off the page at the page's resolution and copied
  // in: the page's own mapping stays as it is.
  BitmapVgc bitmap(source, iw, ih);
  vgc* b = bitmap.get();
  if (!b) return false;
  // The bitmap starts from the window's view but has a size of its own, so width and height are
  // replaced before the mapping is worked out.
  vgi_set_view(b, &source->view.image, &source->view.window);
  b->view.window.width = iw;
  b->view.window.height = ih;
  const CWindowRect whole(ih - 1, 0, iw - 1, 0);
  // With zoom the mapping of the window is carried over, so the report shows the part the user has
  // zoomed to. Without it the image is mapped to the whole bitmap. A result other than 0 ends the
  // drawing before the picture reaches the page.
  const int mapped = m_options->zoom ? vgi_copy_mapping(b, source, &whole)
                                     : vgi_map_image_to_rect(source, b, whole.m_top, whole.m_left, whole.m_right,
                                                             whole.m_bottom);
  if (mapped != 0) return false;
  vgi_clear(b, REPORT_TAG_IMAGE_BACKGROUND);
  // Everything the window draws over its image comes too.
  skel_redraw(window, b, nullptr);
  if (m_flags & REPORT_IMAGE_OVERLAYS)
    if (COverlay* root = COverlayFindWindowRoot(window)) app_overlays().mDrawOverlay(root, b);
  // The result is kept, not acted on at once: the image is still copied to the page when its spots
  // could not be drawn, and the caller learns of it from the return value.
  const bool drawn = mDrawSpots(b, member_report_image_spots(*m_experiment, m_options->imageId, item));
  const Imgbox to = inner.mToBox();
  // The clip confines the copy to the cell. It is taken off afterwards so that it does not cut
  // what is drawn next on the page.
  vgi_set_clip(g, &to);
  dsp_stretch_copy(b, g, &b->drawable_box, &to);
  vgi_set_clip(g, nullptr);
  return drawn;
}

// ---- the panel ----

MemberReportPanel::MemberReportPanel(MatchSet* experiment, const MemberReportOptions& options)
    : ExperimentReportPanel(experiment, kMrepHelpTopic), m_options(options) {
  // The panel refuses to exist without an experiment item and master spots, so its methods use the
  // experiment without testing it.
  if (!mExperimentItem() || !experiment->mGetGelSpots(0)) throw CTLException();
  // The switches are tied to fields of the panel's own options, which is why mOnControlEvent has
  // no case for these three check boxes.
  mAddSwitch(MREP_ID_ZOOM, &m_options.zoom);
  mAddSwitch(MREP_ID_USE_CATEGORY, &m_options.useCategory);
  mAddSwitch(MREP_ID_MARK, &m_options.mark);
}

// The radio buttons form two separate groups, MREP_RADIO_SPOTS and MREP_RADIO_LABELS, so a choice
// in one leaves the other alone. The three combo fields use fixed buffers of the panel, which
// mShowImageName and mUpdateSpotControls fill from the options.
void MemberReportPanel::mBuildControls() {
  PanelBuilder root(this);
  mBuildHeaderControls(root);
  PanelBuilder source = root.mAddFrame(MREP_ID_SOURCE_FRAME, ROW_NEW);
  PanelBuilder image = source.mAddTitledFrame(MREP_ID_IMAGE_FRAME, ROW_NEW, "Which image", TITLED_FRAME_ETCHED);
  image.mAddLabel(MREP_ID_IMAGE_LABEL, ROW_NEW, "Image");
  image.mAddComboField(MREP_ID_IMAGE_NAME, MREP_ID_CHOOSE_IMAGE, ROW_SAME, m_imageText, kMrepNameSize, kMrepNameChars);
  image.mAddCheckBox(MREP_ID_ZOOM, ROW_SAME, "Use zoom", 0);
  PanelBuilder spots = source.mAddTitledFrame(MREP_ID_SPOTS_FRAME, ROW_NEW, "Which spots", TITLED_FRAME_ETCHED);
  spots.mAddRadioButton(MREP_ID_ALL_MATCHED, ROW_NEW, "All matched spots", MREP_RADIO_SPOTS, 0);
  spots.mAddRadioButton(MREP_ID_IN_SET, ROW_NEW, "Analysis set", MREP_RADIO_SPOTS, 0);
  spots.mAddComboField(MREP_ID_SET_NAME, MREP_ID_CHOOSE_SET, ROW_SAME, m_setNameText, kMrepNameSize, kMrepNameChars);
  spots.mAddCheckBox(MREP_ID_USE_CATEGORY, ROW_NEW, "Annotations Category", 0);
  spots.mAddComboField(MREP_ID_CATEGORY_NAME, MREP_ID_CHOOSE_CATEGORY, ROW_SAME, m_categoryText, kMrepNameSize,
                       kMrepNameChars);
  PanelBuilder display = root.mAddTitledFrame(MREP_ID_DISPLAY_FRAME, ROW_SAME, "Display", TITLED_FRAME_ETCHED);
  display.mAddCheckBox(MREP_ID_MARK, ROW_NEW, "Mark spots", 0);
  display.mAddDrawingArea(MREP_ID_SYMBOL_SAMPLE, ROW_SAME, kMrepSampleSize, kMrepSampleSize);
  display.mAddButton(MREP_ID_SYMBOL_FORMAT, ROW_SAME, "Format", 0);
  display.mAddRadioButton(MREP_ID_LABEL_NONE, ROW_NEW, "None", MREP_RADIO_LABELS, 0);
  display.mAddRadioButton(MREP_ID_LABEL_SSP, ROW_NEW, "SSP", MREP_RADIO_LABELS, 0);
  display.mAddButton(MREP_ID_SSP_FORMAT, ROW_SAME, "Format", 0);
  display.mAddRadioButton(MREP_ID_LABEL_ANNOTATION, ROW_NEW, "Annotation", MREP_RADIO_LABELS, 0);
  display.mAddButton(MREP_ID_ANNOTATION_FORMAT, ROW_SAME, "Format", 0);
  display.mAddRadioButton(MREP_ID_LABEL_LEGEND, ROW_NEW, "SSP + Legend", MREP_RADIO_LABELS, 0);
  mBuildButtons(root, MREP_ID_DONE, MREP_ID_CANCEL, MREP_ID_HELP);
}

void MemberReportPanel::mAfterOpen() {
  // The sample draws the symbol format; a click on it edits the format.
  m_options.symbolFormat.mAttachSwatch(this, MREP_ID_SYMBOL_SAMPLE);
}

// Brings the controls in line with m_options. The last three calls also correct options that no
// longer apply: an image that is gone, a set choice without sets, a label that needs a category.
void MemberReportPanel::mUpdateControls() {
  mRedrawControlWindow(MREP_ID_SYMBOL_SAMPLE);
  ExperimentReportPanel::mUpdateControls();
  mShowImageName();
  mUpdateSpotControls();
  mUpdateDisplayControls();
}

void MemberReportPanel::mShowImageName() {
  Wsitem* item = member_report_find_image(*mExperiment(), m_options.imageId);
  // An image that can no longer be found is forgotten, and its name field becomes empty.
  if (!item) m_options.imageId = 0;
  mrep_copy(m_imageText, sizeof m_imageText, item ? item->mDisplayName() : std::string());
  shell_input_show(this, MREP_ID_IMAGE_NAME, m_imageText);
  mRefreshControl(MREP_ID_IMAGE_NAME, true);
}

void MemberReportPanel::mUpdateSpotControls() {
  MatchSet* e = mExperiment();
  if (aset_count_sets(e) > 0) {
    mSelectControl(m_options.spotChoice == MREP_SPOTS_IN_SET ? MREP_ID_IN_SET : MREP_ID_ALL_MATCHED);
    mrep_copy(m_setNameText, sizeof m_setNameText, m_options.setName);
    shell_input_show(this, MREP_ID_SET_NAME, m_setNameText);
    mRefreshControl(MREP_ID_SET_NAME, true);
    // The name can be edited while the set is the chosen source; picking a set through
    // mChooseAnalysisSet switches the source as well.
    mEnableControl(MREP_ID_SET_NAME, m_options.spotChoice == MREP_SPOTS_IN_SET);
  } else {
    // With no sets the choice goes back to the matched spots. Otherwise mCheckOptions could go on
    // asking for a set name that the disabled controls cannot supply.
    m_options.spotChoice = MREP_SPOTS_MATCHED;
    mSelectControl(MREP_ID_ALL_MATCHED);
    for (int32_t ident : {MREP_ID_IN_SET, MREP_ID_SET_NAME, MREP_ID_CHOOSE_SET}) mEnableControl(ident, false);
  }
  if (e->mHasAnnotations(true)) {
    mEnableControl(MREP_ID_USE_CATEGORY, true);
    // The field follows the check box, but the choose button stays enabled without it, because
    // mChooseCategory turns the switch on itself.
    mEnableControl(MREP_ID_CATEGORY_NAME, m_options.useCategory);
    mEnableControl(MREP_ID_CHOOSE_CATEGORY, true);
    mrep_copy(m_categoryText, sizeof m_categoryText, m_options.categoryName);
    shell_input_show(this, MREP_ID_CATEGORY_NAME, m_categoryText);
    mRefreshControl(MREP_ID_CATEGORY_NAME, true);
  } else {
    for (int32_t ident : {MREP_ID_USE_CATEGORY, MREP_ID_CATEGORY_NAME, MREP_ID_CHOOSE_CATEGORY})
      mEnableControl(ident, false);
  }
}

// Annotation and legend labels need annotations in the experiment, the category switch and a
// category name. When one of these goes, as when the user clears the check box, both choices are
// disabled and a label kind that used them falls back to SSP.
void MemberReportPanel::mUpdateDisplayControls() {
  const bool annotations =
      mExperiment()->mHasAnnotations(true) && m_options.useCategory && !m_options.categoryName.empty();
  for (int32_t ident : {MREP_ID_LABEL_ANNOTATION, MREP_ID_ANNOTATION_FORMAT, MREP_ID_LABEL_LEGEND})
    mEnableControl(ident, annotations);
  if (!annotations && (m_options.labelKind == MREP_LABEL_ANNOTATION || m_options.labelKind == MREP_LABEL_LEGEND))
    m_options.labelKind = MREP_LABEL_SSP;
  for (const MrepLabelRadio& r : kMrepLabelRadios)
    if (r.kind == m_options.labelKind) mSelectControl(r.ident);
}

// Offers the images with an open window, which are the ones ImageReportCell can draw. Names and
// images are built in the same order, so the chosen row indexes both; a row outside the list
// leaves the option as it was.
void MemberReportPanel::mChooseImage() {
  const std::vector<Wsitem*> images = member_report_shown_images(*mExperiment());
  if (images.empty()) return;
  std::vector<std::string> names;
  for (Wsitem* item : images) names.push_back(item->mDisplayName());
  CComboBoxChooser chooser(names, this, MREP_ID_IMAGE_NAME);
  const int row = chooser.mRunModal(0);
  if (row >= 0 && row < int(images.size())) m_options.imageId = images[std::size_t(row)]->mGetImageId();
}

void MemberReportPanel::mChooseAnalysisSet() {
  AnalysisSet* set = spot_report_choose_set(mExperiment(), this, MREP_ID_SET_NAME);
  if (!set) return;
  // The set is remembered by name, not by pointer, and is looked up by that name when the spots
  // are listed.
  m_options.setName = set->mGetName();
  m_options.spotChoice = MREP_SPOTS_IN_SET;
}

// A store without categories is reported to the user, while a missing store or an empty list of
// names ends the choice silently. Choosing a category also turns on its use.
void MemberReportPanel::mChooseCategory() {
  ExperimentAnnotationStore* store = mExperiment()->mGetAnnotationStore();
  if (!store) return;
  if (!store->mHasCategories()) {
    app_commands().mAlert(ALERT_ALERT, kMrepNoAnnotations, nullptr, mExperiment()->mGetDisplayWindow(false));
    return;
  }
  const std::vector<std::string> names = store->mCategoryNames();
  if (names.empty()) return;
  CComboBoxChooser chooser(names, this, MREP_ID_CATEGORY_NAME);
  const int row = chooser.mRunModal(0);
  if (row < 0 || row >= int(names.size())) return;
  m_options.categoryName = names[std::size_t(row)];
  m_options.useCategory = true;
}

// Rejects a set or category that is asked for but not named. One alert is shown at a time: if both
// names are missing, it is the one for the set.
bool MemberReportPanel::mCheckOptions() {
  const char* refusal = nullptr;
  if (m_options.spotChoice == MREP_SPOTS_IN_SET && m_options.setName.empty())
    refusal = kSpotReportSpecifySet;
  else if (m_options.useCategory && m_options.categoryName.empty())
    refusal = kMrepSpecifyCategory;
  if (!refusal) return true;
  app_commands().mAlert(ALERT_ALERT, refusal, nullptr, mExperiment()->mGetDisplayWindow(false));
  return false;
}

// Events that change an option here return PANEL_GO_ON. Done with valid options, and events not
// known here, pass the label table and go on to the base class, which settles the outcome.
int MemberReportPanel::mOnControlEvent(ControlEvent& event, PlacementDesc& placement) {
  switch (event.ident) {
    case MREP_ID_CHOOSE_IMAGE: mChooseImage(); return PANEL_GO_ON;
    case MREP_ID_ALL_MATCHED: m_options.spotChoice = MREP_SPOTS_MATCHED; return PANEL_GO_ON;
    case MREP_ID_IN_SET: m_options.spotChoice = MREP_SPOTS_IN_SET; return PANEL_GO_ON;
    case MREP_ID_CHOOSE_SET: mChooseAnalysisSet(); return PANEL_GO_ON;
    case MREP_ID_CHOOSE_CATEGORY: mChooseCategory(); return PANEL_GO_ON;
    case MREP_ID_SYMBOL_FORMAT: m_options.symbolFormat.mQuery(placement); return PANEL_GO_ON;
    case MREP_ID_SSP_FORMAT: m_options.sspFormat.mQuery(placement); return PANEL_GO_ON;
    case MREP_ID_ANNOTATION_FORMAT: m_options.annotationFormat.mQuery(placement); return PANEL_GO_ON;
    // The options are checked before Done stores anything.
    case MREP_ID_DONE:
      if (!mCheckOptions()) return PANEL_GO_ON;
      break;
    default: break;
  }
  for (const MrepLabelRadio& r : kMrepLabelRadios)
    if (r.ident == event.ident) {
      m_options.labelKind = r.kind;
      return PANEL_GO_ON;
    }
  return ExperimentReportPanel::mOnControlEvent(event, placement);
}

// ---- the report ----

MemberReport::MemberReport(MatchSet* experiment)
    : ExperimentReport(experiment, kCmdMemberReport, kMrepTitlePrefix, kMrepReportFlags),
      m_master(experiment->mGetGelSpots(0)),
      m_spots(std::make_unique<MatchSetSpotList>()) {
  // The experiment itself must not be null, as the initialisers above already use it.
  if (!m_master) throw CTLException();
  // The cast limits the assignment to the texts that the options inherit; the member report's own
  // options keep their defaults.
  static_cast<ExperimentReportTexts&>(m_options) = experiment_report_initial_texts(*experiment);
  const std::vector<Wsitem*> shown = member_report_shown_images(*experiment);
  if (!shown.empty()) m_options.imageId = shown.front()->mGetImageId();
  m_spots->m_spots = m_master;
}

// The unique_ptr needs the complete MatchSetSpotList to delete it, and the type is complete here.
MemberReport::~MemberReport() = default;

const std::vector<int32_t>& MemberReport::mSpotList() const { return m_spots->m_indices; }

// The panel gets a copy of the options, so edits do not touch the report until mApplyOptions is
// called.
std::unique_ptr<ExperimentReportPanel> MemberReport::mMakeOptionsPanel() {
  return std::make_unique<MemberReportPanel>(mExperiment(), m_options);
}

const ExperimentAnnotationCategory* MemberReport::mFindCategory() const {
  return mrep_find_category(*mExperiment(), m_options.categoryName);
}

// The cast relies on the panel being the one mMakeOptionsPanel made. The options are stored first
// because mBuildSpotList reads the image, the set and the category from them.
void MemberReport::mApplyOptions(ExperimentReportPanel& panel) {
  m_options = static_cast<MemberReportPanel&>(panel).m_options;
  mApplyTexts(m_options, m_options.style);
  mBuildSpotList();
}

// Starts from the matched spots or those of the set, drops the ones the image or the category
// lacks, and sorts the rest by SSP. Of 100 listed spots with 80 matched in the image and 30 of
// these annotated, 30 remain.
void MemberReport::mBuildSpotList() {
  MatchSet* e = mExperiment();
  std::unique_ptr<MatchSetSpotList> listed =
      spot_report_list_spots(*e, m_options.spotChoice == MREP_SPOTS_IN_SET, m_options.setName);
  std::vector<int32_t> spots = listed ? std::move(listed->m_indices) : std::vector<int32_t>();
  // A member's image shows only the spots matched in it.
  if (m_options.imageId != uint64_t(e->mGetMasterGspId()))
    if (Wsitem* item = member_report_find_image(*e, m_options.imageId)) {
      // The image may have no spots, and its spots may have no match list. In both cases no listed
      // spot can be placed in it, so the list is emptied.
      GelSpots* shown = member_report_image_spots(*e, m_options.imageId, item);
      const SpotMatchList* matches = shown ? e->mGetMasterMatchListForSpots(shown) : nullptr;
      if (shown != m_master && !matches) spots.clear();
      if (shown != m_master && matches)
        std::erase_if(spots, [matches](int32_t s) { return matches->mGetMatch(s) == -1; });
    }
  if (m_options.useCategory)
    if (const ExperimentAnnotationCategory* category = mFindCategory()) {
      // The text is fetched just to learn whether the spot has an entry. The filter goes by the
      // category switch, whatever label kind is chosen.
      std::string text;
      std::erase_if(spots, [&](int32_t s) { return !mrep_entry_text(*category, *m_master, s, &text); });
    }
  SpotSortList sorted(m_master, std::move(spots));
  sorted.mSortBySsp(true);
  m_spots->m_spots = m_master;
  // The numbers are replaced inside the existing list object, so the pointer an image cell was
  // given stays valid.
  m_spots->m_indices = sorted.mIndices();
}

// An export takes its width from the drawing window, or from g when there is none; other modes use
// the page width. The result is 0 when an export has neither, so mLayout keeps its plain image
// column at 1 or more.
int32_t MemberReport::mLayoutWidth(vgc* g) const {
  if (mCurrentMode() == REPORT_MODE_EXPORT) {
    vgc* window = m_drawing_window ? m_drawing_window->gc : g;
    return window ? window->drawable_box.last.x : 0;
  }
  return m_page_width;
}

// Fills two parallel lists: entry i of m_legendSpots and of m_legendTexts make up legend row i.
// Spots without an entry get no row, so a legend row is not a position in the spot list.
void MemberReport::mBuildLegend(vgc* g, int32_t pageWidth) {
  m_legendSpots.clear();
  m_legendTexts.clear();
  m_legendCount = 0;
  // The font comes first because all widths below, and the cutting of the texts, depend on it.
  vgi_set_font(g, mStyle().headingFont, 0, 0.0f);
  // The heading's width is the least the column gets, even when there are no entries.
  int32_t width = vgi_text_width(g, kMrepLegendAnnotation);
  if (const ExperimentAnnotationCategory* category = mFindCategory()) {
    std::string text;
    for (int32_t s : m_spots->m_indices) {
      if (!mrep_entry_text(*category, *m_master, s, &text)) continue;
      const std::string legend =
          member_report_legend_text(g, member_report_first_line(text), pageWidth / kMrepLegendShare);
      m_legendSpots.push_back(s);
      m_legendTexts.push_back(legend);
      ++m_legendCount;
      width = std::max(width, vgi_text_width(g, legend.c_str()));
    }
  }
  // The limit comes before the cast: a width above 32767 would not survive the change to 16 bits.
  m_legendTextWidth = int16_t(std::min<int32_t>(width, INT16_MAX));
}

void MemberReport::mLayout(vgc* g) {
  const int32_t height = mHeaderRowHeight(g);
  mAddTitleRows(height);
  // The image row, on the screen too.
  mAddHeaderRows(height, 1, REPORT_SHOWN_EVERYWHERE);
  const int32_t page = mLayoutWidth(g);
  if (m_options.labelKind == MREP_LABEL_LEGEND) {
    // The legend has to be built before the columns and rows, which use its text width and its
    // count.
    mBuildLegend(g, page);
    const int32_t ssp = vgi_text_width(g, "88888");
    // The image gets what the legend columns and a gap leave, but at least half the page. With
    // page 600, SSP 60, legend 200 and gap 50, 290 would remain, so it gets 300.
    const int32_t image = std::max(page - ssp - m_legendTextWidth - vgi_text_width(g, "WWW"), page / 2);
    mAddBodyColumns(image, 1, REPORT_SHOWN_EVERYWHERE);
    mAddBodyColumns(ssp, 1, REPORT_SHOWN_EVERYWHERE);
    mAddBodyColumns(m_legendTextWidth, 1, REPORT_SHOWN_EVERYWHERE);
    if (m_legendCount > 0) mAddBodyRows(vgi_text_height(g, "W"), m_legendCount, REPORT_SHOWN_EVERYWHERE);
  } else {
    mAddBodyColumns(std::max(page - kMrepColumnInset, 1), 1, REPORT_SHOWN_EVERYWHERE);
  }
  mAddFooterRow(height);
}

// Uses the columns mLayout made: 0 for the image, 1 and 2 for SSP and annotation when there is a
// legend.
void MemberReport::mBuildCells(vgc* g) {
  mBeginCells(g);
  mAddTitleCells(g, REPORT_NO_INDEX);
  mAddHeadingCell(g, kMrepHeading, REPORT_CELL_CENTRED, REPORT_NO_INDEX);
  const ExperimentReportStyle& style = mStyle();
  const int32_t imageRow = mOwnHeaderRow();
  const CWindowRect row = mCellRect(REPORT_HEADER_ROWS, imageRow, REPORT_BODY_COLUMNS, 0);
  const CWindowRect body = mBandRect(REPORT_BODY_ROWS);
  // The image cell begins at the image row of the header and may reach down over the body rows
  // beside the legend, so just its bottom edge is changed below.
  CWindowRect rect = row;
  if (m_options.zoom) {
    // A zoomed view need not have the shape of the whole image, so the cell takes all the height
    // down to the end of the body.
    rect.m_bottom = body.m_bottom;
  } else if (Wsitem* item = member_report_find_image(*mExperiment(), m_options.imageId)) {
    const CImageSize counts = ImageAccess(item).mPixelCounts();
    // This guards the division. Without a width the cell stays as high as the image row.
    if (counts.m_width > 0) {
      // As high as the column's width keeps the image's shape, unless the
      // page is not that high.
      const int64_t k = int64_t(row.m_right - row.m_left + 1) * counts.m_height / counts.m_width;
      // For a column 400 wide and an image of 1000 by 500, k is 400 * 500 / 1000 = 200. With the
      // row's top at 700 the bottom becomes 501, and 501 to 700 are 200 units. A k larger than the
      // body's height stops at the body's bottom.
      rect.m_bottom = k <= int64_t(body.m_top) - body.m_bottom + 1 ? int32_t(row.m_top - k + 1) : body.m_bottom;
    }
  }
  mAddCell(std::make_unique<ImageReportCell>(rect, kMrepImageFlags, mExperiment(), m_spots.get(), &m_options), 0);
  if (m_options.labelKind == MREP_LABEL_LEGEND) {
    const struct {
      int32_t column;
      const char* text;
    } heads[] = {{1, kMrepLegendSsp}, {2, kMrepLegendAnnotation}};
    for (const auto& h : heads)
      mAddTextCell(g,
                   report_cell_desc(mCellRect(REPORT_HEADER_ROWS, imageRow, REPORT_BODY_COLUMNS, h.column), h.text,
                                    style.titleFont, style.headingTextColour, style.headingFill, kMrepLegendHeadFlags),
                   REPORT_AUTO_INDEX);
    // The legend may run over several pages, and a page makes cells for its own rows. A negative
    // first or last row gives none, and m_legendCount keeps i inside both lists.
    const int32_t first = mPageFirstRow(), last = mPageLastRow();
    // The legend is drawn in the font it was measured in, so that every
    // text stays inside its column and its row.
    for (int32_t i = first; first >= 0 && last >= 0 && i <= last && i < m_legendCount; ++i) {
      const std::string ssp = m_master->mGetSspText(m_legendSpots[std::size_t(i)]);
      mAddTextCell(g,
                   report_cell_desc(mCellRect(REPORT_BODY_ROWS, i, REPORT_BODY_COLUMNS, 1), ssp, style.headingFont,
                                    style.headingTextColour, 0, kMrepLegendFlags),
                   REPORT_AUTO_INDEX);
      mAddTextCell(g,
                   report_cell_desc(mCellRect(REPORT_BODY_ROWS, i, REPORT_BODY_COLUMNS, 2),
                                    m_legendTexts[std::size_t(i)], style.headingFont, style.headingTextColour, 0,
                                    kMrepLegendFlags),
                   REPORT_AUTO_INDEX);
    }
  }
  mAddFooterCells(g);
}

// ---- the command ----

int cmd_member_report(CommandRecord* record) {
  // The callback just makes the report from the context's match set; a match set without master
  // spots shows up here as the constructor's CTLException.
  return experiment_report_command(record, true, [](CommandContext& c) -> std::unique_ptr<CReport> {
    return std::make_unique<MemberReport>(c.mset);
  });
}
