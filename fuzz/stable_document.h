// A document type for the stable-file targets: the built-in coordinate and
// text records embedded in a root record that points to more of its kind,
// so that embedded, pointed-to and string records all occur in one read.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "foundation/coordinate_records.h"
#include "foundation/coordinates.h"
#include "foundation/image_state.h"
#include "foundation/small_memory.h"
#include "foundation/stable_file_io.h"

namespace fuzz {

constexpr uint16_t kDocumentType = 1000;
constexpr int kDictionaryKind = 128;
constexpr int kDataKind = 129;

struct Document {
  int32_t number;
  sm_string title;
  CWindowRect rect;
  ImgState image;
  CImagePoint point;
  Savemap view;
  Crdbox area;
  Document* child;
  uint32_t nchild;
};

inline Field gDocumentFields[] = {
    sf_field(1, SF_slong, offsetof(Document, number), "m_number"),
    sf_field(2, 130, offsetof(Document, title), "m_title"),
    sf_field(3, 124, offsetof(Document, rect), "m_rect"),
    sf_field(4, 106, offsetof(Document, image), "m_image"),
    sf_field(5, 115, offsetof(Document, point), "m_point"),
    sf_field(6, 108, offsetof(Document, view), "m_view"),
    sf_field(7, 105, offsetof(Document, area), "m_area"),
    sf_pointer_field(8, offsetof(Document, child), "m_child", kDocumentType, 9),
    sf_field(9, SF_ulong, offsetof(Document, nchild), "m_nchild"),
};

// Every record set read is kept until the object goes.
class DocumentIO : public CStableFileIO {
 public:
  DocumentIO() { mRegisterRecordTypes(); }
  ~DocumentIO() {
    for (void* p : blocks) std::free(p);
  }
  void mRegisterRecordTypes() override {
    m_dictionary->type = 42;
    m_dictionary->version = 1000;
    m_dictionary->name = "Fuzzed document";
    static const Record document =
        sf_record(kDocumentType, "Doc", sizeof(Document), gDocumentFields, 9, 1000);
    mAddRecordType(&document);
    mRegisterBuiltinTypes();
  }
  void* mAllocateRecords() override {
    void* p = std::calloc(1, m_recordBytes ? m_recordBytes : 1);
    if (p) blocks.push_back(p);
    return p;
  }

  std::vector<void*> blocks;
};

}  // namespace fuzz
