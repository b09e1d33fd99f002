// The send step of a synchronisation: one IMPORT_2DGEL_SAMPLES request
// describing the experiment, its gels with their JPEG images and cut spots,
// the plates marked to be sent with their excised wells, the spot sets and
// the samples. Each plate is first checked against what the service holds
// (LIST_PLATE_SAMPLES): wells sent before are left out, a well the service
// holds with another sample stops the export. The send times go into the
// cut tables in memory and are written to their files only after the
// service answered; the summary goes into the synchronisation log.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "annotations/ambrova_synch_log.h"

class AnalysisSetManager;
class CAmbrovaInterface;
class CAmbrovaSynchLog;
class CMicroTiterPlate;
class CSpotCutCell;
class CSpotCutTable;
class GelImage;
class GelSpots;
class MatchSet;
class Wsitem;
class XMLDocNode;

constexpr const char* kAmbrovaExportUnsent = "Unable to send excision data to Ambrova.";
constexpr const char* kAmbrovaWellTaken =
    "Attempt to upload a new sample to a well that already has a sample in it.\n";
constexpr const char* kAmbrovaJpegUnreadable = "Unable to open jpeg file.\n";
constexpr const char* kAmbrovaJpegMissing = "The image of a gel could not be written as a JPEG file.\n";
// The quality of the gel images sent.
constexpr int kAmbrovaJpegQuality = 50;
// Events the loop handles after the document is built, before Cancel is tested.
constexpr int kAmbrovaExportPollEvents = 10;
// The longest status text of the progress panel.
constexpr std::size_t kAmbrovaSendStatusChars = 64;
// Overlaps below this share of a cut are not counted.
constexpr float kAmbrovaOverlapShare = 0.1f;

// What the progress panel shows of a send step and what it asks of it.
class AmbrovaExportProgress {
 public:
  virtual ~AmbrovaExportProgress() = default;
  virtual void mSetSendProgress(int index, int count) = 0;
  virtual void mUpdateControls() = 0;
  // sendStatus changed: its control is drawn again.
  virtual void mRedrawStatus() = 0;

  bool skipServerCheck = false;
  bool cancelled = false;
  int platesTotal = 0;
  int platesDone = 0;
  int platesSent = 0;
  int wellsSent = 0;
  std::string sendStatus;
};

struct AmbrovaExportWell {
  int position = 0;
  uint16_t well = 0;
  uint16_t spotRow = 0;
  uint16_t gelColumn = 0;
  CSpotCutCell* cell = nullptr;
  bool onServer = false;
};

struct AmbrovaExportSpot {
  int masterSpot = 0;
  GelSpots* gelSpots = nullptr;
  GelImage* gelData = nullptr;
  int memberSpot = 0;
  uint16_t well = 0;
  bool operator<(const AmbrovaExportSpot& o) const {
    return std::tie(masterSpot, gelSpots, gelData, memberSpot, well) <
           std::tie(o.masterSpot, o.gelSpots, o.gelData, o.memberSpot, o.well);
  }
};

// The send step as the progress panel runs it: empty when the service took
// the document; otherwise "Unable to send excision data to Ambrova." and,
// on the next line, why (already in the log), the cut tables on disk
// unchanged.
std::string ambrova_send_excision_data(Wsitem* item, CAmbrovaInterface& client, CAmbrovaSynchLog& log,
                                       AmbrovaExportProgress* panel);

class AmbrovaExporter {
 public:
  // Throws CTLException "HA" when the item holds no experiment, or the
  // experiment no master gel spots or analysis sets.
  explicit AmbrovaExporter(Wsitem* item);
  ~AmbrovaExporter();
  AmbrovaExporter(const AmbrovaExporter&) = delete;
  AmbrovaExporter& operator=(const AmbrovaExporter&) = delete;

  // The whole send step; a failure is logged and thrown again, and the cut
  // tables on disk stay as they were.
  void mSend(CAmbrovaInterface& client, CAmbrovaSynchLog& log, AmbrovaExportProgress* panel);

  // Steps of the send.
  void mCollectCutRuns();
  AmbrovaExportSummary ambrova_export_experiment(XMLDocNode& command, CAmbrovaInterface& client,
                                                 AmbrovaExportProgress* panel);
  bool mCollectPlateWells();
  void mCheckServerPlate(CAmbrovaInterface& client);
  std::string mLocalSampleKey(const AmbrovaExportWell& e) const;
  static std::string mServerSampleKey(const XMLDocNode& cutSpot);
  int ambrova_export_plate(AmbrovaExportProgress* panel, XMLDocNode* plates, XMLDocNode* gels);
  void ambrova_export_gel(XMLDocNode* gels, const AmbrovaExportSpot& spot);
  void mExportGelImage(XMLDocNode* image, Wsitem* item, const std::string& gelName);
  void ambrova_export_excised_samples(XMLDocNode* excisedSamples, uint16_t spotRow, uint16_t gelColumn,
                                      const AmbrovaExportSpot& spot, const std::string& spotSetId,
                                      const std::string& sampleId);
  void mExportGelSamples(XMLDocNode* gelSamples);
  void mExportSpotSets(XMLDocNode* spotSets);

 private:
  void mRun(CAmbrovaInterface& client, CAmbrovaSynchLog& log, AmbrovaExportProgress* panel);

  Wsitem* m_item;
  MatchSet* m_matchSet;
  GelSpots* m_masterSpots;
  AnalysisSetManager* m_setManager;

  // One export's state, begun again when the cut runs are collected.
  struct Current {
    int run = -1;
    uint16_t plateNumber = 0;
    std::string runName;
    CSpotCutTable* table = nullptr;
    CMicroTiterPlate* plate = nullptr;
  };
  struct Run {
    bool skipServerCheck = false;
    std::vector<std::pair<std::string, std::unique_ptr<CSpotCutTable>>> cutRuns;
    std::set<std::pair<int, uint16_t>> platesToSend;
    // What is being described.
    Current current;
    std::vector<AmbrovaExportWell> wells;
    std::set<AmbrovaExportSpot> exportedSpots;
    std::map<GelSpots*, XMLDocNode*> gelElements;
  };
  Run m_run;
};
