// The record of every synchronisation of an experiment with the
// identification web service: "AmbrovaSynchLog.xml" in the experiment's data
// directory, one "synch" element per run under its "root", each with what
// the send step sent ("export") and what the receive step did ("import").
// The whole file is read at the first write of a run and written again,
// through a temporary put in place, at every save; a file that is there but
// cannot be read is kept aside under a time-stamped name before the first
// save writes a fresh log, and the alert names both files.
#pragma once
#include <memory>
#include <string>
#include <vector>

class CAmbrovaImportEvent;
class Wsitem;
class XMLDocNode;
class XMLDocument;

constexpr const char* kAmbrovaSynchLogFile = "AmbrovaSynchLog.xml";
constexpr const char* kAmbrovaLogUnwritable = "Unable to format log file.";
constexpr const char* kAmbrovaLogKeptAside =
    "The synchronization log could not be read. It was kept under another name and a new log was begun.";
constexpr const char* kAmbrovaUnknownExportError = "Unknown export error.";
// The categories the service's hits are downloaded into.
constexpr int kAmbrovaDownloadCategories = 15;

// The log file of the experiment of the item; empty when it holds none.
std::string ambrova_synch_log_open(const Wsitem* item);

// What the export sent, filled while it builds its document.
struct AmbrovaExportSummary {
  std::vector<std::string> gelNames;
  std::vector<std::string> plateNames;
  std::vector<std::string> spotSetNames;
  std::vector<std::string> sampleNames;
  int wellCount = 0;

  // The "name" texts of the element's "gel", "plate", "spot_set" and
  // "gel_sample" children, in document order.
  void mCollectGelNames(const XMLDocNode& element);
  void mCollectPlateNames(const XMLDocNode& element);
  void mCollectSpotSetNames(const XMLDocNode& element);
  void mCollectSampleNames(const XMLDocNode& element);
  void mWriteTo(XMLDocNode& exportNode) const;
};

class CAmbrovaSynchLog {
 public:
  explicit CAmbrovaSynchLog(Wsitem* item);
  ~CAmbrovaSynchLog();
  CAmbrovaSynchLog(const CAmbrovaSynchLog&) = delete;
  CAmbrovaSynchLog& operator=(const CAmbrovaSynchLog&) = delete;

  // Reads the file and begins this run's "synch" record; once per object.
  void mBeginSynch();
  void mWriteExportSummary(const AmbrovaExportSummary& summary);
  void mAddExportError(std::string text);
  void mAddImportEvent(const CAmbrovaImportEvent& event);
  void mAddImportError(std::string text);
  // The fifteen categories and whether the import takes each; nothing
  // before the run's record is begun.
  void mWriteCategories();
  // Writes the whole log; false after the alert "Unable to format log
  // file." (the log stays in memory). Nothing to do before the first write.
  bool mSave();

  // Where the unreadable file was kept; empty when none was.
  const std::string& mKeptAside() const { return m_state.keptAside; }
  const XMLDocument* mDocument() const { return m_state.document.get(); }

 private:
  struct State {
    std::unique_ptr<XMLDocument> document;
    XMLDocNode* root = nullptr;
    XMLDocNode* synch = nullptr;
    XMLDocNode* exportNode = nullptr;
    XMLDocNode* importNode = nullptr;
    XMLDocNode* spots = nullptr;
    // The file was there but could not be read: kept aside at the save.
    bool unreadable = false;
    std::string keptAside;
  };

  Wsitem* m_item;
  State m_state;
};
