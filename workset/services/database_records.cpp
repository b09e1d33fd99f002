/*
 * Turns the elements of a server reply into records and answers questions about them. An
 * experiment reads its four lists through the readers of its parts, and these share the small
 * attribute helpers at the top. Nothing links the records but their key texts, so the queries
 * follow keys by linear search: from a gel to its images, from an image to its document, from a
 * document's type to a workset kind. Two questions reach beyond the record: what belongs to the
 * current login asks the database services, and whether the scans are loaded asks the workset
 * root.
 */
#include "workset/services/database_records.h"

#include <strings.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "foundation/xml_document.h"
#include "workset/items/wsitem.h"
#include "workset/services/database_services.h"

namespace {

// The type's part that names the kind is looked at only this far.
constexpr std::size_t kDbTypeChars = 63;
// Own documents' types begin with the product's first letters.
constexpr const char* kDbOwnTypePrefix = "gel";
// Has to stay the length of the prefix above: it is both the least size of an own type and the
// number of characters compared.
constexpr std::size_t kDbOwnTypeChars = 3;
constexpr const char* kDbFreeClaim = "--";

std::string text_of(const XMLDocNode& e, const char* name) { return e.mGetAttribute(name); }
int32_t int_of(const XMLDocNode& e, const char* name) { return db_decimal32(e.mGetAttribute(name)); }

// The tree's decimal floating conversion, narrowed to 32 bits; a value
// beyond the float range reads as its nearest end.
float float_of(const XMLDocNode& e, const char* name) {
  // atof gives 0 for a text that does not start with a number, so a missing score reads as 0.
  const double v = std::atof(e.mGetAttribute(name).c_str());
  constexpr double kMost = std::numeric_limits<float>::max();
  if (std::isnan(v)) return std::numeric_limits<float>::quiet_NaN();
  // Limited while still a double, because converting a value outside the float range is undefined:
  // 1e300 becomes the largest float, -1e300 its negative.
  return float(v > kMost ? kMost : v < -kMost ? -kMost : v);
}

// The attribute's text when it is there, else the field as it was.
void read_if_present(const XMLDocNode& e, const char* name, std::string* field) {
  // An absent attribute leaves the field alone, whereas assigning text_of would empty it.
  if (e.mHasAttribute(name)) *field = e.mGetAttribute(name);
}

std::vector<XMLDocNode*> direct_children(const XMLDocNode& e, const char* tag) {
  std::vector<XMLDocNode*> out;
  e.mFindChildren(tag, &out);
  return out;
}

// One default record read from each direct child of the tag, appended.
template <class Record>
void read_children(const XMLDocNode& parent, const char* tag, std::vector<Record>* out) {
  for (const XMLDocNode* c : direct_children(parent, tag)) {
    // A fresh record for each child, since readers append to their lists and would carry entries
    // over from the sibling before.
    Record r;
    r.mRead(*c);
    out->push_back(std::move(r));
  }
}

// The first match wins when keys repeat. The pointer leads into the list itself, so it is lost
// once the list grows or is destroyed.
template <class Record>
const Record* find_by_pk(const std::vector<Record>& list, const std::string& key) {
  for (const Record& r : list)
    if (r.pk == key) return &r;
  return nullptr;
}

bool is_gel_image_kind(int32_t type) { return type == WS_KIND_SCAN || type == WS_KIND_FILTERED || type == WS_KIND_GAUSSIAN; }

}  // namespace

int64_t db_decimal(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  // Takes a single sign; in "+-5" the second one is no digit, so the result is 0.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  constexpr int64_t kMost = std::numeric_limits<int64_t>::max();
  int64_t value = 0;
  bool beyond = false;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    const int digit = text[i] - '0';
    // Tests before multiplying, as signed overflow is undefined. The maximum ends in 807: with
    // 922337203685477580 read so far, a digit 7 still fits, while for 8 the limit drops to ...579
    // and the number is beyond. The flag is never reset, so later digits cannot undo it.
    if (value > (kMost - digit) / 10) beyond = true;
    else value = value * 10 + digit;
  }
  // The least value, -9223372036854775808, also comes this way: its magnitude is one more than the
  // maximum, and the end returned is exactly that number.
  if (beyond) return negative ? std::numeric_limits<int64_t>::min() : kMost;
  return negative ? -value : value;
}

int32_t db_decimal32(const std::string& text) {
  const int64_t v = db_decimal(text);
  constexpr int64_t kLeast = std::numeric_limits<int32_t>::min(), kMost = std::numeric_limits<int32_t>::max();
  // Limits before narrowing: "3000000000" gives 2147483647 instead of a wrapped negative number.
  return int32_t(v < kLeast ? kLeast : v > kMost ? kMost : v);
}

bool DBNamePk::mLessByName(const DBNamePk& a, const DBNamePk& b) {
  // Usable as a strict sort order: records whose names and keys differ only in case count as
  // equal, neither being less.
  const int byName = strcasecmp(a.name.c_str(), b.name.c_str());
  if (byName != 0) return byName < 0;
  return strcasecmp(a.pk.c_str(), b.pk.c_str()) < 0;
}

void DBNamedRecord::mRead(const XMLDocNode& e) {
  pk = text_of(e, "pk");
  name = text_of(e, "name");
  if (const XMLDocNode* a = e.mFindDescendant("attributes", true)) mReadAttributes(*a);
}

void DBNamedRecord::mReadAttributes(const XMLDocNode& e) {
  // Appends in document order and keeps repeated names.
  for (const XMLDocNode* c : direct_children(e, "attribute")) attributes.emplace_back(text_of(*c, "name"), text_of(*c, "value"));
}

void DBImage::mRead(const XMLDocNode& e) {
  // mRead is not virtual and this one hides the base's, so the common head has to be read by an
  // explicit call.
  DBNamedRecord::mRead(e);
  document_pk = text_of(e, "document_pk");
  sample_pk = text_of(e, "sample_pk");
}

void DBGel::mRead(const XMLDocNode& e) {
  DBNamedRecord::mRead(e);
  const std::string t = text_of(e, "type");
  // Compared as exact text: "2d" or an absent type gives DB_GEL_UNKNOWN.
  type = t == "1D" ? DB_GEL_1D : t == "2D" ? DB_GEL_2D : DB_GEL_UNKNOWN;
  if (const XMLDocNode* i = e.mFindDescendant("images", true)) read_children(*i, "image", &images);
}

const char* DBGel::mGetTypeText() const { return type == DB_GEL_1D ? "1D" : type == DB_GEL_2D ? "2D" : "unknown"; }

void DBDocument::mRead(const XMLDocNode& e) {
  pk = text_of(e, "pk");
  name = text_of(e, "name");
  size = db_decimal(text_of(e, "size"));
  type = text_of(e, "type");
  gel_pk = text_of(e, "gel_pk");
  image_pk = text_of(e, "image_pk");
  sample_pk = text_of(e, "sample_pk");
  read_if_present(e, "checked_out_by", &checked_out_by);
  read_if_present(e, "checked_out_on", &checked_out_on);
  if (const XMLDocNode* c = e.mFindChild("checksum")) checksum = c->mGetText();
}

DBDocumentKind DBDocument::mGetKind() const {
  // Cut to 63 characters before the search, so a slash further on is not found and a long
  // extension is looked up shortened.
  const std::string head = type.substr(0, kDbTypeChars);
  const std::size_t slash = head.find('/');
  // A type that ends in its slash has no extension; leaving here also keeps extension[0] below on
  // a real character.
  if (slash == std::string::npos || slash + 1 >= head.size()) return {};
  std::string extension = head.substr(slash + 1);
  // The lookup gets the extension with its dot: both "gel/abc" and "gel/.abc" ask for ".abc".
  if (extension[0] != '.') extension = "." + extension;
  const DetectResult r = ws_type_from_extension(extension.c_str());
  return {r.type, r.subtype};
}

bool DBDocument::mIsGelImage() const { return is_gel_image_kind(mGetKind().type); }

bool DBDocument::mIsPictureFile() const {
  const int32_t t = mGetKind().type;
  return t == WS_KIND_TIFF_IMAGE || t == WS_KIND_JPEG_IMAGE;
}

bool DBDocument::mIsOwnFormat() const {
  return type.size() >= kDbOwnTypeChars && strncasecmp(type.c_str(), kDbOwnTypePrefix, kDbOwnTypeChars) == 0;
}

bool DBDocument::mIsCheckedOutTo(const std::string& user, const std::string& workstation) const {
  // The test for empty keeps a free document from matching an empty user name. User and
  // workstation must both agree, byte for byte.
  return !checked_out_by.empty() && checked_out_by == user && checked_out_on == workstation;
}

bool DBDocument::mIsCheckedOutToMe() const {
  WsDatabaseServices& db = ws_database_services();
  return mIsCheckedOutTo(db.mUserName(), db.mWorkstation());
}

std::string DBDocument::mGetClaimText() const {
  // Reads as free only when both texts are empty, while mIsCheckedOut looks at the user alone.
  if (checked_out_by.empty() && checked_out_on.empty()) return kDbFreeClaim;
  return checked_out_by + " on " + checked_out_on;
}

int DBDocument::sCountOwnFormat(const std::vector<DBDocument>& documents) {
  int n = 0;
  for (const DBDocument& d : documents) n += d.mIsOwnFormat();
  return n;
}

int DBDocument::sCountScans(const std::vector<DBDocument>& documents) {
  int n = 0;
  for (const DBDocument& d : documents) n += d.mIsScan();
  return n;
}

// The order of the four lists does not matter: the readers only store keys, and these are resolved
// when a query asks.
void DBExperiment::mRead(const XMLDocNode& e) {
  pk = text_of(e, "pk");
  name = text_of(e, "name");
  status = text_of(e, "status");
  read_if_present(e, "locked_by", &locked_by);
  read_if_present(e, "checked_out_on", &checked_out_on);
  if (const XMLDocNode* s = e.mFindDescendant("samples", true)) mReadSamples(*s);
  if (const XMLDocNode* d = e.mFindDescendant("documents", true)) mReadDocuments(*d);
  if (const XMLDocNode* g = e.mFindDescendant("gels", true)) mReadGels(*g);
  if (const XMLDocNode* p = e.mFindDescendant("gel_samples", true)) mReadGelSamples(*p);
}

void DBExperiment::mReadSamples(const XMLDocNode& e) { read_children(e, "sample", &samples); }
void DBExperiment::mReadDocuments(const XMLDocNode& e) { read_children(e, "document", &documents); }
void DBExperiment::mReadGels(const XMLDocNode& e) { read_children(e, "gel", &gels); }

void DBExperiment::mReadGelSamples(const XMLDocNode& e) {
  for (const XMLDocNode* c : direct_children(e, "gel_sample")) gel_samples.emplace_back(text_of(*c, "sample_pk"), text_of(*c, "gel_pk"));
}

bool DBExperiment::mIsLockedByMe() const { return mIsLockedBy(ws_database_services().mUserName()); }

const DBDocument* DBExperiment::mFindDocument(const std::string& key) const { return find_by_pk(documents, key); }
const DBGel* DBExperiment::mFindGel(const std::string& key) const { return find_by_pk(gels, key); }
const DBSample* DBExperiment::mFindSample(const std::string& key) const { return find_by_pk(samples, key); }

int DBExperiment::sFindExperimentDocument(const std::vector<DBDocument>& list) {
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i].mIsExperiment()) return int(i);
  return -1;
}

// The image itself does not say what it is; its kind comes from the type of the document it names.
// Images whose document is not in this experiment's list are passed over. The result points into
// the gel's own image list.
const DBImage* DBExperiment::mFindScanImageOfGel(const std::string& gel) const {
  const DBGel* g = mFindGel(gel);
  if (!g) return nullptr;
  for (const DBImage& i : g->images) {
    const DBDocument* d = mFindDocument(i.document_pk);
    if (d && d->mIsScan()) return &i;
  }
  return nullptr;
}

// If images of several gels name the document, the first gel in list order is the answer.
std::string DBExperiment::mFindGelOfDocument(const std::string& document) const {
  for (const DBGel& g : gels)
    for (const DBImage& i : g.images)
      if (i.document_pk == document) return g.pk;
  return {};
}

// A gel may stand in several pairs; the sample of the first one is returned.
std::string DBExperiment::mFindSampleOfGel(const std::string& gel) const {
  for (const DBGelSample& p : gel_samples)
    if (p.gel_pk == gel) return p.sample_pk;
  return {};
}

std::string DBExperiment::mFindSampleOfDocument(const std::string& document) const {
  const std::string gel = mFindGelOfDocument(document);
  // Without this test a document on no gel would search for the empty key and could match a pair
  // that names no gel.
  return gel.empty() ? std::string() : mFindSampleOfGel(gel);
}

bool DBExperiment::mGelHasScan(const std::string& gel) const { return mFindScanImageOfGel(gel) != nullptr; }

std::pair<int, int> DBExperiment::mCountPairsWithScan() const {
  int withScan = 0;
  // Counts pairs, not gels: if a gel with a scan is paired with two samples and a gel without one
  // with a third, the result is {3, 2}.
  for (const DBGelSample& p : gel_samples) withScan += mGelHasScan(p.gel_pk);
  return {int(gel_samples.size()), withScan};
}

bool DBExperiment::mAllPairsHaveScan() const {
  const auto [pairs, withScan] = mCountPairsWithScan();
  // Without pairs the counts would agree as 0 and 0, so an empty experiment is ruled out first.
  return pairs > 0 && withScan == pairs;
}

bool DBExperiment::mAnyPairHasScan() const { return mCountPairsWithScan().second > 0; }

bool DBExperiment::mAllScansInWorkset() const {
  // Tells "no scans at all", which answers false, from "none missing"; the first scan without an
  // item ends the search.
  bool any = false;
  for (const DBDocument& d : documents) {
    if (!d.mIsScan()) continue;
    any = true;
    // The server's scan is the item of its key: an item that only shares
    // its file name is another scan.
    if (!ws_root_item()->mFindByServerDocumentKey(d.pk, nullptr)) return false;
  }
  return any;
}

void DBExperiment::mListGelImageDocuments(std::vector<std::string>* list) const {
  // Documents without a key are left out, as the list holds nothing but keys. Entries are added
  // after what the caller's list already has.
  for (const DBDocument& d : documents)
    if (!d.pk.empty() && d.mIsGelImage()) list->push_back(d.pk);
}

void DBExperiment::mListGelImageDocumentsOfSample(std::vector<std::string>* list, const std::string& sample) const {
  for (const DBGel& g : gels)
    for (const DBImage& i : g.images) {
      // The sample is the one the image itself names; the sample/gel pairs are not consulted. Two
      // images of one document put its key in the list twice.
      if (i.sample_pk != sample || i.document_pk.empty()) continue;
      const DBDocument* d = mFindDocument(i.document_pk);
      if (d && d->mIsGelImage()) list->push_back(i.document_pk);
    }
}

void DBIdentHit::mRead(const XMLDocNode& e) {
  accession = text_of(e, "accession");
  identifier = text_of(e, "identifier");
  name = text_of(e, "name");
  raw_score = float_of(e, "raw_score");
  normal_score = float_of(e, "normal_score");
  score_type = text_of(e, "score_type");
  coverage = float_of(e, "coverage");
  mw = float_of(e, "mw");
  pi = float_of(e, "pi");
  num_peptides = int_of(e, "num_peptides");
  if (const XMLDocNode* s = e.mFindDescendant("sequence", false)) sequence = s->mGetText();
  if (const XMLDocNode* r = e.mFindDescendant("report", false)) {
    report_root = text_of(*r, "root");
    report_url = text_of(*r, "url");
  }
}

void DBWell::mRead(const XMLDocNode& e) {
  row = int_of(e, "row");
  column = int_of(e, "column");
  sample_pk = text_of(e, "sample_pk");
  sample_name = text_of(e, "sample_name");
  if (const XMLDocNode* i = e.mFindChild("idents")) read_children(*i, "ident", &idents);
}

void DBPlate::mRead(const XMLDocNode& e) {
  DBNamedRecord::mRead(e);
  // Read only when present, so a size set beforehand survives a reply without it; int_of alone
  // would turn it into 0.
  if (e.mHasAttribute("rows")) rows = int_of(e, "rows");
  if (e.mHasAttribute("columns")) columns = int_of(e, "columns");
  // Only the plate's own: in a list reply the enclosing element holds the
  // wells of other plates.
  if (const XMLDocNode* w = e.mFindDescendant("wells", true)) read_children(*w, "well", &wells);
}

void DBMSRun::mRead(const XMLDocNode& e) {
  DBNamedRecord::mRead(e);
  type = text_of(e, "type");
  date = text_of(e, "date");
  instrument = text_of(e, "instrument");
  search_sw = text_of(e, "search_sw");
  instrument_sw = text_of(e, "instrument_sw");
  sequence_db = text_of(e, "sequence_db");
}

// Decides on the text alone, without looking at the disk. "gel 1.tif" passes; ".abc", "a/b" and
// "c:x" do not.
bool db_plain_file_name(const std::string& name) {
  if (name.empty() || name[0] == '.') return false;
  if (name.find_first_of("/\\:") != std::string::npos) return false;
  // Refuses two dots in a row anywhere, so "a..b" fails as well, though it holds no separator.
  return name.find("..") == std::string::npos;
}
