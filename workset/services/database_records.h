// The laboratory server's objects as the program holds them: plain value
// records of its projects and experiments (name and key), experiments with
// their lock and documents, and documents with their name, value (key),
// size, type and claim, read from the server's reply elements. The type of
// a document names the workset item kind of its file by extension.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "workset/items/item_types.h"

class XMLDocNode;

struct DBAttribute {
  std::string name, value;
};

struct DBNamePk {
  std::string name, pk;
  DBNamePk() = default;
  DBNamePk(std::string n, std::string p) : name(std::move(n)), pk(std::move(p)) {}
  // By name ignoring case, ties by pk ignoring case.
  static bool mLessByName(const DBNamePk& a, const DBNamePk& b);
};

struct DBDocument {
  std::string pk;
  std::string name;
  int32_t size = 0;
  std::string type;
  std::string checked_out_by, checked_out_on;
  std::string checksum;
  std::string gel_pk, image_pk, sample_pk;

  void mRead(const XMLDocNode& element);
  // The workset kind of the extension after the type's first "/"; kind 0
  // for a type without one or an extension no kind claims.
  WsTypePair mGetKind() const;
  bool mIsExperiment() const { return mGetKind().type == WS_KIND_EXPERIMENT; }
  bool mIsScan() const { return mGetKind().type == WS_KIND_SCAN; }
  // A file of this system: the type begins with "gel" in any case.
  bool mIsOwnFormat() const;
  bool mIsCheckedOut() const { return !checked_out_by.empty(); }
  bool mIsCheckedOutTo(const std::string& user, const std::string& workstation) const;
  // "user on workstation", "--" when free.
  std::string mGetClaimText() const;
  static int sCountOwnFormat(const std::vector<DBDocument>& documents);
};

struct DBSample {
  std::string pk, name;
  std::vector<DBAttribute> attributes;
};

struct DBExperiment {
  std::string pk, name, status;
  std::string locked_by, checked_out_on;
  std::vector<DBDocument> documents;
  std::vector<DBSample> samples;

  void mRead(const XMLDocNode& element);
  bool mIsLocked() const { return !locked_by.empty(); }
  bool mIsLockedBy(const std::string& user) const { return !locked_by.empty() && locked_by == user; }
  // The user holding the lock, "--" when free.
  std::string mGetLockedByText() const { return locked_by.empty() ? "--" : locked_by; }
  // The first experiment document of the list, -1 for none.
  static int sFindExperimentDocument(const std::vector<DBDocument>& documents);
};

// Whether a name from the server can be a file in the folder meant for it:
// not empty, no folder separator ("/", "\"), no drive colon, no ".." and
// no leading "." (no hidden file, no "." or ".." entry).
bool db_plain_file_name(const std::string& name);
