// Choosing which image of an experiment's gels to look at: the fixed table
// of image kinds (scans, filtered and Gaussian images, their forms warped
// onto the master, and every image), the panel component that shows and
// changes the chosen kind, and the modal panel that lists the images of a
// kind and lets the user pick one (or clear a channel).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "panels/panel_base.h"
#include "panels/panel_component.h"
#include "shell/item_list.h"
#include "window/windows/placement.h"

class CMultiSelectList;
class PanelBuilder;
class Wsitem;

// A kind of image: a workset item kind and subtype (0 for every kind, or
// every subtype), the name the choosers show, and whether it is a form
// warped onto the master.
struct ImageKind {
  int32_t type = 0;
  int16_t subtype = 0;
  std::string name;
  bool warped = false;
};

// The rows of the table, in order: Scan, Warped Scan, Filtered, Warped
// Filtered, Gaussian, Warped Gaussian, All.
enum : int {
  IMAGE_KIND_SCAN = 0,
  IMAGE_KIND_WARPED_SCAN = 1,
  IMAGE_KIND_FILTERED = 2,
  IMAGE_KIND_WARPED_FILTERED = 3,
  IMAGE_KIND_GAUSSIAN = 4,
  IMAGE_KIND_WARPED_GAUSSIAN = 5,
  IMAGE_KIND_ALL = 6,
  IMAGE_KIND_COUNT = 7,
};
const std::vector<ImageKind>& image_kind_table();
// The first row of the type and subtype; -1 when none.
int image_kind_row(int32_t type, int16_t subtype);
// Whether an item is of the kind: every item for type 0, else its type and,
// unless the kind's subtype is 0, its subtype.
bool image_kind_matches(const ImageKind& kind, const Wsitem* item);
// Whether the item is a warped scan, filtered image or gel spots.
bool image_is_warped(const Wsitem* item);
// The unwarped item of a warped one's kind and gel (null when none); any
// other item is its own.
Wsitem* image_plain_item(const Wsitem* item);

// The colour tag that says "no colour": rows keep the list's own.
constexpr int IMAGE_NO_COLOUR_TAG = 202;
// The colour of an image of an experiment in lists: that of the member gel
// whose item it is (for a warped image, whose plain item it is);
// IMAGE_NO_COLOUR_TAG when the experiment colours no gel of it.
int image_colour_tag(const Wsitem* experiment, const Wsitem* item);

// The kind selection: a label "Image Type:" and a field with the kind's
// name and a pick button that offers the table's names.
class ItemTypeSelectionComp : public CPanelComponent {
 public:
  // Offsets of the controls from the first ident.
  static constexpr int32_t kLabel = 0, kNameField = 1, kPickButton = 2, kIdentCount = 4;
  static constexpr int kNameChars = 16;

  // Starts on the first of Scan, Filtered, Gaussian that has images below
  // the item (Gaussian whether or not it has).
  ItemTypeSelectionComp(CPanel* panel, int32_t first_ident, Wsitem* item);
  ~ItemTypeSelectionComp() override;

  void mBuildControls(PanelBuilder& builder, int row_mode) override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mUpdate() override;

  ImageKind mGetKind() const;
  int mRow() const { return m_row; }
  // The first row of the kind's type and subtype; nothing changes without one.
  void mSetKind(const ImageKind& kind);
  // The row whose name is the text exactly; false (and no change) when none.
  bool mSetKindByName(const std::string& name);
  void mSetPlacement(const PlacementDesc& placement) { m_placement = placement; }
  const char* mNameText() const { return m_name; }
  Wsitem* mItem() const { return m_item; }

  // Every image item below the item (the item first when it is one, then
  // depth first, whatever its flags) of the current kind, appended.
  void mCollectItems(WsItemList& list) const;
  // Empties the items, collects them and adds one row per item to the list
  // (data: the index in items), coloured by its gel inside an experiment.
  void mFillList(CMultiSelectList& list, WsItemList& items) const;

 private:
  // The popup of the table's names under the name field.
  void mChooseKind();

  Wsitem* m_item;
  int m_row = IMAGE_KIND_SCAN;
  PlacementDesc m_placement{};
  char m_name[kNameChars + 1] = {};
};

// The modal chooser of one image of a kind below an item. After the run the
// caller reads mChosen (null when nothing was picked) and mClearChosen.
class ImageChooser : public CPanel {
 public:
  static constexpr int32_t kPromptIdent = 101, kFrameIdent = 102, kCancelIdent = 103;
  static constexpr int32_t kListIdent = 1000, kKindIdent = 2000;
  // The row data of "Clear this channel".
  static constexpr int64_t kClearRowData = -11;
  static constexpr int kMaxVisibleRows = 20;
  // Characters beyond the longest image name.
  static constexpr int kWidthMargin = 5;

  ImageChooser(Wsitem* item, const ImageKind& kind, bool offer_clear, const PlacementDesc& placement);
  ~ImageChooser() override;

  void mBuildControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;

  const ImageKind& mGetKind() const { return m_kind; }
  Wsitem* mChosen() const { return m_chosen.mEmpty() ? nullptr : m_chosen.mAt(0); }
  bool mClearChosen() const { return m_clearChosen; }
  int mVisibleRows() const { return m_visibleRows; }
  int mWidthChars() const { return m_widthChars; }
  CMultiSelectList* mList() const { return m_list.get(); }
  ItemTypeSelectionComp* mKindSelection() const { return m_kindSelection.get(); }
  const WsItemList& mListed() const { return m_items; }

 private:
  void mBuildList();

  Wsitem* m_item;
  ImageKind m_kind;
  bool m_offerClear;
  int m_visibleRows = 0;
  int m_widthChars = 0;
  WsItemList m_items{true};
  std::unique_ptr<CMultiSelectList> m_list;
  std::unique_ptr<ItemTypeSelectionComp> m_kindSelection;
  // Holes: a chosen image closed before the caller reads it reads as none.
  WsItemList m_chosen{true};
  bool m_clearChosen = false;
};
