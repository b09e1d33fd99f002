// The workset's audit services answered by this subsystem's trails.
#pragma once
#include "security/audit_trail.h"
#include "workset/services/audit_services.h"

class WsAuditServicesImpl : public WsAuditServices {
 public:
  AuditTrail* mNewTrail(WsFileItem* item) override;
  void mDeleteTrail(AuditTrail* trail) override;
  // Never throws for a damaged trail: it is kept as stored, the user is
  // warned, and a broken seal makes the document open read-only.
  void mRead(AuditTrail* trail, SFB_Handle* file) override;
  void mWrite(AuditTrail* trail, SFB_Handle* file) override;
  void mSeal(AuditTrail* trail, SFB_Handle* file, const std::string& document = std::string()) override;
  bool mOpensReadOnly(const AuditTrail* trail) override;
  void mMarkSaved(AuditTrail* trail) override;
  bool mHasEntries(const AuditTrail* trail) override;
  bool mHasUnsavedEntries(const AuditTrail* trail) override;
  bool mLatestVersionSigned(const AuditTrail* trail) override;
  void mAddEntry(AuditTrail* trail, const char* description, int filter,
                 const std::vector<std::string>& details) override;
  void mSign(AuditTrail* trail, const char* signer, const char* comment) override;
  // The entries of the trails that carry the category (every category of
  // the system for 0), in time order, copied into out.
  void mMerge(const std::vector<AuditTrail*>& trails, AuditTrail* out, int filter) override;
  void mCopyEntries(AuditTrail* target, const AuditTrail* source) override;
  void mCopyForCheckpoint(AuditTrail* target, const AuditTrail* source) override;
  int mChangeRightsLevel() override;

  // An entry with full details (an area among them); nothing for a trail
  // kept as stored because it could not be read.
  static void mAddDetailedEntry(AuditTrail* trail, const char* description, int filter,
                                const AuditEntryDetails& details);
};
