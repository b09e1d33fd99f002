// The overlay records block of an image's file, read through the "Overlay
// Header" dictionary and rebuilt into a tree. Whatever the block holds, the
// tree rebuilt is one whose own records rebuild it as it is (plain groups
// aside, which build nothing by design; a matrix that is no grid was taken
// apart by the first rebuild).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/exceptions.h"
#include "foundation/stable_file.h"
#include "fuzz/support/fuzz_support.h"
#include "overlays/overlay.h"
#include "overlays/overlay_file.h"
#include "overlays/overlay_record.h"

namespace {

constexpr int32_t kDictionaryBlock = OVERLAY_BLOCKS_SCAN_DICTIONARY;
constexpr int32_t kRecordsBlock = OVERLAY_BLOCKS_SCAN_RECORDS;
// Angles are compared to the millionth of a degree: a rebuilt tree may
// bring a vanishing negative angle to 0, which the eye cannot tell apart.
constexpr double kAngleSteps = 1e6;

// The records of a tree as comparable lines; false when a record is of a
// kind that comes back in another form.
bool lines_of(const CRootOverlay& root, std::vector<std::string>* lines) {
  auto store = overlay_records_of(root, 0);
  const OverlaySaveArrayRecord& h = *store->header;
  for (uint32_t i = 0; i < h.used; ++i) {
    const OverlaySaveRecord& r = h.array[i];
    if (r.eType == OVERLAY_TYPE_COMPOSITE) return false;
    std::string s = std::to_string(r.eType) + ' ' + std::to_string(r.parentIndex) + ' ' +
                    std::to_string(r.where.first.x) + ',' + std::to_string(r.where.first.y) + ',' +
                    std::to_string(r.where.last.x) + ',' + std::to_string(r.where.last.y) + ' ' +
                    std::to_string(r.start.x) + ',' + std::to_string(r.start.y) + ',' + std::to_string(r.end.x) +
                    ',' + std::to_string(r.end.y) + ' ' + std::to_string(std::lround(double(r.rotationAngle) * kAngleSteps)) + ' ' +
                    std::to_string(r.runs.used);
    for (uint32_t k = 0; k < r.runs.used; ++k)
      if (r.runs.array[k].string) s += std::string(" ") + r.runs.array[k].string;
    if (const OverVolumeDataRecord* v = r.volumeDataPtr)
      s += " volume " + std::to_string(v->type) + ' ' + std::to_string(v->hasUserLabel) + ' ' +
           std::string(v->string ? v->string : "");
    if (const GspLassoRecord* l = r.lassoPtr) s += " outline " + std::to_string(l->nsteps);
    lines->push_back(s);
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size > UINT32_MAX) return 0;
  const std::string path = fuzz::scratchDir() + "/overlays.stable";
  try {
    {
      SFB_HandlePtr made = sfb_create(path.c_str(), kSfbMinBlocks, "overlays", false, false);
      OverlaySaveArrayRecord empty{};
      overlay_write_records(made.get(), kDictionaryBlock, kRecordsBlock, empty);
      made->mWriteRawBlock(kRecordsBlock, 0, data, uint32_t(size), SFB_RESERVE_DISCARD);
      made->mClose();
    }
    SFB_HandlePtr file = sfb_open(path.c_str(), false, false);
    std::unique_ptr<OverlayRecordStore> records = overlay_read_records(file.get(), kDictionaryBlock, kRecordsBlock);
    if (!records) return 0;
    CRootOverlay root;
    overlay_rebuild_tree(&root, *records);
    std::vector<std::string> first, second;
    if (!lines_of(root, &first)) return 0;
    CRootOverlay again;
    overlay_rebuild_tree(&again, *overlay_records_of(root, 0));
    if (!lines_of(again, &second) || first != second) fuzz::fail("a rebuilt tree's own records rebuild another");
  } catch (const CTLException&) {
  }
  return 0;
}
