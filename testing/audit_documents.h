// A document of several scans (one version group) whose audit trails are
// seeded as a long-lived regulated document's: entries with detail lines,
// some with multi-line comments, times shared between the files, for the
// audit report's tests and benchmark. Needs the workset's and the audit
// trails' services and the large memory manager set up.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "security/audit_details.h"
#include "security/audit_trail.h"
#include "workset/items/item_flags.h"
#include "workset/items/wsitem.h"
#include "workset/scans/scan_image.h"
#include "workset/scans/scan_item.h"

namespace gvtest {

// The categories the seeded entries take in turn (no signatures: those
// would lock the entries).
inline constexpr int32_t kSeededCategories[] = {AUDIT_FILTER_SAVE,    AUDIT_FILTER_ACQUIRE_IMAGE, AUDIT_FILTER_IMAGE_OPERATIONS,
                                                AUDIT_FILTER_OVERLAY, AUDIT_FILTER_SPOT,          AUDIT_FILTER_MATCH,
                                                AUDIT_FILTER_ANALYSIS, AUDIT_FILTER_IDENTIFY};
// The longest line of the seeded comments: longer than the 40 characters
// the report shows of a comment line.
inline constexpr const char* kSeededLongLine = "The gel shows a streak near the upper left edge";

struct SeededAuditDocument {
  std::vector<WsScnFileItem*> files;  // in the document's tree order
  Wsitem* document = nullptr;         // their version group
  int entries = 0;
};

// The description of entry n of file f: "Step 00012 f1".
inline std::string seeded_description(int file, int n) {
  char text[32];
  std::snprintf(text, sizeof text, "Step %05d f%d", n, file);
  return text;
}

// A 64 x 64 scan in the workset with an empty trail.
inline WsScnFileItem* seeded_scan(const std::string& name, Wsitem* version) {
  std::unique_ptr<ScanImage> s(scn_new(64, 64, 2, 6.4f, 6.4f));
  if (!s || s->mAllocPixels() != 0) return nullptr;
  s->mReleasePixels(true, true);
  auto* item = new WsScnFileItem(s.release(), 2, name, 1, 1, 1);
  if (version) item->mAttachTo(version, false);
  else item->mAttachToRoot(false);
  item->mLoadAuditTrail();
  return item;
}

// Entry k of the document goes to file k % files at first_time + k / 2 (so
// that files share times); it has 1 + k % 3 detail lines; every fifth has
// a comment of four lines (one of them longer than 40 characters) and the
// one after it a one-line comment.
inline SeededAuditDocument seed_audit_document(const std::string& name, int files, int count, uint32_t first_time) {
  SeededAuditDocument d;
  for (int f = 0; f < files; ++f) {
    WsScnFileItem* item = seeded_scan(f == 0 ? name : name + " channel " + std::to_string(f + 1),
                                      f == 0 ? nullptr : d.files.front()->mGetParent());
    if (!item || !item->mGetAuditTrail()) return d;
    d.files.push_back(item);
  }
  d.document = d.files.front()->mGetTopItem();
  std::vector<int> in_file(size_t(files), 0);
  for (int k = 0; k < count; ++k) {
    const int f = k % files;
    const int n = in_file[size_t(f)]++;
    AuditEntryDetails details;
    details.mAddLine("Before: value " + std::to_string(k));
    if (k % 3 >= 1) details.mAddLine("After: value " + std::to_string(k + 1));
    if (k % 3 == 2) details.mAddLine("Spot " + std::to_string(k) + " moved by the user");
    AuditTrail* t = d.files[size_t(f)]->mGetAuditTrail();
    t->mAddEntry(seeded_description(f, n).c_str(),
                 kSeededCategories[size_t(k) % (sizeof kSeededCategories / sizeof kSeededCategories[0])], details);
    AuditTrailEntry* e = t->mEntry(t->mEntryCount() - 1);
    e->m_time = first_time + uint32_t(k / 2);
    if (k % 5 == 0)
      e->mSetComment(("Checked by the reviewer\nentry " + std::to_string(k) + " of the run\n" + kSeededLongLine +
                      "\nno further remarks")
                         .c_str());
    else if (k % 5 == 1)
      e->mSetComment("ok");
  }
  d.entries = count;
  return d;
}

}  // namespace gvtest
