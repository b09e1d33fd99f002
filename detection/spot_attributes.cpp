// The spot attribute labels, their handler object and the commands that
// choose the kind and install the display.
#include "detection/spot_attributes.h"

#include <cstdio>
#include <iterator>

#include "detection/gel_spots.h"
#include "detection/gel_spots_geometry.h"
#include "detection/gel_spots_services.h"
#include "detection/spot_crosshairs.h"
#include "detection/spot_dialogs.h"
#include "detection/spot_display_tools.h"
#include "detection/spot_match_view.h"
#include "foundation/coordinate_systems.h"
#include "foundation/exceptions.h"
#include "shell/context_check.h"
#include "window/commands/command_table.h"
#include "window/graphics/cvgc.h"
#include "window/graphics/text.h"
#include "window/services/app_services.h"
#include "window/services/command_services.h"
#include "window/services/service_slot.h"
#include "window/windows/event_routing.h"
#include "window/windows/gvrwin.h"
#include "window/windows/placement.h"
#include "window/windows/window_group.h"
#include "window/windows/window_registry.h"
#include "workset/items/wsitem.h"

namespace {

const char* const kSattrHandlerName = "Spot Attributes";
// The world size the scaled label font is chosen for.
constexpr float kSattrScaledFontSize = 0.2f;
// The view is widened by this many "W" widths and heights, so that labels
// of spots just outside reach into it.
constexpr float kSattrReach = 10.0f;

// Ties an attribute kind to its window title, the name its text format is stored under, and the
// preset that stands in when no stored format loads.
struct SattrKindRow {
  int kind;
  const char* title;
  const char* entry;
  void (CGspTextFormat::*preset)();
};
// The third column is handed to CGspTextFormat::mLoad as the lookup name, so keep its strings
// exactly as they are, or formats stored under them are no longer found.
constexpr SattrKindRow kSattrKinds[] = {
    {GSP_ATTR_QUANTITY, "Spot Quantity", "SpotQuantityTextFormat", &CGspTextFormat::mSetQuantityPreset},
    {GSP_ATTR_QUALITY, "Spot Quality", "SpotQualityTextFormat", &CGspTextFormat::mSetQualityPreset},
    {GSP_ATTR_SSP, "SSP numbers", "SpotSSPNumberTextFormat", &CGspTextFormat::mSetDefault},
    {GSP_ATTR_DSN, "DSN numbers", "SpotDSNTextFormat", &CGspTextFormat::mSetDsnPreset},
    {GSP_ATTR_MR_PI, "Mr,pI", "SpotMrpITextFormat", &CGspTextFormat::mSetMrPiPreset},
    {GSP_ATTR_ANNOTATION, "Annotations", "SpotAnnotaionTextFormat", &CGspTextFormat::mSetAnnotationPreset},
};

// Returns null for a kind outside the table, which mSetup uses as its test for a valid kind.
const SattrKindRow* sattr_row(int kind) {
  for (const SattrKindRow& r : kSattrKinds)
    if (r.kind == kind) return &r;
  return nullptr;
}

struct SattrState {
  ServiceSlot<GspAttributeExperiment> experiment;
  ServiceSlot<GspAnnotationServices> annotations;
};
SattrState g_sattr;

// The format must take exactly one double. Text beyond 63 characters is cut.
std::string sattr_format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// A size that is neither scaled nor between small and large leaves the selected font as it is.
void sattr_select_font(CVgc& v, int32_t size) {
  if (size == GSP_FONT_SCALED)
    v.mSetFontBySize(0, kSattrScaledFontSize);
  else if (size >= GSP_FONT_SMALL && size <= GSP_FONT_LARGE)
    v.mSetFont(size, 0, 0);
}

// The master spot that stands for a spot: itself on the master, else its
// valid partner through the member's list to the master; -1 when none.
int sattr_master_partner(const GelSpots* gs, int spot, const GelSpots* master, SpotMatchList* list) {
  // Tested before the list, because the master has no match list of its own.
  if (gs == master) return spot;
  if (!list || !master) return -1;
  const int k = gsp_match_view().mGetReverseMatch(list, spot);
  // The match may name no spot or one that is no longer valid on the master. Either gives -1, and
  // the caller then shows no label.
  return master->mIsValidSpot(k) ? k : -1;
}

MatchSet* sattr_window_experiment(CommandRecord* record) {
  return record ? ctx_experiment_services().mMsetOfRequest(record, true) : nullptr;
}

WindowGroup* sattr_group_of(CommandRecord* record) {
  if (!record) return nullptr;
  // The group in the record goes first, and the window's own group is asked only when the record
  // has none.
  if (record->group) return record->group;
  return record->window ? record->window->mGetGroup() : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Services

std::string GspAttributeExperiment::mSspText(const GelSpots* gs, int spot) {
  return gs ? gs->mGetSspText(spot) : "0";
}

std::string GspAttributeExperiment::mDsnText(const GelSpots* gs, int spot) {
  return gs ? gs->mGetDsnText(spot) : "0";
}

GspAttributeExperiment& gsp_attribute_experiment() { return g_sattr.experiment.get(); }
void gsp_set_attribute_experiment(GspAttributeExperiment* services) { g_sattr.experiment.set(services); }
GspAnnotationServices& gsp_annotation_services() { return g_sattr.annotations.get(); }
void gsp_set_annotation_services(GspAnnotationServices* services) { g_sattr.annotations.set(services); }

// ---------------------------------------------------------------------------
// Formats

const char* gsp_attribute_format_entry(int kind) {
  const SattrKindRow* r = sattr_row(kind);
  return r ? r->entry : nullptr;
}

void gsp_attribute_format_preset(int kind, CGspTextFormat* format) {
  const SattrKindRow* r = sattr_row(kind);
  if (r && format) (format->*(r->preset))();
}

CGspTextFormat gsp_attribute_base_format() {
  return CGspTextFormat(GSP_BKGD_OPAQUE, GSP_OUTLINE_SOLID, GSP_FONT_SCALED, GSP_COLOR_WHITE, GSP_COLOR_BLACK);
}

// Starts from the base format, tries the stored one, and falls back to the kind's preset. mSetup
// makes sure that the kind is in the table before it calls this.
CGspTextFormat gsp_attribute_format(int kind) {
  CGspTextFormat f = gsp_attribute_base_format();
  if (!f.mLoad(gsp_attribute_format_entry(kind))) gsp_attribute_format_preset(kind, &f);
  return f;
}

// ---------------------------------------------------------------------------
// The attribute

CSpotAttribute::CSpotAttribute(MatchSet* experiment)
    : m_experiment(experiment), m_format(gsp_attribute_base_format()) {
  // Fills the title, the format and the annotation display, which depend on the kind, so that the
  // object can draw at once.
  mSetup();
}

CSpotAttribute::~CSpotAttribute() = default;

// Takes the values unchecked. mSetup replaces a kind that cannot be shown.
void CSpotAttribute::mSetKind(int kind, const std::string& category) {
  m_kind = kind;
  m_category = category;
  mSetup();
}

// Rebuilds what is derived from the kind and category, and has to run after either changes. It
// also reads the stored format again, which is how edited formats reach displays already on
// screen.
void CSpotAttribute::mSetup() {
  // This fallback also guarantees the table row that the title is read from below.
  if (!sattr_row(m_kind)) m_kind = GSP_ATTR_QUANTITY;
  if (m_kind == GSP_ATTR_ANNOTATION &&
      (m_category.empty() || !gsp_annotation_services().mHasCategory(m_experiment, m_category))) {
    m_kind = GSP_ATTR_QUANTITY;
    // The fallback is written back to the experiment. Otherwise mDraw would find the experiment's
    // kind different from m_kind and repeat the setup at each draw.
    if (m_experiment) gsp_attribute_experiment().mSetSelectedSpotAttribute(m_experiment, GSP_ATTR_QUANTITY);
  }
  m_annotations.reset();
  m_format = gsp_attribute_format(m_kind);
  m_title = sattr_row(m_kind)->title;
  // mDraw uses this flag to draw neither labels nor title for these two kinds in the master's
  // sub-window.
  m_skipOnMaster = m_kind == GSP_ATTR_QUANTITY || m_kind == GSP_ATTR_QUALITY;
  if (m_kind == GSP_ATTR_ANNOTATION) {
    m_annotations = gsp_annotation_services().mMakeCategoryDisplay(m_experiment, m_category);
    if (m_annotations) {
      // The display works with its own copy of the format, so a later change to m_format reaches
      // it only through another mSetup. Symbols are off because only the texts are wanted here.
      m_annotations->m_format = m_format;
      m_annotations->m_drawSymbols = false;
      m_annotations->m_drawTexts = true;
    }
  }
}

// Outside an experiment this is the gel's own value from bstdpm. Inside one it is the member's
// normalised quantity, and 0 for the master. An index out of range or a missing array also gives
// 0.
float gsp_attribute_quantity(MatchSet* experiment, const GelSpots* gs, int spot) {
  if (!gs || spot < 0 || spot >= gs->totspots) return 0;
  if (!experiment) return gs->bstdpm ? gs->bstdpm[spot] : 0;
  if (gs == ctx_experiment_services().mMasterSpots(experiment)) return 0;
  const int member = gsp_match_view().mMemberNumber(experiment, gs);
  return gsp_attribute_experiment().mSpotQuantity(experiment, member, spot);
}

void CSpotAttribute::mSetQuantityTitle(MatchSet* experiment, const GelSpots* gs) {
  char text[128];
  if (experiment) {
    // The master gets a fixed title without units, matching gsp_attribute_quantity, which has no
    // quantity for it.
    if (gs == ctx_experiment_services().mMasterSpots(experiment)) {
      m_title = "spot quantitation";
      return;
    }
    std::snprintf(text, sizeof text, "%s %s spot quan.",
                  gsp_attribute_experiment().mNormUnitsText(experiment).c_str(),
                  gsp_match_view().mQuantityUnits(experiment));
  } else {
    std::snprintf(text, sizeof text, "%s %s spot quan.", gsp_norm_units_name(gs).c_str(),
                  gsp_quan_units_label(gs).c_str());
  }
  m_title = text;
}

// An empty result means that the spot gets no label, and mDraw skips it. Within an experiment the
// list and master are needed for the numbers and the Mr,pI values.
std::string CSpotAttribute::mLabelText(const GelSpots* gs, int i, MatchSet* experiment, const GelSpots* master,
                                       SpotMatchList* list) const {
  GspAttributeExperiment& ex = gsp_attribute_experiment();
  switch (m_kind) {
    case GSP_ATTR_QUANTITY: {
      // Saturation comes before the number, so no quantity is shown for such a spot.
      if (gs->mIsSpotSaturated(i)) return "SATUR.";
      const float q = gsp_attribute_quantity(experiment, gs, i);
      // Small values keep two decimals: 0.456 becomes "0.46", while 12.7 becomes "13".
      return sattr_format(q < 1 ? "%.2f" : "%.0f", q);
    }
    case GSP_ATTR_QUALITY: return gs->qual ? std::to_string(gs->qual[i]) : std::string();
    case GSP_ATTR_SSP:
    case GSP_ATTR_DSN: {
      // Outside an experiment a gel shows its own numbers.
      const GelSpots* numbered = experiment ? master : gs;
      // In an experiment the number belongs to the matching master spot, so an unmatched spot
      // stays without a label.
      const int k = experiment ? sattr_master_partner(gs, i, master, list) : i;
      if (k < 0 || !numbered) return {};
      return m_kind == GSP_ATTR_SSP ? ex.mSspText(numbered, k) : ex.mDsnText(numbered, k);
    }
    case GSP_ATTR_MR_PI: {
      const GelSpots* marked = experiment ? master : gs;
      const int k = experiment ? sattr_master_partner(gs, i, master, list) : i;
      if (k < 0 || !marked || !marked->set) return {};
      const uint32_t word = marked->set[k];
      // Only spots flagged as an Mr or a pI marker are labelled. A value whose flag is missing
      // prints as 0, so a spot with only an Mr of 45 reads "(45.0, 0.00)".
      if (!(word & (GSP_MR_MARKER | GSP_PI_MARKER))) return {};
      const float mr = (word & GSP_MR_MARKER) && marked->Mr ? marked->Mr[k] : 0;
      const float pi = (word & GSP_PI_MARKER) && marked->pI ? marked->pI[k] : 0;
      char text[64];
      std::snprintf(text, sizeof text, "(%.1f, %.2f)", double(mr), double(pi));
      return text;
    }
    default: return {};
  }
}

// Follows the experiment's current selection, settles the master and match list, then labels the
// valid spots in a widened view and writes the title last. Annotations leave early and are drawn
// by their own display.
void CSpotAttribute::mDraw(Gvrwin* window, vgc* g, const Imgbox& rect, const GelSpots* gs) {
  if (!g || !gs || !gs->set) return;
  GspAttributeExperiment& ex = gsp_attribute_experiment();
  if (gs->item && m_experiment) {
    const std::string category = ex.mSelectedCategory(m_experiment);
    const int kind = ex.mSelectedSpotAttribute(m_experiment);
    // The selection is held by the experiment and may have changed since the last draw, for
    // example through a command in another window. Each display notices that here and sets itself
    // up again.
    if (category != m_category || kind != m_kind) {
      m_category = category;
      m_kind = kind;
      mSetup();
    }
  }
  SpotMatchList* list = nullptr;
  const GelSpots* master = nullptr;
  if (m_experiment) {
    master = ctx_experiment_services().mMasterSpots(m_experiment);
    const int member = gs == master ? 0 : gsp_match_view().mMemberNumber(m_experiment, gs);
    // The list stays null for the master, which is member 0. sattr_master_partner answers for the
    // master before it looks at the list.
    if (member > 0) list = gsp_match_view().mMemberMatchList(m_experiment, member);
    if (m_skipOnMaster && window && window == ex.mMemberSubwindow(m_experiment, 0)) return;
  }
  if (m_kind == GSP_ATTR_ANNOTATION) {
    if (m_annotations) m_annotations->mDraw(window, g, rect);
    return;
  }
  if (m_kind == GSP_ATTR_QUANTITY) {
    // Comes before the labels, because the quantities of a multichannel experiment are read
    // through this index.
    if (m_experiment && ex.mIsMultichannel(m_experiment)) ex.mBuildMultichannelIndex(m_experiment);
    mSetQuantityTitle(m_experiment, gs);
  }
  CVgc v(g);
  // The font must be selected before "W" is measured, since the width and height of the margin
  // depend on it.
  sattr_select_font(v, m_format.m_fontSize);
  const float hw = float(vgi_world_text_height(g, "W")), ww = float(vgi_world_text_width(g, "W"));
  Crdbox r{};
  crd_box_to_real(&r, rect, g->view.window);
  // The converted corners may come out in reverse order, and the range tests below need first to
  // be the smaller.
  if (r.first.x > r.last.x) std::swap(r.first.x, r.last.x);
  if (r.first.y > r.last.y) std::swap(r.first.y, r.last.y);
  // If a "W" is 2 world units wide, the view grows by 20 units on the left and on the right.
  r.first.x -= kSattrReach * ww;
  r.last.x += kSattrReach * ww;
  r.first.y -= kSattrReach * hw;
  r.last.y += kSattrReach * hw;
  gsp_for_spots_in_x_range(gs, r.first.x, r.last.x, [&](int j) {
    // The range call has limited x only, so y and validity are tested here.
    if (gs->ycrd[j] < r.first.y || gs->ycrd[j] > r.last.y || !gs->mIsValidSpot(j)) return;
    const std::string text = mLabelText(gs, j, m_experiment, master, list);
    if (text.empty()) return;
    // Marker spots get an ellipse in the text colour besides their label.
    if (m_kind == GSP_ATTR_MR_PI) {
      CGspSymbolFormat symbol;
      symbol.m_symbol = GSP_SYMBOL_ELLIPSE;
      symbol.m_style = GSP_STYLE_OUTLINE;
      symbol.m_color = m_format.m_textColor;
      gsp_draw_spot_symbol(g, gs, j, symbol);
    }
    mDrawLabel(window, g, gs, j, text.c_str());
  });
  // Selected again so that the title does not depend on the font that drawing the labels left
  // behind.
  sattr_select_font(v, m_format.m_fontSize);
  gsp_draw_window_text_line(window, g, m_format.m_textColor, m_title.c_str());
}

void CSpotAttribute::mDrawLabel(Gvrwin*, vgc* g, const GelSpots* gs, int spot, const char* text) {
  // The label box beside the spot is the one annotations use.
  gsp_draw_text_box(g, gs, spot, m_format, text);
}

// ---------------------------------------------------------------------------
// The handler object

CSpotAttributesEventHandler::CSpotAttributesEventHandler(Wsitem* item, int code, const GspAttributeRequest* request)
    : CSkelEventHandler(kGspDisplayToolOwner, code, kSattrHandlerName), m_spots(item ? item->mGetGelSpots() : nullptr) {
  // Without gel spots the object is never completed, so draw can count on m_spots being set.
  if (!m_spots) throw CTLException();
  MatchSet* experiment = gsp_experiment_services().mExperimentOfItem(item);
  m_attribute = std::make_unique<CSpotAttribute>(experiment);
  // Without a request the experiment's stored selection stands, and the first draw picks it up.
  if (!request) return;
  if (experiment) {
    GspAttributeExperiment& ex = gsp_attribute_experiment();
    // In an experiment the request goes to the experiment and not to m_attribute. The next mDraw
    // sees the difference and runs mSetup, and so do the displays of the experiment's other gels.
    ex.mSetSelectedSpotAttribute(experiment, request->kind);
    if (!request->category.empty()) ex.mSetSelectedCategory(experiment, request->category);
  } else {
    m_attribute->mSetKind(request->kind, request->category);
  }
}

int CSpotAttributesEventHandler::draw(Gvrwin* window, vgc* g, const Imgbox& rect, int) {
  m_attribute->mDraw(window, g, rect, m_spots);
  return 0;
}

// ---------------------------------------------------------------------------
// Commands

int cmd_show_spot_attributes(CommandRecord* record) {
  if (!fun_check_context(record, CTX_MASTER_SET)) return -1;
  const auto* request = static_cast<const GspAttributeRequest*>(record->data);
  WindowGroup* group = sattr_group_of(record);
  int count = 0;
  // Returns quietly for a null window. Each window that accepts the display is counted and
  // redrawn, and the count decides about the alert at the end.
  auto install = [&](Gvrwin* w) {
    // A window keeps the display it has; a gel outside an experiment takes
    // the newly asked kind into it (there is no experiment to hold it).
    if (auto* old = w ? dynamic_cast<CSpotAttributesEventHandler*>(
                            w->mFindEventHandlerObject(kGspDisplayToolOwner, GSP_CMD_SHOW_SPOT_ATTRIBUTES))
                      : nullptr) {
      // Inside an experiment nothing is set on the old display here, because it follows the
      // experiment's selection when it draws.
      if (request && !gsp_experiment_services().mExperimentOfItem(gsp_window_spots_item(w)))
        old->mAttribute().mSetKind(request->kind, request->category);
    }
    if (gsp_install_on_window(w, [&](Wsitem* item) {
          return new CSpotAttributesEventHandler(item, GSP_CMD_SHOW_SPOT_ATTRIBUTES, request);
        })) {
      ++count;
      skel_expose_all(w);
    }
  };
  if (group)
    for (int i = 0; i < group->mCount(); ++i) install(group->mMember(i));
  else
    install(record->window);
  // One alert serves the whole group, and only when no window took the display. The command still
  // returns 0 after it.
  if (count == 0) {
    PlacementDesc at{};
    at.mClear();
    if (record->window) at.mCentreOn(record->window);
    gsp_dialogs().mAlert(ALERT_ERROR, "Unable to display spot attributes.", kGspNoGelspotsDetail,
                         record->window ? &at : nullptr);
  }
  return 0;
}

int cmd_select_spot_attribute(CommandRecord* record, int kind) {
  if (!record) return -1;
  MatchSet* experiment = sattr_window_experiment(record);
  int origin = record->origin;
  bool redraw = false;
  // Compared before the command runs, because the command may store the new kind in the experiment
  // and the difference would then be gone.
  if (experiment && gsp_attribute_experiment().mSelectedSpotAttribute(experiment) != kind) {
    origin = FUN_ORIGIN_PROGRAM;
    redraw = true;
  }
  GspAttributeRequest request;
  request.kind = kind;
  Imgloc point{record->x, record->y};
  const int result = fun_exec_cmd(GSP_CMD_SHOW_SPOT_ATTRIBUTES, record->window, record->has_point ? &point : nullptr,
                                  origin, nullptr, &request);
  // Done after the command, so that the members' sub-windows are redrawn with the new selection.
  if (redraw) gsp_attribute_experiment().mRedrawMemberSubwindows(experiment);
  return result;
}

int cmd_show_quantity(CommandRecord* record) { return cmd_select_spot_attribute(record, GSP_ATTR_QUANTITY); }
int cmd_show_quality(CommandRecord* record) { return cmd_select_spot_attribute(record, GSP_ATTR_QUALITY); }
int cmd_display_ssps(CommandRecord* record) { return cmd_select_spot_attribute(record, GSP_ATTR_SSP); }
int cmd_display_mrpi(CommandRecord* record) { return cmd_select_spot_attribute(record, GSP_ATTR_MR_PI); }

int cmd_display_dsns(CommandRecord* record) {
  CommandContext* c = fun_check_context(record, CTX_MASTER_SET);
  if (!c) return -1;
  // Refused before the selection is touched, so the experiment keeps the attribute it had.
  if (!c->master_spots || !c->master_spots->mHasDsnGrid()) {
    gsp_dialogs().mAlert(ALERT_ERROR, "Unable to display DSNs", "Please assign the DSN grid.", c->placement);
    return -1;
  }
  return cmd_select_spot_attribute(record, GSP_ATTR_DSN);
}

// Makes displays in the current image group take up changed formats by running mSetup again.
// Windows without an attribute display are passed over, and other groups are not reached.
void gsp_refresh_attribute_displays() {
  WindowGroup* group = gfx_current_image_group();
  if (!group) return;
  for (int i = 0; i < group->mCount(); ++i) {
    Gvrwin* w = group->mMember(i);
    if (!w) continue;
    if (auto* h = dynamic_cast<CSpotAttributesEventHandler*>(
            w->mFindEventHandlerObject(kGspDisplayToolOwner, GSP_CMD_SHOW_SPOT_ATTRIBUTES))) {
      h->mAttribute().mSetup();
      skel_expose_all(w);
    }
  }
}

void gsp_install_spot_attributes() {
  static constexpr SkelCommandHandler kRows[] = {
      {GSP_CMD_SHOW_SPOT_ATTRIBUTES, &cmd_show_spot_attributes, 0},
      {GSP_CMD_SPOT_ATTRIBUTES_PROPERTIES, &cmd_spot_attributes_properties, 0},
      {GSP_CMD_SHOW_QUANTITY, &cmd_show_quantity, 0},
      {GSP_CMD_SHOW_QUALITY, &cmd_show_quality, 0},
      {GSP_CMD_DISPLAY_SSPS, &cmd_display_ssps, 0},
      {GSP_CMD_DISPLAY_DSNS, &cmd_display_dsns, 0},
      {GSP_CMD_DISPLAY_MRPI, &cmd_display_mrpi, 0},
  };
  // The commands for a single kind end in cmd_select_spot_attribute, which runs
  // GSP_CMD_SHOW_SPOT_ATTRIBUTES through the command table, so they depend on the first row being
  // registered too.
  for (const SkelCommandHandler& row : kRows) skel_add_command_handler(row);
}
