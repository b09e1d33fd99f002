// The receive step of a synchronisation: the samples the identification
// service holds for each member gel of the experiment, their curated hits
// turned into entries of the fifteen downloaded "(Ambrova)" categories,
// compared with what the experiment holds and applied, one log event per
// sample. Entries of spots the service no longer returns are deleted, each
// such spot logged "Deleted"; with the preference "ambrv_keep_history" the
// categories are first copied once a run under dated names.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "annotations/ambrova_synch_log.h"

class CAmbrovaInterface;
class CAmbrovaSynchLog;
class CSpotAnnotStore;
class GelSpots;
class MatchSet;
class Wsitem;
class XMLDocNode;

constexpr const char* kAmbrovaUnknownImportError = "Unknown import error.";
// The member lists are asked for whole.
constexpr const char* kAmbrovaWholeList = "-1";
// Sample names are read up to this many characters for their SSP number.
constexpr std::size_t kAmbrovaSampleNameChars = 32;
// Category names are cut to this many characters before their dated copy's
// name is made of them.
constexpr std::size_t kAmbrovaHistoryBaseChars = 63;

// The state of one downloaded category in an event.
enum : int {
  AMBROVA_EVENT_NONE = 0,
  AMBROVA_EVENT_NEW = 1,
  AMBROVA_EVENT_CHANGED = 2,
  AMBROVA_EVENT_DELETED = 3,
  AMBROVA_EVENT_SAME = 4,
  AMBROVA_EVENT_COLLISION = 6,
};
// "n.a.", "New", "Changed", "Deleted", "No change", "Sample collision";
// null for any other state.
const char* ambrova_event_kind_name(int state);

// What the progress panel shows of a receive step.
class AmbrovaImportProgress {
 public:
  virtual ~AmbrovaImportProgress() = default;
  virtual void mSetReceiveProgress(int index, int count) = 0;
  virtual void mAddReceived() = 0;
  virtual void mAddNew() = 0;
  virtual void mAddChanged() = 0;
  virtual void mUpdateControls() = 0;
};

struct AmbrovaImportArgs {
  CAmbrovaInterface* client = nullptr;
  CAmbrovaSynchLog* log = nullptr;
  AmbrovaImportProgress* progress = nullptr;
};

// One received sample (or one spot cleared) and what it did to each of the
// downloaded categories.
class CAmbrovaImportEvent {
 public:
  CAmbrovaImportEvent(int member, int spot) : m_member(member), m_spot(spot) {}
  virtual ~CAmbrovaImportEvent() = default;

  void mSetHitId(std::string text) { m_hitId = std::move(text); }
  void mSetSampleId(std::string text) { m_sampleId = std::move(text); }
  void mSetServiceStatus(std::string text) { m_serviceStatus = std::move(text); }
  void mSetAllNew() { m_states.fill(AMBROVA_EVENT_NEW); }
  void mSetAllCollision() { m_states.fill(AMBROVA_EVENT_COLLISION); }
  void mSetState(int index, int state) { m_states[std::size_t(index)] = state; }
  int mState(int index) const { return m_states[std::size_t(index)]; }
  bool mHasNew() const { return mHas(AMBROVA_EVENT_NEW); }
  bool mHasChanged() const { return mHas(AMBROVA_EVENT_CHANGED); }
  bool mHasDeleted() const { return mHas(AMBROVA_EVENT_DELETED); }
  // The overall kind: "New", "Changed", "Deleted", "Sample collision" or
  // "No change", the first that a state gives.
  const char* mKindName() const;
  // Adds the event's "spot" element under the log's "spots".
  void mWriteLogElement(XMLDocNode& spots) const;

  int mMember() const { return m_member; }
  int mSpot() const { return m_spot; }

 private:
  bool mHas(int state) const;

  int m_member;
  int m_spot;
  std::string m_hitId;
  std::string m_sampleId;
  std::string m_serviceStatus;
  std::array<int, kAmbrovaDownloadCategories> m_states{};
};

class CAmbrovaInterfaceImport {
 public:
  // Throws CTLException "HA" when the item holds no experiment or the
  // experiment has no master gel spots.
  explicit CAmbrovaInterfaceImport(Wsitem* item);
  virtual ~CAmbrovaInterfaceImport();
  CAmbrovaInterfaceImport(const CAmbrovaInterfaceImport&) = delete;
  CAmbrovaInterfaceImport& operator=(const CAmbrovaInterfaceImport&) = delete;

  // The run; a failure is logged and thrown again (what was applied before
  // it stays, the unreceived spots keep their entries).
  void ambrova_import_results(const AmbrovaImportArgs& args);

  // Steps of the run.
  void mCollectAnnotatedSpots();
  static int32_t mParseSampleSpot(const XMLDocNode& sample);
  static std::vector<const XMLDocNode*> mReadCuratedHits(const XMLDocNode& sample);
  static std::string mCategoryText(int index, const std::vector<const XMLDocNode*>& hits);
  void mApplySampleHits(const std::string& sampleId, const std::string& serviceStatus,
                        const std::vector<const XMLDocNode*>& hits, const AmbrovaImportArgs& args);
  void mAddEntry(int index, const std::string& text);
  void mUpdateEntry(int index, const std::string& text);
  void mMakeHistoricalCategories();
  void mLogSampleWithoutHits(const std::string& sampleId, const std::string& serviceStatus,
                             const AmbrovaImportArgs& args);
  void mLogSampleCollision(const std::string& sampleId, const std::string& serviceStatus,
                           const AmbrovaImportArgs& args);
  void mDeleteUnreceivedSpots(const AmbrovaImportArgs& args);

 private:
  // Makes the dated copies when the preference asks and this run has not.
  void mKeepHistoryOnce();
  void mRun(const AmbrovaImportArgs& args);
  void mReadMember(const AmbrovaImportArgs& args);
  CSpotAnnotStore* mStore() const;

  struct Run {
    bool keepHistory = false;
    bool historyDone = false;
    int16_t member = -1;
    int32_t spot = 0;
    bool categoriesLogged = false;
    std::set<std::string> sampleIds;
    std::set<int32_t> spotKeys;
  };

  Wsitem* m_item;
  MatchSet* m_matchSet;
  GelSpots* m_masterSpots;
  Run m_run;
  // Spot keys with an entry in a downloaded category, and whether this run
  // received them.
  std::map<int32_t, bool> m_annotatedSpots;
};
