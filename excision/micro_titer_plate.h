// A microtiter plate (or tube rack) that cut spots are put into: its kind,
// the order its wells are counted in, name and barcode, its keys in the
// laboratory database and at the identification service, and which wells
// already hold a cut. A plain value: copies carry their own well map.
//
// Beside it, the same geometry from a plate type and a fill order alone.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "foundation/stable_records.h"

// Plate types (m_size).
enum : int32_t { MTP_TYPE_UNKNOWN = 0, MTP_TYPE_96_WELL = 1, MTP_TYPE_384_WELL = 2, MTP_TYPE_96_TUBE = 3 };
// Fill orders (m_sort): row by row (A1, A2, ...) or column by column
// (A1, B1, ...); the geometry treats every value but 1 as by columns.
enum : int32_t { MTP_FILL_BY_ROWS = 1, MTP_FILL_BY_COLUMNS = 2 };

// The enumerations of the excision records (plates, cut requests, spot-cut
// tables) are 4 bytes in their files.
constexpr uint32_t kExcisionEnumBytes = 4;

// The stored texts with their terminators.
constexpr std::size_t kMtpNameBytes = 61;
constexpr std::size_t kMtpBarcodeBytes = 25;
// The rows and columns any plate has at most.
constexpr int kMtpMaxRows = 16;
constexpr int kMtpMaxColumns = 24;
// The longest laboratory database key the stored record carries.
constexpr std::size_t kMtpMaxKeyLength = 15;
// The stored key: 4 bytes kept as found, the text and its terminator in the
// next 16, its length (32 bits) in the last 4.
constexpr std::size_t kMtpKeyWords = 3;
constexpr std::size_t kMtpKeyTextOffset = 4;
constexpr std::size_t kMtpKeyLengthOffset = 20;

int mtp_type_well_count(int32_t type);
int mtp_type_row_count(int32_t type);
int mtp_type_column_count(int32_t type);
// "96 wells", "384 wells", "96 tubes" or "unknown".
const char* mtp_type_wells_name(int32_t type);
// The short key ("96mtp", "384mtp", "96tube") or the label ("96 well MTP",
// "384 well MTP", "96 tube rack"); "unknown" for another type.
const char* mtp_type_name(int32_t type, bool shortKey);
const char* mtp_fill_order_name(int32_t order);
// Row and column from 0 of a well index (taken as 16 bits), for the three
// plate types.
int mtp_well_row(int32_t type, int32_t order, int index);
int mtp_well_column(int32_t type, int32_t order, int index);
int mtp_well_index(int32_t type, int32_t order, int row, int column);
// "A01", or "A,01" with a separator; empty at or beyond the well count.
std::string mtp_well_name(int32_t type, int32_t order, int index, char separator);
// "A" for row 0 ("A" for a row beyond any plate); "01" for column 0 ("01"
// for a column beyond any plate).
std::string mtp_row_name(int row);
std::string mtp_column_name(int column);

// Millimetres from well A1: the row and the column times the type's pitch.
struct MtpOffset {
  float row, column;
};
// A well not on the plate type (at or beyond its well count, or an unknown
// type) throws CTLException: a robot sent there would cut into another well.
MtpOffset mtp_well_offset(int32_t type, int32_t order, int index);

// The plate as the stable file stores it (record "CMicroTiterPlate"); the
// document that stores plates chooses its record type and version.
struct MtpStoredPlate {
  int64_t m_id;
  uint16_t m_pltn;
  char m_name[kMtpNameBytes];
  char m_barcode[kMtpBarcodeBytes];
  int32_t m_size;
  int32_t m_sort;
  int64_t m_platePK[kMtpKeyWords];
  uint8_t m_sendToAmbrova;
  uint32_t m_lastUploadClock;
  uint8_t* m_alloc_map;
  uint32_t m_alloc_map_len;
};

class CMicroTiterPlate {
 public:
  CMicroTiterPlate();
  // A new plate of that kind: an identifier made, every well free.
  CMicroTiterPlate(int32_t type, int32_t order);
  CMicroTiterPlate(const CMicroTiterPlate& other);
  CMicroTiterPlate& operator=(const CMicroTiterPlate& other);
  virtual ~CMicroTiterPlate();

  // The description of MtpStoredPlate with that type number and version.
  static Record sRecordType(uint16_t typeNumber, uint16_t version);

  int64_t mGetId(bool renew);
  int64_t mId() const { return m_id; }

  // Bounded copies: longer texts are cut.
  void mSetName(const char* text);
  void mSetBarcode(const char* text);
  const char* mGetName() const { return m_name; }
  const char* mGetBarcode() const { return m_barcode; }
  const char* mGetSizeName() const { return mtp_type_wells_name(m_size); }
  const char* mGetOrderName() const { return mtp_fill_order_name(m_sort); }
  // A blank name becomes "Plate007" for plate 7.
  void mSetPlateNumber(uint16_t number);
  uint16_t mGetPlateNumber() const { return m_pltn; }

  // The laboratory database's key: one longer than the stored record
  // carries (kMtpMaxKeyLength) throws CTLException and keeps the old one.
  void mSetPlateKey(const std::string& key);
  const std::string& mGetPlateKey() const { return m_platePK; }

  // A change of type frees every well; the current type keeps the order too.
  void mSetType(int32_t type, int32_t order);
  int32_t mGetType() const { return m_size; }
  int32_t mGetFillOrder() const { return m_sort; }

  int mGetRowCount() const { return mtp_type_row_count(m_size); }
  int mGetColumnCount() const { return mtp_type_column_count(m_size); }
  int mGetWellCount() const { return mtp_type_well_count(m_size); }
  int mGetWellRow(int index) const { return mtp_well_row(m_size, m_sort, index); }
  int mGetWellColumn(int index) const { return mtp_well_column(m_size, m_sort, index); }
  // A row or column beyond any plate becomes 0 first.
  int mWellIndexAt(int row, int column) const;
  std::string mGetWellName(int index, char separator) const { return mtp_well_name(m_size, m_sort, index, separator); }

  // Whether the index, whole, names a well of the map.
  bool mHasWell(int index) const;
  // The well calls need a well of the map: others throw CTLException
  // naming the index, rather than touch memory the map does not have.
  void mSetWellUsed(int index);
  void mFreeWell(int index);
  bool mIsWellUsed(int index) const;
  int mCountUsedWells() const;
  int mCountFreeWells() const;
  uint32_t mWellMapLength() const { return m_alloc_map_len; }
  bool mHasFreeWell() const;
  // The first free well in index order, used when mark is set; a full
  // plate throws CTLException "No well available." and stays as it is.
  int mTakeFreeWell(bool mark);
  void mFreeWellMap();
  // The other plate's wells, when it is of this type and has a map.
  void mCopyWellMap(const CMicroTiterPlate& other);
  // The other plate's name, barcode and wells.
  void mUpdateFrom(const CMicroTiterPlate& other);

  // The same rows and columns (a 96-well plate and a 96-tube rack are).
  bool mSameGeometry(const CMicroTiterPlate& other) const;
  // Name, barcode and the send flag compared byte by byte.
  bool mEquals(const CMicroTiterPlate& other) const;
  // Every member back to that of a plate made empty.
  void mClear();

  // The stored form: its well map points into this plate's map, valid while
  // the plate lives and keeps its type.
  MtpStoredPlate mToRecord() const;
  // Takes a stored record, refusing (CTLException, this plate unchanged)
  // a name, barcode or key without its terminator, a key longer than
  // kMtpMaxKeyLength or not of its stored length, and a well map that is
  // neither absent nor of the type's well count.
  void mFromRecord(const MtpStoredPlate& record);

  int64_t m_id = 0;
  uint16_t m_pltn = 0;
  char m_name[kMtpNameBytes] = {};
  char m_barcode[kMtpBarcodeBytes] = {};
  int32_t m_size = MTP_TYPE_UNKNOWN;
  int32_t m_sort = 0;
  bool m_sendToAmbrova = false;
  uint32_t m_lastUploadClock = 0;
  // Carried by copies and emptied by mClear; the stored record has neither.
  int32_t m_carriedValue = 0;
  std::string m_carriedText;

 private:
  std::string m_platePK;
  // The stored key's first bytes as a record brought them, written back
  // unchanged.
  uint8_t m_keyLead[kMtpKeyTextOffset] = {};

  void mMakeWellMap(uint32_t length);
  uint32_t mCheckedWell(int index) const;

  struct MapFree {
    void operator()(uint8_t* map) const;
  };
  std::unique_ptr<uint8_t[], MapFree> m_alloc_map;
  uint32_t m_alloc_map_len = 0;
};

// A plate with a text for some of its wells, as the well diagrams show them
// (the identification service's wells say where their samples came from).
class CAmbrovaPlate : public CMicroTiterPlate {
 public:
  // An empty plate, not in use, without texts.
  CAmbrovaPlate() = default;
  // A new plate of that type and fill order, not in use, without texts.
  CAmbrovaPlate(int32_t type, int32_t order) : CMicroTiterPlate(type, order) {}
  CAmbrovaPlate(const CMicroTiterPlate& plate, int inUse) : CMicroTiterPlate(plate), m_inUse(inUse) {}
  // Copies carry the plate, the use flag and the texts.
  CAmbrovaPlate(const CAmbrovaPlate&) = default;
  CAmbrovaPlate& operator=(const CAmbrovaPlate&) = default;
  ~CAmbrovaPlate() override = default;

  // The other entry's name, barcode and wells (as a plate's update), then
  // its use flag and texts.
  using CMicroTiterPlate::mUpdateFrom;
  void mUpdateFrom(const CAmbrovaPlate& other);

  // The first label of a well stays.
  void mAddWellLabel(uint16_t well, const std::string& text) { m_wellLabels.emplace(well, text); }
  const std::map<uint16_t, std::string>& mWellLabels() const { return m_wellLabels; }
  // The well's text, or the empty text.
  const std::string& mGetWellText(uint16_t well) const;

  // 1 for plates that take part (the identification service's, and plates
  // made to be shown); entries with 0 are skipped where plates are
  // collected.
  int m_inUse = 0;

 private:
  std::map<uint16_t, std::string> m_wellLabels;
};
