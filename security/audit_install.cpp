/*
 * Answers the workset's requests about audit trails: making, reading, writing, sealing, adding to,
 * signing, merging and copying them. Reading decides how a trail behaves afterwards, by setting
 * its seal state, its read-only flag and its preserved flag. A preserved trail is one that could
 * not be read: its raw blocks are written back unchanged, and new entries, signatures and seals
 * are refused. One static service object does the work and keeps no state itself; what must be
 * remembered is in the trail.
 */
#include "security/audit_install.h"

#include <string>

#include "foundation/debug_log.h"
#include "foundation/exceptions.h"
#include "foundation/stable_file.h"
#include "security/audit_details.h"
#include "security/audit_io.h"
#include "security/audit_report.h"
#include "security/audit_seal.h"
#include "security/audit_services_impl.h"
#include "security/current_user.h"
#include "window/commands/app_flags.h"
#include "window/services/command_services.h"
#include "workset/items/file_item.h"

namespace {

// The blocks a trail and its seal occupy, kept as they are when the trail
// cannot be read.
constexpr std::pair<int, uint32_t> kAuditBlocks[] = {
    {kAuditDictionaryBlock, kAuditGraphId}, {kAuditDataBlock, kAuditGraphId}, {kAuditDataBlock, kAuditSealId}};

std::string file_label(SFB_Handle* file) { return file->m_fileName.empty() ? std::string("(unnamed)") : file->m_fileName; }

// Turns the trail into a preserved one, holding raw copies of the blocks that mWrite later puts
// back. A block the file does not have is skipped, so a file without a seal yields at most two
// copies.
void keep_stored_blocks(AuditTrail* trail, SFB_Handle* file) {
  trail->m_preserved = true;
  trail->m_preservedBlocks.clear();
  for (const auto& [kind, id] : kAuditBlocks) {
    const int at = file->mFindBlock(kind, id);
    if (at < 0) continue;
    // Sized from the file's block table and zero-filled, so the copy keeps the stated length even
    // when the read below fails; what the read did not deliver stays zero.
    std::vector<uint8_t> bytes(file->m_table[std::size_t(at)].length);
    try {
      if (!bytes.empty()) file->mReadRawBlock(kind, id, bytes.data(), bytes.size());
    } catch (const CTLException& e) {
      // A block cut short by the end of the file: what is there is kept.
      dbg_printf("%s(): %s\n", "keep_stored_blocks", e.text());
    }
    trail->m_preservedBlocks.push_back({{kind, id}, std::move(bytes)});
  }
}

WsAuditServicesImpl& installed() {
  static WsAuditServicesImpl services;
  return services;
}

}  // namespace

// The caller gets a bare pointer and gives it back through mDeleteTrail.
AuditTrail* WsAuditServicesImpl::mNewTrail(WsFileItem* item) { return new AuditTrail(item); }

void WsAuditServicesImpl::mDeleteTrail(AuditTrail* trail) { delete trail; }

void WsAuditServicesImpl::mRead(AuditTrail* trail, SFB_Handle* file) {
  if (!trail || !file) throw CTLException("HA");
  AuditReadResult read = audit_read_verified(trail, file);
  const bool readable = read.readable;
  const std::string& failure = read.failure;
  AuditVerdict& verdict = read.verdict;
  // Clears what an earlier read left in the trail. This has to come before keep_stored_blocks,
  // which sets the preserved flag and fills the block list again; resetting afterwards would make
  // mWrite store the trail's contents over the blocks.
  trail->m_openReadOnly = false;
  trail->m_preserved = false;
  trail->m_preservedBlocks.clear();
  trail->m_sealState = verdict.state;
  trail->m_firstBadEntry = verdict.first_bad_entry;
  trail->m_sealVerdict.clear();
  trail->mTouch();
  if (!readable) {
    keep_stored_blocks(trail, file);
    // An unreadable trail forces read-only in this mode alone, whereas a Broken seal below does so
    // in any mode.
    if (app_flags_test(APP_CFR_MODE)) trail->m_openReadOnly = true;
    std::string detail = "'" + file_label(file) + "': " + failure +
                         "\nThe stored trail is kept as it is; entries made now are not recorded.";
    trail->m_sealVerdict = "The audit trail of this file cannot be read.";
    app_commands().mAlert(ALERT_ALERT, trail->m_sealVerdict.c_str(), detail.c_str(), nullptr);
  }
  // Tested apart from readability: were a trail both unreadable and Broken, two alerts would
  // appear and this verdict text would replace the first.
  if (verdict.state == AuditSealState::Broken) {
    trail->m_openReadOnly = true;
    std::string detail = "'" + file_label(file) + "': first bad entry " + std::to_string(verdict.first_bad_entry) +
                         " (" + verdict.reason + "). The file opens read-only.";
    trail->m_sealVerdict = "The audit trail of this file has been tampered with.";
    app_commands().mAlert(ALERT_ALERT, trail->m_sealVerdict.c_str(), detail.c_str(), nullptr);
  }
}

void WsAuditServicesImpl::mWrite(AuditTrail* trail, SFB_Handle* file) {
  if (!trail || !file) throw CTLException("HA");
  // The blocks go back byte for byte. The return matters: the writer below would store the trail's
  // present contents in their place.
  if (trail->m_preserved) {
    for (const auto& [block, bytes] : trail->m_preservedBlocks)
      file->mWriteRawBlock(block.first, block.second, bytes.data(), uint32_t(bytes.size()), SFB_RESERVE_DISCARD);
    return;
  }
  AuditTrailIO io(file, trail);
  io.mWrite();
}

void WsAuditServicesImpl::mSeal(AuditTrail* trail, SFB_Handle* file, const std::string& document) {
  // A kept trail keeps its own seal.
  if (!trail || !file || trail->m_preserved) return;
  audit_write_seal(trail, file, document);
  // The file's seal now holds the trail as it is; a trail found tampered
  // with stays so for the run, whatever is sealed after it.
  if (trail->m_sealState != AuditSealState::Broken) {
    trail->m_sealState = AuditSealState::Sealed;
    trail->m_firstBadEntry = 0;
    trail->mTouch();
  }
}

bool WsAuditServicesImpl::mOpensReadOnly(const AuditTrail* trail) { return trail && trail->m_openReadOnly; }

// Pairs with mHasUnsavedEntries, which reads the same member.
void WsAuditServicesImpl::mMarkSaved(AuditTrail* trail) {
  if (trail) trail->unsaved = 0;
}

bool WsAuditServicesImpl::mHasEntries(const AuditTrail* trail) { return trail && trail->mEntryCount() > 0; }

bool WsAuditServicesImpl::mHasUnsavedEntries(const AuditTrail* trail) { return trail && trail->unsaved; }

bool WsAuditServicesImpl::mLatestVersionSigned(const AuditTrail* trail) {
  return trail && trail->mLatestVersionSigned();
}

// Plain lines become details without an area, so both ways of adding an entry meet in
// mAddDetailedEntry and obey the same checks.
void WsAuditServicesImpl::mAddEntry(AuditTrail* trail, const char* description, int filter,
                                    const std::vector<std::string>& details) {
  mAddDetailedEntry(trail, description, filter, AuditEntryDetails::mFromLines(details));
}

void WsAuditServicesImpl::mAddDetailedEntry(AuditTrail* trail, const char* description, int filter,
                                            const AuditEntryDetails& details) {
  if (!trail) return;
  // mWrite stores the preserved blocks and ignores the entries, so an entry added here would never
  // reach the file. It is dropped with a log line instead.
  if (trail->m_preserved) {
    dbg_printf("%s(): the trail could not be read; \"%s\" is not recorded\n", "mAddEntry",
               description ? description : "");
    return;
  }
  trail->mAddEntry(description, filter, details);
  // The open reports of the document show the new entry.
  audit_refresh_reports(trail);
}

// A null signer and an empty one are treated alike, and a null comment becomes an empty text.
void WsAuditServicesImpl::mSign(AuditTrail* trail, const char* signer, const char* comment) {
  if (!trail || trail->m_preserved) return;
  // Without a signer named, the current user signs.
  const std::string who = signer && *signer ? std::string(signer) : security_user_label(security_current_user());
  trail->mAddSignature(comment ? comment : "", who.c_str());
}

void WsAuditServicesImpl::mMerge(const std::vector<AuditTrail*>& trails, AuditTrail* out, int filter) {
  if (!out) return;
  std::vector<CAuditFilter> filters;
  // A positive filter selects that one category; zero or a negative value takes the whole set from
  // audit_category_filters.
  if (filter > 0) filters.push_back({filter, {}});
  else filters = audit_category_filters();
  AuditEntryList list(std::vector<const AuditTrail*>(trails.begin(), trails.end()));
  list.mMerge(filters);
  // Entries are copied into blank ones appended to out, so what out already held stays in front of
  // them.
  for (const AuditTrailEntry* e : list.mEntries()) out->mCopyEntry(*e, out->mAppendBlankEntry());
}

void WsAuditServicesImpl::mCopyEntries(AuditTrail* target, const AuditTrail* source) {
  if (!target || !source) return;
  // The copy is told where its entries came from: the source owner's file name, else the owner's
  // item name, else an empty text when there is no owner.
  std::string file = source->owner ? source->owner->mGetFileName() : std::string();
  if (file.empty() && source->owner) file = source->owner->mName();
  target->mCopyIntoNewDocument(source, file);
}

void WsAuditServicesImpl::mCopyForCheckpoint(AuditTrail* target, const AuditTrail* source) {
  if (!target || !source) return;
  target->mCopyEntries(source);
  // The same document: what its file's seal said of it still holds.
  target->m_sealState = source->m_sealState;
  target->m_firstBadEntry = source->m_firstBadEntry;
  target->m_sealVerdict = source->m_sealVerdict;
  // The flag and the blocks must travel together: a copy marked preserved without its blocks would
  // make mWrite store nothing. A further result that mRead leaves in the trail needs copying here
  // too.
  target->m_preserved = source->m_preserved;
  target->m_preservedBlocks = source->m_preservedBlocks;
  target->m_openReadOnly = source->m_openReadOnly;
  target->mTouch();
}

int WsAuditServicesImpl::mChangeRightsLevel() { return LRS_TECH; }

// The registered object is static and lives until the program ends; a second call registers the
// same one.
void audit_install_services() { ws_set_audit_services(&installed()); }
