/*
 * Copies the state of a file item into a snapshot and later writes it back field by field; the two
 * directions mirror each other, so a field added to one belongs in the other as well. The snapshot
 * is itself a WsFileItem and keeps most values in its inherited fields. Flags, database state,
 * storage kind, display name and image id go into separate members, which leaves the snapshot's
 * own flags and state untouched. The audit trail passes through a fresh copy each way. Taking has
 * to come before restoring, because an unfilled snapshot would write its defaults into the item.
 */
#include "workset/saving/file_checkpoint.h"

#include "foundation/exceptions.h"
#include "workset/services/audit_services.h"

namespace {
constexpr const char* kCheckpointInternalTag = "HA";

// A copy of a trail's entries with its unsaved mark, or none.
AuditTrail* checkpoint_copy_trail(WsFileItem* owner, const AuditTrail* source, bool unsaved) {
  if (!source) return nullptr;
  WsAuditServices& audit = ws_audit_services();
  AuditTrail* copy = audit.mNewTrail(owner);
  if (!copy) return nullptr;
  audit.mCopyForCheckpoint(copy, source);
  // The mark follows the source's state at the time of the snapshot, which the caller passes in,
  // and not the act of copying.
  if (!unsaved) audit.mMarkSaved(copy);
  return copy;
}
}  // namespace

WsFileItemCheckpoint::~WsFileItemCheckpoint() = default;

void WsFileItemCheckpoint::mTakeFrom(const WsFileItem* item) {
  m_type = item->m_type;
  m_subtype = item->m_subtype;
  m_origType = item->m_origType;
  m_origSubtype = item->m_origSubtype;
  mAssignName(item->mName());
  m_channel = item->m_channel;
  m_version = item->m_version;
  m_exposure = item->m_exposure;
  m_savedDisplayName = item->mDisplayName();
  m_key = item->m_key;
  m_savedFlags = item->m_flags;
  m_savedDbState = item->m_dbState;
  m_savedStorage = item->m_storageKind;
  m_directory = item->m_directory;
  m_fileName = item->m_fileName;
  m_origDirectory = item->m_origDirectory;
  m_origFileName = item->m_origFileName;
  m_channelMark = item->m_channelMark;
  m_versionMark = item->m_versionMark;
  m_exposureMark = item->m_exposureMark;
  m_dbRef1 = item->m_dbRef1;
  const AuditTrail* trail = item->mGetAuditTrail();
  m_hasTrail = trail != nullptr;
  // Set before the next line, which passes it on to the copy.
  m_savedUnsavedTrail = trail && ws_audit_services().mHasUnsavedEntries(trail);
  mSetAuditTrail(checkpoint_copy_trail(this, trail, m_savedUnsavedTrail));
  m_savedImageId = item->mGetImageId();
}

void WsFileItemCheckpoint::mTakeFromItem(const Wsitem* item) {
  // A null item fails the cast as well, so it throws here before a field is touched.
  auto* file = dynamic_cast<const WsFileItem*>(item);
  if (!file) throw CTLException(kCheckpointInternalTag);
  mTakeFrom(file);
}

void WsFileItemCheckpoint::mRestoreInto(WsFileItem* item) const {
  item->m_type = m_type;
  item->m_subtype = m_subtype;
  item->m_origType = m_origType;
  item->m_origSubtype = m_origSubtype;
  item->mAssignName(mName());
  item->m_channel = m_channel;
  item->m_version = m_version;
  item->m_exposure = m_exposure;
  item->m_key = m_key;
  item->m_flags = m_savedFlags;
  item->m_dbState = m_savedDbState;
  item->m_storageKind = m_savedStorage;
  item->m_directory = m_directory;
  item->m_fileName = m_fileName;
  item->m_origDirectory = m_origDirectory;
  item->m_origFileName = m_origFileName;
  item->m_channelMark = m_channelMark;
  item->m_versionMark = m_versionMark;
  item->m_exposureMark = m_exposureMark;
  item->m_dbRef1 = m_dbRef1;
  item->m_displayName = m_savedDisplayName;
  // Runs once type, name and numbers are back, so the children receive the restored identity.
  item->mPassIdentityDown();
  // Copied again with the item as owner; the snapshot keeps its own trail and could restore once
  // more.
  item->mSetAuditTrail(
      m_hasTrail ? checkpoint_copy_trail(item, mGetAuditTrail(), m_savedUnsavedTrail) : nullptr);
  item->mSetImageId(m_savedImageId);
}

void WsFileItemCheckpoint::mRestoreIntoItem(Wsitem* item) const {
  auto* file = dynamic_cast<WsFileItem*>(item);
  if (!file) throw CTLException(kCheckpointInternalTag);
  mRestoreInto(file);
}
