// The audit trail's blocks in a document: the input gives the dictionary
// block (kind 126), the graph block (kind 127 id 0) and the seal (kind 127
// id 1), each behind its 32-bit little-endian length (the seal takes the
// rest), placed in a stable file beside one document block. Whatever reads
// must hold together: every text readable, new entries taken, and a trail
// written again reads back with the same chain and a seal that holds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/exceptions.h"
#include "foundation/stable_file.h"
#include "fuzz/support/fuzz_support.h"
#include "security/audit_details.h"
#include "security/audit_install.h"
#include "security/audit_io.h"
#include "security/audit_seal.h"
#include "security/audit_trail.h"
#include "workset/services/audit_services.h"

namespace {

constexpr int kDocumentBlock = 140;

// The next part of the input: its length, then its bytes.
bool take_part(const uint8_t*& data, std::size_t& size, std::vector<uint8_t>* part) {
  if (size < 4) return false;
  const uint32_t n = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
  data += 4;
  size -= 4;
  if (n > size) return false;
  part->assign(data, data + n);
  data += n;
  size -= n;
  return true;
}

void put(SFB_Handle* h, int kind, uint32_t id, const std::vector<uint8_t>& bytes) {
  h->mWriteRawBlock(kind, id, bytes.data(), uint32_t(bytes.size()), SFB_RESERVE_DISCARD);
}

void touch(const AuditTrail& t) {
  std::size_t sum = 0;
  for (uint32_t i = 0; i < t.mEntryCount(); ++i) {
    const AuditTrailEntry* e = t.mEntry(i);
    sum += e->mGetUser().size() + e->mGetDescription().size() + e->mGetAppVersion().size();
    sum += e->mGetComment().size() + e->mGetPositionText().size();
    for (uint32_t k = 0; k <= e->mDetailCount(); ++k) sum += e->mGetDetailLine(k).size();
    sum += AuditTrail::mCountLines(e->m_comment.m_buffer);
  }
  (void)sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::setupLargeMemory();
  audit_install_services();
  std::vector<uint8_t> dictionary, graph, seal;
  if (!take_part(data, size, &dictionary) || !take_part(data, size, &graph)) return 0;
  seal.assign(data, data + size);
  const std::string path = fuzz::scratchDir() + "/input.gim";
  const std::string again = fuzz::scratchDir() + "/again.gim";
  try {
    {
      SFB_HandlePtr h = sfb_create(path.c_str(), 20, "Fuzzed Audit File", false, false);
      put(h.get(), kDocumentBlock, 0, {'d', 'a', 't', 'a'});
      put(h.get(), kAuditDictionaryBlock, kAuditGraphId, dictionary);
      put(h.get(), kAuditDataBlock, kAuditGraphId, graph);
      if (!seal.empty()) put(h.get(), kAuditDataBlock, kAuditSealId, seal);
      h->mClose();
    }
    std::string report;
    (void)audit_verify_file(path, &report);

    AuditTrail trail(nullptr);
    {
      SFB_HandlePtr h = sfb_open(path.c_str(), false, false);
      ws_audit_services().mRead(&trail, h.get());
    }
    touch(trail);
    if (trail.m_preserved) return 0;
    trail.mAddEntry("fuzzed", AUDIT_FILTER_SAVE, AuditEntryDetails(1.0f, 2.0f));
    trail.mEntry(trail.mEntryCount() - 1)->mSetComment("a\r\nb");
    trail.mAddSignature("signed", "Fuzzer");
    const std::vector<AuditDigest> chain = audit_chain(trail);
    {
      SFB_HandlePtr h = sfb_create(again.c_str(), 20, "Fuzzed Audit File", false, false);
      put(h.get(), kDocumentBlock, 0, {'d', 'a', 't', 'a'});
      ws_audit_services().mWrite(&trail, h.get());
      ws_audit_services().mSeal(&trail, h.get());
      h->mClose();
    }
    AuditTrail back(nullptr);
    {
      SFB_HandlePtr h = sfb_open(again.c_str(), false, false);
      ws_audit_services().mRead(&back, h.get());
    }
    if (back.m_preserved) fuzz::fail("a trail written by the program does not read");
    if (audit_chain(back) != chain) fuzz::fail("a trail written again reads back different");
    if (back.m_sealState != AuditSealState::Sealed) fuzz::fail("a fresh seal does not hold");
  } catch (const CTLException&) {
  }
  return 0;
}
