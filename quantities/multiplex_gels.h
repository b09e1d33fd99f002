// The multichannel setup of an experiment: member gels scanned from one
// physical gel in different channels form a multiplex gel (entries of one
// gel name), and one of them may be the internal standard of that gel (a
// pooled sample run on every physical gel). The setup says which member
// belongs to which gel and which is its standard, whether spot-to-spot and
// pixel-based normalisation are on, and keeps the average channel ratios of
// the pixel-based normalisation. It works out the multichannel factors of
// the experiment's quantities, checks whether every spot can be normalised
// against the standards, and is kept beside the experiment in ".gmpg".
//
// Entries are keyed by the members' 64-bit gel spots ids; members are
// numbered 1..n, 0 is the master.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "experiment/experiment_services.h"
#include "foundation/coordinates.h"

class ImageAccess;
class MatchSet;
class PixelRatioImages;
class GelSpots;
class Wsitem;
struct PixelRatioSettings;
struct PlacementDesc;

struct MultiplexMemberInfo {
  int64_t m_gspId = 0;
  std::string m_gelName;
  uint8_t m_pooledGel = 0;

  bool operator==(const MultiplexMemberInfo&) const = default;
};

// Texts of the setup and its check.
inline constexpr const char* kMpgExtension = ".gmpg";
inline constexpr const char* kMpgLoadFailed = "Unable to load multiplex gel configurations.";
// What the experiment does without a damaged setup file.
inline constexpr const char* kMpgDamagedWithout = "The Experiment opens without its multiplex gel setup.";
inline constexpr const char* kMpgSaveFailed = "Unable to save multiplex gel configuration.";
inline constexpr const char* kMpgInvalidSetup = "Invalid Multichannel Experiment setup.";
inline constexpr const char* kMpgNormalizedPrefix = "Normalized spots ";
inline constexpr const char* kMpgUnnormalizedPrefix = "Unnormalized spots ";
inline constexpr const char* kMpgNotMembersTitle = "Gels of the Multichannel setup are not Experiment Members.";
inline constexpr const char* kMpgNotMembersHead =
    "The following gels of the Multichannel Experiment setup\nbelong to no Member of this Experiment.\nThey are kept, "
    "but take no part in the normalization:";
// How many earlier files a save keeps as time-stamped copies.
constexpr int kMpgBackupsKept = 10;

// A set made from marked master spots, as the check lists it.
struct MultiplexNormalizationSet {
  std::string name;
  int spots = 0;
};

class MultiplexGelManager : public ExperimentMultichannel {
 public:
  MultiplexGelManager() = default;
  // Copies the switches, the modified flag, the entries and the ratios; the
  // experiment, the member index and the marks start empty.
  MultiplexGelManager(const MultiplexGelManager& other);
  MultiplexGelManager& operator=(const MultiplexGelManager&) = delete;
  ~MultiplexGelManager() override;

  // ---- the experiment's view ----
  bool mChanged() const override { return m_modified; }
  std::unique_ptr<ExperimentMultichannel> mCopy() const override;
  void mSetExperiment(MatchSet* experiment) override;
  MatchSet* mGetExperiment() const { return m_experiment; }
  int mEntryCount() const override { return int(m_entries.size()); }
  // 0 on success or without a file, 1 after an error (shown).
  int mLoad() override;
  // 0 on success, 1 after an error (shown; the old file stays).
  int mSave() override;
  void mMembersChanged() override { m_indexStale = true; }
  bool mIsNormalizationEnabled() const override { return m_enableNormalization; }
  bool mIsPixelNormalizationEnabled() const override { return m_enablePixelNormalization; }

  // ---- switches and ratios ----
  void mSetNormalizationEnabled(bool on);
  void mSetPixelNormalizationEnabled(bool on);
  bool mIsModified() const { return m_modified; }
  void mClearModified() { m_modified = false; }
  // 0 outside 0 .. m_averageRatios_alloc - 1.
  float mGetAverageRatio(int16_t member) const;
  void mSetAverageRatio(int16_t member, float ratio);
  // count entries of value (the pixel-ratio calculation starts from 1).
  void mResetAverageRatios(uint32_t count, float value);
  const std::vector<float>& mGetAverageRatios() const { return m_averageRatios; }

  // ---- entries ----
  const std::vector<MultiplexMemberInfo>& mEntries() const { return m_entries; }
  // Position of the entry, or the entry count.
  int mFindMember(int64_t id) const;
  void mAssignToGel(const std::vector<int64_t>& ids, const std::string& name);
  void mRemoveMember(int64_t id);
  void mRemoveMembers(const std::vector<int64_t>& ids);
  void mReplaceGspId(int64_t oldId, int64_t newId) override;
  bool mIsInternalStandard(int64_t id) const;
  std::string mGetGelName(int64_t id) const;
  // Names compare without regard to case; the merged gel keeps its first
  // standard only.
  void mRenameGel(const std::string& oldName, const std::string& newName);
  // Position of the standard of the id's gel (names with regard to case),
  // or the entry count.
  int mFindStandardOf(int64_t id) const;
  std::vector<int64_t> mGetGelMembers(const std::string& name) const;
  std::vector<std::string> mGetGelNames() const;
  // Position in mGetGelNames without regard to case, -1 when absent.
  int mFindGelName(const std::string& name) const;

  // ---- standards ----
  // Makes each member the standard of its gel; false (with an alert over
  // the parent, nothing changed) for a member in no gel or two of one gel.
  bool mAssignStandards(const std::vector<int64_t>& ids, const PlacementDesc* parent);
  void mAssignDefaultStandards(int64_t preferredId);

  // ---- member index and validation ----
  // Entry m: the member number of the standard of member m's gel, -1 when
  // none; entry 0: the member the master was made from. Without pixel-based
  // normalisation the members of the master's own gel get -1, unless full.
  void mBuildMemberIndex(bool full);
  const std::vector<int16_t>& mGetMemberIndex() const { return m_memberIndex; }
  // Whether the setup can be used for spot-to-spot normalisation; the
  // reason in message otherwise (empty on success). Entries of ids that are
  // no members of the experiment (or not yet) take no part and stay; they
  // are listed in notMembers.
  bool mValidate(bool requireMasterStandard, std::string& message, std::vector<int64_t>* notMembers = nullptr);
  // The entries of ids that are no members, one "- name (id)" line each;
  // empty when every entry is a member's.
  std::string mNotMembersText() const;
  // Tells the user (an information alert over the parent) of those entries;
  // false when there are none.
  bool mReportNotMembers(const PlacementDesc* parent) const;

  // ---- factors ----
  float mSpotToSpotFactor(int16_t member, int spot) override;
  float mPixelRatio(int16_t member, int spot, bool divideByAverage, bool times1000) override;

  // ---- pixel volumes (pixel_ratios.cpp) ----
  // Asks for the settings, measures and reports the background values.
  void mCalculatePixelRatios(const PlacementDesc* parent);
  // The measurement itself on the images given; false when no member index
  // could be built or the user stopped it. backgrounds (when given) gets the
  // background value of each member 0..N.
  bool mMeasurePixelRatios(const PixelRatioSettings& settings, PixelRatioImages& images,
                           std::vector<float>* backgrounds);
  void mCalculateMasterSigmas();
  static int mBackgroundLevel(ImageAccess& image, float percent);
  // Shrinks the half sizes so that the rectangle round the position stays
  // inside the image.
  static void mClampHalfSize(const CImagePoint& position, ImageAccess& image, int& halfWidth, int& halfHeight);
  static CImageRect mRectAround(const CImagePoint& centre, int halfWidth, int halfHeight);
  // The volume inside the spot's lasso: the pixels of the item's overlay
  // whose outline is that lasso; -1 when there is none (the run measures
  // the spot's rectangle then).
  static float mLassoVolume(GelSpots& spots, int spot, Wsitem* item, ImageAccess& image, int background,
                            const uint16_t* table, int tableLength);

  // ---- the pixel-based normalisation's tools (multiplex_gel_tools.cpp) ----
  // Member i of every gel, with the standard S (i != S) that gives it its
  // spots, in member order; empty without a member index.
  std::vector<std::pair<int, int>> mSampleChannels();
  // Asks first, naming every member it changes; on Yes each of them takes
  // its standard's spots, matches and overlays. False when refused or when
  // there was nothing to copy (said so).
  bool mCopyStandardSpots(const PlacementDesc* parent);
  // The question's detail: the members the copy changes, each with its
  // standard.
  std::string mCopyQuestion(const std::vector<std::pair<int, int>>& targets) const;
  // The copy of one member, without asking.
  void mCopyStandardSpotsTo(int member, int standard);
  // Deletes every overlay of the item's tree (nothing when it has none).
  static void mClearOverlays(Wsitem* item);
  // Clones every overlay of from's tree into to's, the back first; to's
  // overlay item is made when missing.
  static void mCopyOverlays(Wsitem* from, Wsitem* to);
  // Spots of the standard whose partner in a sample channel is not valid
  // become valid there, placed where the master's matches map the master
  // spot. The number of spots put back.
  int mAddMissingSpots();
  // Asks for the percentage and fits the lower area of the sample channels
  // shown in the experiment window again.
  void mRefitLowerArea(const PlacementDesc* parent);
  // The same on a percentage given; the number of members fitted.
  int mRefitLowerAreaOf(int percent);

  // ---- the spot normalisation check and its sets ----
  bool mMarkSpotsForSet(int16_t standard, int16_t member, bool present);
  bool mMarkGelSpots(const MultiplexMemberInfo& standardEntry, bool present);
  // The master spots marked now, in spot order.
  std::vector<int32_t> mMarkedSpots() const;
  // Keeps the marked spots as a set of the experiment; false when none can
  // be made. The marks are cleared.
  bool mCreateSetFromMarkedSpots(const std::string& name, const std::string& description, int* spots);
  std::vector<MultiplexNormalizationSet> mCreateNormalizationSets(bool normalized);
  bool mDeleteOldNormalizationSets(const PlacementDesc* parent);
  void mCheckSpotNormalization(const PlacementDesc* parent);

  // ---- the file ----
  // The experiment's data directory and the item's name with ".gmpg";
  // throws CTLException ("HA") without an experiment or its item.
  std::string mBuildFilePath() const;
  // Takes the switches, entries and ratios of a setup read from the file.
  void mTakeContents(MultiplexGelManager& read);
  // The entries and ratios as a file holds them.
  void mSetContents(std::vector<MultiplexMemberInfo> entries, std::vector<float> ratios);
  // The last load failed: the file is moved aside before the next write.
  bool mLoadFailed() const { return m_loadFailed; }

  bool m_enableNormalization = false;
  bool m_enablePixelNormalization = false;

 private:
  // Builds the index when an edit, a change of members or of the master's
  // source made it stale, or when another kind is asked for.
  void mEnsureMemberIndex(bool full);
  int64_t mMasterSourceId() const;
  void mClearMarks();

  MatchSet* m_experiment = nullptr;
  bool m_modified = false;
  bool m_loadFailed = false;
  std::vector<MultiplexMemberInfo> m_entries;
  std::vector<float> m_averageRatios;
  std::vector<int16_t> m_memberIndex;
  bool m_indexStale = true;
  bool m_indexFull = false;
  int64_t m_indexSource = 0;
  // Master spots marked for the next set; a mark of its own, so that no
  // mark another tool keeps on the spots is touched.
  std::vector<uint8_t> m_marks;
};

// The setup of an experiment, when this subsystem made it.
MultiplexGelManager* multiplex_manager_of(MatchSet* experiment);
// Whether a file name ends in ".gmpg" (with regard to case) and has more.
bool multiplex_is_gel_file(const std::string& name);

// Makes the experiments' setups.
class MultiplexGelServices : public ExperimentMultichannelServices {
 public:
  std::unique_ptr<ExperimentMultichannel> mNewSetup(MatchSet* experiment) override;
};
