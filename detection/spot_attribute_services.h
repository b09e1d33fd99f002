// What the spot attributes display asks of the subsystems above detection
// beyond the experiment's match view (spot_match_view.h): the experiment's
// chosen attribute and annotation category, its sub-windows, normalised
// quantities and units, the multichannel index of the quantities, and the
// annotation categories with their displays. Each is an interface with a
// harmless default (no experiment, no annotations); the later subsystem
// installs its own at start-up. One object per slot; null restores the
// default, the caller keeps ownership.
#pragma once
#include <memory>
#include <string>

#include "detection/spot_formats.h"
#include "foundation/coordinates.h"

class CPanel;
class GelSpots;
class Gvrwin;
class MatchSet;
struct vgc;

// Attribute kinds.
enum : int {
  GSP_ATTR_QUANTITY = 1,
  GSP_ATTR_QUALITY = 2,
  GSP_ATTR_SSP = 3,
  GSP_ATTR_DSN = 4,
  GSP_ATTR_MR_PI = 5,
  GSP_ATTR_ANNOTATION = 6,
};

class GspAttributeExperiment {
 public:
  virtual ~GspAttributeExperiment() = default;
  // The experiment's selected attribute kind (1-6) and category name; the
  // setters mark the experiment changed when the value differs.
  virtual int mSelectedSpotAttribute(MatchSet* /*experiment*/) { return GSP_ATTR_QUANTITY; }
  virtual void mSetSelectedSpotAttribute(MatchSet* /*experiment*/, int /*kind*/) {}
  virtual std::string mSelectedCategory(MatchSet* /*experiment*/) { return {}; }
  virtual void mSetSelectedCategory(MatchSet* /*experiment*/, const std::string& /*name*/) {}
  // The sub-window of member n (0: the master), or null; the experiment's
  // display window; a redraw of every member's sub-window.
  virtual Gvrwin* mMemberSubwindow(MatchSet* /*experiment*/, int /*member*/) { return nullptr; }
  virtual Gvrwin* mDisplayWindow(MatchSet* /*experiment*/) { return nullptr; }
  virtual void mRedrawMemberSubwindows(MatchSet* /*experiment*/) {}
  // The normalised quantity of a member's spot and the normalisation units.
  virtual float mSpotQuantity(MatchSet* /*experiment*/, int /*member*/, int /*spot*/) { return 0; }
  virtual std::string mNormUnitsText(MatchSet* /*experiment*/) { return {}; }
  // Multichannel experiments: the per-member index the quantities use.
  virtual bool mIsMultichannel(MatchSet* /*experiment*/) { return false; }
  virtual void mBuildMultichannelIndex(MatchSet* /*experiment*/) {}
  // The SSP and DSN number texts of a spot: the number ("0" when none),
  // "R" appended for a reference number.
  virtual std::string mSspText(const GelSpots* gs, int spot);
  virtual std::string mDsnText(const GelSpots* gs, int spot);
};

// The annotations of one category as drawn over a window: a copy of the
// label format and switches for the spot symbols and the texts. The
// annotations subsystem derives its displays from this one; the default
// display draws nothing.
class GspAnnotDisplay {
 public:
  virtual ~GspAnnotDisplay() = default;
  virtual void mDraw(Gvrwin* /*window*/, vgc* /*g*/, const Imgbox& /*rect*/) {}
  CGspTextFormat m_format;
  bool m_drawSymbols = true;
  bool m_drawTexts = true;
};

class GspAnnotationServices {
 public:
  virtual ~GspAnnotationServices() = default;
  // Whether the experiment has annotations, and a category of that name.
  virtual bool mHasAnnotations(MatchSet* /*experiment*/) { return false; }
  virtual bool mHasCategory(MatchSet* /*experiment*/, const std::string& /*name*/) { return false; }
  // Lets the user pick a category beside a panel control; "" when none.
  virtual std::string mChooseCategory(MatchSet* /*experiment*/, CPanel* /*panel*/, int /*ident*/) { return {}; }
  // The display of a category's annotations.
  virtual std::unique_ptr<GspAnnotDisplay> mMakeCategoryDisplay(MatchSet* /*experiment*/, const std::string& /*name*/) {
    return std::make_unique<GspAnnotDisplay>();
  }
};

GspAttributeExperiment& gsp_attribute_experiment();
void gsp_set_attribute_experiment(GspAttributeExperiment* services);
GspAnnotationServices& gsp_annotation_services();
void gsp_set_annotation_services(GspAnnotationServices* services);
