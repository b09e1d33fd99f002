#include "workset/services/database_records.h"

#include <strings.h>

#include <vector>

#include "foundation/xml_document.h"

namespace {

// The type's part that names the kind is looked at only this far.
constexpr std::size_t kDbTypeChars = 63;
// Own documents' types begin with the product's first letters.
constexpr const char* kDbOwnTypePrefix = "gel";
constexpr std::size_t kDbOwnTypeChars = 3;

// The attribute's text when it is there, else the field as it was.
void read_if_present(const XMLDocNode& e, const char* name, std::string* field) {
  if (e.mHasAttribute(name)) *field = e.mGetAttribute(name);
}

std::vector<XMLDocNode*> direct_children(const XMLDocNode& e, const char* tag) {
  std::vector<XMLDocNode*> out;
  e.mFindChildren(tag, &out);
  return out;
}

}  // namespace

bool DBNamePk::mLessByName(const DBNamePk& a, const DBNamePk& b) {
  const int byName = strcasecmp(a.name.c_str(), b.name.c_str());
  if (byName != 0) return byName < 0;
  return strcasecmp(a.pk.c_str(), b.pk.c_str()) < 0;
}

void DBDocument::mRead(const XMLDocNode& e) {
  pk = e.mGetAttribute("pk");
  name = e.mGetAttribute("name");
  size = e.mGetAttributeInt("size");
  type = e.mGetAttribute("type");
  gel_pk = e.mGetAttribute("gel_pk");
  image_pk = e.mGetAttribute("image_pk");
  sample_pk = e.mGetAttribute("sample_pk");
  read_if_present(e, "checked_out_by", &checked_out_by);
  read_if_present(e, "checked_out_on", &checked_out_on);
  if (const XMLDocNode* c = e.mFindChild("checksum")) checksum = c->mGetText();
}

WsTypePair DBDocument::mGetKind() const {
  const std::string head = type.substr(0, kDbTypeChars);
  const std::size_t slash = head.find('/');
  if (slash == std::string::npos || slash + 1 >= head.size()) return {0, 0};
  std::string extension = head.substr(slash + 1);
  if (extension[0] != '.') extension = "." + extension;
  const DetectResult r = ws_type_from_extension(extension.c_str());
  return {r.type, r.subtype};
}

bool DBDocument::mIsOwnFormat() const {
  return type.size() >= kDbOwnTypeChars && strncasecmp(type.c_str(), kDbOwnTypePrefix, kDbOwnTypeChars) == 0;
}

bool DBDocument::mIsCheckedOutTo(const std::string& user, const std::string& workstation) const {
  return !checked_out_by.empty() && checked_out_by == user && checked_out_on == workstation;
}

std::string DBDocument::mGetClaimText() const {
  if (checked_out_by.empty() && checked_out_on.empty()) return "--";
  return checked_out_by + " on " + checked_out_on;
}

int DBDocument::sCountOwnFormat(const std::vector<DBDocument>& documents) {
  int n = 0;
  for (const DBDocument& d : documents) n += d.mIsOwnFormat();
  return n;
}

void DBExperiment::mRead(const XMLDocNode& e) {
  pk = e.mGetAttribute("pk");
  name = e.mGetAttribute("name");
  status = e.mGetAttribute("status");
  read_if_present(e, "locked_by", &locked_by);
  read_if_present(e, "checked_out_on", &checked_out_on);
  if (const XMLDocNode* s = e.mFindDescendant("samples", true))
    for (const XMLDocNode* c : direct_children(*s, "sample")) {
      DBSample sample;
      sample.pk = c->mGetAttribute("pk");
      sample.name = c->mGetAttribute("name");
      if (const XMLDocNode* a = c->mFindDescendant("attributes", true))
        for (const XMLDocNode* v : direct_children(*a, "attribute"))
          sample.attributes.push_back({v->mGetAttribute("name"), v->mGetAttribute("value")});
      samples.push_back(sample);
    }
  if (const XMLDocNode* d = e.mFindDescendant("documents", true))
    for (const XMLDocNode* c : direct_children(*d, "document")) {
      DBDocument document;
      document.mRead(*c);
      documents.push_back(document);
    }
}

int DBExperiment::sFindExperimentDocument(const std::vector<DBDocument>& documents) {
  for (std::size_t i = 0; i < documents.size(); ++i)
    if (documents[i].mIsExperiment()) return int(i);
  return -1;
}

bool db_plain_file_name(const std::string& name) {
  if (name.empty() || name[0] == '.') return false;
  if (name.find_first_of("/\\:") != std::string::npos) return false;
  return name.find("..") == std::string::npos;
}
