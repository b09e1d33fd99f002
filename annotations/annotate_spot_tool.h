// "Annotate Spot...": one spot's entry in one category, written in a small
// modal panel beside the spot. The spot clicked is taken to its master
// partner, whose SSP number keys the entry; a master spot without a number
// (key 0) cannot carry one. Every change leaves an audit entry on the
// experiment item and shows the category's entries beside the spots.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "panels/panel_base.h"

class CSpotAnnotCategory;
class CSpotAnnotStore;
class MatchSet;
struct CommandRecord;
struct PlacementDesc;

enum : int32_t {
  ASP_FRAME = 101,
  ASP_CATEGORY_FRAME = 102,
  ASP_CATEGORY_LABEL = 103,
  ASP_CATEGORY = 104,
  ASP_CATEGORY_PICK = 105,
  ASP_ENTRY_FRAME = 106,
  ASP_ENTRY = 107,
  ASP_BUTTON_FRAME = 108,
  ASP_APPLY = 109,
  ASP_CANCEL = 110,
  ASP_HELP = 111,
};
constexpr int32_t kAnnotateSpotCommand = 1578;
constexpr int kAspHelpTopic = 50600;
// The category field: 31 characters and the terminator.
constexpr int kAspCategoryBytes = 32;

// The question asked when the store has no category: Yes adds the standard
// categories.
enum class AnnotStandardAnswer { Yes, No, Cancel };
AnnotStandardAnswer annot_offer_standard_categories(CSpotAnnotStore* store, const PlacementDesc* placement);

// The audit lines of a change of entries: "Add/Edit Annotation" (or
// "Delete Annotation" for an empty text), the category, and the text line
// by line; the callers add the "SSP " line of each spot.
std::vector<std::string> annot_entry_audit_lines(const char* category, const std::string& text);

// The alert naming a master spot without an SSP number.
void annot_refuse_unnumbered_spot(int masterSpot, const PlacementDesc* placement);

class CAnnotateSpotPanel : public CPanel {
 public:
  // Throws CTLException("HA") without the experiment or its store.
  CAnnotateSpotPanel(MatchSet* experiment, int spotIndex, int32_t key);
  ~CAnnotateSpotPanel() override;

  void mBuildControls() override;
  void mAfterOpen() override;
  void mUpdateControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;

  // The spot's entry in the current category into the editor.
  void mLoadEntry();
  // A text into the editor, as if typed.
  void mSetEntryText(const std::string& text);
  void mChooseCategory(const PlacementDesc* placement);
  // Writes the edited text; whether the panel may close.
  bool mApply(const PlacementDesc* placement);
  // Whether the tool is to open: there are categories, or the user added
  // the standard ones.
  bool mOfferStandardCategories(const PlacementDesc* placement);

  CSpotAnnotCategory* mCategory() const { return m_category; }
  const std::string& mEntryText() const { return m_entry; }

 private:
  // The text of the spot's entry in the current category; empty for none.
  std::string mStoredText() const;
  void mMakeCurrent(CSpotAnnotCategory* category);

  MatchSet* m_experiment;
  int m_spot;
  int32_t m_key;
  CSpotAnnotStore* m_store;
  CSpotAnnotCategory* m_category = nullptr;
  std::string m_entry;
  char m_categoryText[kAspCategoryBytes] = {};
};

// The handler of command 1578.
int annot_spot_command(CommandRecord* record);
