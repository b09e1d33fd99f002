// The seal of an audit trail: a SHA-256 chain over its entries and, for
// each signature, a digest of the document's data blocks as saved, kept in
// block kind 127 id 1 beside the trail (readers of the trail see id 0 only).
// Each link is h_i = SHA-256(h_(i-1) + the entry's canonical bytes), h_0 all
// zeros; a changed, removed or added entry breaks the chain from there on.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "security/audit_trail.h"

class SFB_Handle;

constexpr uint32_t kAuditSealId = 1;
// "GVAUDSL1": the seal block's first bytes.
constexpr char kAuditSealMagic[9] = "GVAUDSL1";
constexpr uint32_t kAuditSealVersion = 1;

// SHA-256 through OpenSSL's EVP interface.
class AuditSha256 {
 public:
  AuditSha256();
  ~AuditSha256();
  AuditSha256(const AuditSha256&) = delete;
  AuditSha256& operator=(const AuditSha256&) = delete;
  void mUpdate(const void* bytes, std::size_t size);
  AuditDigest mFinal();
  // Starts a new digest in the same context.
  void mReset();

 private:
  struct evp_md_ctx_st* m_ctx = nullptr;
};
AuditDigest audit_sha256(const void* bytes, std::size_t size);
std::string audit_hex(const AuditDigest& digest);

// The bytes of an entry the chain covers: time, user, description and
// version texts, detail lines, area, category, lock flag, and the comment
// once the entry is locked (before that the comment may still change).
std::vector<uint8_t> audit_entry_canonical_bytes(const AuditTrailEntry& entry);
// The same into out (cleared first), so that a chain reuses one buffer.
void audit_entry_canonical_bytes(const AuditTrailEntry& entry, std::vector<uint8_t>* out);
// h_1 .. h_n of the trail.
std::vector<AuditDigest> audit_chain(const AuditTrail& trail);
// SHA-256 over the document's own blocks (kind 128 and above) in the order
// of kind and id, each as kind, id, length and bytes.
AuditDigest audit_data_digest(SFB_Handle* file);

// Writes the seal of the trail after the document's blocks were written: a
// signature sealed for the first time takes the digest of the data now in
// the file. A regulated file's save is noted in the system log with its
// chain head, under the document's path (the file's own when empty; see
// audit_journal.h). The block: the magic, the version, the entry count n,
// the chain head h_n, the signature count s (each 32-bit little-endian),
// the links h_1 .. h_n, then per signature its 0-based entry index and the
// data digest.
void audit_write_seal(AuditTrail* trail, SFB_Handle* file, const std::string& document = std::string());

// The first entry (1-based) that this program wrote, every version of which
// seals its saves (the entry's version text names the product); 0 when
// older programs wrote them all.
uint32_t audit_first_sealed_version_entry(const AuditTrail& trail);

struct AuditVerdict {
  AuditSealState state = AuditSealState::NotSealed;
  uint32_t first_bad_entry = 0;  // 1-based, 0 when none
  std::string reason;
  // "sealed", "not sealed" or "broken".
  std::string mStateText() const;
};
// Checks a trail read from the file (null when the file holds none or it
// could not be read) against the file's seal; a sealed trail takes the data
// digests of its signatures. A regulated file (or any in the regulated
// mode) without a seal whose trail this program wrote is broken.
AuditVerdict audit_verify(AuditTrail* trail, SFB_Handle* file);

// Reads the trail of an open file (its entries replace the trail's) and
// checks it against the seal. Never throws for a damaged trail: readable is
// false with the reason, and the trail is left empty.
struct AuditReadResult {
  bool holds_trail = false;
  bool readable = true;
  std::string failure;
  AuditVerdict verdict;
};
AuditReadResult audit_read_verified(AuditTrail* trail, SFB_Handle* file);

// What gv_audit_verify prints of a file, and its exit status: 0 sealed or
// not sealed, 1 a broken seal, 2 a file that cannot be opened or a trail
// that cannot be read. With the chain heads the system log holds, a sealed
// regulated file whose head no save logged, or whose trail no longer holds
// the head last logged for it, is broken too.
enum : int { AUDIT_VERIFY_OK = 0, AUDIT_VERIFY_BROKEN = 1, AUDIT_VERIFY_UNREADABLE = 2 };
struct AuditLoggedHead;
int audit_verify_file(const std::string& path, std::string* report,
                      const std::vector<AuditLoggedHead>* logged = nullptr);
