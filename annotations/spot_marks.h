// The marks of annotated spots on the gel images of an experiment: every
// spot annotated in any category, or the spots of one category with their
// entry texts as labels. A display works on the master's spot numbers as
// they were when it was made; a member gel is reached through its match
// list to the master, and a spot that is invalid there or has no partner is
// left out.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>

#include "detection/spot_attribute_services.h"
#include "detection/spot_formats.h"
#include "foundation/coordinates.h"

class CSpotAnnotCategory;
class CSpotAnnotStore;
class GelSpots;
class Gvrwin;
class MatchSet;
class SpotMatchList;
class Wsitem;
struct vgc;

// What a draw pass counted: the drawable spots, and those inside the
// visible rectangle.
struct AnnotMarkCount {
  int total = 0;
  int inWindow = 0;
  bool operator==(const AnnotMarkCount&) const = default;
};

// The match list from the master to the member whose gel spots these are
// (found by their item, else by the member's gel spots); null for the
// master and for a gel that is no member.
SpotMatchList* annot_master_list_of(const MatchSet* experiment, const GelSpots* gel);

// The gel spots a window shows: those of its item, or those beside the gel
// image or scan it shows (an experiment's tiles); null for none.
GelSpots* annot_window_spots(Gvrwin* window);

// The caption of the all-annotated marks.
std::string annot_marks_caption(const AnnotMarkCount& count);

// The entry text as spot i's label; with split every "{/}" becomes a line
// break. Nothing without a vgc or gel spots; a null text counts as empty.
void annot_draw_entry_text(vgc* g, const GelSpots* gs, int spot, const CGspTextFormat& format, const char* text,
                           bool split);

// A spot picked out: a thick square in the colour tag, labelled in a white
// box with black outline and text.
void annot_draw_highlight(vgc* g, const GelSpots* gs, int spot, const std::string& label, int colourTag);

// The label text of an entry: "{/}" turned into line breaks with split.
std::string annot_label_text(const char* text, bool split);

class CSpotAnnotDisplay : public GspAnnotDisplay {
 public:
  // Needs the experiment's workset item, the master's gel spots and the
  // store; otherwise throws CTLException("HA").
  explicit CSpotAnnotDisplay(MatchSet* experiment);
  ~CSpotAnnotDisplay() override;
  CSpotAnnotDisplay(const CSpotAnnotDisplay&) = delete;
  CSpotAnnotDisplay& operator=(const CSpotAnnotDisplay&) = delete;

  // Draws on the window's gel spots (those of its current item).
  void mDraw(Gvrwin* window, vgc* g, const Imgbox& rect) override;
  // Draws over the gel spots given; the window (may be null) takes the
  // caption line.
  virtual AnnotMarkCount mDrawOn(Gvrwin* window, vgc* g, const Imgbox& rect, GelSpots* gel) = 0;

  // The master index of a spot key; -1 for a key outside 1 to
  // kAnnotMaxSpotKey (0 is the key of a master without SSP numbers), an
  // unknown key or an index beyond the master's spots.
  int mMasterIndexOf(int64_t key) const;

  MatchSet* mExperiment() const { return m_experiment; }
  CSpotAnnotStore* mStore() const { return m_store; }

  CGspSymbolFormat m_symbolFormat;

 protected:
  // How the marks reach a gel: the gel, and its list to the master (null
  // for the master itself).
  struct Target {
    GelSpots* gel = nullptr;
    SpotMatchList* list = nullptr;
  };
  // False when the gel is neither the master nor matched to it.
  bool mTargetOf(GelSpots* gel, Target* out) const;
  // The valid spot of the target's gel for a master index, or -1.
  int mSpotInGel(const Target& target, int masterIndex) const;
  // The visible rectangle in image coordinates.
  static CRealRect sVisibleRect(vgc* g, const Imgbox& rect);

  MatchSet* m_experiment;
  Wsitem* m_item;
  GelSpots* m_master;
  CSpotAnnotStore* m_store;
  std::unordered_map<int32_t, int32_t> m_sspLookup;
};

// Every spot with an entry in any category: its symbol, and the caption
// "Annotated, Tot=%d, Win=%d" on the window's next text line.
class CSpotAnnotAllCategsDisplay : public CSpotAnnotDisplay {
 public:
  explicit CSpotAnnotAllCategsDisplay(MatchSet* experiment);
  AnnotMarkCount mDrawOn(Gvrwin* window, vgc* g, const Imgbox& rect, GelSpots* gel) override;
};

// The spots of one category, kept by name: symbols and entry texts as the
// switches say, a downloaded category's values on lines of their own.
class CSpotAnnotInCategDisplay : public CSpotAnnotDisplay {
 public:
  CSpotAnnotInCategDisplay(MatchSet* experiment, const CSpotAnnotCategory* category);
  CSpotAnnotInCategDisplay(MatchSet* experiment, std::string name);
  void mSetCategory(const CSpotAnnotCategory* category);
  const std::string& mCategoryName() const { return m_name; }
  AnnotMarkCount mDrawOn(Gvrwin* window, vgc* g, const Imgbox& rect, GelSpots* gel) override;

 private:
  std::string m_name;
};

// The displays and categories the spot attributes display (detection/)
// draws with; installed with the subsystem.
GspAnnotationServices* annot_display_services();
