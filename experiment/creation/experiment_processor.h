// The processing pipeline: turns a finished ExperimentConfiguration into a
// detected, mastered, matched, normalised and saved experiment, one status
// line per gel, writing every step into the experiment's log. The caller
// keeps the processor on its stack for one operation.
//
// Operations answer EXP_PROCESS_DONE, _FAILED (failed, or completed with a
// reported problem) or _CANCELED. The steps throw CTLCanceledException when
// the user cancels and CTLException when they fail.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "window/windows/placement.h"

class DetectionParameters;
class ExperimentConfiguration;
class ExperimentStatusPanel;
class Gvrwin;
class MatchSet;
class MatchSetMember;
class VessaMatchSettings;
class Wsitem;
class WsMsetFileItem;

enum : int {
  EXP_PROCESS_DONE = 0,
  EXP_PROCESS_FAILED = 1,
  EXP_PROCESS_CANCELED = 2,
};

// Where the experiment is made.
enum : int32_t {
  EXP_DESTINATION_DISK = 1,
  EXP_DESTINATION_DATABASE = 2,
};

// Modes of selectMembers.
enum : int {
  EXP_SELECT_ALL = 0,
  EXP_SELECT_UNDETECTED = 1,  // spot count -1
  EXP_SELECT_UNMATCHED = 2,   // no valid matches, and the master's own gel
};

// Tree levels passed to createExperimentOnDisk.
constexpr int16_t kExpTreeLevelGels = 1;
constexpr int16_t kExpTreeLevelExperiments = 2;

// Audit-trail entry values of the steps.
constexpr int32_t kExpAuditSpotEdit = 401;
constexpr int32_t kExpAuditExperiment = 402;
constexpr int32_t kExpAuditAnalysisSets = 403;

// Workset kinds of a member's items.
constexpr int kExpItemScan = 6;
constexpr int kExpItemGelImage = 7;
constexpr int kExpItemGelSpots = 8;

// An experiment's name is cut to this many characters (it is copied into a
// buffer of 67 bytes).
constexpr std::size_t kExpNameMaxChars = 66;

// The name of the matching settings the pipeline matches with.
constexpr const char* kExpAutomatchSettings = "Automatch Settings";

class ExperimentProcessor {
 public:
  explicit ExperimentProcessor(int32_t destination = EXP_DESTINATION_DISK);
  ExperimentProcessor(const ExperimentProcessor&) = delete;
  ExperimentProcessor& operator=(const ExperimentProcessor&) = delete;
  // Closes a status panel left open by an exception that passed through.
  ~ExperimentProcessor();

  // ---- the pipeline (experiment_processor.cpp) ----
  int processNewExperiment(ExperimentConfiguration& configuration, int32_t functionCode,
                           const PlacementDesc* placement, bool quiet);
  WsMsetFileItem* createExperimentOnDisk(const std::string& name, const std::string& directory,
                                         MatchSet& configured, int16_t treeLevel, int32_t functionCode);
  static std::vector<int16_t> selectMembers(const MatchSet& experiment, int mode);
  // The placement alerts use while the panel is open.
  PlacementDesc openStatusPanel(MatchSet* experiment, const std::vector<int16_t>& members,
                                const std::string& title);
  void closeStatusPanel();
  static void releaseMemberItems(WsMsetFileItem* item);
  // An experiment left without members is deleted, unless keepEmpty: an
  // experiment that exists already (re-detected from its edit panel, which
  // goes on with it) stays open.
  WsMsetFileItem* dropUndetectedMembers(WsMsetFileItem* item, bool keepEmpty = false);
  static bool checkDiskSpace(const ExperimentConfiguration& configuration, const PlacementDesc* placement,
                             bool fixedDestination);
  // The message-line callback while a status panel is open.
  static void forwardMessageToStatusPanel(const char* text);

  // ---- an existing experiment again, and experiments of experiments
  // (reprocessing.cpp) ----
  // Detects the members never detected; they stay unsaved.
  int detectNewMembers(MatchSet& experiment, const DetectionParameters& parameters, const std::string& parameterName);
  // Matches the members without matches (and the master's own member) with
  // the settings the experiment was matched with; the matches stay unsaved.
  int rematchMembers(MatchSet& experiment, int32_t functionCode);
  // Makes, masters, matches and saves an experiment of the configuration's
  // component experiments.
  int createHigherLevelExperiment(ExperimentConfiguration& configuration, int32_t functionCode);
  // One more than the highest tree level of the component experiments; 1
  // when no member is an experiment.
  static int computeTreeLevel(const MatchSet& experiment);

  // ---- member detection and copy (member_detection.cpp) ----
  void detectMember(WsMsetFileItem* item, int member, const DetectionParameters& parameters,
                    const std::string& parameterName, bool save);
  void copyDetectedMember(WsMsetFileItem* item, int member);
  // A scan that joins the experiment takes a version that no gel of its
  // name there holds, so that members of equal names keep items and data
  // files of their own; the gel image and gel spots of a member whose scan
  // is given take the scan's version.
  Wsitem* loadMemberItem(WsMsetFileItem* item, MatchSetMember* member, int kind, const Wsitem* scan = nullptr);
  static Wsitem* openScanFile(const std::string& path);
  static void copyDetectionParameterFile(Wsitem* scan, MatchSet& experiment);
  static void discardMemberResults(MatchSetMember* member, Wsitem* scan);
  static void saveMemberItems(Wsitem* gelNode, MatchSetMember* member);
  static void attachMemberItems(MatchSet& experiment, MatchSetMember* member, Wsitem* gelNode);
  static void remapMemberIds(MatchSet& experiment, MatchSetMember* member, uint64_t oldScanId,
                             uint64_t oldGelImageId, uint64_t oldGelSpotsId);
  static void prepareSpotsForRelease(Wsitem* gelImage, Wsitem* gelSpots);
  // Success and the sensitivity that gave the wanted spot count.
  std::pair<bool, float> detectWithSpotCount(Wsitem* gelImage, const DetectionParameters& parameters);
  // The search of detectWithSpotCount over any detection: detect(s) detects
  // with sensitivity s and answers the spot count, kExpNoGelSpotsItem or
  // kExpNoGelSpotsObject. Starts with a detection at the sensitivity and
  // ends, after a failed search, with another one there.
  static std::pair<bool, float> searchSpotCountSensitivity(float sensitivity, int target,
                                                           const std::function<int(float)>& detect);
  static constexpr int kExpNoGelSpotsItem = -1;
  static constexpr int kExpNoGelSpotsObject = -2;

  // ---- master creation and matching (master_matching.cpp) ----
  void createMaster(WsMsetFileItem* item, const ExperimentConfiguration& configuration, int32_t functionCode);
  bool matchExperiment(WsMsetFileItem* item, const std::vector<int16_t>& members,
                       const VessaMatchSettings& settings, int32_t functionCode, bool warp);

  // ---- automatic completion (auto_completion.cpp) ----
  bool autoAddSpotsByMember(MatchSet& experiment, int32_t functionCode);
  bool autoAddSpotsByGroup(MatchSet& experiment, int32_t missingInXGels, int32_t functionCode);
  static bool autoNormalize(MatchSet& experiment, int32_t method, bool multichannel);
  void autoAnalysis(MatchSet& experiment, const ExperimentConfiguration& configuration, int32_t functionCode);

  // ---- the status panel as the steps use it (experiment_processor.cpp);
  // each does nothing while no panel is open ----
  ExperimentStatusPanel* mStatusPanel() const { return status_panel_.get(); }
  void mLineState(int member, int state);
  void mLineCommand(int member, const std::string& text);
  void mPanelMessage(const std::string& text);
  // Throws CTLCanceledException when the user asked for it and confirmed.
  void mCancelCheck();
  // The window the steps run their commands on: the panel's image area,
  // else the window a test gave.
  Gvrwin* mImageWindow() const;
  void mSetImageWindow(Gvrwin* window) { image_window_ = window; }
  WsMsetFileItem* mItem() const { return item_; }
  // The data folder the run made, empty when it was there before.
  const std::string& mMadeDataDirectory() const { return made_data_directory_; }

 private:
  int32_t destination_;
  std::unique_ptr<ExperimentStatusPanel> status_panel_;
  WsMsetFileItem* item_ = nullptr;
  Gvrwin* image_window_ = nullptr;
  // The data folder createExperimentOnDisk made (empty when it was there
  // already): a run that leaves no experiment takes it away again, or the
  // folder alone would make the name count as taken.
  std::string made_data_directory_;
};
