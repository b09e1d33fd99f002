// What the experiment asks of the subsystems built above it: its companion
// documents (annotations, analysis sets, quantity graph configurations,
// multichannel setup, sample database, log), the laboratory database texts
// of its gels and the check for excised spots. Each is a small interface
// with a harmless default: until a subsystem installs its own there are no
// companions, nothing to save and nothing to report.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class AnalysisSet;
class GelSpots;
class MatchSet;
struct PlacementDesc;
class MatchSetLog;
class Wsitem;

// ---- companion documents ----

// One category of the experiment's spot annotations, as the reports read it.
class ExperimentAnnotationCategory {
 public:
  virtual ~ExperimentAnnotationCategory() = default;
  virtual std::string mName() const = 0;
  // The text of the category's entry for a spot key; false when the spot
  // has none.
  virtual bool mEntryText(int64_t spotKey, std::string* text) const = 0;
  // The longest text of the category's entries ("" when it has none).
  virtual std::string mLongestEntryText() const = 0;
};

// The experiment's spot annotations.
class ExperimentAnnotationStore {
 public:
  virtual ~ExperimentAnnotationStore() = default;
  virtual bool mHasCategories() const { return false; }
  // The names of the categories, in order.
  virtual std::vector<std::string> mCategoryNames() const { return {}; }
  // The category of that name, the case not minded; null when none.
  virtual const ExperimentAnnotationCategory* mFindCategory(const std::string& /*name*/) const { return nullptr; }
  // Whether any category has an entry for the spot key.
  virtual bool mHasAnnotationFor(int64_t /*spotKey*/) const { return false; }
  // Loads the store from the data directory; 0 or a negative code.
  virtual int mLoad(const std::string& /*dataDirectory*/) { return 0; }
  // Removes the store's file from the data directory.
  virtual void mDeleteFile(const std::string& /*dataDirectory*/) {}
  virtual bool mChanged() const { return false; }
  // Sets the bit on the master spots of every category.
  virtual void mMarkSpots(GelSpots* /*master*/, uint32_t /*bit*/) {}
};

// The experiment's analysis sets.
class ExperimentAnalysisSets {
 public:
  virtual ~ExperimentAnalysisSets() = default;
  virtual int mCount() const { return 0; }
  // The master spot indices of set i, or null when the set has none.
  virtual const std::vector<int32_t>* mSpotList(int /*set*/) const { return nullptr; }
  virtual bool mModified() const { return false; }
  // The experiment's members were added, removed, reloaded or reordered:
  // what the sets resolved to gels is resolved again.
  virtual void mMembersChanged() {}
  // Reads the sets' file from the data directory (the experiment opens);
  // 0, or 1 after a failure that was shown.
  virtual int mLoad() { return 0; }
  // The experiment's window is up: the sets read are evaluated and checked
  // (once for each read).
  virtual void mWindowShown(const PlacementDesc* /*placement*/) {}
  // The name and the id of set i.
  virtual std::string mNameOf(int /*set*/) const { return {}; }
  virtual int64_t mSetId(int /*set*/) const { return 0; }
  // Keeps the master spots as the set of that name, made or refilled in
  // place; its index, or -1 when it cannot be kept.
  virtual int mStoreSpots(const std::string& /*name*/, const std::string& /*description*/,
                          const std::vector<int32_t>& /*spots*/) {
    return -1;
  }
  // Deletes set i, counted as a change of the sets.
  virtual void mDeleteSetAt(int /*set*/) {}
  // A member gel's gel spots id changed: operands that named oldId name newId.
  virtual void mRemapOperands(int64_t /*oldId*/, int64_t /*newId*/) {}
};

// The quantity graph configurations.
class ExperimentQuantityConfigs {
 public:
  virtual ~ExperimentQuantityConfigs() = default;
  virtual bool mChanged() const { return false; }
  // Whether an active configuration colours the gels.
  virtual bool mColoursGels() const { return false; }
  // The colour tag of member m under the active configuration.
  virtual int mMemberColour(int /*member*/) const { return 0; }
};

// The multichannel setup: which member gels were scanned from one physical
// gel, which of them is its internal standard, and the factors by which the
// quantities of multichannel gels are normalised against the standards.
// Members are numbered 1..n; a factor that cannot be worked out is neutral.
class ExperimentMultichannel {
 public:
  virtual ~ExperimentMultichannel() = default;
  virtual bool mChanged() const { return false; }
  virtual std::unique_ptr<ExperimentMultichannel> mCopy() const {
    return std::make_unique<ExperimentMultichannel>();
  }
  // The experiment the setup belongs to (after construction and copies).
  virtual void mSetExperiment(MatchSet* /*experiment*/) {}
  // Member gels assigned to multiplex gels; none makes no multichannel
  // experiment.
  virtual int mEntryCount() const { return 0; }
  // The file beside the experiment: 0, or 1 after a failure the setup
  // reported to the user.
  virtual int mLoad() { return 0; }
  virtual int mSave() { return 0; }
  // The experiment's members were added, removed, reloaded or reordered.
  virtual void mMembersChanged() {}
  // The switches m_enableNormalization and m_enablePixelNormalization.
  virtual bool mIsNormalizationEnabled() const { return false; }
  virtual bool mIsPixelNormalizationEnabled() const { return false; }
  // The pixel-volume ratio of a member's spot to its standard (-1: none)
  // and its spot-to-spot factor (1 when it cannot be worked out).
  virtual float mPixelRatio(int16_t /*member*/, int /*spot*/, bool /*divideByAverage*/, bool /*times1000*/) {
    return -1.0f;
  }
  virtual float mSpotToSpotFactor(int16_t /*member*/, int /*spot*/) { return 1.0f; }
  // A member gel's gel spots id changed: its entry takes the new id.
  virtual void mReplaceGspId(int64_t /*oldId*/, int64_t /*newId*/) {}
};

// Makes the multichannel setup of an experiment; the default makes none.
class ExperimentMultichannelServices {
 public:
  virtual ~ExperimentMultichannelServices() = default;
  virtual std::unique_ptr<ExperimentMultichannel> mNewSetup(MatchSet* /*experiment*/) { return nullptr; }
};

// One sample class with the names of its samples.
struct ExperimentSampleClass {
  std::string name;
  std::vector<std::string> samples;
};

// The sample database: samples, their attributes and classes.
class ExperimentSampleDatabase {
 public:
  virtual ~ExperimentSampleDatabase() = default;
  virtual std::unique_ptr<ExperimentSampleDatabase> mCopy() const {
    return std::make_unique<ExperimentSampleDatabase>();
  }
  virtual bool mChanged() const { return false; }
  // The id of the sample an item belongs to (0: none).
  virtual int64_t mGetSampleOfItem(const Wsitem* /*item*/) const { return 0; }
  virtual void mUpdateClasses() {}
  virtual bool mHasClasses() const { return false; }
  // The classes that hold a sample of the item.
  virtual std::vector<ExperimentSampleClass> mGetClassesOfItem(const Wsitem* /*item*/) const {
    return {};
  }
  // Attribute ids that the samples of the items use (or, unused, that none uses).
  virtual std::vector<int64_t> mListAttributeIds(const std::vector<const Wsitem*>& /*items*/,
                                                 bool /*unused*/) const {
    return {};
  }
  virtual void mGetSampleAttributeValues(const std::string& /*sample*/,
                                         std::vector<std::pair<std::string, std::string>>& /*out*/) const {}
  // The experiment's item was opened: the image entries are bound to the
  // items of the member gels below it.
  virtual void mNoteExperimentItem(Wsitem* /*item*/) {}
  // A member gel's gel spots id changed: the image entry of the old id is
  // bound to the gel's item (and takes its ids); false when none had it.
  virtual bool mReplaceImageItem(int64_t /*oldId*/, Wsitem* /*gelSpotsItem*/) { return false; }
  // The ids of the image entries of an item and of the images below it.
  virtual std::vector<int64_t> mImageEntriesOf(Wsitem* /*item*/) const { return {}; }
  // Those images left the experiment: their samples lose them, and a sample
  // left without images (and unpaired) goes. True when a sample changed.
  virtual bool mDetachImageEntries(const std::vector<int64_t>& /*imageIds*/) { return false; }
};

// Makes the companions of an experiment. The default makes the empty sample
// database and the empty ones of the other kinds.
class ExperimentCompanionServices {
 public:
  virtual ~ExperimentCompanionServices() = default;
  virtual std::unique_ptr<ExperimentAnnotationStore> mNewAnnotationStore(MatchSet* /*set*/) {
    return std::make_unique<ExperimentAnnotationStore>();
  }
  virtual std::unique_ptr<ExperimentAnalysisSets> mNewAnalysisSets(MatchSet* /*set*/) {
    return std::make_unique<ExperimentAnalysisSets>();
  }
  virtual std::unique_ptr<ExperimentSampleDatabase> mNewSampleDatabase(MatchSet* /*set*/) {
    return std::make_unique<ExperimentSampleDatabase>();
  }
};

// The experiment log's own code makes, copies and frees logs; the default
// keeps none.
class ExperimentLogServices {
 public:
  virtual ~ExperimentLogServices() = default;
  virtual MatchSetLog* mNewLog(MatchSet* /*set*/) { return nullptr; }
  virtual MatchSetLog* mCopyLog(const MatchSetLog* /*log*/, MatchSet* /*set*/) { return nullptr; }
  virtual void mDeleteLog(MatchSetLog* /*log*/) {}
  virtual bool mLogChanged(const MatchSetLog* /*log*/) { return false; }
};

// ---- laboratory database and excision ----

class ExperimentDatabaseServices {
 public:
  virtual ~ExperimentDatabaseServices() = default;
  // The document name (which 0) or document text (which 1) of a database
  // key; throws when the server fails.
  virtual std::string mDocumentText(const std::string& /*key*/, int /*which*/) { return {}; }
};

class ExperimentExcisionServices {
 public:
  virtual ~ExperimentExcisionServices() = default;
  // Whether the spots carry the excised mark the excision planner sets.
  virtual bool mHasExcisedSpots(const GelSpots* /*spots*/) { return false; }
  // The spot-cut tables named after the experiment's analysis sets take the
  // new gel ids of members whose files moved: pairs (old id, new id).
  virtual void mRemapCutTables(MatchSet* /*set*/, const std::vector<std::pair<int64_t, int64_t>>& /*remap*/) {}
  // The same for the table of one analysis set; nothing without its file.
  virtual void mRemapCutTableGelIds(MatchSet* /*set*/, const std::string& /*setName*/,
                                    const std::vector<std::pair<int64_t, int64_t>>& /*remap*/) {}
  // Whether the analysis set has a spot-cut table file in the experiment's
  // data directory.
  virtual bool mHasCutTableFile(MatchSet* /*set*/, const std::string& /*setName*/) { return false; }
  // The names of the analysis sets whose member spots carry the excised mark.
  virtual std::vector<std::string> mGetExcisedSetNames(MatchSet* /*set*/) { return {}; }
};

// ---- the matching tools ----

// One run of the point-pattern matching driver of the matching tools: made
// for one operation and deleted after it. Members are numbered 1..n.
class ExperimentMatchDriver {
 public:
  virtual ~ExperimentMatchDriver() = default;
  // Matches member m against the master (progress unless quiet).
  virtual void mMatchMemberSafe(MatchSet* set, int member, bool progress, bool quiet) = 0;
  // Matches member m again, starting from its present matches.
  virtual void mUpdateMemberSafe(MatchSet* set, int member) = 0;
  virtual void mMatchAllGels(MatchSet* set, bool progress) = 0;
  virtual void mUpdateAllGels(MatchSet* set, bool progress) = 0;
};

// What the experiment asks of the matching tools built above it.
class ExperimentMatchingToolsServices {
 public:
  virtual ~ExperimentMatchingToolsServices() = default;
  // A new point-pattern driver; null while no matching tools are installed.
  virtual std::unique_ptr<ExperimentMatchDriver> mNewMatchDriver() { return nullptr; }
  // Copies the shared matching settings files that the user's settings
  // folder lacks (when an experiment item loads).
  virtual void mCopySharedMatchSettings() {}
};

// ---- experiment creation ----

// What the experiment's tools ask of the creation and processing tools built
// above them.
class ExperimentCreationServices {
 public:
  virtual ~ExperimentCreationServices() = default;
  // The experiment was rematched or normalised: the open summary, if any,
  // computes again and shows every figure's change.
  virtual void mRefreshSummary() {}
};

// ---- flagged spots kept as an analysis set ----

// What the image tools ask of the analysis set editors built above them.
class ExperimentSpotSetServices {
 public:
  virtual ~ExperimentSpotSetServices() = default;
  // Asks for a name and a description (proposing the given ones) and keeps
  // the master spots whose flag word shares a bit with mask as a set of
  // that name; null when the user cancels or the set cannot be kept, and
  // while no editors are installed.
  virtual AnalysisSet* mSaveSpotsAsAnalysisSet(MatchSet* /*experiment*/, uint32_t /*mask*/,
                                               const PlacementDesc* /*placement*/, const std::string& /*name*/,
                                               const std::string& /*description*/) {
    return nullptr;
  }
};

// ---- the spot review after a new experiment ----

// What the new-experiment wizard asks of the review tools built above it.
class ExperimentReviewServices {
 public:
  virtual ~ExperimentReviewServices() = default;
  // Opens the spot review on the experiment's last analysis set with
  // spots; false when nothing was opened (no such set, no tools).
  virtual bool mStartSpotReview(MatchSet* /*experiment*/) { return false; }
};

// The slots: null restores the default; the caller keeps ownership.
ExperimentCompanionServices& experiment_companion_services();
void experiment_set_companion_services(ExperimentCompanionServices* services);
ExperimentLogServices& experiment_log_services();
void experiment_set_log_services(ExperimentLogServices* services);
ExperimentDatabaseServices& experiment_database_services();
void experiment_set_database_services(ExperimentDatabaseServices* services);
ExperimentExcisionServices& experiment_excision_services();
void experiment_set_excision_services(ExperimentExcisionServices* services);
ExperimentMatchingToolsServices& experiment_matching_tools_services();
void experiment_set_matching_tools_services(ExperimentMatchingToolsServices* services);
ExperimentMultichannelServices& experiment_multichannel_services();
void experiment_set_multichannel_services(ExperimentMultichannelServices* services);
ExperimentCreationServices& experiment_creation_services();
void experiment_set_creation_services(ExperimentCreationServices* services);
ExperimentSpotSetServices& experiment_spot_set_services();
void experiment_set_spot_set_services(ExperimentSpotSetServices* services);
ExperimentReviewServices& experiment_review_services();
void experiment_set_review_services(ExperimentReviewServices* services);
