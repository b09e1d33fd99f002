// The overlays of an image inside its stable file: the dictionary "Overlay
// Header" (number 1000, version 1000), the records it describes, the
// records made from a tree for a write, and the tree rebuilt from records
// read back (or from a copy's records).
//
// Two blocks of the image's file hold them: the dictionary block and a
// records block with one OverlaySaveArrayRecord (type 1004) and what it
// points to. The array lists every overlay below the root in depth-first
// pre-order with each group's children from the back to the front;
// parentIndex is 0 under the root, else the 1-based position of the
// parent's record.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "detection/lasso.h"
#include "foundation/coordinates.h"
#include "overlays/overlay_record.h"

class CCompositeOverlay;
class CRootOverlay;
class SFB_Handle;
struct Dictionary;

// The dictionary and its record types.
enum : uint16_t {
  OVERLAY_DICTIONARY_NUMBER = 1000,
  OVERLAY_DICTIONARY_VERSION = 1000,
  OVERLAY_REC_SAVE = 1000,
  OVERLAY_REC_LOC = 1001,
  OVERLAY_REC_BOX = 1003,
  OVERLAY_REC_ARRAY = 1004,
  OVERLAY_REC_RUN = 1005,
  OVERLAY_REC_RUN_ARRAY = 1006,
  OVERLAY_REC_VOLUME = 1007,
  OVERLAY_REC_LASSO = 1008,  // the gel spots file's lasso record
};
constexpr const char* kOverlayDictionaryName = "Overlay Header";

// The blocks of the three image kinds that keep overlays.
enum : int32_t {
  OVERLAY_BLOCKS_SCAN_DICTIONARY = 142,
  OVERLAY_BLOCKS_SCAN_RECORDS = 143,
  OVERLAY_BLOCKS_FILTERED_DICTIONARY = 131,
  OVERLAY_BLOCKS_FILTERED_RECORDS = 132,
  OVERLAY_BLOCKS_GAUSSIAN_DICTIONARY = 142,
  OVERLAY_BLOCKS_GAUSSIAN_RECORDS = 143,
};

// Volume types of a volume's data record.
enum : uint32_t {
  OVERLAY_VOLUME_UNKNOWN = 0,
  OVERLAY_VOLUME_STANDARD = 1,
  OVERLAY_VOLUME_BACKGROUND = 2,
};

// The stored records (in memory with native pointers; the file layout holds
// every pointer in 32 bits). Texts are zero-terminated.
struct OverTextRunRecord {
  char* string;
  uint32_t font;
  char* fontFace;
  uint32_t fontSize;
  uint32_t color;
  uint32_t scriptStyle;
  uint8_t isBold;
  uint8_t isItalic;
  uint8_t isUnderlined;
};

struct OverTextRunArrayRecord {
  OverTextRunRecord* array;
  uint32_t avail;
  uint32_t used;
};

struct OverlaySaveRecord;

struct OverVolumeDataRecord {
  double sumTotal;
  double sumBorders;
  uint32_t numPixels;
  uint32_t numPixelsBorders;
  double minPixelValue;
  double maxPixelValue;
  double stdDeviation;
  double concentration;  // -1: none
  uint32_t type;
  uint8_t hasUserLabel;
  char* string;                       // the label text
  OverlaySaveRecord* overlaySavePtr;  // the label's description
};

struct OverlaySaveRecord {
  uint32_t eType;
  uint32_t color;
  Imgbox where;
  uint16_t parentIndex;
  Imgloc start;
  Imgloc end;
  uint8_t startArrow;
  uint8_t endArrow;
  double rotationAngle;
  uint32_t orientation;
  OverTextRunArrayRecord runs;
  uint32_t alignment;
  uint32_t bkgColor;
  uint8_t bTransparentBkg;
  OverVolumeDataRecord* volumeDataPtr;
  GspLassoRecord* lassoPtr;
};

struct OverlaySaveArrayRecord {
  OverlaySaveRecord* array;
  uint32_t avail;
  uint32_t used;
  uint32_t regressionType;
};

Dictionary* overlay_file_dictionary();

// The storage of one set of records, made for a write or handed out to the
// record reader: zero-filled blocks, each with its size, all freed with the
// store.
class OverlayRecordStore {
 public:
  OverlayRecordStore() = default;
  OverlayRecordStore(const OverlayRecordStore&) = delete;
  OverlayRecordStore& operator=(const OverlayRecordStore&) = delete;

  // Null when memory runs out.
  void* mAllocate(uint64_t bytes);
  // The size of a block of the store; 0 for null or any other address.
  uint64_t mBytes(const void* block) const;
  template <class T>
  T* mNew(std::size_t count = 1) {
    return static_cast<T*>(mAllocate(uint64_t(sizeof(T)) * count));
  }
  // A copy of the text; null for an empty one.
  char* mText(const std::string& text);
  // The text of a stored string, never past its block; empty for null.
  std::string mTextOf(const char* text) const;

  // The root of the set: the save array.
  OverlaySaveArrayRecord* header = nullptr;

 private:
  std::vector<std::unique_ptr<uint8_t[]>> m_blocks;
  std::unordered_map<const void*, uint64_t> m_sizes;
};

// The records of a tree, root excluded; the header with used = avail = the
// number of overlays and the regression type. Throws CTLException when a
// parent's position does not fit the 16-bit parent index or memory runs out.
std::unique_ptr<OverlayRecordStore> overlay_records_of(const CRootOverlay& root, uint32_t regression_type);

// Writes the dictionary into one block and the records into the other.
void overlay_write_records(SFB_Handle* file, int32_t dictionary_block, int32_t records_block,
                           const OverlaySaveArrayRecord& header);
// The records of the two blocks; null when the records block holds no save
// array. Stable-file failures pass on.
std::unique_ptr<OverlayRecordStore> overlay_read_records(SFB_Handle* file, int32_t dictionary_block,
                                                         int32_t records_block);

// The overlays of the records rebuilt under the root (the caller marks
// them unmodified). Records are outside input: damage they can carry is
// read as described in overlay_file.cpp. A volume record without volume
// data throws CTLException with "Null volume data ptr". Volumes register
// with the manager of the root's container when it has one. False when
// records of matrices or well frames came back in a plainer form (a group,
// a rectangle, a line): until those kinds are built, a save of the tree
// would not write them as they were.
bool overlay_rebuild_tree(CRootOverlay* root, const OverlayRecordStore& records);

// A stored volume type, read as Unknown when it is none of the three.
uint32_t overlay_volume_type(uint32_t stored);
// The description of a stored record, with its runs (text records only;
// none when the record has no array) and its volume data (volume records
// that have it; the label's description left out), without its outline.
OverlaySave overlay_description_of(const OverlaySaveRecord& record, const OverlayRecordStore& store);
