/*
 * Builds the record of one run inside the experiment's log document and writes the whole document
 * back at a save. The document is read when the record is begun, and the writers for the summary,
 * events and errors begin it themselves, so a caller need not do so first. The nodes kept in the
 * state belong to the document held beside them and live as long as it does. The export summary is
 * gathered from XML elements beforehand and then copied under the run's export node.
 */
#include "annotations/ambrova_synch_log.h"

#include <string>
#include <utility>
#include <vector>

#include "annotations/ambrova_import.h"
#include "annotations/spot_annotations.h"
#include "experiment/match_set.h"
#include "foundation/date_time.h"
#include "foundation/document_save.h"
#include "foundation/exceptions.h"
#include "foundation/file_utils.h"
#include "foundation/xml_document.h"
#include "shell/preferences.h"
#include "window/services/command_services.h"
#include "workset/items/wsitem.h"

namespace {

// Appends without clearing, so calls for several parent elements add up in one list; a name found
// twice is kept twice.
void collect_names(const XMLDocNode& element, const char* childName, std::vector<std::string>* names) {
  std::vector<XMLDocNode*> children;
  element.mFindChildren(childName, &children);
  for (const XMLDocNode* child : children) names->push_back(child->mGetChildText("name"));
}

// Two names give a list element with count 2 and two item elements; no names still give the list
// element, with count 0.
void write_names(XMLDocNode& exportNode, const char* listName, const char* itemName,
                 const std::vector<std::string>& names) {
  XMLDocNode* list = exportNode.mAddElement(listName);
  list->mSetAttribute("count", int(names.size()));
  for (const std::string& name : names) list->mAddElement(itemName)->mSetAttribute("name", name);
}

}  // namespace

std::string ambrova_synch_log_open(const Wsitem* item) {
  const MatchSet* experiment = item ? item->mGetMatchSet() : nullptr;
  // Callers must expect the empty path: mBeginSynch then starts an empty document, and mSave
  // reports a failure.
  if (!experiment) return {};
  return path_join(experiment->m_dataDirectory, kAmbrovaSynchLogFile);
}

void AmbrovaExportSummary::mCollectGelNames(const XMLDocNode& element) { collect_names(element, "gel", &gelNames); }
void AmbrovaExportSummary::mCollectPlateNames(const XMLDocNode& element) {
  collect_names(element, "plate", &plateNames);
}
void AmbrovaExportSummary::mCollectSpotSetNames(const XMLDocNode& element) {
  collect_names(element, "spot_set", &spotSetNames);
}
void AmbrovaExportSummary::mCollectSampleNames(const XMLDocNode& element) {
  collect_names(element, "gel_sample", &sampleNames);
}

void AmbrovaExportSummary::mWriteTo(XMLDocNode& exportNode) const {
  write_names(exportNode, "gels", "gel", gelNames);
  write_names(exportNode, "plates", "plate", plateNames);
  write_names(exportNode, "spot_sets", "spot_set", spotSetNames);
  write_names(exportNode, "samples", "sample", sampleNames);
  exportNode.mAddElement("wells")->mSetAttribute("count", wellCount);
}

CAmbrovaSynchLog::CAmbrovaSynchLog(Wsitem* item) : m_item(item) {}

CAmbrovaSynchLog::~CAmbrovaSynchLog() = default;

void CAmbrovaSynchLog::mBeginSynch() {
  // The document marks the run as begun, so the send and receive steps sharing this object write
  // into a single synch element.
  if (m_state.document) return;
  // Assembled in a local and moved in last: if a step throws, m_state still has no document and
  // the next call begins anew.
  State fresh;
  const std::string path = ambrova_synch_log_open(m_item);
  fresh.document = std::make_unique<XMLDocument>();
  if (!path.empty() && file_exists(path.c_str())) {
    if (fresh.document->mReadFile(path)) fresh.root = fresh.document->mFindChild("root");
    if (!fresh.root) {
      // Nothing of a damaged log (or of a document that is no log) is
      // carried over: the new one begins empty and the old one is kept
      // aside before it is written over.
      fresh.document = std::make_unique<XMLDocument>();
      fresh.unreadable = true;
    }
  }
  if (!fresh.root) fresh.root = fresh.document->mAddElement("root");
  fresh.synch = fresh.root->mAddElement("synch");
  fresh.synch->mSetAttributeDate("date", tm_now());
  fresh.exportNode = fresh.synch->mAddElement("export");
  fresh.importNode = fresh.synch->mAddElement("import");
  fresh.spots = fresh.importNode->mAddElement("spots");
  // The move hands over the pointer and leaves the document where it is on the heap, so the node
  // pointers stay valid.
  m_state = std::move(fresh);
}

void CAmbrovaSynchLog::mWriteExportSummary(const AmbrovaExportSummary& summary) {
  mBeginSynch();
  summary.mWriteTo(*m_state.exportNode);
}

void CAmbrovaSynchLog::mAddExportError(std::string text) {
  mBeginSynch();
  m_state.exportNode->mAddTextElement("error", text);
}

void CAmbrovaSynchLog::mAddImportEvent(const CAmbrovaImportEvent& event) {
  mBeginSynch();
  event.mWriteLogElement(*m_state.spots);
}

void CAmbrovaSynchLog::mAddImportError(std::string text) {
  mBeginSynch();
  m_state.importNode->mAddTextElement("error", text);
}

void CAmbrovaSynchLog::mWriteCategories() {
  if (!m_state.importNode) return;
  XMLDocNode* categories = m_state.importNode->mAddElement("categories");
  for (int i = 0; i < kAmbrovaDownloadCategories; ++i) {
    XMLDocNode* category = categories->mAddElement("category");
    category->mSetAttribute("num", i);
    category->mSetAttribute("name", annot_ambrova_category_name(i));
    category->mSetAttribute("selected", user_preferences().mIsAmbrovaCategoryImported(i) ? "yes" : "no");
  }
}

bool CAmbrovaSynchLog::mSave() {
  if (!m_state.document) return true;
  const std::string path = ambrova_synch_log_open(m_item);
  try {
    if (path.empty()) throw CTLException(kAmbrovaLogUnwritable);
    std::string aside;
    // Has to come before the write, which puts the new log at the same path.
    if (m_state.unreadable) aside = document_keep_unreadable(path);
    document_save_bytes(path, m_state.document->mWriteText(XML_DECL_STANDALONE, XML_EOL_LF, true));
    if (m_state.unreadable) {
      // Cleared once the new log is written, so that a later save does not put that file aside
      // too.
      m_state.unreadable = false;
      m_state.keptAside = aside;
      annot_alert(ALERT_ALERT, kAmbrovaLogKeptAside, (path + "\n" + aside).c_str(), nullptr);
    }
  } catch (const CTLException&) {
    annot_alert(ALERT_ERROR, kAmbrovaLogUnwritable, path.c_str(), nullptr);
    return false;
  }
  return true;
}
