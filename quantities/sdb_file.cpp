/*
 * Stores a sample database in its file and reads it back, by way of plain records that mirror the
 * file's record types. For writing, GraphBuilder copies the database into such records and hands
 * their root to the record layer. For reading, the stored records are checked and copied into
 * plain values, then dropped, and only after that is a new SampleDatabase filled. Both ways share
 * the field tables of SdbTypes and the fixed offsets of sdb_file_layouts, which every
 * SampleDatabaseIO registers when it is constructed. SampleDatabase::mSave and sdb_open sit on top
 * and turn exceptions into alerts and return values.
 */
#include "quantities/sdb_file.h"

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>

#include "foundation/date_time.h"
#include "foundation/document_save.h"
#include "experiment/match_set_data_dir.h"
#include "foundation/exceptions.h"
#include "foundation/file_utils.h"
#include "foundation/stable_file.h"
#include "foundation/stable_file_errors.h"
#include "panels/alert_panel.h"
#include "quantities/sample_database.h"
#include "window/commands/app_flags.h"

namespace {

constexpr uint16_t kMmStringType = kStoredTextType;
constexpr uint32_t kOneRecord = kStoredOneRecord;

// ---- the stored records, in memory ----
//
// Each mirrors one record type of the file; the file layout is pinned to the
// format's offsets below (sdb_file_layouts), whatever these structures'
// own layout.

struct ValueRec {
  uint64_t m_ID;
  mm_string m_value;
};
// The lists hold records and not bare pointers, so each pointer is wrapped in a one-field record
// with a type of its own. The same goes for the other PtrRec structures.
struct ValuePtrRec {
  ValueRec* p;
};
using ValueListRec = StoredListRec<ValuePtrRec>;

struct AttributeRec {
  uint64_t m_ID;
  mm_string m_name;
  mm_string m_description;
  ValueListRec* m_valueList;
};
struct AttributePtrRec {
  AttributeRec* p;
};
using AttributeListRec = StoredListRec<AttributePtrRec>;

struct PairRec {
  uint64_t m_ID;
  uint64_t m_attrId;
  uint64_t m_valueId;
};
struct PairPtrRec {
  PairRec* p;
};
using PairListRec = StoredListRec<PairPtrRec>;
using IdListRec = StoredListRec<uint64_t>;

// Text and numbers lie in the record itself, while the three lists are separate records reached by
// pointers, which may be null. Samples, images and partners are tied together by identifiers and
// not by pointers, so the stored graph stays a tree.
struct SampleRec {
  uint64_t m_ID;
  mm_string m_name;
  mm_string m_description;
  mm_string m_indiv;
  mm_string m_barcode;
  uint32_t m_acqDate;
  uint32_t m_rgbColor;
  mm_string m_symbolType;
  mm_string m_lineStyle;
  uint64_t m_pairedSampleID;
  IdListRec* m_attrIdList;
  PairListRec* m_attrValPairList;
  IdListRec* m_imageIdList;
};
struct SamplePtrRec {
  SampleRec* p;
};
using SampleListRec = StoredListRec<SamplePtrRec>;

struct ImageRec {
  uint64_t m_ID;
  mm_string m_name;
  mm_string m_description;
  uint64_t m_scnId64;
  uint64_t m_gimId64;
  uint64_t m_gspId64;
};
struct ImagePtrRec {
  ImageRec* p;
};
using ImageListRec = StoredListRec<ImagePtrRec>;

struct ClassRec {
  uint64_t m_ID;
  mm_string m_name;
  mm_string m_description;
  uint32_t m_rgbColor;
  mm_string m_symbolType;
  mm_string m_lineStyle;
  PairListRec* m_attrValPairList;
};
struct ClassPtrRec {
  ClassRec* p;
};
using ClassListRec = StoredListRec<ClassPtrRec>;

// The root of the stored graph: everything else in the file is reached from its four lists. The
// serials are stored too, so that numbering carries on after a reload.
struct DatabaseRec {
  uint64_t m_sampleDBID;
  AttributeListRec* m_attribList;
  SampleListRec* m_sampleList;
  ImageListRec* m_imageList;
  ClassListRec* m_classList;
  uint64_t m_classIdSerial;
  uint64_t m_imageIdSerial;
  uint64_t m_sampleIdSerial;
  uint64_t m_attributeIdSerial;
  uint64_t m_valueIdSerial;
};

// The offset comes from the structure in memory, so members may be moved about freely. The id is
// what ties a field to its place in sdb_file_layouts and must stay as it is; the member's name is
// passed on as text, so renaming a member changes that text.
#define SDB_FIELD(id, kind, type, member) sf_field(id, kind, offsetof(type, member), #member)
// A pointer to exactly one record of the type given in to, or null.
#define SDB_POINTER(id, type, member, to) sf_pointer_field(id, offsetof(type, member), #member, to, 0, kOneRecord)

// The field tables of all record types and the records made from them. The records are built with
// the addresses of the arrays in this same object, so it must not be copied or moved; sdb_types
// keeps the one instance.
struct SdbTypes {
  Field value[2] = {SDB_FIELD(1, SF_ulong_8, ValueRec, m_ID), SDB_FIELD(10, kMmStringType, ValueRec, m_value)};
  Field valuePtr[1] = {sf_pointer_field(1, 0, "AttributeValuePtr", SDB_REC_VALUE, 0, kOneRecord)};
  std::array<Field, 3> valueList = stored_list_fields(SDB_REC_VALUE_PTR);
  Field attribute[4] = {SDB_FIELD(1, SF_ulong_8, AttributeRec, m_ID),
                        SDB_FIELD(2, kMmStringType, AttributeRec, m_name),
                        SDB_FIELD(3, kMmStringType, AttributeRec, m_description),
                        SDB_POINTER(10, AttributeRec, m_valueList, SDB_REC_VALUE_LIST)};
  Field attributePtr[1] = {sf_pointer_field(1, 0, "SampleAttributePtr", SDB_REC_ATTRIBUTE, 0, kOneRecord)};
  std::array<Field, 3> attributeList = stored_list_fields(SDB_REC_ATTRIBUTE_PTR);
  Field pair[3] = {SDB_FIELD(1, SF_ulong_8, PairRec, m_ID), SDB_FIELD(10, SF_ulong_8, PairRec, m_attrId),
                   SDB_FIELD(11, SF_ulong_8, PairRec, m_valueId)};
  Field pairPtr[1] = {sf_pointer_field(1, 0, "SampleAttrValuePairPtr", SDB_REC_PAIR, 0, kOneRecord)};
  std::array<Field, 3> pairList = stored_list_fields(SDB_REC_PAIR_PTR);
  // The ids follow neither the order of the members nor that of the offsets: id 21, the barcode,
  // is listed last but lies at offset 60, between the individual at 48 and the date at 72.
  Field sample[13] = {SDB_FIELD(1, SF_ulong_8, SampleRec, m_ID),
                      SDB_FIELD(2, kMmStringType, SampleRec, m_name),
                      SDB_FIELD(3, kMmStringType, SampleRec, m_description),
                      SDB_FIELD(10, kMmStringType, SampleRec, m_indiv),
                      SDB_FIELD(19, kMmStringType, SampleRec, m_symbolType),
                      SDB_FIELD(20, kMmStringType, SampleRec, m_lineStyle),
                      SDB_FIELD(12, SF_ulong, SampleRec, m_acqDate),
                      SDB_FIELD(13, SF_ulong_8, SampleRec, m_pairedSampleID),
                      SDB_FIELD(18, SF_ulong, SampleRec, m_rgbColor),
                      SDB_POINTER(14, SampleRec, m_attrIdList, SDB_REC_ATTRIBUTE_ID_LIST),
                      SDB_POINTER(15, SampleRec, m_attrValPairList, SDB_REC_PAIR_LIST),
                      SDB_POINTER(17, SampleRec, m_imageIdList, SDB_REC_IMAGE_ID_LIST),
                      SDB_FIELD(21, kMmStringType, SampleRec, m_barcode)};
  Field samplePtr[1] = {sf_pointer_field(1, 0, "AnalysisSamplePtr", SDB_REC_SAMPLE, 0, kOneRecord)};
  std::array<Field, 3> sampleList = stored_list_fields(SDB_REC_SAMPLE_PTR);
  Field image[6] = {SDB_FIELD(1, SF_ulong_8, ImageRec, m_ID),       SDB_FIELD(2, kMmStringType, ImageRec, m_name),
                    SDB_FIELD(3, kMmStringType, ImageRec, m_description), SDB_FIELD(10, SF_ulong_8, ImageRec, m_scnId64),
                    SDB_FIELD(11, SF_ulong_8, ImageRec, m_gimId64), SDB_FIELD(12, SF_ulong_8, ImageRec, m_gspId64)};
  Field imagePtr[1] = {sf_pointer_field(1, 0, "AnalysisImagePtr", SDB_REC_IMAGE, 0, kOneRecord)};
  std::array<Field, 3> imageList = stored_list_fields(SDB_REC_IMAGE_PTR);
  Field klass[7] = {SDB_FIELD(1, SF_ulong_8, ClassRec, m_ID),
                    SDB_FIELD(2, kMmStringType, ClassRec, m_name),
                    SDB_FIELD(3, kMmStringType, ClassRec, m_description),
                    SDB_FIELD(10, SF_ulong, ClassRec, m_rgbColor),
                    SDB_POINTER(11, ClassRec, m_attrValPairList, SDB_REC_PAIR_LIST),
                    SDB_FIELD(12, kMmStringType, ClassRec, m_symbolType),
                    SDB_FIELD(13, kMmStringType, ClassRec, m_lineStyle)};
  Field classPtr[1] = {sf_pointer_field(1, 0, "AnalysisClassPtr", SDB_REC_CLASS, 0, kOneRecord)};
  std::array<Field, 3> classList = stored_list_fields(SDB_REC_CLASS_PTR);
  // The database's own identifier is listed last, with id 20, although it is the first of these
  // fields in the file, at offset 48.
  Field database[10] = {SDB_POINTER(1, DatabaseRec, m_attribList, SDB_REC_ATTRIBUTE_LIST),
                        SDB_POINTER(2, DatabaseRec, m_sampleList, SDB_REC_SAMPLE_LIST),
                        SDB_POINTER(5, DatabaseRec, m_imageList, SDB_REC_IMAGE_LIST),
                        SDB_POINTER(6, DatabaseRec, m_classList, SDB_REC_CLASS_LIST),
                        SDB_FIELD(10, SF_ulong_8, DatabaseRec, m_classIdSerial),
                        SDB_FIELD(12, SF_ulong_8, DatabaseRec, m_imageIdSerial),
                        SDB_FIELD(13, SF_ulong_8, DatabaseRec, m_sampleIdSerial),
                        SDB_FIELD(15, SF_ulong_8, DatabaseRec, m_attributeIdSerial),
                        SDB_FIELD(16, SF_ulong_8, DatabaseRec, m_valueIdSerial),
                        SDB_FIELD(20, SF_ulong_8, DatabaseRec, m_sampleDBID)};
  // Four lists of plain 8-byte identifiers. They share the structure IdListRec and differ only in
  // the record type they are registered under.
  std::array<Field, 3> classIds = stored_list_fields(SF_ulong_8);
  std::array<Field, 3> imageIds = stored_list_fields(SF_ulong_8);
  std::array<Field, 3> sampleIds = stored_list_fields(SF_ulong_8);
  std::array<Field, 3> attributeIds = stored_list_fields(SF_ulong_8);

  std::vector<Record> records;
  SdbTypes() {
    // The count n has to agree with the length of the array passed: a field added to sample, for
    // example, also needs the 13 below raised and an entry in sdb_file_layouts.
    auto add = [&](uint16_t type, const char* name, uint32_t size, Field* fields, uint16_t n) {
      records.push_back(sf_record(type, name, size, fields, n, SDB_VERSION, SDB_RECORD_FLAGS));
    };
    add(SDB_REC_VALUE, "AttributeValue", sizeof(ValueRec), value, 2);
    add(SDB_REC_VALUE_PTR, "AttributeValuePtr", sizeof(ValuePtrRec), valuePtr, 1);
    add(SDB_REC_VALUE_LIST, "ValuePtr_mvec", sizeof(ValueListRec), valueList.data(), 3);
    add(SDB_REC_ATTRIBUTE, "SampleAttribute", sizeof(AttributeRec), attribute, 4);
    add(SDB_REC_ATTRIBUTE_PTR, "SampleAttributePtr", sizeof(AttributePtrRec), attributePtr, 1);
    add(SDB_REC_ATTRIBUTE_LIST, "AttributePtr_mvec", sizeof(AttributeListRec), attributeList.data(), 3);
    add(SDB_REC_PAIR, "SampleAttrValuePair", sizeof(PairRec), pair, 3);
    add(SDB_REC_PAIR_PTR, "SampleAttrValuePairPtr", sizeof(PairPtrRec), pairPtr, 1);
    add(SDB_REC_PAIR_LIST, "AttrValPairPtr_mvec", sizeof(PairListRec), pairList.data(), 3);
    add(SDB_REC_SAMPLE, "AnalysisSample", sizeof(SampleRec), sample, 13);
    add(SDB_REC_SAMPLE_PTR, "AnalysisSamplePtr", sizeof(SamplePtrRec), samplePtr, 1);
    add(SDB_REC_SAMPLE_LIST, "SamplePtr_mvec", sizeof(SampleListRec), sampleList.data(), 3);
    add(SDB_REC_IMAGE, "AnalysisImage", sizeof(ImageRec), image, 6);
    add(SDB_REC_IMAGE_PTR, "AnalysisImagePtr", sizeof(ImagePtrRec), imagePtr, 1);
    add(SDB_REC_IMAGE_LIST, "ImagePtr_mvec", sizeof(ImageListRec), imageList.data(), 3);
    add(SDB_REC_CLASS, "AnalysisClass", sizeof(ClassRec), klass, 7);
    add(SDB_REC_CLASS_PTR, "AnalysisClassPtr", sizeof(ClassPtrRec), classPtr, 1);
    add(SDB_REC_CLASS_LIST, "ClassPtr_mvec", sizeof(ClassListRec), classList.data(), 3);
    add(SDB_REC_DATABASE, "SampleDatabase", sizeof(DatabaseRec), database, 10);
    add(SDB_REC_CLASS_ID_LIST, "AnalysisClassId_mvec", sizeof(IdListRec), classIds.data(), 3);
    add(SDB_REC_IMAGE_ID_LIST, "AnalysisImageId_mvec", sizeof(IdListRec), imageIds.data(), 3);
    add(SDB_REC_SAMPLE_ID_LIST, "AnalysisSampleId_mvec", sizeof(IdListRec), sampleIds.data(), 3);
    add(SDB_REC_ATTRIBUTE_ID_LIST, "SampleAttributeId_mvec", sizeof(IdListRec), attributeIds.data(), 3);
  }
};

#undef SDB_FIELD
#undef SDB_POINTER

// Built on first use and kept until the program ends, because SampleDatabaseIO registers the
// addresses of its records.
SdbTypes& sdb_types() {
  static SdbTypes types;
  return types;
}

[[noreturn]] void bad_graph() { stored_graph_damaged(); }

// The stored form of a colour: its four bytes in order.
uint32_t colour_word(const ColorSpec& c) {
  // Copying the bytes avoids any arithmetic on the channels, so colour_of gets the same four bytes
  // back in the same order. Bytes 10, 20, 30, 40 (hexadecimal) become 0x40302010 on a
  // little-endian machine.
  uint32_t w;
  std::memcpy(&w, c.bytes, sizeof w);
  return w;
}
ColorSpec colour_of(uint32_t w) {
  ColorSpec c;
  std::memcpy(c.bytes, &w, sizeof w);
  return c;
}

}  // namespace

// The size of each record type and the offset of each field id, as the format has them. Pointers
// take 4 bytes and texts 12, whatever they take in memory. For an attribute, the identifier at 16
// is followed by the name at 24, the description at 36 and the value list at 48, which ends at 52
// in a record of 56 bytes.
const std::vector<SdbFileLayout>& sdb_file_layouts() {
  static const std::vector<SdbFileLayout> layouts = [] {
    // All lists share one shape, 16 bytes with three 4-byte fields at 0, 4 and 8, whether they
    // hold pointers or identifiers.
    const std::vector<StoredFieldPlace> list = {{1, 0}, {2, 4}, {3, 8}};
    const std::vector<StoredFieldPlace> ptr = {{1, 0}};
    return std::vector<SdbFileLayout>{
        {SDB_REC_VALUE, 40, {{1, 16}, {10, 24}}},
        {SDB_REC_VALUE_PTR, 4, ptr},
        {SDB_REC_VALUE_LIST, 16, list},
        {SDB_REC_ATTRIBUTE, 56, {{1, 16}, {2, 24}, {3, 36}, {10, 48}}},
        {SDB_REC_ATTRIBUTE_PTR, 4, ptr},
        {SDB_REC_ATTRIBUTE_LIST, 16, list},
        {SDB_REC_PAIR, 40, {{1, 16}, {10, 24}, {11, 32}}},
        {SDB_REC_PAIR_PTR, 4, ptr},
        {SDB_REC_PAIR_LIST, 16, list},
        {SDB_REC_SAMPLE,
         128,
         {{1, 16},
          {2, 24},
          {3, 36},
          {10, 48},
          {19, 80},
          {20, 92},
          {12, 72},
          {13, 104},
          {18, 76},
          {14, 112},
          {15, 116},
          {17, 120},
          {21, 60}}},
        {SDB_REC_SAMPLE_PTR, 4, ptr},
        {SDB_REC_SAMPLE_LIST, 16, list},
        {SDB_REC_IMAGE, 88, {{1, 16}, {2, 24}, {3, 36}, {10, 48}, {11, 56}, {12, 64}}},
        {SDB_REC_IMAGE_PTR, 4, ptr},
        {SDB_REC_IMAGE_LIST, 16, list},
        {SDB_REC_CLASS, 80, {{1, 16}, {2, 24}, {3, 36}, {10, 48}, {11, 76}, {12, 52}, {13, 64}}},
        {SDB_REC_CLASS_PTR, 4, ptr},
        {SDB_REC_CLASS_LIST, 16, list},
        {SDB_REC_DATABASE,
         112,
         {{1, 56}, {2, 60}, {5, 64}, {6, 68}, {10, 72}, {12, 80}, {13, 88}, {15, 96}, {16, 104}, {20, 48}}},
        {SDB_REC_CLASS_ID_LIST, 16, list},
        {SDB_REC_IMAGE_ID_LIST, 16, list},
        {SDB_REC_SAMPLE_ID_LIST, 16, list},
        {SDB_REC_ATTRIBUTE_ID_LIST, 16, list},
    };
  }();
  return layouts;
}

SampleDatabaseIO::SampleDatabaseIO() { mRegisterRecordTypes(); }
SampleDatabaseIO::~SampleDatabaseIO() = default;

// The dictionary is described first, then the record types are added, and the layouts are pinned
// last, since they refer to those types by number. Reading and writing both depend on this having
// run, which is why the constructor calls it.
void SampleDatabaseIO::mRegisterRecordTypes() {
  m_dictionary->type = SDB_DICTIONARY_TYPE;
  m_dictionary->version = SDB_VERSION;
  m_dictionary->flags = 0;
  m_dictionary->name = kSdbFileDescription;
  for (const Record& r : sdb_types().records) mAddRecordType(&r);
  mRegisterBuiltinTypes();
  // The record layer would pack the stored fields together; the records
  // keep the places the format gives them.
  mPinLayouts(sdb_file_layouts(), "HA");
}

// ---------------------------------------------------------------------------
// Writing: the database's stored records, built beside it.

namespace {

// Builds the stored graph in its constructor and owns all the records in it. The pointers in root
// lead into the deques below, and the texts still belong to the database, so both this object and
// the unchanged database have to be there until the graph is written.
class GraphBuilder {
 public:
  DatabaseRec root{};

  explicit GraphBuilder(const SampleDatabase& db) {
    root.m_sampleDBID = db.m_sampleDBID;
    root.m_classIdSerial = db.m_classIdSerial;
    root.m_imageIdSerial = db.m_imageIdSerial;
    root.m_sampleIdSerial = db.m_sampleIdSerial;
    root.m_attributeIdSerial = db.m_attributeIdSerial;
    root.m_valueIdSerial = db.m_valueIdSerial;
    // Each list is built from the bottom up: the lambda makes the record of one component, with
    // whatever hangs from it, and pointerList collects the pointers. Null slots never reach the
    // lambda, so it may dereference.
    root.m_attribList = pointerList<AttributePtrRec>(attributeLists_, *db.m_attribList,
                                                      [&](const SampleAttribute* a) { return attribute(*a); });
    root.m_sampleList = pointerList<SamplePtrRec>(sampleLists_, *db.m_sampleList,
                                                   [&](const AnalysisSample* s) { return sample(*s); });
    root.m_imageList =
        pointerList<ImagePtrRec>(imageLists_, *db.m_imageList, [&](const AnalysisImage* i) { return image(*i); });
    root.m_classList =
        pointerList<ClassPtrRec>(classLists_, *db.m_classList, [&](const AnalysisClass* c) { return klass(*c); });
  }

 private:
  // Borrows the characters and does not copy them. The length is counted afresh up to the
  // terminator, so a buffer holding abc gives 3; a text without a buffer gets length 0.
  static mm_string text(const mm_string& s) {
    mm_string t;
    t.m_buffer = s.m_buffer;
    t.m_length = s.m_buffer ? uint32_t(std::strlen(s.m_buffer)) : 0;
    return t;
  }

  template <typename PtrRec, typename ListRecT, typename Src, typename Make>
  ListRecT* pointerList(std::deque<ListRecT>& lists, const SdbList<Src*>& from, Make make) {
    // The reference stays good while make runs, even though nested lists may be added meanwhile:
    // they go to other deques, and adding to the end of a deque moves none of its elements.
    std::vector<PtrRec>& elements = storage<PtrRec>().emplace_back();
    // The cast merely lets the loop run over a const list; nothing in it is changed. Null entries
    // are left out, so a list of three with one null is stored as two.
    for (const Src* c : const_cast<SdbList<Src*>&>(from))
      if (c) elements.push_back(PtrRec{make(c)});
    ListRecT& l = lists.emplace_back();
    // The address is taken only now that the vector has its final size, as growth would have moved
    // the elements. An empty list is stored with a null pointer and counts of zero.
    l.m_mmvectorList = elements.empty() ? nullptr : elements.data();
    l.m_mmvectorUsed = int32_t(elements.size());
    l.m_mmvectorAvail = int32_t(elements.size());
    return &l;
  }

  // A list that does not exist stays a null pointer, while an existing but empty one becomes a
  // list record with no elements. The file thus keeps the two cases apart.
  IdListRec* idList(const SdbListPtr<uint64_t>& from) {
    if (!from) return nullptr;
    std::vector<uint64_t>& ids = idStore_.emplace_back(from->begin(), from->end());
    IdListRec& l = idLists_.emplace_back();
    l.m_mmvectorList = ids.empty() ? nullptr : ids.data();
    l.m_mmvectorUsed = l.m_mmvectorAvail = int32_t(ids.size());
    return &l;
  }

  // Serves samples and classes alike, as both store their pairs in the same record type. As with
  // idList, no list gives a null pointer.
  PairListRec* pairs(const SdbListPtr<SampleAttrValuePair*>& from) {
    if (!from) return nullptr;
    return pointerList<PairPtrRec>(pairLists_, *from, [&](const SampleAttrValuePair* p) {
      return &pairs_.emplace_back(PairRec{p->m_ID, p->m_attrId, p->m_valueId});
    });
  }

  AttributeRec* attribute(const SampleAttribute& a) {
    AttributeRec& r = attributes_.emplace_back();
    r.m_ID = a.m_ID;
    r.m_name = text(a.m_name);
    r.m_description = text(a.m_description);
    // Here too an attribute without a value list is stored with a null pointer, distinct from one
    // whose list is empty. Each value record is filled in its deque before its address is handed
    // out.
    r.m_valueList = a.m_valueList ? pointerList<ValuePtrRec>(valueLists_, *a.m_valueList,
                                                             [&](const AttributeValue* v) {
                                                               ValueRec& vr = values_.emplace_back();
                                                               vr.m_ID = v->m_ID;
                                                               vr.m_value = text(v->m_value);
                                                               return &vr;
                                                             })
                                  : nullptr;
    return &r;
  }

  SampleRec* sample(const AnalysisSample& s) {
    SampleRec& r = samples_.emplace_back();
    r.m_ID = s.m_ID;
    r.m_name = text(s.m_name);
    r.m_description = text(s.m_description);
    r.m_indiv = text(s.m_indiv);
    r.m_barcode = text(s.m_barcode);
    r.m_acqDate = s.m_acqDate;
    r.m_rgbColor = colour_word(s.m_rgbColor);
    r.m_symbolType = text(s.m_symbolType);
    r.m_lineStyle = text(s.m_lineStyle);
    // Stored as an identifier, like the image identifiers below, so the partner's record need not
    // exist yet.
    r.m_pairedSampleID = s.m_pairedSampleID;
    r.m_attrIdList = idList(s.m_attrIdList);
    r.m_attrValPairList = pairs(s.m_attrValPairList);
    r.m_imageIdList = idList(s.m_imageIdList);
    return &r;
  }

  ImageRec* image(const AnalysisImage& i) {
    ImageRec& r = images_.emplace_back();
    r.m_ID = i.m_ID;
    r.m_name = text(i.m_name);
    r.m_description = text(i.m_description);
    r.m_scnId64 = i.m_scnId64;
    r.m_gimId64 = i.m_gimId64;
    r.m_gspId64 = i.m_gspId64;
    return &r;
  }

  ClassRec* klass(const AnalysisClass& c) {
    ClassRec& r = classes_.emplace_back();
    r.m_ID = c.m_ID;
    r.m_name = text(c.m_name);
    r.m_description = text(c.m_description);
    r.m_rgbColor = colour_word(c.m_rgbColor);
    r.m_symbolType = text(c.m_symbolType);
    r.m_lineStyle = text(c.m_lineStyle);
    r.m_attrValPairList = pairs(c.m_attrValPairList);
    return &r;
  }

  // Picks the deque for a pointer type at compile time. A new pointer type without a branch of its
  // own falls to classPtrs_ and fails to compile there, because the element types differ.
  template <typename PtrRec>
  std::deque<std::vector<PtrRec>>& storage() {
    if constexpr (std::is_same_v<PtrRec, ValuePtrRec>) return valuePtrs_;
    else if constexpr (std::is_same_v<PtrRec, AttributePtrRec>) return attributePtrs_;
    else if constexpr (std::is_same_v<PtrRec, PairPtrRec>) return pairPtrs_;
    else if constexpr (std::is_same_v<PtrRec, SamplePtrRec>) return samplePtrs_;
    else if constexpr (std::is_same_v<PtrRec, ImagePtrRec>) return imagePtrs_;
    else return classPtrs_;
  }

  // Deques: what they hold stays where it is while more is added.
  std::deque<ValueRec> values_;
  std::deque<AttributeRec> attributes_;
  std::deque<PairRec> pairs_;
  std::deque<SampleRec> samples_;
  std::deque<ImageRec> images_;
  std::deque<ClassRec> classes_;
  std::deque<std::vector<ValuePtrRec>> valuePtrs_;
  std::deque<std::vector<AttributePtrRec>> attributePtrs_;
  std::deque<std::vector<PairPtrRec>> pairPtrs_;
  std::deque<std::vector<SamplePtrRec>> samplePtrs_;
  std::deque<std::vector<ImagePtrRec>> imagePtrs_;
  std::deque<std::vector<ClassPtrRec>> classPtrs_;
  std::deque<ValueListRec> valueLists_;
  std::deque<AttributeListRec> attributeLists_;
  std::deque<PairListRec> pairLists_;
  std::deque<SampleListRec> sampleLists_;
  std::deque<ImageListRec> imageLists_;
  std::deque<ClassListRec> classLists_;
  // The identifiers are copied here, so the lists in idLists_ point at this storage and not into
  // the database's heap.
  std::deque<std::vector<uint64_t>> idStore_;
  std::deque<IdListRec> idLists_;
};

}  // namespace

// The builder is a local that outlives the call to mWrite, which needs every record it holds. An
// exception from either step goes on to the caller.
void SampleDatabaseIO::mWriteDatabase(const SampleDatabase& database) {
  GraphBuilder graph(database);
  mWrite(kSdbDictionaryBlock, kSdbDataBlock, &graph.root, SDB_REC_DATABASE);
}

// ---------------------------------------------------------------------------
// Reading: every record is checked before anything is built.

namespace {

// An identifier carries its kind within it, so one that turns up in a list of another kind, such
// as a sample's among the attributes, shows that the file is damaged.
void check_kind(uint64_t id, uint64_t kind) {
  if (sdb_kind_of(id) != kind) bad_graph();
}

// What one stored sample, class, attribute or image becomes, checked.
struct CheckedText {
  std::string name, description;
};

}  // namespace

// Works in two passes. The first checks the records and copies them into local structures, the
// second builds the database from those copies. Damage found in the first pass ends in an
// exception before any database exists, so the caller gets either a whole one or none.
std::unique_ptr<SampleDatabase> SampleDatabaseIO::mReadDatabase() {
  // Records left from an earlier read on the same object go first, so that the result below
  // belongs to this read alone.
  mDropRecords();
  mRead(kSdbDictionaryBlock, kSdbDataBlock);
  // The file must yield exactly one record, and it must be the database itself; anything else is
  // treated as damage before the address is used.
  if (m_result.type != SDB_REC_DATABASE || !m_result.address || m_result.count != 1) bad_graph();
  StoredGraphChecker check(mBlocks());
  DatabaseRec* root = check.record(static_cast<DatabaseRec*>(m_result.address), SDB_REC_DATABASE);

  // The whole graph, checked, in plain values first.
  struct Pair {
    uint64_t id, attr, value;
  };
  // A list pointer that gives no record counts as an empty list, whereas an element without a
  // record is damage. The loops over attributes, values, samples, images and classes below make
  // the same distinction.
  auto read_pairs = [&](PairListRec* l) {
    std::vector<Pair> out;
    if (!check.record(l, SDB_REC_PAIR_LIST)) return out;
    for (PairPtrRec e : check.elements(l, SDB_REC_PAIR_PTR)) {
      PairRec* p = check.record(e.p, SDB_REC_PAIR);
      if (!p) bad_graph();
      check_kind(p->m_ID, SDB_KIND_PAIR);
      out.push_back(Pair{p->m_ID, p->m_attrId, p->m_valueId});
    }
    return out;
  };
  // The type is passed in because the identifier lists share one structure: a list of image
  // identifiers must not pass for one of attribute identifiers.
  auto read_ids = [&](IdListRec* l, int type) {
    std::vector<uint64_t> out;
    if (!check.record(l, type)) return out;
    return check.elements(l, SF_ulong_8);
  };

  // These local structures hold strings and vectors of their own, with no pointer into the stored
  // records, which is what allows the records to be dropped before the database is built.
  struct Attribute {
    uint64_t id;
    CheckedText t;
    bool has_values;
    std::vector<std::pair<uint64_t, std::string>> values;
  };
  struct Sample {
    uint64_t id;
    CheckedText t;
    std::string indiv, barcode, symbol, line;
    uint32_t date, colour;
    uint64_t paired;
    bool has_attrs, has_pairs, has_images;
    std::vector<uint64_t> attrs, images;
    std::vector<Pair> pairs;
  };
  struct Image {
    uint64_t id;
    CheckedText t;
    uint64_t scn, gim, gsp;
  };
  struct Class {
    uint64_t id;
    CheckedText t;
    uint32_t colour;
    std::string symbol, line;
    bool has_pairs;
    std::vector<Pair> pairs;
  };
  std::vector<Attribute> attributes;
  std::vector<Sample> samples;
  std::vector<Image> images;
  std::vector<Class> classes;

  if (check.record(root->m_attribList, SDB_REC_ATTRIBUTE_LIST))
    for (AttributePtrRec e : check.elements(root->m_attribList, SDB_REC_ATTRIBUTE_PTR)) {
      AttributeRec* a = check.record(e.p, SDB_REC_ATTRIBUTE);
      if (!a) bad_graph();
      check_kind(a->m_ID, SDB_KIND_ATTRIBUTE);
      // The values are filled in by the loop below, once the attribute's own fields are taken
      // over.
      Attribute out{a->m_ID, {check.text(a->m_name), check.text(a->m_description)}, a->m_valueList != nullptr, {}};
      if (check.record(a->m_valueList, SDB_REC_VALUE_LIST))
        for (ValuePtrRec ve : check.elements(a->m_valueList, SDB_REC_VALUE_PTR)) {
          ValueRec* v = check.record(ve.p, SDB_REC_VALUE);
          if (!v) bad_graph();
          check_kind(v->m_ID, SDB_KIND_VALUE);
          out.values.emplace_back(v->m_ID, check.text(v->m_value));
        }
      attributes.push_back(std::move(out));
    }
  if (check.record(root->m_sampleList, SDB_REC_SAMPLE_LIST))
    for (SamplePtrRec e : check.elements(root->m_sampleList, SDB_REC_SAMPLE_PTR)) {
      SampleRec* s = check.record(e.p, SDB_REC_SAMPLE);
      if (!s) bad_graph();
      check_kind(s->m_ID, SDB_KIND_SAMPLE);
      // The values must follow the order of the members of Sample, as they are matched by
      // position. The two identifier lists come before the pairs here, with the attributes ahead
      // of the images; both are vectors of the same type, so swapping them would still compile.
      Sample out{s->m_ID,
                 {check.text(s->m_name), check.text(s->m_description)},
                 check.text(s->m_indiv),
                 check.text(s->m_barcode),
                 check.text(s->m_symbolType),
                 check.text(s->m_lineStyle),
                 s->m_acqDate,
                 s->m_rgbColor,
                 s->m_pairedSampleID,
                 s->m_attrIdList != nullptr,
                 s->m_attrValPairList != nullptr,
                 s->m_imageIdList != nullptr,
                 read_ids(s->m_attrIdList, SDB_REC_ATTRIBUTE_ID_LIST),
                 read_ids(s->m_imageIdList, SDB_REC_IMAGE_ID_LIST),
                 read_pairs(s->m_attrValPairList)};
      samples.push_back(std::move(out));
    }
  if (check.record(root->m_imageList, SDB_REC_IMAGE_LIST))
    for (ImagePtrRec e : check.elements(root->m_imageList, SDB_REC_IMAGE_PTR)) {
      ImageRec* i = check.record(e.p, SDB_REC_IMAGE);
      if (!i) bad_graph();
      check_kind(i->m_ID, SDB_KIND_IMAGE);
      images.push_back(
          Image{i->m_ID, {check.text(i->m_name), check.text(i->m_description)}, i->m_scnId64, i->m_gimId64, i->m_gspId64});
    }
  if (check.record(root->m_classList, SDB_REC_CLASS_LIST))
    for (ClassPtrRec e : check.elements(root->m_classList, SDB_REC_CLASS_PTR)) {
      ClassRec* c = check.record(e.p, SDB_REC_CLASS);
      if (!c) bad_graph();
      check_kind(c->m_ID, SDB_KIND_CLASS);
      // Whether a pair list was stored is noted apart from its contents, because an empty vector
      // alone could not tell an empty list from none at all.
      Class out{c->m_ID,
                {check.text(c->m_name), check.text(c->m_description)},
                c->m_rgbColor,
                check.text(c->m_symbolType),
                check.text(c->m_lineStyle),
                c->m_attrValPairList != nullptr,
                read_pairs(c->m_attrValPairList)};
      classes.push_back(std::move(out));
    }
  // A copy, since root points into the records that are dropped next. Only the plain numbers in it
  // may be used afterwards; its list pointers lead nowhere by then.
  const DatabaseRec stored = *root;
  // The stored records are done with before the database is built.
  mDropRecords();

  auto db = std::make_unique<SampleDatabase>();
  // The serials are taken over as stored and not worked out from the components, so numbers used
  // by components deleted earlier are not lost from the count.
  db->m_sampleDBID = stored.m_sampleDBID;
  db->m_classIdSerial = stored.m_classIdSerial;
  db->m_imageIdSerial = stored.m_imageIdSerial;
  db->m_sampleIdSerial = stored.m_sampleIdSerial;
  db->m_attributeIdSerial = stored.m_attributeIdSerial;
  db->m_valueIdSerial = stored.m_valueIdSerial;
  // Each component goes into its list before its texts and lists are
  // made, so that a move of the heap rebases them.
  auto named = [](SampleDatabaseNamedComponent& c, uint64_t id, const CheckedText& t) {
    c.m_ID = id;
    c.mSetName(t.name);
    c.mSetDescription(t.description);
  };
  // The list is made with room for all pairs. Each pair is held by a unique_ptr until it is in the
  // list, so an exception from mAppend does not leak it; release then leaves it to the list.
  auto fill_pairs = [&](SdbListPtr<SampleAttrValuePair*>& list, const std::vector<Pair>& pairs) {
    list = sdb_new_list<SampleAttrValuePair*>(db->mHeap(), uint32_t(pairs.size()));
    for (const Pair& p : pairs) {
      auto made = std::make_unique<SampleAttrValuePair>(db.get(), p.attr, p.value);
      // The stored identifier is put back, so that a database written and read again has the same
      // pair identifiers.
      made->m_ID = p.id;
      list->mAppend(made.get());
      made.release();
    }
  };
  auto fill_ids = [&](SdbListPtr<uint64_t>& list, const std::vector<uint64_t>& ids) {
    list = sdb_new_list<uint64_t>(db->mHeap(), uint32_t(ids.size()));
    for (uint64_t id : ids) list->mAppend(id);
  };
  // Images come before samples and attributes after them. The order does not matter for the links,
  // as a sample refers to its images, attributes and partner by identifier and nothing is looked
  // up here.
  for (const Image& i : images) {
    AnalysisImage* c = db->mAdopt(*db->m_imageList, std::make_unique<AnalysisImage>(db.get()));
    named(*c, i.id, i.t);
    c->m_scnId64 = i.scn;
    c->m_gimId64 = i.gim;
    c->m_gspId64 = i.gsp;
  }
  for (const Sample& s : samples) {
    // The component is adopted first and filled through the returned pointer, so the database
    // already owns it if a later step throws.
    AnalysisSample* c = db->mAdopt(*db->m_sampleList, std::make_unique<AnalysisSample>(db.get(), false));
    named(*c, s.id, s.t);
    c->mSetIndividual(s.indiv);
    c->mSetBarcode(s.barcode);
    c->mSetSymbolType(s.symbol);
    c->mSetLineStyle(s.line);
    c->m_acqDate = s.date;
    c->m_rgbColor = colour_of(s.colour);
    c->m_pairedSampleID = s.paired;
    // A sample gets its three lists in any case; one that was stored as a null pointer comes back
    // as an empty list.
    fill_ids(c->m_attrIdList, s.attrs);
    fill_pairs(c->m_attrValPairList, s.pairs);
    fill_ids(c->m_imageIdList, s.images);
  }
  for (const Attribute& a : attributes) {
    SampleAttribute* c = db->mAdopt(*db->m_attribList, std::make_unique<SampleAttribute>(db.get(), false));
    named(*c, a.id, a.t);
    // As with the samples' lists, an attribute stored without a value list gets an empty one.
    c->m_valueList = sdb_new_list<AttributeValue*>(db->mHeap(), uint32_t(a.values.size()));
    for (const auto& [id, text] : a.values) {
      auto value = std::make_unique<AttributeValue>(db.get());
      value->m_ID = id;
      // The plain pointer is kept because the unique_ptr gives up the value two lines on, while
      // its text is still to be set. The text comes last so that the value is already in its list
      // when the heap has to make room.
      AttributeValue* v = value.get();
      c->m_valueList->mAppend(v);
      value.release();
      sdb_set_text(v->m_value, text);
    }
  }
  for (const Class& k : classes) {
    AnalysisClass* c = db->mAdopt(*db->m_classList, std::make_unique<AnalysisClass>(db.get(), false));
    named(*c, k.id, k.t);
    c->m_rgbColor = colour_of(k.colour);
    c->mSetSymbolType(k.symbol);
    c->mSetLineStyle(k.line);
    // Unlike for samples, the list is made only if the file had one; otherwise the class keeps
    // what its constructor gave it. The difference between no pairs and an empty list thus
    // survives a round trip.
    if (k.has_pairs) fill_pairs(c->m_attrValPairList, k.pairs);
  }
  // What was just read is the same as what the file holds, so the database starts out as
  // unmodified, whatever the setters above may have marked.
  db->mClearModified();
  return db;
}

// ---------------------------------------------------------------------------
// Files.

void sdb_write_file(const SampleDatabase& database, const std::string& path, bool regulated) {
  // The new file is written beside the old one, which it replaces only once
  // it is whole: a failure leaves the old file as it was.
  stable_document_save(path, 2 * kSdbBlockTableEntries + 1, kSdbFileDescription, regulated,
                       [&](SFB_Handle* handle, const std::string&) {
                         // A fresh object for each save, working on the handle that
                         // stable_document_save has opened. Closing it is the last step of the
                         // callback, and an exception before that passes through to
                         // stable_document_save.
                         SampleDatabaseIO io;
                         io.mSetHandle(handle);
                         io.mWriteDatabase(database);
                         io.mClose();
                       });
}

// The database returned has its own copies of everything, so it does not depend on io, which is
// closed and gone by then. Exceptions from opening or reading are left to the caller; sdb_open
// turns them into an alert.
std::unique_ptr<SampleDatabase> sdb_read_file(const std::string& path) {
  SampleDatabaseIO io;
  io.mOpen(path.c_str(), true, kSdbBlockTableEntries, nullptr, false);
  std::unique_ptr<SampleDatabase> db = io.mReadDatabase();
  io.mClose();
  return db;
}

// ---------------------------------------------------------------------------
// The database's file beside the experiment.

namespace {


}  // namespace

std::string sdb_file_path(const std::string& directory, const std::string& base_name) {
  return path_join(directory, base_name + kSdbExtension);
}

// Compares the end of the name exactly, with upper and lower case distinct. The name must be
// longer than the extension: with an extension of n characters, at least n + 1 are needed, so the
// bare extension is no database file.
bool sdb_is_database_file(const std::string& name) {
  const std::size_t n = std::strlen(kSdbExtension);
  return name.size() > n && name.compare(name.size() - n, n, kSdbExtension) == 0;
}

// Returns 0 on success and -1 after a failure that has been reported to the user; no exception
// from writing leaves it. The alert names the path and, if there is one, the reason after a colon.
int SampleDatabase::mSave(const std::string& directory, const std::string& base_name) {
  const std::string path = sdb_file_path(directory, base_name);
  try {
    // A database without samples still replaces a file that exists, so
    // that samples taken out do not come back at the next open, and its
    // attributes and classes are kept; only a new empty file is not made.
    if (!mHoldsNothing() || file_exists(path.c_str()))
      sdb_write_file(*this, path, app_flags_test(APP_CFR_MODE));
  } catch (...) {
    std::string reason = exception_text(std::current_exception());
    std::string detail = path + (reason.empty() ? std::string() : ": " + reason);
    alert_show(kSdbSaveFailedText, detail.c_str(), nullptr);
    return -1;
  }
  // Reached after a successful write and also when there was nothing to write. After a failure the
  // mark stays, so the changes still count as unsaved.
  mClearModified();
  return 0;
}

// There are three outcomes: a new empty database if there is no file, the stored one if it can be
// read, and null after a reported failure. The caller has to test for null and must not take it
// for an empty database.
std::unique_ptr<SampleDatabase> sdb_open(const std::string& directory, const std::string& base_name) {
  const std::string path = sdb_file_path(directory, base_name);
  try {
    // The test is inside the try block, so an exception while making the empty database is
    // reported in the same way as one from reading.
    if (!file_exists(path.c_str())) return std::make_unique<SampleDatabase>();
    return sdb_read_file(path);
  } catch (...) {
    const std::string reason = exception_text(std::current_exception());
    // The next save would write an empty database over the only copy: the
    // unreadable file is moved aside first.
    if (file_exists(path.c_str())) mset_report_damaged(path, reason, kSdbDamagedWithout);
    else alert_show(kSdbOpenFailedText, (path + (reason.empty() ? std::string() : ": " + reason)).c_str(), nullptr);
    return nullptr;
  }
}
