/*
 * Chains SHA-256 digests over the entries of an audit trail, packs them with the data digests of
 * its signatures into one block of the document file, and later checks a trail read back against
 * that block. Writing and checking both go through each_link and append_canonical_bytes, so the
 * two sides must hash the same bytes. A save hashes the document's blocks as they lie in the file,
 * so the seal comes after them. Reading loads the trail first and then verifies it, and a good
 * result hands the signature digests back to the trail for its next save.
 */
#include "security/audit_seal.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "foundation/exceptions.h"
#include "foundation/stable_file_errors.h"
#include "foundation/large_page_buffer.h"
#include "foundation/stable_file.h"
#include "security/audit_io.h"
#include "security/audit_journal.h"
#include "security/audit_trail.h"
#include "shell/product_identity.h"
#include "window/commands/app_flags.h"
#include "window/services/app_services.h"

namespace {

constexpr std::size_t kDigestBytes = 32;
constexpr std::size_t kMagicBytes = 8;
constexpr std::size_t kSealHeaderBytes = kMagicBytes + 4 + 4 + kDigestBytes + 4;
// A signature record is 36 bytes and the header 52, so a trail of 3 entries with 1 signature seals
// into 52 + 3 * 32 + 36 = 184 bytes.
constexpr std::size_t kSealSignatureBytes = 4 + kDigestBytes;

void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
// Appends to a buffer grown ahead, a few bytes at a time; the buffer takes
// its length when the appender goes.
class Appender {
 public:
  explicit Appender(std::vector<uint8_t>& out) : m_out(out), m_at(out.size()) {}
  // Until this runs the vector may be longer than what was appended, so its size means nothing
  // while an appender lives.
  ~Appender() { m_out.resize(m_at); }
  Appender(const Appender&) = delete;
  Appender& operator=(const Appender&) = delete;
  void u32(uint32_t v) {
    uint8_t* p = room(4);
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
  }
  void f32(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    u32(bits);
  }
  void byte(uint8_t v) { *room(1) = v; }
  // Its length, then its bytes.
  void text(const char* t) {
    // A null text and an empty one both give just a length of 0. The length ahead of the bytes
    // keeps the pair "ab", "c" apart from "a", "bc".
    const std::size_t n = t ? std::strlen(t) : 0;
    u32(uint32_t(n));
    if (n) std::memcpy(room(n), t, n);
  }

 private:
  uint8_t* room(std::size_t n) {
    // Grows to double the size or to 64 bytes past the need, whichever is more: with 32 bytes
    // held, asking for 4 gives max(64, 100) = 100. The resize may move the buffer, so the returned
    // pointer holds only until the next call.
    if (m_at + n > m_out.size()) m_out.resize(std::max<std::size_t>(2 * m_out.size(), m_at + n + 64));
    uint8_t* p = m_out.data() + m_at;
    m_at += n;
    return p;
  }
  std::vector<uint8_t>& m_out;
  std::size_t m_at;
};

// The entry's canonical bytes after what out holds.
void append_canonical_bytes(const AuditTrailEntry& e, std::vector<uint8_t>& out) {
  const AuditTrail* t = e.trail;
  Appender a(out);
  // The order and width of these fields are part of the sealed format. After a change to either,
  // seals already written no longer match their trails.
  a.u32(e.m_time);
  // Hashes the texts and not their pool numbers, so a trail whose pools are numbered differently
  // still gives the same links.
  a.text(t->m_userPool->mText(e.m_user));
  a.text(t->m_descPool->mText(e.m_description));
  a.text(t->m_appPool->mText(e.m_version));
  a.u32(e.mDetailCount());
  for (uint32_t i = 0; i < e.mDetailCount(); ++i) a.text(e.m_details->mAt(i));
  a.f32(e.m_detailX1);
  a.f32(e.m_detailY1);
  a.f32(e.m_detailX2);
  a.f32(e.m_detailY2);
  a.u32(uint32_t(e.m_filter));
  a.byte(e.m_locked);
  // The comment of an unlocked entry counts as empty, so editing it leaves the chain alone.
  // Locking changes the flag above, and so the link of this entry and of those after it.
  a.text(e.m_locked ? e.m_comment.m_buffer : nullptr);
}

uint32_t get32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool document_block(const SFB_Entry& e) {
  // The trail and its seal lie in the two excluded kinds, so writing them does not change the
  // digest of the document's data.
  return e.kind >= SFB_KIND_FIRST_DATA && e.kind != kAuditDictionaryBlock && e.kind != kAuditDataBlock;
}

}  // namespace

AuditSha256::AuditSha256() : m_ctx(EVP_MD_CTX_new()) {
  if (!m_ctx || EVP_DigestInit_ex(m_ctx, EVP_sha256(), nullptr) != 1) {
    // The destructor does not run when a constructor throws, so the context is freed here.
    // EVP_MD_CTX_free takes a null pointer too.
    EVP_MD_CTX_free(m_ctx);
    throw CTLException("Unable to compute SHA-256.");
  }
}

AuditSha256::~AuditSha256() { EVP_MD_CTX_free(m_ctx); }

void AuditSha256::mUpdate(const void* bytes, std::size_t size) {
  if (size && EVP_DigestUpdate(m_ctx, bytes, size) != 1) throw CTLException("Unable to compute SHA-256.");
}

AuditDigest AuditSha256::mFinal() {
  AuditDigest d{};
  unsigned int n = 0;
  if (EVP_DigestFinal_ex(m_ctx, d.data(), &n) != 1 || n != kDigestBytes)
    throw CTLException("Unable to compute SHA-256.");
  return d;
}

void AuditSha256::mReset() {
  // A null type keeps the algorithm the constructor set.
  if (EVP_DigestInit_ex2(m_ctx, nullptr, nullptr) != 1) throw CTLException("Unable to compute SHA-256.");
}

AuditDigest audit_sha256(const void* bytes, std::size_t size) {
  AuditSha256 sha;
  sha.mUpdate(bytes, size);
  return sha.mFinal();
}

std::string audit_hex(const AuditDigest& digest) {
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (uint8_t b : digest) {
    text += kHex[b >> 4];
    text += kHex[b & 15];
  }
  return text;
}

std::vector<uint8_t> audit_entry_canonical_bytes(const AuditTrailEntry& e) {
  std::vector<uint8_t> out;
  audit_entry_canonical_bytes(e, &out);
  return out;
}

void audit_entry_canonical_bytes(const AuditTrailEntry& e, std::vector<uint8_t>* bytes) {
  bytes->clear();
  append_canonical_bytes(e, *bytes);
}

namespace {

// Calls link(i, h_i) for the entries in order while it answers true.
template <class Link>
void each_link(const AuditTrail& trail, Link link) {
  AuditDigest h{};
  // The previous link, then the entry's bytes: one update a link.
  std::vector<uint8_t> bytes;
  AuditSha256 sha;
  for (uint32_t i = 0; i < trail.mEntryCount(); ++i) {
    bytes.assign(h.begin(), h.end());
    append_canonical_bytes(*trail.mEntry(i), bytes);
    // The constructor has already started the first digest; each later one needs the finished
    // context reset.
    if (i) sha.mReset();
    sha.mUpdate(bytes.data(), bytes.size());
    h = sha.mFinal();
    if (!link(i, h)) return;
  }
}

// A seal block as it lies: the links and signatures stay in its bytes.
struct SealView {
  uint32_t links = 0;
  // Borrowed from the block's buffer, which must outlive the view. The accessors below check no
  // index: callers stay under links and signatures, and view_seal has made sure that many records
  // are there.
  const uint8_t* link_bytes = nullptr;
  uint32_t signatures = 0;
  const uint8_t* signature_bytes = nullptr;

  bool link_is(uint32_t i, const AuditDigest& h) const {
    return std::memcmp(link_bytes + std::size_t(i) * kDigestBytes, h.data(), kDigestBytes) == 0;
  }
  uint32_t signature_index(uint32_t k) const { return get32(signature_bytes + std::size_t(k) * kSealSignatureBytes); }
  AuditDigest signature_digest(uint32_t k) const {
    AuditDigest d;
    // Record k starts at 36 * k with its 4-byte entry index and the digest follows: that of record
    // 2 starts at byte 76.
    const uint8_t* p = signature_bytes + std::size_t(k) * kSealSignatureBytes + 4;
    std::copy(p, p + kDigestBytes, d.begin());
    return d;
  }
};

// False for bytes that are not a whole seal.
bool view_seal(const uint8_t* bytes, std::size_t size, SealView* view) {
  if (!bytes || size < kSealHeaderBytes || std::memcmp(bytes, kAuditSealMagic, kMagicBytes) != 0) return false;
  if (get32(bytes + kMagicBytes) != kAuditSealVersion) return false;
  // Held in 64 bits so that a count read from the file cannot wrap the size computed below: even
  // the largest 32-bit count times 36 fits.
  const uint64_t links = get32(bytes + kMagicBytes + 4);
  const uint8_t* head = bytes + kMagicBytes + 8;
  const uint64_t signatures = get32(head + kDigestBytes);
  // Demands the exact size, neither short nor with bytes left over. This is what keeps each link
  // and signature record inside the block.
  if (uint64_t(size) != kSealHeaderBytes + links * kDigestBytes + signatures * kSealSignatureBytes) return false;
  SealView v;
  v.links = uint32_t(links);
  v.link_bytes = bytes + kSealHeaderBytes;
  v.signatures = uint32_t(signatures);
  v.signature_bytes = v.link_bytes + links * kDigestBytes;
  const AuditDigest zero{};
  // The head in the header must repeat the last link, or be all zeros when there are no links. The
  // caller's view is set only after this last test.
  const uint8_t* last = links ? v.link_bytes + (links - 1) * kDigestBytes : zero.data();
  if (std::memcmp(head, last, kDigestBytes) != 0) return false;
  *view = v;
  return true;
}

}  // namespace

std::vector<AuditDigest> audit_chain(const AuditTrail& trail) {
  std::vector<AuditDigest> links;
  links.reserve(trail.mEntryCount());
  each_link(trail, [&](uint32_t, const AuditDigest& h) {
    links.push_back(h);
    return true;
  });
  return links;
}

AuditDigest audit_data_digest(SFB_Handle* file) {
  std::vector<SFB_Entry> blocks;
  for (uint32_t i = 0; i < file->m_tableCount && i < file->m_table.size(); ++i)
    if (document_block(file->m_table[i])) blocks.push_back(file->m_table[i]);
  // Sorting makes the digest independent of the order of the blocks in the table.
  std::sort(blocks.begin(), blocks.end(), [](const SFB_Entry& a, const SFB_Entry& b) {
    return a.kind != b.kind ? a.kind < b.kind : a.id < b.id;
  });
  AuditSha256 sha;
  std::vector<uint8_t> bytes;
  // Each block adds a 12-byte head before its data, which marks where one block ends and the next
  // begins; an empty block adds its head alone. One buffer serves the blocks in turn.
  for (const SFB_Entry& e : blocks) {
    std::vector<uint8_t> head;
    put32(head, e.kind);
    put32(head, e.id);
    put32(head, e.length);
    sha.mUpdate(head.data(), head.size());
    bytes.resize(e.length);
    if (e.length) file->mReadRawBlock(e.kind, e.id, bytes.data(), bytes.size());
    sha.mUpdate(bytes.data(), bytes.size());
  }
  return sha.mFinal();
}

void audit_write_seal(AuditTrail* trail, SFB_Handle* file, const std::string& document) {
  if (!trail || !file) return;
  std::vector<std::pair<uint32_t, AuditDigest>> signatures;
  bool have_data = false;
  AuditDigest data{};
  for (uint32_t i = 0; i < trail->mEntryCount(); ++i) {
    const AuditTrailEntry* e = trail->mEntry(i);
    if (e->m_filter != AUDIT_FILTER_SIGNATURE) continue;
    // A signature sealed earlier keeps its old digest even when the data has changed since. Only a
    // signature not yet in m_signedData takes that of the present data.
    auto sealed = trail->m_signedData.find(e);
    if (sealed == trail->m_signedData.end()) {
      // Hashing the document is put off until a signature needs it and done at most once a save,
      // so signatures new in this save share one digest.
      if (!have_data) {
        data = audit_data_digest(file);
        have_data = true;
      }
      sealed = trail->m_signedData.emplace(e, data).first;
    }
    signatures.emplace_back(i, sealed->second);
  }
  // The links are written in place.
  const uint32_t n = trail->mEntryCount();
  // view_seal recomputes this same sum and refuses any other length, so the two must change
  // together.
  LargePageBytes bytes(kSealHeaderBytes + std::size_t(n) * kDigestBytes + signatures.size() * kSealSignatureBytes);
  uint8_t* p = bytes.data();
  std::memcpy(p, kAuditSealMagic, kMagicBytes);
  put32(p + kMagicBytes, kAuditSealVersion);
  put32(p + kMagicBytes + 4, n);
  uint8_t* head = p + kMagicBytes + 8;
  // Stays all zeros when the trail has no entries, which is the head view_seal expects then.
  AuditDigest last{};
  uint8_t* links = p + kSealHeaderBytes;
  each_link(*trail, [&](uint32_t i, const AuditDigest& h) {
    std::memcpy(links + std::size_t(i) * kDigestBytes, h.data(), kDigestBytes);
    last = h;
    return true;
  });
  std::memcpy(head, last.data(), kDigestBytes);
  put32(head + kDigestBytes, uint32_t(signatures.size()));
  uint8_t* q = links + std::size_t(n) * kDigestBytes;
  for (const auto& [index, digest] : signatures) {
    put32(q, index);
    std::memcpy(q + 4, digest.data(), kDigestBytes);
    q += kSealSignatureBytes;
  }
  file->mWriteRawBlock(kAuditDataBlock, kAuditSealId, bytes.data(), uint32_t(bytes.size()), SFB_RESERVE_DISCARD);
  if (file->mIsCFR())
    eventlog_report(audit_seal_note(document.empty() ? file->m_fileName : document, n, last).c_str());
}

uint32_t audit_first_sealed_version_entry(const AuditTrail& trail) {
  // The trailing space keeps longer names out: a product "Abc" matches "Abc 2.0" but not "Abcd
  // 2.0".
  const std::string ours = app_identity().product_name + " ";
  for (uint32_t i = 0; i < trail.mEntryCount(); ++i)
    if (trail.mEntry(i)->mGetAppVersion().compare(0, ours.size(), ours) == 0) return i + 1;
  return 0;
}

std::string AuditVerdict::mStateText() const {
  switch (state) {
    case AuditSealState::Sealed: return "sealed";
    case AuditSealState::Broken: return "broken";
    default: return "not sealed";
  }
}

AuditVerdict audit_verify(AuditTrail* trail, SFB_Handle* file) {
  AuditVerdict v;
  auto broken = [&](uint32_t entry, const std::string& reason) {
    v.state = AuditSealState::Broken;
    v.first_bad_entry = entry;
    v.reason = reason;
    return v;
  };
  const int at = file->mFindBlock(kAuditDataBlock, kAuditSealId);
  if (at < 0) {
    if (file->mIsSigned() && (!trail || !trail->mLatestVersionSigned()))
      return broken(1, "the file is signed but holds no readable audit trail");
    // Every save of this program seals the trail: in the regulated mode a
    // trail it wrote without a seal lost the seal outside the program, as
    // one does whose entry was edited and whose seal block was then freed.
    if (trail && (file->mIsCFR() || app_flags_test(APP_CFR_MODE)))
      if (const uint32_t first = audit_first_sealed_version_entry(*trail))
        return broken(first, "the trail is not sealed, though a version that seals wrote it");
    v.state = AuditSealState::NotSealed;
    return v;
  }
  SealView seal;
  std::unique_ptr<LargePageBytes> bytes;
  try {
    bytes = std::make_unique<LargePageBytes>(file->m_table[std::size_t(at)].length);
    if (bytes->size()) file->mReadRawBlock(kAuditDataBlock, kAuditSealId, bytes->data(), bytes->size());
  } catch (const CTLSFileException& e) {
    // A file cut short lost its seal with the rest of its end: the file is
    // damaged, which is no sign of tampering.
    if (e.code == SFB_ERR_END_OF_FILE && file->mCutShort()) throw;
    return broken(1, "the seal cannot be read");
  } catch (const CTLException&) {
    return broken(1, "the seal cannot be read");
  }
  if (!view_seal(bytes->data(), bytes->size(), &seal)) return broken(1, "the seal is damaged");
  if (!trail) return broken(1, "the sealed audit trail is missing");
  const uint32_t entries = trail->mEntryCount();
  // Compares only the links both sides have; the counts are judged afterwards. With 5 links and 4
  // matching entries, entry 5 is reported missing; with 6 entries whose first 5 match, entry 6 is
  // reported as added. An entry put in or taken out further up shows as a difference instead.
  const uint32_t common = std::min(entries, seal.links);
  uint32_t differs = 0;  // 1-based; 0 when the common links agree
  each_link(*trail, [&](uint32_t i, const AuditDigest& h) {
    if (i >= common) return false;
    if (!seal.link_is(i, h)) {
      differs = i + 1;
      return false;
    }
    return true;
  });
  if (differs) return broken(differs, "the entry differs from the sealed one");
  if (entries < seal.links) return broken(entries + 1, "the entry is missing: the trail is shorter than its seal");
  if (entries > seal.links) return broken(seal.links + 1, "the entry was added outside the program");
  if (trail->mLatestVersionSigned()) {
    const uint32_t last = trail->mEntryCount() - 1;
    uint32_t k = 0;
    while (k < seal.signatures && seal.signature_index(k) != last) ++k;
    if (k == seal.signatures) return broken(last + 1, "the signature is not sealed");
    // Only the latest signature is held against the data now in the file; earlier ones were
    // followed by further entries, and the data may have changed with them.
    if (seal.signature_digest(k) != audit_data_digest(file)) return broken(last + 1, "the signed data changed");
  } else if (file->mIsSigned()) {
    return broken(trail->mEntryCount() ? trail->mEntryCount() : 1, "the file is signed but its trail is not");
  }
  // The signatures keep the data digests they were sealed with.
  for (uint32_t k = 0; k < seal.signatures; ++k)
    if (seal.signature_index(k) < trail->mEntryCount())
      trail->m_signedData[trail->mEntry(seal.signature_index(k))] = seal.signature_digest(k);
  // Reached only when the checks above have passed. The digests just stored are what
  // audit_write_seal finds on the next save, so an old signature is not sealed afresh over newer
  // data.
  v.state = AuditSealState::Sealed;
  return v;
}

AuditReadResult audit_read_verified(AuditTrail* trail, SFB_Handle* file) {
  AuditReadResult r;
  r.holds_trail = file->mFindBlock(kAuditDictionaryBlock, kAuditGraphId) >= 0 ||
                  file->mFindBlock(kAuditDataBlock, kAuditGraphId) >= 0;
  if (r.holds_trail) {
    try {
      AuditTrailIO io(file, trail);
      io.mRead();
    } catch (const CTLSFileException& e) {
      // Cut short, the whole file is damaged, not its trail alone.
      if (e.code == SFB_ERR_END_OF_FILE && file->mCutShort()) throw;
      r.readable = false;
      r.failure = e.text() ? e.text() : "unreadable records";
    } catch (const CTLException& e) {
      r.readable = false;
      r.failure = e.text() ? e.text() : "unreadable records";
    } catch (const std::bad_alloc&) {
      r.readable = false;
      r.failure = "Not enough memory";
    }
  }
  // An unreadable trail goes in as null and not half filled, so a sealed file is then judged
  // broken rather than compared with a part of its entries.
  r.verdict = audit_verify(r.holds_trail && r.readable ? trail : nullptr, file);
  return r;
}

int audit_verify_file(const std::string& path, std::string* report, const std::vector<AuditLoggedHead>* logged) {
  std::string& out = *report;
  out.clear();
  try {
    SFB_HandlePtr file = sfb_open(path.c_str(), false, false);
    AuditTrail trail(nullptr);
    AuditReadResult r = audit_read_verified(&trail, file.get());
    // A regulated save notes its chain head in the system log: a sealed
    // regulated trail whose head no save logged was sealed elsewhere.
    bool journal_checked = false;
    const AuditLoggedHead* noted = logged && file->mIsCFR() ? audit_last_head_for(path, *logged) : nullptr;
    if (noted && r.verdict.state == AuditSealState::NotSealed) {
      // Every regulated save seals: a trail a save logged that is not
      // sealed lost its seal outside the program, whatever its entries say
      // wrote them.
      r.verdict.state = AuditSealState::Broken;
      r.verdict.first_bad_entry = 1;
      r.verdict.reason = "a save logged its chain head (" + std::to_string(noted->entries) +
                         " entries), yet the trail is not sealed";
    }
    if (logged && r.verdict.state == AuditSealState::Sealed && file->mIsCFR()) {
      const AuditJournalVerdict j = audit_check_heads(path, audit_chain(trail), *logged);
      journal_checked = j.trusted;
      if (!j.trusted) {
        r.verdict.state = AuditSealState::Broken;
        r.verdict.first_bad_entry = j.first_bad;
        r.verdict.reason = j.reason;
      }
    }
    out = path + ": ";
    if (!r.holds_trail) out += "no audit trail, ";
    else if (!r.readable) out += "audit trail unreadable (" + r.failure + "), ";
    else out += std::to_string(trail.mEntryCount()) + " entries, ";
    out += r.verdict.mStateText();
    if (journal_checked) out += ", its chain head logged";
    // Broken comes before unreadable: an unreadable trail in a sealed file returns 1, and 2 is
    // left for one whose verdict is not broken.
    if (r.verdict.state == AuditSealState::Broken) {
      out += ": first bad entry " + std::to_string(r.verdict.first_bad_entry) + " (" + r.verdict.reason + ")\n";
      return AUDIT_VERIFY_BROKEN;
    }
    out += "\n";
    return r.readable ? AUDIT_VERIFY_OK : AUDIT_VERIFY_UNREADABLE;
  } catch (const CTLException& e) {
    out = path + ": cannot be read: " + (e.text() ? e.text() : "unknown error") + "\n";
    return AUDIT_VERIFY_UNREADABLE;
  }
}
