/*
 * Lets the user choose an image kind and then one image of that kind. The table's row order is
 * shared with the IMAGE_KIND_ constants, and ItemTypeSelectionComp stores its choice as a row of
 * it. That row drives mCollectItems, which walks the tree below the item, and mFillList, which
 * turns the result into list rows. ImageChooser compares the component's kind with its own copy on
 * each event and rebuilds the list when they differ. A list row finds its image through its row
 * data, an index into m_items, so rows and items must be refilled together.
 */
#include "viewing/tools/image_choosers.h"

#include <algorithm>
#include <cstdio>

#include "experiment/match_set.h"
#include "experiment/member_gel.h"
#include "panels/choosers.h"
#include "panels/multi_select_list.h"
#include "panels/panel_builder.h"
#include "window/panels/panel_desc.h"
#include "window/panels/panel_element_state.h"
#include "detection/gsp_item.h"
#include "workset/gel_images/gel_image_item.h"
#include "workset/items/item_flags.h"
#include "workset/items/tree_walk.h"
#include "workset/items/wsitem.h"
#include "workset/scans/scan_item.h"

namespace {

// The subtype of the unwarped scan, filtered image and gel spots of a gel
// in an experiment, and those of their warped companions.
constexpr int16_t kPlainSubtype = 2;
// A subtype alone does not tell that an image is warped: 3 means so only together with
// WS_KIND_FILTERED.
constexpr int16_t kWarpedScan = 8, kWarpedFiltered = 3, kWarpedSpots = 4;
// What marks an item that holds an image.
constexpr uint16_t kImageAttribute = TF_FILE;
// The popup of the kind names runs with these open flags.
constexpr uint32_t kKindPopupFlags = 64;
// A popup closed without a pick answers this.
constexpr int kPopupClosed = -2;

}  // namespace

// Built on the first call and shared afterwards. Callers index it with the IMAGE_KIND_ constants,
// so a row added here must keep both in step.
const std::vector<ImageKind>& image_kind_table() {
  static const std::vector<ImageKind> table = {
      {WS_KIND_SCAN, kPlainSubtype, "Scan", false},
      {WS_KIND_SCAN, kWarpedScan, "Warped Scan", true},
      {WS_KIND_FILTERED, kPlainSubtype, "Filtered", false},
      {WS_KIND_FILTERED, kWarpedFiltered, "Warped Filtered", true},
      {WS_KIND_GAUSSIAN, kPlainSubtype, "Gaussian", false},
      {WS_KIND_GAUSSIAN, kWarpedSpots, "Warped Gaussian", true},
      {0, 0, "All", false},
  };
  return table;
}

// Subtype 0 is no wildcard here, unlike in image_kind_matches: (WS_KIND_FILTERED, 3) gives row 3,
// (0, 0) gives row 6, and (WS_KIND_SCAN, 0) gives -1.
int image_kind_row(int32_t type, int16_t subtype) {
  const std::vector<ImageKind>& table = image_kind_table();
  for (std::size_t i = 0; i < table.size(); ++i)
    if (table[i].type == type && table[i].subtype == subtype) return int(i);
  return -1;
}

bool image_kind_matches(const ImageKind& kind, const Wsitem* item) {
  if (!item) return false;
  if (kind.type == 0) return true;
  return item->mType() == kind.type && (kind.subtype == 0 || item->mSubtype() == kind.subtype);
}

// Repeats the pairs of the table's warped rows, so a new warped kind has to be added in both
// places.
bool image_is_warped(const Wsitem* item) {
  if (!item) return false;
  return item->mIsKind(WS_KIND_SCAN, kWarpedScan) || item->mIsKind(WS_KIND_FILTERED, kWarpedFiltered) ||
         item->mIsKind(WS_KIND_GAUSSIAN, kWarpedSpots);
}

Wsitem* image_plain_item(const Wsitem* item) {
  if (!item) return nullptr;
  if (!image_is_warped(item)) return const_cast<Wsitem*>(item);
  // Keeps the type and swaps only the subtype, so a warped scan leads to the plain scan and not to
  // the filtered image.
  return item->mFindRelated(item->mType(), kPlainSubtype, 0);
}

int image_colour_tag(const Wsitem* experiment, const Wsitem* item) {
  const MatchSet* set = experiment ? experiment->mGetMatchSet() : nullptr;
  const Wsitem* plain = image_plain_item(item);
  if (!set || !plain) return IMAGE_NO_COLOUR_TAG;
  // The upper bound is inclusive because member 0 comes on top of the used members: with 3 used,
  // indices 0 to 3 are tried, and empty places are skipped.
  for (int m = 0; m <= set->mUsedMemberCount(); ++m) {
    const MatchSetMember* member = set->mGetMember(m);
    if (!member) continue;
    const Wsitem* items[] = {member->m_scanItem, member->m_gimItem, member->m_gspItem};
    if (std::find(std::begin(items), std::end(items), plain) == std::end(items)) continue;
    // The first member that holds the item decides. A background tag of 0 or less counts as
    // uncoloured.
    return member->m_backgroundTag > 0 ? member->m_backgroundTag : IMAGE_NO_COLOUR_TAG;
  }
  return IMAGE_NO_COLOUR_TAG;
}

// ---------------------------------------------------------------------------
// The kind selection

ItemTypeSelectionComp::ItemTypeSelectionComp(CPanel* panel, int32_t first_ident, Wsitem* item)
    : CPanelComponent(panel, first_ident), m_item(item) {
  // The last ident is inclusive: a first ident of 2000 gives 2003.
  m_lastIdent = first_ident + kIdentCount - 1;
  for (int row : {IMAGE_KIND_SCAN, IMAGE_KIND_FILTERED, IMAGE_KIND_GAUSSIAN}) {
    // The row must be set before collecting, because mCollectItems filters by the current row.
    // When nothing is found, or the item is null, the loop ends with the Gaussian row in place.
    m_row = row;
    WsItemList found;
    mCollectItems(found);
    if (found.mCountItems() > 0) break;
  }
  mUpdate();
}

ItemTypeSelectionComp::~ItemTypeSelectionComp() = default;

void ItemTypeSelectionComp::mBuildControls(PanelBuilder& builder, int row_mode) {
  mUpdate();
  builder.mAddValueLabel(m_firstIdent + kLabel, row_mode, "Image Type:", 0);
  // The field gets the whole buffer, 17 bytes for 16 characters and the terminator.
  builder.mAddComboField(m_firstIdent + kNameField, m_firstIdent + kPickButton, ROW_SAME, m_name, sizeof m_name,
                         kNameChars);
}

int ItemTypeSelectionComp::mUpdate() {
  // The longest names, such as "Warped Filtered" with 15 characters, fit. A name of more than 16
  // would be cut in the field.
  std::snprintf(m_name, sizeof m_name, "%s", image_kind_table()[std::size_t(m_row)].name.c_str());
  if (m_panel) m_panel->mRefreshControl(m_firstIdent + kNameField, false);
  return 0;
}

int ItemTypeSelectionComp::mOnControlEvent(ControlEvent& event, PlacementDesc&) {
  if (event.ident == m_firstIdent + kPickButton) mChooseKind();
  // The event goes on even after a pick, which leaves the panel free to compare mGetKind with the
  // kind it last listed.
  return PANEL_GO_ON;
}

void ItemTypeSelectionComp::mChooseKind() {
  std::vector<std::string> names;
  for (const ImageKind& k : image_kind_table()) names.push_back(k.name);
  CComboBoxChooser chooser(names, m_panel, m_firstIdent + kNameField);
  // Closing the popup keeps the old row and leaves the field alone.
  if (chooser.mRunModal(kKindPopupFlags) == kPopupClosed) return;
  if (mSetKindByName(chooser.mGetSelectedText())) mUpdate();
}

// The index needs no check: m_row only takes the constants of the constructor or rows found in the
// table.
ImageKind ItemTypeSelectionComp::mGetKind() const { return image_kind_table()[std::size_t(m_row)]; }

void ItemTypeSelectionComp::mSetKind(const ImageKind& kind) {
  const int row = image_kind_row(kind.type, kind.subtype);
  if (row < 0) return;
  m_row = row;
  mUpdate();
}

// Sets the row without refreshing the field. The caller does that, as mChooseKind does with
// mUpdate.
bool ItemTypeSelectionComp::mSetKindByName(const std::string& name) {
  const std::vector<ImageKind>& table = image_kind_table();
  for (std::size_t i = 0; i < table.size(); ++i)
    if (table[i].name == name) {
      m_row = int(i);
      return true;
    }
  return false;
}

void ItemTypeSelectionComp::mCollectItems(WsItemList& list) const {
  if (!m_item) return;
  const ImageKind kind = mGetKind();
  ws_walk(m_item, true, [&](Wsitem* i) {
    // The attribute test matters most for the row All, whose type 0 accepts any item, with or
    // without an image.
    if (i->mHasTypeFlag(kImageAttribute) && image_kind_matches(kind, i)) list.mAdd(i);
    return WsWalk::Continue;
  });
}

void ItemTypeSelectionComp::mFillList(CMultiSelectList& list, WsItemList& items) const {
  items.mClear();
  mCollectItems(items);
  const bool experiment = m_item && m_item->mType() == WS_KIND_EXPERIMENT;
  for (int i = 0; i < items.mSize(); ++i) {
    Wsitem* item = items.mAt(i);
    if (!item) continue;
    // The data is the index in items and not the row number, since null entries get no row: with
    // entry 1 null, row 1 carries data 2.
    const int row = list.mAddRowWithData(item->mDisplayName().c_str(), 0, i);
    if (!experiment) continue;
    const int tag = image_colour_tag(m_item, item);
    if (tag != IMAGE_NO_COLOUR_TAG) list.mSetRowColour(row, tag);
  }
}

// ---------------------------------------------------------------------------
// The image chooser

ImageChooser::ImageChooser(Wsitem* item, const ImageKind& kind, bool offer_clear, const PlacementDesc& placement)
    : m_item(item), m_kind(kind), m_offerClear(offer_clear) {
  m_kindSelection = std::make_unique<ItemTypeSelectionComp>(this, kKindIdent, item);
  // Replaces the row the component found for itself. A kind that is not in the table leaves that
  // row standing.
  m_kindSelection->mSetKind(kind);
  m_kindSelection->mSetPlacement(placement);
  mSetPlacement(&placement);
  WsItemList matching;
  m_kindSelection->mCollectItems(matching);
  // Sized once for the opening kind: 3 images and the clear row give 4 rows, 25 images give 20.
  m_visibleRows = std::min(matching.mCountItems() + (offer_clear ? 1 : 0), kMaxVisibleRows);
  int longest = 0;
  if (item) {
    WsItemList images;
    // Measures images of all kinds, so the width still suffices after the user changes the kind.
    item->mCollectWithAttr(images, kImageAttribute, WS_TEMPORARY);
    for (Wsitem* i : images.mItems())
      if (i) longest = std::max(longest, int(i->mDisplayName().size()));
  }
  m_widthChars = longest + kWidthMargin;
}

// The list and the kind selection go before the panel they registered with.
ImageChooser::~ImageChooser() {
  m_list.reset();
  m_kindSelection.reset();
}

void ImageChooser::mBuildControls() {
  PanelBuilder root(this);
  root.mAddValueLabel(kPromptIdent, ROW_NEW, "Select image to display", 0);
  // The call order is the layout order: the list's frame comes between the prompt and the kind
  // selection.
  mBuildList();
  PanelBuilder kinds(root);
  m_kindSelection->mBuildControls(kinds, ROW_NEW);
  root.mAddStyledButton(kCancelIdent, ROW_NEW, "Cancel", 0, 0, 0);
}

void ImageChooser::mBuildList() {
  if (m_list) m_list->mSaveSizeAndClear();
  // Destroys the old list before the new one is made, because both use the same idents. Plain
  // assignment would let the two overlap.
  m_list.reset();
  m_list = std::make_unique<CMultiSelectList>(this, kListIdent, std::max(m_visibleRows, 1), m_widthChars, false, 0);
  // Ends the list's idents at 1999, just before the kind selection's first, so the two do not
  // claim each other's events.
  m_list->mSetLastOwnIdent(kKindIdent - 1);
  m_list->mSetFont(0);
  m_kindSelection->mFillList(*m_list, m_items);
  if (m_offerClear) m_list->mAddRowWithData("Clear this channel", 0, kClearRowData);
  pnl* record = mGetRecord();
  // On a rebuild the frame is already in the record and only its content is replaced and
  // refreshed. On the first build it is added below.
  if (record && pnl_find(record, kFrameIdent)) {
    PanelBuilder frame(this, kFrameIdent);
    m_list->mBuildControls(frame, ROW_NEW);
    frame.mRefresh(false);
    return;
  }
  PanelBuilder root(this);
  PanelBuilder frame = root.mAddFrame(kFrameIdent, ROW_NEW);
  m_list->mBuildControls(frame, ROW_NEW);
}

int ImageChooser::mOnControlEvent(ControlEvent& event, PlacementDesc&) {
  if (m_kindSelection && m_kindSelection->mOwnsEvent(event)) {
    const ImageKind kind = m_kindSelection->mGetKind();
    if (kind.type != m_kind.type || kind.subtype != m_kind.subtype) {
      m_kind = kind;
      mBuildList();
    }
    return PANEL_GO_ON;
  }
  if (m_list && m_list->mOwnsEvent(event)) {
    const int row = m_list->mFirstSelected();
    if (row < 0) return PANEL_GO_ON;
    const int64_t data = m_list->mGetRowData(row);
    // The clear row is negative and can never be an index of m_items, so it is tested before the
    // range check.
    if (data == kClearRowData) {
      m_clearChosen = true;
    } else if (data >= 0 && data < m_items.mSize()) {
      m_chosen.mClear();
      m_chosen.mAdd(m_items.mAt(int(data)));
    }
    mClose();
    return PANEL_STOP;
  }
  if (event.ident == kCancelIdent) {
    if (pnl* p = mGetRecord()) p->state |= PNL_CLOSING;
    // In a modal run the panel must outlive this call, because the caller still reads the result.
    // Otherwise it deletes itself, and no member may be used after that.
    if (mRunningModally()) return PANEL_END_MODAL;
    delete this;
    return PANEL_STOP;
  }
  return PANEL_GO_ON;
}
