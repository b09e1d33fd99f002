// One gel of the experiment in the sample database: the identifiers of its
// scan, filtered image and gel spots items, and watches on the items bound.
#include <ostream>

#include "quantities/sample_database.h"
#include "shell/item_list.h"
#include "workset/items/item_flags.h"
#include "workset/items/wsitem.h"

namespace {

constexpr const char* kImageClaimName = "AnalysisImage";
// Related items are looked for among the siblings that are not temporary.
constexpr uint32_t kRelatedSkipFlags = WS_TEMPORARY;

}  // namespace

AnalysisImage::AnalysisImage(SampleDatabase* database) : SampleDatabaseNamedComponent(database) {}

AnalysisImage::AnalysisImage(const AnalysisImage& other, SampleDatabase* database)
    : SampleDatabaseNamedComponent(database),
      m_scnId64(other.m_scnId64),
      m_gimId64(other.m_gimId64),
      m_gspId64(other.m_gspId64) {
  mCopyNamedFrom(other);
  // The copy watches the bound items itself and reads their identifiers again.
  mBindScan(other.m_scanItem);
  mBindFiltered(other.m_filteredItem);
  mBindGelSpots(other.m_gelSpotsItem);
}

AnalysisImage::~AnalysisImage() {
  mBindScan(nullptr);
  mBindFiltered(nullptr);
  mBindGelSpots(nullptr);
}

void AnalysisImage::mAssignFrom(const SampleDatabaseComponent& other) {
  auto* o = dynamic_cast<const AnalysisImage*>(&other);
  if (!o || o == this) return;
  mSetName(o->mGetName());
  mSetDescription(o->mGetDescription());
  m_scnId64 = o->m_scnId64;
  m_gimId64 = o->m_gimId64;
  m_gspId64 = o->m_gspId64;
}

void AnalysisImage::mPrint(std::ostream& out) const {
  out << "AnalysisImage id=0x" << std::hex << m_ID << " scan=0x" << m_scnId64 << " filtered=0x" << m_gimId64
      << " spots=0x" << m_gspId64 << std::dec << " name=\"" << mGetName() << "\" description=\"" << mGetDescription()
      << "\"\n";
}

bool AnalysisImage::mMatchesItem(const Wsitem* item) const {
  if (!item) return false;
  switch (item->mType()) {
    case WS_KIND_SCAN: return item->mGetImageId() == m_scnId64;
    case WS_KIND_FILTERED: return item->mGetImageId() == m_gimId64;
    case WS_KIND_GAUSSIAN: return item->mGetImageId() == m_gspId64;
    default: return false;
  }
}

void AnalysisImage::mBindPlace(Wsitem*& place, uint64_t& id, Wsitem* item) {
  if (place == item && item) {
    id = item->mGetImageId();
    return;
  }
  if (place) place->mReleaseClaim(&AnalysisImage::mItemEvent, this);
  place = nullptr;
  if (!item) return;
  id = item->mGetImageId();
  // An item that refuses the watch is not bound: it could go unheard.
  if (item->mAddClaim(&AnalysisImage::mItemEvent, this, WS_CLAIM_WATCH, kImageClaimName) == 0) return;
  place = item;
}

void AnalysisImage::mBindScan(Wsitem* item) { mBindPlace(m_scanItem, m_scnId64, item); }
void AnalysisImage::mBindFiltered(Wsitem* item) { mBindPlace(m_filteredItem, m_gimId64, item); }
void AnalysisImage::mBindGelSpots(Wsitem* item) { mBindPlace(m_gelSpotsItem, m_gspId64, item); }

void AnalysisImage::mBindItem(Wsitem* item) {
  if (!item) return;
  switch (item->mType()) {
    case WS_KIND_SCAN:
      mBindScan(item);
      mBindFiltered(item->mFindRelated(WS_KIND_FILTERED, 0, kRelatedSkipFlags));
      mBindGelSpots(item->mFindRelated(WS_KIND_GAUSSIAN, 0, kRelatedSkipFlags));
      break;
    case WS_KIND_FILTERED:
      mBindFiltered(item);
      mBindScan(item->mFindRelated(WS_KIND_SCAN, 0, kRelatedSkipFlags));
      mBindGelSpots(item->mFindRelated(WS_KIND_GAUSSIAN, 0, kRelatedSkipFlags));
      break;
    case WS_KIND_GAUSSIAN:
      mBindGelSpots(item);
      mBindScan(item->mFindRelated(WS_KIND_SCAN, 0, kRelatedSkipFlags));
      mBindFiltered(item->mFindRelated(WS_KIND_FILTERED, 0, kRelatedSkipFlags));
      break;
    default: break;
  }
}

GelSpots* AnalysisImage::mGetGelSpots() const { return m_gelSpotsItem ? m_gelSpotsItem->mGetGelSpots() : nullptr; }

void AnalysisImage::mItemEvent(int notice, Wsitem* item, void* user) {
  if (notice != WS_EVENT_DESTROYED || !item) return;
  auto* image = static_cast<AnalysisImage*>(user);
  // The identifiers stay: an item of the same identity binds again later.
  if (image->m_scanItem == item) image->m_scanItem = nullptr;
  else if (image->m_filteredItem == item) image->m_filteredItem = nullptr;
  else if (image->m_gelSpotsItem == item) image->m_gelSpotsItem = nullptr;
}
