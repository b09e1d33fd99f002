// What the workset asks of security and the audit trail: the audit trails
// of file items, which that subsystem owns and knows, and the rules of the
// regulated mode. It registers its implementation at start-up; until then no
// item has a trail (nothing is audited, nothing reads as signed).
#pragma once
#include <string>
#include <vector>

#include "window/services/security_services.h"

class AuditTrail;
class SFB_Handle;
class WsFileItem;

class WsAuditServices {
 public:
  virtual ~WsAuditServices() = default;
  // A new, empty trail for an item; null while there are no trails.
  virtual AuditTrail* mNewTrail(WsFileItem* /*item*/) { return nullptr; }
  virtual void mDeleteTrail(AuditTrail* /*trail*/) {}
  // Reads a trail from the item's open stable file, or writes it there
  // (throw on failure).
  virtual void mRead(AuditTrail* /*trail*/, SFB_Handle* /*file*/) {}
  virtual void mWrite(AuditTrail* /*trail*/, SFB_Handle* /*file*/) {}
  // After a write the trail has no unsaved entries.
  virtual void mMarkSaved(AuditTrail* /*trail*/) {}
  virtual bool mHasEntries(const AuditTrail* /*trail*/) { return false; }
  virtual bool mHasUnsavedEntries(const AuditTrail* /*trail*/) { return false; }
  virtual bool mLatestVersionSigned(const AuditTrail* /*trail*/) { return false; }
  // An entry stamped with time and user.
  virtual void mAddEntry(AuditTrail* /*trail*/, const char* /*description*/, int /*filter*/,
                         const std::vector<std::string>& /*details*/) {}
  // A signature entry by the signer (his label, "Full Name (account)"),
  // locking the trail.
  virtual void mSign(AuditTrail* /*trail*/, const char* /*signer*/, const char* /*comment*/) {}
  virtual void mMerge(const std::vector<AuditTrail*>& /*trails*/, AuditTrail* /*out*/,
                      int /*filter*/) {}
  // A new document made from another: the source's entries and a note of
  // where it came from.
  virtual void mCopyEntries(AuditTrail* /*target*/, const AuditTrail* /*source*/) {}
  // A checkpoint of the same document: the entries exactly as they are.
  virtual void mCopyForCheckpoint(AuditTrail* target, const AuditTrail* source) {
    mCopyEntries(target, source);
  }
  // After the document's own blocks were written: seals the trail against
  // them (throw on failure). document: the path the file takes once it is
  // complete, when it is written under another name first (empty: the
  // file's own).
  virtual void mSeal(AuditTrail* /*trail*/, SFB_Handle* /*file*/, const std::string& /*document*/ = std::string()) {}
  // Whether the trail read says the document must open read-only (its seal
  // is broken, or it could not be read in the regulated mode).
  virtual bool mOpensReadOnly(const AuditTrail* /*trail*/) { return false; }
  // The rights level (a user group, most rights first) that the regulated
  // mode's settings ask of whoever changes a document, and whether rights
  // are read from the computer's own groups.
  virtual int mChangeRightsLevel() { return LRS_USER; }
  virtual bool mUseLocalGroups() { return false; }
  // Whether the regulated mode backs documents up on their first save.
  virtual bool mAutoBackupsOn() { return false; }
};

WsAuditServices& ws_audit_services();
// Null returns to the defaults; the caller keeps ownership.
void ws_set_audit_services(WsAuditServices* services);

// Deletes a trail through the services that made it.
struct AuditTrailDeleter {
  void operator()(AuditTrail* trail) const;
};
