// The database operations that follow the references between samples,
// images, classes, attributes and workset items, and the two choosers.
#include <algorithm>

#include "foundation/exceptions.h"
#include "panels/alert_panel.h"
#include "panels/choosers.h"
#include "panels/panel_base.h"
#include "quantities/sample_database.h"
#include "shell/item_list.h"
#include "window/panels/panel_desc.h"
#include "window/windows/placement.h"
#include "workset/items/item_flags.h"
#include "workset/items/wsitem.h"

namespace {

// Item subtypes the sample look-up tells apart.
constexpr int16_t kScan2D = 2;           // 2-D scans
constexpr int16_t kGaussianGel = 1;      // gel spots of one gel
constexpr int16_t kGaussianMaster = 2;   // gel spots of an experiment
constexpr int16_t kAnySubtype = 0;

// The sample chooser's alert.
constexpr int kChooseSampleIcon = 204;
constexpr int kChooseSampleRows = 6;
constexpr int kChooseSampleWidth = 40;

constexpr const char* kNoSamplesText = "There were no samples associated with this item to choose from.";
constexpr const char* kNoClassesText = "There were no classes to choose from.";
constexpr const char* kNoItemClassesText = "There were no classes associated with this item to choose from.";
constexpr const char* kSelectSampleText = "Select Sample";

// Null entries are dropped here, so loops over the result need no check of their own. The items
// stay owned by the workset; the vector merely borrows them.
std::vector<Wsitem*> items_of(const WsItemList& list) {
  std::vector<Wsitem*> out;
  for (Wsitem* i : list.mItems())
    if (i) out.push_back(i);
  return out;
}

// Alerts beside a control of a panel: the control's box on the panel's
// window.
struct ControlAnchor : PlacementPanel {
  // Carried so that control_box, which is handed the plain PlacementPanel, can reach the panel's
  // controls.
  const pnl* record = nullptr;
};
// The cast holds only for an anchor that really is a ControlAnchor, such as the one mChooseClass
// sets up with this function as its element_box. With no record, or no control of that identifier,
// the answer is false and out is left untouched.
bool control_box(const PlacementPanel* anchor, int ident, Imgbox* out) {
  const pnl* p = static_cast<const ControlAnchor*>(anchor)->record;
  const pel* e = p ? pnl_find(p, ident) : nullptr;
  if (!e) return false;
  *out = e->rect;
  return true;
}

}  // namespace

// Scans win: gel spots are looked for only if no 2-D scan was found, and the item itself stands in
// if there are neither. An item with two scans and one set of gel spots thus gives the two scans.
// The list must come in empty, because the counts cover all it holds and one earlier entry would
// suppress both fallbacks.
void SampleDatabase::mCollectSampleItems(WsItemList& out, Wsitem* item) {
  if (!item) return;
  item->mCollectByType(out, WS_KIND_SCAN, kScan2D);
  if (out.mCountItems() == 0) {
    item->mCollectByType(out, WS_KIND_GAUSSIAN, kGaussianGel);
    item->mCollectByType(out, WS_KIND_GAUSSIAN, kGaussianMaster);
  }
  if (out.mCountItems() == 0) out.mAdd(item);
}

// Here the three kinds add up instead of replacing one another: two scans and one set of gel spots
// give three items. The item itself stands in only when none of them is found.
void SampleDatabase::mCollectImageItems(WsItemList& out, Wsitem* item) {
  if (!item) return;
  item->mCollectByType(out, WS_KIND_SCAN, kScan2D);
  item->mCollectByType(out, WS_KIND_GAUSSIAN, kAnySubtype);
  item->mCollectByType(out, WS_KIND_FILTERED, kAnySubtype);
  if (out.mCountItems() == 0) out.mAdd(item);
}

// The first matching image in list order wins; null slots in the list are passed over.
AnalysisImage* SampleDatabase::mGetImageOfItem(const Wsitem* item) const {
  if (!item) return nullptr;
  for (AnalysisImage* i : *m_imageList)
    if (i && i->mMatchesItem(item)) return i;
  return nullptr;
}

AnalysisSample* SampleDatabase::mGetSampleOfImage(uint64_t image_id) const {
  for (AnalysisSample* s : *m_sampleList)
    if (s && s->mHasImageId(image_id)) return s;
  return nullptr;
}

// Goes by the item alone, without collecting what belongs to it: from the item to its image, then
// to the first sample holding that image's identifier. Null means that either step found nothing.
AnalysisSample* SampleDatabase::mGetSampleOfItem(const Wsitem* item) const {
  AnalysisImage* image = mGetImageOfItem(item);
  return image ? mGetSampleOfImage(image->m_ID) : nullptr;
}

// Looks through the items collected from the given one, so an experiment item can lead to several
// samples. The samples come in the order of the database's list and are appended to what out
// already holds.
void SampleDatabase::mGetSamplesOfItem(std::vector<AnalysisSample*>& out, Wsitem* item) const {
  if (!item) return;
  WsItemList items;
  mCollectSampleItems(items, item);
  const std::vector<Wsitem*> list = items_of(items);
  for (AnalysisSample* s : *m_sampleList) {
    if (!s) continue;
    for (Wsitem* i : list)
      if (s->mHasImageOfItem(i)) out.push_back(s);
  }
}

void SampleDatabase::mGetSamplesOfClass(std::vector<AnalysisSample*>& out, uint64_t class_id) const {
  AnalysisClass* c = mFindClass(class_id);
  if (!c) return;
  for (AnalysisSample* s : *m_sampleList)
    if (s && c->mContainsSample(*s)) out.push_back(s);
}

// The break keeps a class from being entered twice when it holds several of the items. Null items
// are tolerated, as callers may pass lists of their own.
void SampleDatabase::mGetClassesHoldingItems(std::vector<AnalysisClass*>& out,
                                             const std::vector<Wsitem*>& items) const {
  for (AnalysisClass* c : *m_classList) {
    if (!c) continue;
    for (Wsitem* i : items)
      if (i && c->mHoldsItem(i)) {
        out.push_back(c);
        break;
      }
  }
}

// Not const, because the classes for attribute values are made first; otherwise a value that has
// no class yet would be left out of the answer. Of the classes holding the item's images, those
// without gel spots are dropped.
void SampleDatabase::mGetClassesOfItem(std::vector<AnalysisClass*>& out, Wsitem* item) {
  mCreateAttributeClasses();
  std::vector<AnalysisClass*> result;
  if (item) {
    WsItemList items;
    mCollectSampleItems(items, item);
    std::vector<AnalysisClass*> holding;
    mGetClassesHoldingItems(holding, items_of(items));
    for (AnalysisClass* c : holding) {
      std::vector<GelSpots*> spots;
      c->mCollectGelSpots(&spots);
      if (!spots.empty()) result.push_back(c);
    }
  }
  // Replaces what out held, unlike mGetSamplesOfClass and mGetClassesHoldingItems, which append. A
  // null item therefore leaves it empty.
  out = std::move(result);
}

// Follows the sample's image identifiers one by one. An identifier without an image in the
// database, or an image without gel spots, is passed over, so fewer entries than the sample has
// images may be added.
void SampleDatabase::mCollectGelSpotsOfSample(std::vector<GelSpots*>* out, uint64_t sample_id) const {
  if (!out) return;
  AnalysisSample* s = mFindSample(sample_id);
  if (!s) return;
  for (int k = 0; k < s->mGetImageCount(); ++k) {
    AnalysisImage* image = mFindImage(s->mGetImageId(k));
    if (!image) continue;
    if (GelSpots* spots = image->mGetGelSpots()) out->push_back(spots);
  }
}

void SampleDatabase::mCollectGelSpotsOfClass(std::vector<GelSpots*>* out, uint64_t class_id) const {
  if (!out) return;
  if (AnalysisClass* c = mFindClass(class_id)) c->mCollectGelSpots(out);
}

void SampleDatabase::mAddSampleReference(uint64_t reference_id, uint64_t sample_id) {
  AnalysisSample* s = mFindSample(sample_id);
  if (!s) return;
  s->mAddReference(reference_id);
  mSetModified();
}

bool SampleDatabase::mRemoveSampleReference(uint64_t reference_id, uint64_t sample_id) {
  AnalysisSample* s = mFindSample(sample_id);
  if (!s) return false;
  bool removed = s->mRemoveReference(reference_id);
  mSetModified();
  return removed;
}

void SampleDatabase::mBindImage(uint64_t image_id, Wsitem* item) {
  AnalysisImage* image = mFindImage(image_id);
  if (!item || !image) return;
  image->mBindItem(item);
  mSetModified();
}

// Attaches loaded items to images the database already knows; an item that matches no image is
// passed over and no image is made for it. The item's type decides which of the image's bindings
// is set.
void SampleDatabase::mBindItems(Wsitem* item) {
  if (!item) return;
  WsItemList items;
  mCollectImageItems(items, item);
  for (Wsitem* i : items_of(items)) {
    AnalysisImage* image = mGetImageOfItem(i);
    if (!image) continue;
    switch (i->mType()) {
      case WS_KIND_SCAN: image->mBindScan(i); break;
      case WS_KIND_FILTERED: image->mBindFiltered(i); break;
      case WS_KIND_GAUSSIAN: image->mBindGelSpots(i); break;
      default: break;
    }
  }
}

AnalysisImage* SampleDatabase::mCreateImageForItem(Wsitem* item, bool mark_modified) {
  if (!item) return nullptr;
  AnalysisImage* image = mCreateImage(item->mDisplayName(), mark_modified);
  image->mBindItem(item);
  return image;
}

bool SampleDatabase::mReplaceImageItem(uint64_t old_gel_spots_id, Wsitem* item) {
  // Zero has to be refused: it would match the first image whose m_gspId64 is zero and bind the
  // item there.
  if (!item || !old_gel_spots_id) return false;
  for (AnalysisImage* image : *m_imageList) {
    if (!image || image->m_gspId64 != old_gel_spots_id) continue;
    image->mBindItem(item);
    mSetModified();
    return true;
  }
  return false;
}

// Takes the images out of their samples but leaves them in the image list. A sample that loses its
// last image is deleted unless it is paired: with two images passed, the count goes from 2 to 1 to
// 0 and the sample goes on the second pass. The sample is looked up anew for each image, so no
// pointer to a deleted one is carried over.
void SampleDatabase::mDetachImages(const std::vector<AnalysisImage*>& images) {
  for (AnalysisImage* image : images) {
    if (!image) continue;
    AnalysisSample* s = mGetSampleOfImage(image->m_ID);
    if (!s) continue;
    s->mRemoveImageId(image->m_ID);
    if (s->mGetImageCount() == 0 && s->m_pairedSampleID == 0) mDeleteSample(s->m_ID);
  }
}

// The samples give up their image identifiers before the images are deleted, so none is left
// naming an image that is gone. Each slot is cleared as well, before the count is set to zero.
void SampleDatabase::mForgetImages() {
  for (AnalysisSample* s : *m_sampleList)
    if (s) s->mClearImageIds();
  for (AnalysisImage*& i : *m_imageList) {
    delete i;
    i = nullptr;
  }
  m_imageList->m_count = 0;
}

// Pairing has to be mutual: a sample that names a partner which does not name it back is not
// paired, nor is a sample with itself.
bool SampleDatabase::mArePaired(uint64_t a, uint64_t b) const {
  if (a == b) return false;
  AnalysisSample* sa = mFindSample(a);
  AnalysisSample* sb = mFindSample(b);
  return sa && sb && sa->m_pairedSampleID == b && sb->m_pairedSampleID == a;
}

// Old partners are released first, so that nobody is left pointing at a sample that has moved on.
// With 1 paired to 2 and 3 to 4, pairing 1 with 3 frees 2 and 4 and joins 1 and 3. A one-sided
// reference is no pair for mUnpairSamples, but on a and b themselves it is overwritten below.
void SampleDatabase::mPairSamples(uint64_t a, uint64_t b) {
  if (a == b) return;
  AnalysisSample* sa = mFindSample(a);
  AnalysisSample* sb = mFindSample(b);
  if (!sa || !sb) return;
  if (sa->m_pairedSampleID) mUnpairSamples(a, sa->m_pairedSampleID);
  if (sb->m_pairedSampleID) mUnpairSamples(b, sb->m_pairedSampleID);
  sa->m_pairedSampleID = b;
  sb->m_pairedSampleID = a;
  mSetModified();
}

void SampleDatabase::mUnpairSamples(uint64_t a, uint64_t b) {
  // This test also ensures that both samples exist, so the look-ups below can be dereferenced
  // unchecked.
  if (!mArePaired(a, b)) return;
  mFindSample(a)->m_pairedSampleID = 0;
  mFindSample(b)->m_pairedSampleID = 0;
  mSetModified();
}

// Gives each value of each attribute a class defined by that pair: attribute Dose with the values
// 10 and 20 yields the classes Dose=10 and Dose=20. Calling it again adds nothing for pairs that
// already have a class.
void SampleDatabase::mCreateAttributeClasses() {
  // Classes made below are appended after the attributes are read: the
  // attribute list does not change here.
  for (uint32_t a = 0; a < m_attribList->size(); ++a) {
    SampleAttribute* attribute = (*m_attribList)[a];
    if (!attribute) continue;
    for (uint32_t v = 0; v < attribute->mValueCount(); ++v) {
      const AttributeValue* value = attribute->mValueAt(v);
      if (!value) continue;
      auto pair = std::make_unique<SampleAttrValuePair>(this, attribute->m_ID, value->m_ID);
      // The class is sought by its pair and not by its name, so a renamed class still counts. The
      // test must come before the pair is moved into the new class below.
      if (mFindClassOfPair(*pair)) continue;
      const std::string name = attribute->mGetName() + "=" + value->mGetText();
      AnalysisClass* c = mCreateClass(name);
      c->mAddPair(std::move(pair));
    }
  }
}

void SampleDatabase::mCollectAttributeIds(std::vector<uint64_t>& out, const std::vector<Wsitem*>& items,
                                          bool missing) const {
  std::vector<AnalysisSample*> samples;
  for (AnalysisSample* s : *m_sampleList) {
    if (!s) continue;
    for (Wsitem* i : items)
      if (i && s->mHasImageOfItem(i)) {
        samples.push_back(s);
        break;
      }
  }
  for (SampleAttribute* a : *m_attribList) {
    if (!a) continue;
    bool used = std::any_of(samples.begin(), samples.end(), [&](AnalysisSample* s) { return s->mHasAttributeId(a->m_ID); });
    // With missing false this keeps the attributes that some sample of the items has, with missing
    // true those that none has. If no sample matches the items, nothing counts as used, so missing
    // gives all attributes.
    if (used != missing) out.push_back(a->m_ID);
  }
}

// Attributes found on the items' samples are spread to all samples of the database, not just to
// those of the items. Samples that have the attribute are skipped, so the database is marked
// modified only if a reference was added.
void SampleDatabase::mShareAttributes(const std::vector<Wsitem*>& items) {
  std::vector<uint64_t> ids;
  mCollectAttributeIds(ids, items, false);
  for (AnalysisSample* s : *m_sampleList) {
    if (!s) continue;
    for (uint64_t id : ids) {
      if (s->mHasAttributeId(id)) continue;
      s->mAddReference(id);
      mSetModified();
    }
  }
}

// The first of the item's samples that has a pair for the attribute decides; 0 means that none has
// one.
uint64_t SampleDatabase::mGetValueIdOfItem(Wsitem* item, uint64_t attribute_id) const {
  std::vector<AnalysisSample*> samples;
  mGetSamplesOfItem(samples, item);
  for (AnalysisSample* s : samples)
    if (const SampleAttrValuePair* p = s->mFindPair(attribute_id)) return p->m_valueId;
  return 0;
}

// A pair whose attribute is no longer in the database is left out, and an unknown sample name adds
// nothing.
void SampleDatabase::mGetSampleAttributes(std::vector<std::pair<std::string, std::string>>& out,
                                          const std::string& sample_name) const {
  AnalysisSample* s = mFindSampleByName(sample_name);
  if (!s || !s->m_attrValPairList) return;
  for (const SampleAttrValuePair* p : *s->m_attrValPairList) {
    SampleAttribute* a = p ? mFindAttribute(p->m_attrId) : nullptr;
    if (!a) continue;
    out.emplace_back(a->mGetName(), a->mGetValueText(p->m_valueId));
  }
}

std::string SampleDatabase::mGetValueText(uint64_t attribute_id, uint64_t value_id) const {
  SampleAttribute* a = mFindAttribute(attribute_id);
  return a ? a->mGetValueText(value_id) : std::string(kSdbNotFound);
}

AnalysisClass* SampleDatabase::mFindClassOfPair(const SampleAttrValuePair& pair) const {
  for (AnalysisClass* c : *m_classList)
    if (c && c->mIsDefinedBy(pair)) return c;
  return nullptr;
}

// Zero is the answer for a null item only; having nothing to choose from and cancelling both end
// in CTLCanceledException, so a caller must be ready for it.
uint64_t SampleDatabase::mChooseSample(Wsitem* item, const PlacementDesc* placement) {
  if (!item) return 0;
  std::vector<AnalysisSample*> samples;
  mGetSamplesOfItem(samples, item);
  if (samples.empty()) {
    alert_show(kNoSamplesText, nullptr, placement);
    throw CTLCanceledException();
  }
  std::vector<std::string> names;
  for (AnalysisSample* s : samples) names.push_back(s->mGetName());
  CAlertPanel panel(kSelectSampleText, kChooseSampleIcon, placement);
  panel.mSetChoiceList(names, kChooseSampleRows, kChooseSampleWidth);
  int chosen = panel.mRun();
  // The names were added in the order of the samples, so the chosen row is the sample's index. A
  // negative answer is tested before the cast, which would turn it into a huge number.
  if (chosen < 0 || std::size_t(chosen) >= samples.size()) throw CTLCanceledException();
  return samples[std::size_t(chosen)]->m_ID;
}

// Offers the classes that hold the item's images, with or without gel spots, and makes no
// attribute classes first, unlike mGetClassesOfItem. The outcomes are those of mChooseSample.
uint64_t SampleDatabase::mChooseClass(Wsitem* item, CPanel* panel, int control_ident) {
  if (!item) return 0;
  ControlAnchor anchor{};
  anchor.record = panel ? panel->mGetRecord() : nullptr;
  anchor.window = anchor.record ? anchor.record->window : nullptr;
  anchor.element_box = control_box;
  PlacementDesc placement{};
  // The placement is given the address of anchor, so both have to live until the alerts below are
  // done. Without a panel or a window there is no anchor to pass.
  placement.mBesideElement(anchor.window ? &anchor : nullptr, control_ident);

  WsItemList items;
  mCollectSampleItems(items, item);
  if (m_classList->size() == 0) {
    alert_show(kNoClassesText, nullptr, &placement);
    throw CTLCanceledException();
  }
  std::vector<AnalysisClass*> kept;
  mGetClassesHoldingItems(kept, items_of(items));
  if (kept.empty()) {
    alert_show(kNoItemClassesText, nullptr, &placement);
    throw CTLCanceledException();
  }
  std::vector<std::string> names;
  for (AnalysisClass* c : kept) names.push_back(c->mGetName());
  CComboBoxChooser chooser(names, panel, control_ident);
  int chosen = chooser.mRunModal(0);
  if (chosen < 0 || std::size_t(chosen) >= kept.size()) throw CTLCanceledException();
  return kept[std::size_t(chosen)]->m_ID;
}
