// A stable file whose object graph is one stored cut request, with the type
// numbers the spot-cut table file gives its requests (1010), their cut
// arrays (1011) and cuts (1012), all version 1000: written from a request
// and read back into one, for the tests.
#pragma once
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "excision/excision_request.h"
#include "foundation/exceptions.h"
#include "foundation/stable_file_io.h"
#include "foundation/stable_records.h"

namespace excision_records {

constexpr uint16_t kRequestRecordType = 1010;
constexpr uint16_t kCutArrayRecordType = 1011;
constexpr uint16_t kCutRecordType = 1012;
constexpr uint16_t kRecordVersion = 1000;
constexpr uint16_t kDocumentType = 78;

class RequestFileIO : public CStableFileIO {
 public:
  RequestFileIO() { mRegisterRecordTypes(); }
  ~RequestFileIO() {
    for (void* p : m_blocks) std::free(p);
  }
  void mRegisterRecordTypes() override {
    m_dictionary->type = kDocumentType;
    m_dictionary->version = kRecordVersion;
    m_dictionary->name = "Cut requests";
    mRegisterBuiltinTypes();
    static const Record cut = CExcision::sRecordType(kCutRecordType, kRecordVersion);
    static const Record cuts = CExcision::sArrayRecordType(kCutArrayRecordType, kRecordVersion, kCutRecordType);
    static const Record request = CExcisionRequest::sRecordType(kRequestRecordType, kRecordVersion, kCutArrayRecordType);
    mAddRecordType(&cut);
    mAddRecordType(&cuts);
    mAddRecordType(&request);
  }
  void* mAllocateRecords() override {
    void* p = std::calloc(1, m_recordBytes ? m_recordBytes : 1);
    if (p) m_blocks.push_back(p);
    return p;
  }

 private:
  std::vector<void*> m_blocks;
};

// Replaces a file of that path.
inline void write_request_file(const std::string& path, const CExcisionRequest& request) {
  ::unlink(path.c_str());
  const ExcisionRequestStored record = request.mToRecord();
  RequestFileIO io;
  io.mOpen(path.c_str(), false, 2, "Cut requests", false);
  io.mWrite(kStableDictionaryBlock, kStableDataBlock, &record, kRequestRecordType);
  io.mClose();
}

// The request of the file; CTLException when the file or its record is not
// one, or when the graph's root is not a request.
inline CExcisionRequest read_request_file(const std::string& path) {
  RequestFileIO io;
  io.m_path = path;
  io.mReadFile();
  if (io.m_result.type != kRequestRecordType || io.m_result.count != 1 || !io.m_result.address)
    throw CTLException("The file holds no cut request.");
  return CExcisionRequest::sFromRecord(*static_cast<const ExcisionRequestStored*>(io.m_result.address));
}

}  // namespace excision_records
