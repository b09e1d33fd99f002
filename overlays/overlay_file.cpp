// The overlay records of an image's file: the dictionary, the records made
// from a tree, their write and read, and the tree rebuilt from them.
//
// Records are outside input, and the rebuild reads damage as follows:
// - parent indexes may describe any nesting: the open groups are a stack of
//   their own (no recursion per level), and groups deeper than
//   kOverlayGroupDepthLimit build nothing, their records' children going to
//   the nearest group built (as those of a plain group, code 0, do);
// - a text record without runs is an empty text;
// - a volume type other than Unknown, Standard and Background is Unknown;
// - an outline the gel spots reader would refuse (lasso_record_sound), or
//   whose box is wider than its steps can reach, is empty;
// - a rectangle whose frame is out of order or wider than
//   kOverlaySpanLimit is left out, and one whose angle is no number stands
//   upright;
// - every count is held to the storage the reader gave for it.
#include "overlays/overlay_file.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "foundation/exceptions.h"
#include "foundation/stable_file.h"
#include "foundation/stable_records.h"
#include "overlays/free_hand_overlay.h"
#include "overlays/line_overlay.h"
#include "overlays/matrix_overlay.h"
#include "overlays/overlay.h"
#include "overlays/shape_overlays.h"
#include "overlays/text_overlay.h"
#include "overlays/volume_overlay.h"

namespace {

constexpr const char* kOverlayFileTag = "HA";
constexpr const char* kNullVolumeData = "Null volume data ptr";
// The largest parent index a record holds (16 bits).
constexpr uint32_t kOverlayParentIndexLimit = UINT16_MAX;
// Groups nested deeper than this are read as plain groups: the kinds that
// are groups (a matrix of volumes of shapes) nest two deep, and every walk
// over the tree recurses per level.
constexpr std::size_t kOverlayGroupDepthLimit = 16;
// The widest or tallest box a rectangle record may have, in image pixels:
// far beyond any image side, and small enough for its outline in memory.
constexpr int64_t kOverlaySpanLimit = int64_t(1) << 20;

#define OF(type, id, kind, member) sf_field(id, kind, offsetof(type, member), #member)
#define OP(type, id, member, target) sf_pointer_field(id, offsetof(type, member), #member, target, 0, 1)

struct OverlayDictionary {
  Field loc[2] = {OF(Imgloc, 1, SF_slong, x), OF(Imgloc, 2, SF_slong, y)};
  Field box[2] = {OF(Imgbox, 1, OVERLAY_REC_LOC, first), OF(Imgbox, 2, OVERLAY_REC_LOC, last)};
  Field array[4] = {
      sf_pointer_field(3, offsetof(OverlaySaveArrayRecord, array), "array", OVERLAY_REC_SAVE, 2, 0, 0, 1),
      OF(OverlaySaveArrayRecord, 1, SF_ulong, avail),
      OF(OverlaySaveArrayRecord, 2, SF_ulong, used),
      OF(OverlaySaveArrayRecord, 4, SF_ulong, regressionType),
  };
  Field save[16] = {
      OF(OverlaySaveRecord, 1, SF_ulong, eType),
      OF(OverlaySaveRecord, 2, SF_ulong, color),
      OF(OverlaySaveRecord, 3, OVERLAY_REC_BOX, where),
      OF(OverlaySaveRecord, 4, SF_ushort, parentIndex),
      OF(OverlaySaveRecord, 5, OVERLAY_REC_LOC, start),
      OF(OverlaySaveRecord, 6, OVERLAY_REC_LOC, end),
      OF(OverlaySaveRecord, 13, SF_ubyte, startArrow),
      OF(OverlaySaveRecord, 14, SF_ubyte, endArrow),
      OF(OverlaySaveRecord, 15, SF_double, rotationAngle),
      OF(OverlaySaveRecord, 7, SF_ulong, orientation),
      OF(OverlaySaveRecord, 8, OVERLAY_REC_RUN_ARRAY, runs),
      OF(OverlaySaveRecord, 9, SF_ulong, alignment),
      OF(OverlaySaveRecord, 10, SF_ulong, bkgColor),
      OF(OverlaySaveRecord, 11, SF_ubyte, bTransparentBkg),
      OP(OverlaySaveRecord, 12, volumeDataPtr, OVERLAY_REC_VOLUME),
      OP(OverlaySaveRecord, 16, lassoPtr, OVERLAY_REC_LASSO),
  };
  Field run[9] = {
      OF(OverTextRunRecord, 8, SF_string, string),     OF(OverTextRunRecord, 1, SF_ulong, font),
      OF(OverTextRunRecord, 9, SF_string, fontFace),   OF(OverTextRunRecord, 2, SF_ulong, fontSize),
      OF(OverTextRunRecord, 3, SF_ulong, color),       OF(OverTextRunRecord, 4, SF_ulong, scriptStyle),
      OF(OverTextRunRecord, 5, SF_ubyte, isBold),      OF(OverTextRunRecord, 6, SF_ubyte, isItalic),
      OF(OverTextRunRecord, 7, SF_ubyte, isUnderlined),
  };
  Field runs[3] = {
      sf_pointer_field(3, offsetof(OverTextRunArrayRecord, array), "array", OVERLAY_REC_RUN, 2, 0, 0, 1),
      OF(OverTextRunArrayRecord, 1, SF_ulong, avail),
      OF(OverTextRunArrayRecord, 2, SF_ulong, used),
  };
  Field volume[12] = {
      OF(OverVolumeDataRecord, 1, SF_double, sumTotal),
      OF(OverVolumeDataRecord, 2, SF_double, sumBorders),
      OF(OverVolumeDataRecord, 3, SF_ulong, numPixels),
      OF(OverVolumeDataRecord, 4, SF_ulong, numPixelsBorders),
      OF(OverVolumeDataRecord, 5, SF_double, minPixelValue),
      OF(OverVolumeDataRecord, 6, SF_double, maxPixelValue),
      OF(OverVolumeDataRecord, 7, SF_double, stdDeviation),
      OF(OverVolumeDataRecord, 8, SF_double, concentration),
      OF(OverVolumeDataRecord, 9, SF_ulong, type),
      OF(OverVolumeDataRecord, 10, SF_ubyte, hasUserLabel),
      OF(OverVolumeDataRecord, 11, SF_string, string),
      OP(OverVolumeDataRecord, 12, overlaySavePtr, OVERLAY_REC_SAVE),
  };
  Field lasso[10] = {
      OF(GspLassoRecord, 1, OVERLAY_REC_LOC, start),
      OF(GspLassoRecord, 2, OVERLAY_REC_BOX, bounds),
      OF(GspLassoRecord, 3, SF_slong, nsteps),
      OF(GspLassoRecord, 4, SF_ulong, swused),
      OF(GspLassoRecord, 5, SF_ulong, swavail),
      sf_pointer_field(6, offsetof(GspLassoRecord, steps), "steps", SF_ulong, 4, 0, 0, 5),
      OF(GspLassoRecord, 7, SF_double, integden),
      OF(GspLassoRecord, 8, SF_ulong, pixcnt),
      OF(GspLassoRecord, 9, SF_ushort, maxpix),
      OF(GspLassoRecord, 10, SF_ushort, minpix),
  };
  Record records[8];
  Dictionary dict;

  OverlayDictionary() {
    auto add = [this, n = 0](uint16_t type, const char* name, uint32_t size, Field* fields, std::size_t count) mutable {
      records[n++] = sf_record(type, name, size, fields, uint16_t(count), OVERLAY_DICTIONARY_VERSION);
    };
    add(OVERLAY_REC_SAVE, "OverlaySave", sizeof(OverlaySaveRecord), save, std::size(save));
    add(OVERLAY_REC_LOC, "OverImgloc", sizeof(Imgloc), loc, std::size(loc));
    add(OVERLAY_REC_BOX, "OverImgbox", sizeof(Imgbox), box, std::size(box));
    add(OVERLAY_REC_ARRAY, "OverlaySaveArray", sizeof(OverlaySaveArrayRecord), array, std::size(array));
    add(OVERLAY_REC_RUN, "OverTextRun", sizeof(OverTextRunRecord), run, std::size(run));
    add(OVERLAY_REC_RUN_ARRAY, "OverTextRunArray", sizeof(OverTextRunArrayRecord), runs, std::size(runs));
    add(OVERLAY_REC_VOLUME, "OverVolumeData", sizeof(OverVolumeDataRecord), volume, std::size(volume));
    add(OVERLAY_REC_LASSO, "OverLasso", sizeof(GspLassoRecord), lasso, std::size(lasso));
    dict.type = OVERLAY_DICTIONARY_NUMBER;
    dict.version = OVERLAY_DICTIONARY_VERSION;
    dict.nrecs = uint16_t(std::size(records));
    dict.records = records;
    dict.name = kOverlayDictionaryName;
    dict.tree = 1;
    sf_check_dictionary(&dict);
  }
};

#undef OF
#undef OP

void* overlay_record_alloc(uint32_t bytes, int, sf_statistics*, void* user) {
  return static_cast<OverlayRecordStore*>(user)->mAllocate(bytes);
}

template <class T>
T* checked(T* p) {
  if (!p) throw CTLMemoryException(kOverlayFileTag);
  return p;
}

// ---------------------------------------------------------------------------
// Tree -> records

void put_runs(const OverlaySave& d, OverlaySaveRecord* r, OverlayRecordStore* store) {
  if (!d.runs || d.runs->items.empty()) return;
  const std::size_t n = d.runs->items.size();
  OverTextRunRecord* runs = checked(store->mNew<OverTextRunRecord>(n));
  for (std::size_t i = 0; i < n; ++i) {
    const OverTextRun& from = d.runs->items[i];
    OverTextRunRecord& to = runs[i];
    to.string = store->mText(from.string);
    to.font = uint32_t(from.font);
    to.fontFace = store->mText(from.fontFace);
    to.fontSize = uint32_t(from.fontSize);
    to.color = from.color;
    to.scriptStyle = uint32_t(from.scriptStyle);
    to.isBold = from.isBold;
    to.isItalic = from.isItalic;
    to.isUnderlined = from.isUnderlined;
  }
  r->runs = {runs, uint32_t(n), uint32_t(n)};
}

GspLassoRecord* put_outline(const CLasso& outline, OverlayRecordStore* store) {
  struct RecordFree {
    void operator()(GspLassoRecord* r) const { CLasso::mFreeRecord(r); }
  };
  std::unique_ptr<GspLassoRecord, RecordFree> made(outline.mToRecord());
  GspLassoRecord* r = checked(store->mNew<GspLassoRecord>());
  *r = *made;
  r->steps = nullptr;
  if (made->steps && made->swused > 0) {
    r->steps = checked(store->mNew<uint32_t>(std::size_t(made->swused)));
    std::memcpy(r->steps, made->steps, std::size_t(made->swused) * sizeof(uint32_t));
  }
  return r;
}

void put_description(const OverlaySave& d, uint16_t parent, OverlaySaveRecord* r, OverlayRecordStore* store) {
  r->eType = d.eType;
  r->color = d.color;
  r->where = d.where;
  r->parentIndex = parent;
  r->start = d.start;
  r->end = d.end;
  r->startArrow = d.startArrow;
  r->endArrow = d.endArrow;
  r->rotationAngle = d.rotationAngle;
  r->orientation = d.orientation;
  r->alignment = d.alignment;
  r->bkgColor = d.bkgColor;
  r->bTransparentBkg = d.bTransparentBkg;
  put_runs(d, r, store);
}

// The statistics of a volume's data, named alike in the description and in
// the file's record.
template <class From, class To>
void copy_volume_statistics(const From& from, To* to) {
  to->sumTotal = from.sumTotal;
  to->sumBorders = from.sumBorders;
  to->numPixels = from.numPixels;
  to->numPixelsBorders = from.numPixelsBorders;
  to->minPixelValue = from.minPixelValue;
  to->maxPixelValue = from.maxPixelValue;
  to->stdDeviation = from.stdDeviation;
  to->concentration = from.concentration;
}

// The label's description is all zero for a volume without a label.
OverVolumeDataRecord* put_volume(const OverVolumeData& from, OverlayRecordStore* store) {
  OverVolumeDataRecord* to = checked(store->mNew<OverVolumeDataRecord>());
  copy_volume_statistics(from, to);
  to->type = from.type;
  to->hasUserLabel = from.hasUserLabel;
  to->string = store->mText(from.string);
  to->overlaySavePtr = checked(store->mNew<OverlaySaveRecord>());
  if (from.overlaySave) put_description(*from.overlaySave, 0, to->overlaySavePtr, store);
  return to;
}

void put_record(const COverlay& overlay, uint16_t parent, OverlaySaveRecord* r, OverlayRecordStore* store) {
  OverlaySave d;
  overlay.mDescribe(d);
  put_description(d, parent, r, store);
  if (d.volumeData) r->volumeDataPtr = put_volume(*d.volumeData, store);
  if (overlay_kind_is_free_hand(overlay.mKind()))
    if (const CLasso* outline = overlay.mGetOutline()) r->lassoPtr = put_outline(*outline, store);
}

// ---------------------------------------------------------------------------
// Records -> tree

CImageRect rect_of(const Imgbox& w) { return CImageRect(w.last.y, w.first.x, w.last.x, w.first.y); }

bool frame_sound(const Imgbox& w) {
  const int64_t width = int64_t(w.last.x) - w.first.x, height = int64_t(w.last.y) - w.first.y;
  return width >= 0 && height >= 0 && width <= kOverlaySpanLimit && height <= kOverlaySpanLimit;
}

// A closed outline of n unit steps goes round a box of at most n / 2 in
// width and height together.
bool outline_box_reachable(const GspLassoRecord& l) {
  const int64_t width = int64_t(l.bounds.last.x) - l.bounds.first.x;
  const int64_t height = int64_t(l.bounds.last.y) - l.bounds.first.y;
  return width >= 0 && height >= 0 && 2 * (width + height) <= int64_t(l.nsteps) + 4;
}

CLasso outline_of(const OverlaySaveRecord& r, const OverlayRecordStore& store) {
  const GspLassoRecord* l = r.lassoPtr;
  if (!l || store.mBytes(l) < sizeof(GspLassoRecord)) return CLasso();
  if (!lasso_record_sound(*l, store.mBytes(l->steps)) || !outline_box_reachable(*l)) return CLasso();
  return CLasso(*l);
}

template <class T>
const T* record_at(const T* p, const OverlayRecordStore& store) {
  return p && store.mBytes(p) >= sizeof(T) ? p : nullptr;
}

// The label's description is not read: the label is a child record.
std::unique_ptr<OverVolumeData> volume_data_of(const OverVolumeDataRecord& from, const OverlayRecordStore& store) {
  auto to = std::make_unique<OverVolumeData>();
  copy_volume_statistics(from, to.get());
  to->type = overlay_volume_type(from.type);
  to->hasUserLabel = from.hasUserLabel ? 1 : 0;
  to->string = store.mTextOf(from.string);
  return to;
}

// Volumes and matrices, the two kinds whose records open a group of their
// own. A volume's shape and label are its child records; a matrix's are
// its wells and frame, and it is checked once they are read.
CCompositeOverlay* rebuild_grouping_kind(CCompositeOverlay* parent, const OverlaySaveRecord& r,
                                         const OverlayRecordStore& store) {
  const OverlaySave d = overlay_description_of(r, store);
  if (r.eType == OVERLAY_TYPE_MATRIX) return new CMatrixOverlay(parent, d);
  if (!d.volumeData) throw CTLException(kNullVolumeData);
  return new CVolumeOverlay(parent, *d.volumeData);
}

// The overlay of one record under the parent, or null (plain groups, codes
// nobody writes, damaged rectangles); *group is the group made, if any.
COverlay* rebuild_one(CCompositeOverlay* parent, const OverlaySaveRecord& r, const OverlayRecordStore& store,
                      bool groups_allowed, CCompositeOverlay** group) {
  *group = nullptr;
  switch (r.eType) {
    case OVERLAY_TYPE_LINE:
    case OVERLAY_TYPE_LINE_WELL_FRAME:
      // A frame is one only inside a matrix.
      if (r.eType == OVERLAY_TYPE_LINE_WELL_FRAME && dynamic_cast<CMatrixOverlay*>(parent))
        return new CLineWellFrame(parent, overlay_description_of(r, store));
      return new CLineOverlay(parent, overlay_description_of(r, store));
    case OVERLAY_TYPE_TEXT:
    case OVERLAY_TYPE_AUTO_RENAME_TEMPLATE:
      return createTextOverlayFromRecord(parent, overlay_description_of(r, store));
    case OVERLAY_TYPE_ROTATED_RECT:
    case OVERLAY_TYPE_RECT_WELL_FRAME: {
      if (!frame_sound(r.where)) return nullptr;
      // The outline follows from the frame and the angle; a stored one is
      // not needed.
      auto* rect = r.eType == OVERLAY_TYPE_RECT_WELL_FRAME && dynamic_cast<CMatrixOverlay*>(parent)
                       ? new CRectWellFrame(parent, rect_of(r.where))
                       : new CRotatedRectOverlay(parent, rect_of(r.where));
      if (r.rotationAngle != 0) rect->mSetFrameAndAngle(rect_of(r.where), r.rotationAngle);
      return rect;
    }
    case OVERLAY_TYPE_FREE_HAND: {
      auto* shape = new CFreeHandOverlay(parent);
      shape->mSetLasso(outline_of(r, store));
      return shape;
    }
    case OVERLAY_TYPE_ROUND:
    case OVERLAY_TYPE_ROUND_OLD:
      return new CRoundOverlay(parent, outline_of(r, store));
    case OVERLAY_TYPE_VOLUME:
    case OVERLAY_TYPE_MATRIX:
      if (!groups_allowed) {
        if (r.eType == OVERLAY_TYPE_VOLUME && !record_at(r.volumeDataPtr, store)) throw CTLException(kNullVolumeData);
        return nullptr;
      }
      *group = rebuild_grouping_kind(parent, r, store);
      return *group;
    default:
      return nullptr;
  }
}

}  // namespace

// ---------------------------------------------------------------------------

Dictionary* overlay_file_dictionary() {
  static OverlayDictionary d;
  return &d.dict;
}

void* OverlayRecordStore::mAllocate(uint64_t bytes) {
  if (bytes > SIZE_MAX / 2) return nullptr;
  std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[std::size_t(std::max<uint64_t>(bytes, 1))]());
  if (!block) return nullptr;
  void* p = block.get();
  m_blocks.push_back(std::move(block));
  m_sizes[p] = bytes;
  return p;
}

uint64_t OverlayRecordStore::mBytes(const void* block) const {
  auto it = block ? m_sizes.find(block) : m_sizes.end();
  return it == m_sizes.end() ? 0 : it->second;
}

char* OverlayRecordStore::mText(const std::string& text) {
  if (text.empty()) return nullptr;
  char* p = checked(mNew<char>(text.size() + 1));
  std::memcpy(p, text.data(), text.size());
  return p;
}

std::string OverlayRecordStore::mTextOf(const char* text) const {
  const uint64_t bytes = mBytes(text);
  return bytes ? std::string(text, strnlen(text, std::size_t(bytes))) : std::string();
}

uint32_t overlay_volume_type(uint32_t stored) {
  return stored <= OVERLAY_VOLUME_BACKGROUND ? stored : OVERLAY_VOLUME_UNKNOWN;
}

OverlaySave overlay_description_of(const OverlaySaveRecord& r, const OverlayRecordStore& store) {
  OverlaySave d;
  d.eType = r.eType;
  d.color = r.color;
  d.where = r.where;
  d.parentIndex = r.parentIndex;
  d.start = r.start;
  d.end = r.end;
  d.startArrow = r.startArrow;
  d.endArrow = r.endArrow;
  d.rotationAngle = r.rotationAngle;
  d.orientation = r.orientation;
  d.alignment = r.alignment;
  d.bkgColor = r.bkgColor;
  d.bTransparentBkg = r.bTransparentBkg;
  if (r.eType == OVERLAY_TYPE_VOLUME)
    if (const OverVolumeDataRecord* data = record_at(r.volumeDataPtr, store)) d.volumeData = volume_data_of(*data, store);
  if (r.eType != OVERLAY_TYPE_TEXT && r.eType != OVERLAY_TYPE_AUTO_RENAME_TEMPLATE) return d;
  // A writer may keep no runs as a null array: an empty text.
  d.runs = std::make_unique<OverTextRunArray>();
  const uint64_t have = store.mBytes(r.runs.array) / sizeof(OverTextRunRecord);
  const uint64_t n = r.runs.array ? std::min<uint64_t>(r.runs.used, have) : 0;
  d.runs->items.reserve(std::size_t(n));
  for (uint64_t i = 0; i < n; ++i) {
    const OverTextRunRecord& from = r.runs.array[i];
    OverTextRun run;
    run.string = store.mTextOf(from.string);
    run.font = int32_t(from.font);
    run.fontFace = store.mTextOf(from.fontFace);
    run.fontSize = int32_t(std::min<uint32_t>(from.fontSize, INT32_MAX));
    run.color = from.color;
    run.scriptStyle = int32_t(from.scriptStyle);
    run.isBold = from.isBold;
    run.isItalic = from.isItalic;
    run.isUnderlined = from.isUnderlined;
    d.runs->items.push_back(std::move(run));
  }
  return d;
}

std::unique_ptr<OverlayRecordStore> overlay_records_of(const CRootOverlay& root, uint32_t regression_type) {
  auto store = std::make_unique<OverlayRecordStore>();
  store->header = checked(store->mNew<OverlaySaveArrayRecord>());
  store->header->regressionType = regression_type;
  // Depth first, each group's children from the back to the front: the
  // front child is pushed first and so comes last.
  struct Pending {
    const COverlay* overlay;
    uint32_t parent;
  };
  std::vector<Pending> todo, order;
  auto push_children = [&todo](const CCompositeOverlay& group, uint32_t parent) {
    for (int i = 0; i < group.mDirectChildCount(); ++i)
      if (const COverlay* child = group.mChildAt(i)) todo.push_back({child, parent});
  };
  push_children(root, 0);
  while (!todo.empty()) {
    const Pending p = todo.back();
    todo.pop_back();
    if (p.parent > kOverlayParentIndexLimit) throw CTLException(kOverlayFileTag);
    order.push_back(p);
    if (const auto* group = dynamic_cast<const CCompositeOverlay*>(p.overlay)) push_children(*group, uint32_t(order.size()));
  }
  if (order.empty()) return store;
  OverlaySaveRecord* records = checked(store->mNew<OverlaySaveRecord>(order.size()));
  for (std::size_t i = 0; i < order.size(); ++i)
    put_record(*order[i].overlay, uint16_t(order[i].parent), &records[i], store.get());
  store->header->array = records;
  store->header->used = store->header->avail = uint32_t(order.size());
  return store;
}

void overlay_write_records(SFB_Handle* file, int32_t dictionary_block, int32_t records_block,
                           const OverlaySaveArrayRecord& header) {
  if (!file) throw CTLException(kOverlayFileTag);
  Dictionary* dict = overlay_file_dictionary();
  file->mWriteDictionary(dictionary_block, 0, dict);
  file->mWriteRecords(records_block, 0, dict, &header, 1, OVERLAY_REC_ARRAY);
}

std::unique_ptr<OverlayRecordStore> overlay_read_records(SFB_Handle* file, int32_t dictionary_block,
                                                         int32_t records_block) {
  if (!file) throw CTLException(kOverlayFileTag);
  file->mReadDictionary(dictionary_block, 0);
  struct DropDictionary {
    SFB_Handle* file;
    ~DropDictionary() { file->mDropFileDictionary(); }
  } drop{file};
  auto store = std::make_unique<OverlayRecordStore>();
  sf_result result;
  file->mReadRecords(records_block, 0, overlay_file_dictionary(), &result, &overlay_record_alloc, store.get(), nullptr);
  store->header = const_cast<OverlaySaveArrayRecord*>(
      record_at(static_cast<const OverlaySaveArrayRecord*>(result.address), *store));
  if (result.type != OVERLAY_REC_ARRAY || !store->header) return nullptr;
  return store;
}

bool overlay_rebuild_tree(CRootOverlay* root, const OverlayRecordStore& store) {
  const OverlaySaveArrayRecord* h = store.header;
  bool as_written = true;
  if (!root || !h || !h->array) return as_written;
  const uint64_t n = std::min<uint64_t>(h->used, store.mBytes(h->array) / sizeof(OverlaySaveRecord));
  // The groups open at the current record, innermost last, each with the
  // 1-based position of its record (the root 0).
  struct Open {
    CCompositeOverlay* group;
    uint64_t position;
  };
  std::vector<Open> open{{root, 0}};
  // A volume knows its shape and label once its records are read; a matrix
  // that does not make its grid is taken apart (and the blocks kept as
  // read).
  auto close = [&open, &as_written] {
    if (auto* volume = dynamic_cast<CVolumeOverlay*>(open.back().group)) volume->mAdoptChildren(false);
    if (auto* matrix = dynamic_cast<CMatrixOverlay*>(open.back().group))
      if (!matrix_settle_after_read(matrix)) as_written = false;
    open.pop_back();
  };
  for (uint64_t i = 0; i < n; ++i) {
    const OverlaySaveRecord& r = h->array[i];
    // A record belongs to the nearest group built at or before its parent.
    while (open.size() > 1 && open.back().position > r.parentIndex) close();
    CCompositeOverlay* group = nullptr;
    COverlay* built = rebuild_one(open.back().group, r, store, open.size() <= kOverlayGroupDepthLimit, &group);
    if (built) built->mSetColor(OVERLAY_COLOR_NORMAL);
    if (group) open.push_back({group, i + 1});
  }
  while (open.size() > 1) close();
  return as_written;
}
