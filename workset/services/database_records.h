// The laboratory server's objects as the program holds them: plain value
// records of its projects, experiments, samples, gels and their images,
// documents, sample/gel pairs, plates with their wells and identification
// hits, mass-spectrometry runs, and the spot lists and spot sets the program
// sends. Each reader fills a record from one element of a reply and never
// clears it first: lists grow. Readers and queries never fail: what is
// missing reads as the empty text, 0 or an empty list.
//
// A text is kept as the bytes came; an int is read from the leading decimal
// of its text (blanks and a sign allowed; what lies beyond the range reads
// as its nearest end); a float likewise, narrowed to 32 bits. Keys ("pk")
// are texts compared as exact bytes.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "workset/items/item_types.h"

class XMLDocNode;

struct DBAttribute {
  std::string name, value;
  DBAttribute() = default;
  DBAttribute(std::string n, std::string v) : name(std::move(n)), value(std::move(v)) {}
};

struct DBNamePk {
  std::string name, pk;
  DBNamePk() = default;
  DBNamePk(std::string n, std::string p) : name(std::move(n)), pk(std::move(p)) {}
  // By name ignoring case, ties by pk ignoring case.
  static bool mLessByName(const DBNamePk& a, const DBNamePk& b);
};

// The common head of samples, gels, images, plates and MS runs.
struct DBNamedRecord {
  std::string pk;
  // The object's number in an experiment being set up; filled by the
  // program, never read.
  std::string number;
  std::string name;
  std::vector<DBAttribute> attributes;

  // "pk" and "name", then the "attributes" found by the descendant search.
  void mRead(const XMLDocNode& element);
  void mReadAttributes(const XMLDocNode& attributes);
};

struct DBSample : DBNamedRecord {};

struct DBImage : DBNamedRecord {
  std::string document_pk, sample_pk;
  void mRead(const XMLDocNode& element);
};

enum : int32_t { DB_GEL_UNKNOWN = 0, DB_GEL_1D = 1, DB_GEL_2D = 2 };

struct DBGel : DBNamedRecord {
  int32_t type = DB_GEL_UNKNOWN;
  std::vector<DBImage> images;
  void mRead(const XMLDocNode& element);
  // "1D", "2D" or "unknown".
  const char* mGetTypeText() const;
};

// The workset item type and subtype a document's type names by its
// extension; type 0 when none does.
struct DBDocumentKind {
  int32_t type = 0;
  int16_t subtype = 0;
};

struct DBDocument {
  std::string pk;
  std::string name;
  // 64 bits: documents above 2 GiB keep their size.
  int64_t size = 0;
  std::string type;
  std::string checked_out_by, checked_out_on;
  std::string checksum;
  std::string gel_pk, image_pk, sample_pk;

  void mRead(const XMLDocNode& element);
  DBDocumentKind mGetKind() const;
  bool mIsExperiment() const { return mGetKind().type == WS_KIND_EXPERIMENT; }
  bool mIsGelImage() const;
  bool mIsScan() const { return mGetKind().type == WS_KIND_SCAN; }
  // A TIFF or JPEG picture.
  bool mIsPictureFile() const;
  // A file of this system: the type begins with "gel" in any case.
  bool mIsOwnFormat() const;
  bool mIsCheckedOut() const { return !checked_out_by.empty(); }
  bool mIsCheckedOutTo(const std::string& user, const std::string& workstation) const;
  // Checked out to the user and workstation of the current server login
  // (WsDatabaseServices).
  bool mIsCheckedOutToMe() const;
  // "user on workstation", "--" when free.
  std::string mGetClaimText() const;
  static int sCountOwnFormat(const std::vector<DBDocument>& documents);
  static int sCountScans(const std::vector<DBDocument>& documents);
};

struct DBGelSample {
  std::string sample_pk, gel_pk;
  DBGelSample() = default;
  DBGelSample(std::string s, std::string g) : sample_pk(std::move(s)), gel_pk(std::move(g)) {}
};

struct DBExperiment {
  std::string pk, name, status;
  std::string locked_by, checked_out_on;
  std::vector<DBDocument> documents;
  std::vector<DBGel> gels;
  std::vector<DBSample> samples;
  std::vector<DBGelSample> gel_samples;

  void mRead(const XMLDocNode& element);
  void mReadSamples(const XMLDocNode& samples);
  void mReadDocuments(const XMLDocNode& documents);
  void mReadGels(const XMLDocNode& gels);
  void mReadGelSamples(const XMLDocNode& pairs);

  bool mIsLocked() const { return !locked_by.empty(); }
  // The workstation is not compared.
  bool mIsLockedBy(const std::string& user) const { return !locked_by.empty() && locked_by == user; }
  bool mIsLockedByMe() const;
  // The user holding the lock, "--" when free.
  std::string mGetLockedByText() const { return locked_by.empty() ? "--" : locked_by; }
  const DBDocument* mFindDocument(const std::string& pk) const;
  const DBGel* mFindGel(const std::string& pk) const;
  const DBSample* mFindSample(const std::string& pk) const;
  // The first experiment document of the list, -1 for none.
  static int sFindExperimentDocument(const std::vector<DBDocument>& documents);
  const DBImage* mFindScanImageOfGel(const std::string& gel) const;
  std::string mFindGelOfDocument(const std::string& document) const;
  std::string mFindSampleOfGel(const std::string& gel) const;
  std::string mFindSampleOfDocument(const std::string& document) const;
  // The pairs, and those whose gel has an image whose document is a scan.
  std::pair<int, int> mCountPairsWithScan() const;
  bool mAllPairsHaveScan() const;
  bool mAnyPairHasScan() const;
  // At least one scan document, and each has an item of its server
  // document key under the workset root.
  bool mAllScansInWorkset() const;
  void mListGelImageDocuments(std::vector<std::string>* list) const;
  void mListGelImageDocumentsOfSample(std::vector<std::string>* list, const std::string& sample) const;

 private:
  bool mGelHasScan(const std::string& gel) const;
};

struct DBIdentHit {
  std::string accession, identifier, name;
  float raw_score = 0, normal_score = 0;
  std::string score_type;
  float coverage = 0, mw = 0, pi = 0;
  int32_t num_peptides = 0;
  std::string sequence;
  std::string report_root, report_url;
  void mRead(const XMLDocNode& element);
};

struct DBWell {
  std::string sample_pk, sample_name;
  int32_t row = 0, column = 0;
  std::vector<DBIdentHit> idents;
  void mRead(const XMLDocNode& element);
};

enum : int32_t { DB_PLATE_MICROTITER = 1, DB_PLATE_TARGET = 2 };

struct DBPlate : DBNamedRecord {
  std::string barcode;
  int32_t plate_type = 0;
  int32_t rows = 0, columns = 0;
  std::vector<DBWell> wells;
  void mRead(const XMLDocNode& element);
};

struct DBMSRun : DBNamedRecord {
  std::string type, date, instrument, search_sw, instrument_sw, sequence_db;
  void mRead(const XMLDocNode& element);
};

struct DBSpot {
  std::string number;
  float cx = 0, cy = 0, sx = 0, sy = 0;
  float raw_qty = 0, norm_qty = 0;
};

struct DBSpotList {
  std::string reserved;
  std::string gel_pk, image_pk;
  std::string qty_units;
  std::vector<DBSpot> spots;
};

// One cut to report: the spot of a gel image cut into a well of a plate
// (row and column counted from 1). Pooled: the well takes the cuts of other
// items of the same run too (a pooled table's one well per spot); the
// "Create Excision" requests do not send it.
struct DBExcision {
  std::string gel_pk, image_pk, plate_pk;
  int32_t row = 0, column = 0;
  std::string spot_number;
  bool pooled = false;
};

struct DBSpotSet {
  std::string name;
  std::string reserved;
  std::vector<DBAttribute> attributes;
  std::vector<std::string> spots;
  std::string gel_name;
};

// The server's record types, as a base of the client and of the panels
// that show them.
class DatabaseAdapterTypes {
 public:
  virtual ~DatabaseAdapterTypes() = default;
  using Attribute = DBAttribute;
  using NamePk = DBNamePk;
  using NamedRecord = DBNamedRecord;
  using Sample = DBSample;
  using Image = DBImage;
  using Gel = DBGel;
  using Document = DBDocument;
  using DocumentKind = DBDocumentKind;
  using GelSample = DBGelSample;
  using Experiment = DBExperiment;
  using IdentHit = DBIdentHit;
  using Well = DBWell;
  using Plate = DBPlate;
  using MSRun = DBMSRun;
  using Spot = DBSpot;
  using SpotList = DBSpotList;
  using SpotSet = DBSpotSet;
  using Excision = DBExcision;
};

// Whether a name from the server can be a file in the folder meant for it:
// not empty, no folder separator ("/", "\"), no drive colon, no ".." and
// no leading "." (no hidden file, no "." or ".." entry).
bool db_plain_file_name(const std::string& name);

// The leading decimal of a text as the server's numbers are read: blanks
// and a sign allowed, reading stops at the first other character, 0 when
// there is no digit; beyond the range, its nearest end.
int64_t db_decimal(const std::string& text);
int32_t db_decimal32(const std::string& text);
