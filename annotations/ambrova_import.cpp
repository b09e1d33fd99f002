/*
 * Fetches the curated hits of each member gel's samples from the service and merges them into the
 * spot annotations of the experiment. ambrova_import_results logs failures around mRun, which
 * first notes every spot annotated so far, then reads the members one by one, and last deletes the
 * annotations of spots for which no hits came. m_annotatedSpots links these phases: its flags
 * start false and mApplySampleHits sets them. For each sample the states of all categories are
 * decided before anything is stored, so that the historical copies can be made ahead of the first
 * change or deletion.
 */
#include "annotations/ambrova_import.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "annotations/ambrova_interface.h"
#include "annotations/ambrova_synch_log.h"
#include "annotations/spot_annotations.h"
#include "detection/gel_spots_numbers.h"
#include "experiment/match_set.h"
#include "foundation/date_time.h"
#include "foundation/exceptions.h"
#include "foundation/xml_document.h"
#include "shell/preferences.h"
#include "workset/items/wsitem.h"

namespace {

// How a downloaded category's value is read from a curated hit.
struct CategoryRow {
  // Name of the child element below a hit; for the hit id an attribute of the same name goes
  // first.
  const char* element;
  // printf format of a number; null for a text taken as received.
  const char* numberFormat;
  // False for a category that is no longer filled: values still held in it are deleted when their
  // spot is received again.
  bool imported;
};
// The position in this table is also the category number given to the store, so rows can't be
// moved or inserted on their own.
constexpr CategoryRow kCategoryRows[kAmbrovaDownloadCategories] = {
    {"accession", nullptr, true},   {"comment", nullptr, true},         {"coverage", nullptr, false},
    {"description", nullptr, true}, {"entry", nullptr, true},           {"hit_id", nullptr, true},
    {"mw", "%.1f", true},           {"norm_score", nullptr, false},     {"peptide_count", nullptr, false},
    {"pi", "%.2f", true},           {"score", "%.2f", true},            {"sequence", nullptr, false},
    {"taxonomy", nullptr, true},    {"total_ion_intensity", "%.2f", false}, {"total_ion_score", "%.2f", false},
};
// Position of "hit_id" in the table above, counted from 0; it has to follow if the rows change.
constexpr int kHitIdCategory = 5;

struct EventKind {
  int state;
  const char* name;
};
constexpr EventKind kEventKinds[] = {
    {AMBROVA_EVENT_NONE, "n.a."},          {AMBROVA_EVENT_NEW, "New"},         {AMBROVA_EVENT_CHANGED, "Changed"},
    {AMBROVA_EVENT_DELETED, "Deleted"},    {AMBROVA_EVENT_SAME, "No change"},
    {AMBROVA_EVENT_COLLISION, "Sample collision"},
};
// The overall kind of an event is the first of these that a state holds.
constexpr int kKindOrder[] = {AMBROVA_EVENT_NEW, AMBROVA_EVENT_CHANGED, AMBROVA_EVENT_DELETED,
                              AMBROVA_EVENT_COLLISION};

// Gives one hit's text for a category. A numeric category never yields an empty text: a missing
// value reads as 0 and becomes "0.00" under "%.2f", and "5.456" becomes "5.46".
std::string hit_value(const XMLDocNode& hit, int index) {
  const CategoryRow& row = kCategoryRows[index];
  if (index == kHitIdCategory && hit.mHasAttribute(row.element)) return hit.mGetAttribute(row.element);
  std::string text = hit.mGetChildText(row.element);
  if (!row.numberFormat) return text;
  // Text that is no finite number reads as 0; a large one is printed whole.
  double value = std::strtod(text.c_str(), nullptr);
  if (!std::isfinite(value)) value = 0;
  // The first snprintf only measures, the second writes. The extra byte it is allowed is the
  // string's own terminator, which it overwrites with the same zero.
  std::string number(std::size_t(std::snprintf(nullptr, 0, row.numberFormat, value)), '\0');
  std::snprintf(number.data(), number.size() + 1, row.numberFormat, value);
  return number;
}

}  // namespace

// Null for a state that isn't in the table.
const char* ambrova_event_kind_name(int state) {
  for (const EventKind& kind : kEventKinds)
    if (kind.state == state) return kind.name;
  return nullptr;
}

bool CAmbrovaImportEvent::mHas(int state) const {
  for (int s : m_states)
    if (s == state) return true;
  return false;
}

// Picks one name for an event whose categories may differ: with one category new and another
// changed it is "New". An event holding none of the ordered states reads "No change", which
// includes samples that came without hits.
const char* CAmbrovaImportEvent::mKindName() const {
  for (int state : kKindOrder)
    if (mHas(state)) return ambrova_event_kind_name(state);
  return ambrova_event_kind_name(AMBROVA_EVENT_SAME);
}

void CAmbrovaImportEvent::mWriteLogElement(XMLDocNode& spots) const {
  XMLDocNode* spot = spots.mAddElement("spot");
  spot->mSetAttribute("ssp", ssp_format(m_spot));
  spot->mSetAttribute("hit_id", m_hitId);
  spot->mSetAttribute("sample_id", m_sampleId);
  spot->mSetAttribute("ambrova_status", m_serviceStatus);
  spot->mSetAttribute("status", mKindName());
}

// A missing item, experiment or master gel all end as a null m_masterSpots, so one test is enough.
CAmbrovaInterfaceImport::CAmbrovaInterfaceImport(Wsitem* item)
    : m_item(item),
      m_matchSet(item ? item->mGetMatchSet() : nullptr),
      m_masterSpots(m_matchSet ? m_matchSet->mGetGelSpots(0) : nullptr) {
  if (!m_masterSpots) throw CTLException(kAnnotTag);
}

CAmbrovaInterfaceImport::~CAmbrovaInterfaceImport() = default;

CSpotAnnotStore* CAmbrovaInterfaceImport::mStore() const { return annot_store_of(m_matchSet); }

// The log is optional, and the exception reaches the caller either way. Entries stored before a
// failure are not taken back here.
void CAmbrovaInterfaceImport::ambrova_import_results(const AmbrovaImportArgs& args) {
  try {
    mRun(args);
  } catch (const CTLException& failure) {
    if (args.log) args.log->mAddImportError(failure.text());
    throw;
  } catch (...) {
    if (args.log) args.log->mAddImportError(kAmbrovaUnknownImportError);
    throw;
  }
}

void CAmbrovaInterfaceImport::mRun(const AmbrovaImportArgs& args) {
  // Clears the sample ids and spots already seen. They are kept across all members of one import,
  // so duplicates are recognised between gels too.
  m_run = Run{};
  m_run.keepHistory = user_preferences().server.ambrv_keep_history;
  mCollectAnnotatedSpots();
  const int count = m_matchSet->m_memberCount;
  // Member 0 is the master, whose spots the constructor takes, so the gels run from 1 up to and
  // including the count.
  for (int m = 1; m <= count; ++m) {
    if (args.progress) args.progress->mSetReceiveProgress(m - 1, count);
    m_run.member = int16_t(m);
    mReadMember(args);
  }
  // Must wait for all members, as a spot missing from one gel's list may still arrive with a later
  // one. If a member fails, the exception skips this step and nothing is deleted for want of an
  // answer.
  mDeleteUnreceivedSpots(args);
  if (m_item) m_item->mRedraw();
}

// Gathers the spots found in any downloaded category, each once and flagged as not received.
void CAmbrovaInterfaceImport::mCollectAnnotatedSpots() {
  m_annotatedSpots.clear();
  const CSpotAnnotStore* store = mStore();
  if (!store) return;
  for (int i = 0; i < kAmbrovaDownloadCategories; ++i) {
    const CSpotAnnotCategory* category = store->mGetAmbrovaCategory(i);
    if (!category) continue;
    for (int j = 0; j < category->mCount(); ++j) m_annotatedSpots.emplace(category->mEntryAt(j)->m_key, false);
  }
}

void CAmbrovaInterfaceImport::mReadMember(const AmbrovaImportArgs& args) {
  XMLDocument request;
  XMLDocNode* command = CAmbrovaInterface::mNewRequest(request, AMBROVA_LIST_SAMPLES);
  command->mAddTextElement("gel_user_defined_id", std::to_string(m_matchSet->mGetMemberGspId(m_run.member)));
  command->mAddTextElement("truncate_at_row", kAmbrovaWholeList);
  XMLDocument reply;
  const XMLDocNode* response = args.client->mTransact(request, reply);
  const XMLDocNode* samples = response ? response->mFindChild("samples") : nullptr;
  if (!samples) return;
  std::vector<XMLDocNode*> list;
  samples->mFindChildren("sample", &list);
  for (const XMLDocNode* sample : list) {
    const std::string sampleId = sample->mGetAttribute("sample_id");
    const std::string status = sample->mGetChildText("status");
    // A sample listed again, for this gel or a later one, is ignored entirely and not counted as
    // received.
    if (!m_run.sampleIds.insert(sampleId).second) continue;
    m_run.spot = mParseSampleSpot(*sample);
    // The first sample to name a spot keeps it, even if it has no hits. A later sample with
    // another id for the same spot is only logged as a collision.
    if (!m_run.spotKeys.insert(m_run.spot).second) {
      mLogSampleCollision(sampleId, status, args);
    } else {
      const std::vector<const XMLDocNode*> hits = mReadCuratedHits(*sample);
      if (hits.empty()) {
        mLogSampleWithoutHits(sampleId, status, args);
      } else {
        if (!m_run.categoriesLogged && args.log) args.log->mWriteCategories();
        m_run.categoriesLogged = true;
        mApplySampleHits(sampleId, status, hits, args);
      }
    }
    if (args.progress) {
      args.progress->mAddReceived();
      args.progress->mUpdateControls();
    }
  }
}

// Cuts the name at the first space or parenthesis, so "1203 (Gel A)" is parsed as "1203". This is
// the form in which the export names its samples; a name without either character is used whole.
int32_t CAmbrovaInterfaceImport::mParseSampleSpot(const XMLDocNode& sample) {
  std::string name = sample.mGetChildText("name").substr(0, kAmbrovaSampleNameChars);
  name = name.substr(0, name.find_first_of(" ("));
  return ssp_parse(name.c_str());
}

// The pointers lead into the reply document, so they may be used only while the caller keeps it.
std::vector<const XMLDocNode*> CAmbrovaInterfaceImport::mReadCuratedHits(const XMLDocNode& sample) {
  std::vector<const XMLDocNode*> hits;
  const XMLDocNode* curated = sample.mFindChild("curated_sample_hits");
  if (!curated) return hits;
  std::vector<XMLDocNode*> children;
  curated->mFindChildren("curated_sample_hit", &children);
  hits.assign(children.begin(), children.end());
  return hits;
}

// Joins the hits' values in the order received and skips empty ones. Comments "a", "" and "b" give
// two parts, so the nth part of one category need not belong to the same hit as the nth part of
// another.
std::string CAmbrovaInterfaceImport::mCategoryText(int index, const std::vector<const XMLDocNode*>& hits) {
  std::string text;
  for (const XMLDocNode* hit : hits) {
    const std::string value = hit_value(*hit, index);
    if (value.empty()) continue;
    if (!text.empty()) text += kAnnotValueSeparator;
    text += value;
  }
  return text;
}

// Works in three steps: give each category a state, make the historical copies if something will
// be changed or deleted, then carry the states out. The split matters because the copies must be
// made before the first overwrite.
void CAmbrovaInterfaceImport::mApplySampleHits(const std::string& sampleId, const std::string& serviceStatus,
                                               const std::vector<const XMLDocNode*>& hits,
                                               const AmbrovaImportArgs& args) {
  const int32_t spot = m_run.spot;
  CAmbrovaImportEvent event(m_run.member, spot);
  const std::string hitIdText = mCategoryText(kHitIdCategory, hits);
  event.mSetHitId(hitIdText);
  event.mSetSampleId(sampleId);
  event.mSetServiceStatus(serviceStatus);

  CSpotAnnotStore* store = mStore();
  const CSpotAnnotCategory* hitIds = store ? store->mGetAmbrovaCategory(kHitIdCategory) : nullptr;
  const CSpotAnnotation* hitId = hitIds ? hitIds->mFindAnnotation(spot) : nullptr;
  // A stored hit id is what marks a spot as imported before; without one the whole event counts as
  // new.
  if (!hitId) {
    event.mSetAllNew();
  } else {
    const bool same = hitId->mGetText() == hitIdText;
    if (!same) event.mSetState(kHitIdCategory, AMBROVA_EVENT_CHANGED);
    for (int i = 0; i < kAmbrovaDownloadCategories; ++i) {
      if (i == kHitIdCategory) continue;
      const CSpotAnnotCategory* category = store->mGetAmbrovaCategory(i);
      const CSpotAnnotation* held = category ? category->mFindAnnotation(spot) : nullptr;
      if (kCategoryRows[i].imported) {
        const std::string text = mCategoryText(i, hits);
        if (held) {
          // When the hit id differs, every held category counts as changed, even if its own text
          // is equal, because the values now belong to another hit.
          if (!same || held->mGetText() != text) event.mSetState(i, AMBROVA_EVENT_CHANGED);
        } else if (!text.empty()) {
          event.mSetState(i, AMBROVA_EVENT_NEW);
        }
      } else if (held) {
        event.mSetState(i, AMBROVA_EVENT_DELETED);
      }
    }
  }
  if (event.mHasChanged() || event.mHasDeleted()) mKeepHistoryOnce();

  for (int i = 0; i < kAmbrovaDownloadCategories; ++i) {
    const int state = event.mState(i);
    if (kCategoryRows[i].imported) {
      if (state == AMBROVA_EVENT_NEW) mAddEntry(i, mCategoryText(i, hits));
      // The new text may be empty; the entry then stays, with its old value cleared.
      if (state == AMBROVA_EVENT_CHANGED) mUpdateEntry(i, mCategoryText(i, hits));
    } else if (state == AMBROVA_EVENT_DELETED) {
      if (CSpotAnnotCategory* category = store->mGetAmbrovaCategory(i)) category->mDeleteAnnotation(spot);
    }
  }
  // Keeps mDeleteUnreceivedSpots from removing this spot, even when nothing about it changed.
  m_annotatedSpots[spot] = true;

  if (args.progress) {
    if (event.mHasNew())
      args.progress->mAddNew();
    else if (event.mHasChanged())
      args.progress->mAddChanged();
    if (event.mHasNew() || event.mHasChanged()) args.progress->mUpdateControls();
  }
  if (args.log) args.log->mAddImportEvent(event);
}

// Creates the category on first use and sets its type only then. An existing entry takes the text
// even if it is empty, but no new entry is made for an empty text.
void CAmbrovaInterfaceImport::mAddEntry(int index, const std::string& text) {
  CSpotAnnotStore* store = mStore();
  if (!store) return;
  const char* name = annot_ambrova_category_name(index);
  CSpotAnnotCategory* category = store->mFindCategory(name);
  if (!category) {
    category = store->mAddCategory(name, 0);
    category->m_type = annot_ambrova_category_kind(index);
  }
  if (CSpotAnnotation* entry = category->mFindAnnotation(m_run.spot))
    entry->mSetText(text);
  else if (!text.empty())
    category->mAddAnnotationForSpot(m_run.spot, text.c_str());
}

void CAmbrovaInterfaceImport::mUpdateEntry(int index, const std::string& text) {
  CSpotAnnotStore* store = mStore();
  CSpotAnnotCategory* category = store ? store->mGetAmbrovaCategory(index) : nullptr;
  if (!category) return;
  if (CSpotAnnotation* entry = category->mFindAnnotation(m_run.spot))
    entry->mSetText(text);
  else
    category->mAddAnnotationForSpot(m_run.spot, text.c_str());
}

// Copies at most once per import, before the first change or deletion, and only if the preference
// asks for it. Entries newly added by earlier samples of the same import are therefore in the
// copies too.
void CAmbrovaInterfaceImport::mKeepHistoryOnce() {
  if (!m_run.keepHistory || m_run.historyDone) return;
  mMakeHistoricalCategories();
  m_run.historyDone = true;
}

void CAmbrovaInterfaceImport::mMakeHistoricalCategories() {
  CSpotAnnotStore* store = mStore();
  if (!store) return;
  const std::string stamp = tm_format_now(TM_DATE_COMPACT);
  for (int i = 0; i < kAmbrovaDownloadCategories; ++i) {
    const CSpotAnnotCategory* category = store->mGetAmbrovaCategory(i);
    if (!category) continue;
    std::string base = std::string(annot_ambrova_category_name(i)).substr(0, kAmbrovaHistoryBaseChars);
    // Drops anything from the first parenthesis on, so that the stamp takes its place: "Score(x)"
    // with stamp S becomes "Score (S)".
    base = base.substr(0, base.find('('));
    // Cut to what the store keeps of a name, so that a copy made already
    // is found under it.
    const std::string name = (base + " (" + stamp + ")").substr(0, kAnnotNameBytes - 1);
    store->mCopyCategory(category->m_text.name, name.c_str());
  }
}

// Only logs. The spot isn't flagged as received, so annotations it already has are deleted at the
// end of the import.
void CAmbrovaInterfaceImport::mLogSampleWithoutHits(const std::string& sampleId, const std::string& serviceStatus,
                                                    const AmbrovaImportArgs& args) {
  CAmbrovaImportEvent event(m_run.member, m_run.spot);
  event.mSetSampleId(sampleId);
  event.mSetServiceStatus(serviceStatus);
  if (args.log) args.log->mAddImportEvent(event);
}

// Only logs; what the first sample stored for the spot stays as it is.
void CAmbrovaInterfaceImport::mLogSampleCollision(const std::string& sampleId, const std::string& serviceStatus,
                                                  const AmbrovaImportArgs& args) {
  CAmbrovaImportEvent event(m_run.member, m_run.spot);
  event.mSetAllCollision();
  event.mSetSampleId(sampleId);
  event.mSetServiceStatus(serviceStatus);
  if (args.log) args.log->mAddImportEvent(event);
}

void CAmbrovaInterfaceImport::mDeleteUnreceivedSpots(const AmbrovaImportArgs& args) {
  CSpotAnnotStore* store = mStore();
  if (!store) return;
  for (const auto& [spot, received] : m_annotatedSpots) {
    if (received) continue;
    // Member 0 stands here for no particular gel, since the spot came with none of them.
    CAmbrovaImportEvent event(0, spot);
    // Read before the deletions, which would remove the id the log is to show.
    if (const CSpotAnnotCategory* hitIds = store->mGetAmbrovaCategory(kHitIdCategory))
      if (const CSpotAnnotation* hitId = hitIds->mFindAnnotation(spot)) event.mSetHitId(hitId->mGetText());
    for (int i = 0; i < kAmbrovaDownloadCategories; ++i) {
      const CSpotAnnotCategory* category = store->mGetAmbrovaCategory(i);
      if (category && category->mFindAnnotation(spot)) event.mSetState(i, AMBROVA_EVENT_DELETED);
    }
    // The copies keep what the deletions take.
    mKeepHistoryOnce();
    // The state is set only where the category and its entry were found above, so the lookup here
    // isn't tested for null again.
    for (int i = 0; i < kAmbrovaDownloadCategories; ++i)
      if (event.mState(i) == AMBROVA_EVENT_DELETED) store->mGetAmbrovaCategory(i)->mDeleteAnnotation(spot);
    if (args.log) args.log->mAddImportEvent(event);
  }
}
