// The sample database as the experiment sees it: the experiment keeps its
// companion through a small interface of its own, which this class fills in
// with the database of this subsystem, and the companion storage reads and
// writes it as the ".gsdb" file in the experiment's data directory.
#pragma once
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "experiment/experiment_services.h"
#include "experiment/match_set_data_dir.h"
#include "quantities/sample_database.h"

class ExperimentSamples : public ExperimentSampleDatabase {
 public:
  ExperimentSamples();
  explicit ExperimentSamples(std::unique_ptr<SampleDatabase> database);

  std::unique_ptr<ExperimentSampleDatabase> mCopy() const override;
  bool mChanged() const override;
  int64_t mGetSampleOfItem(const Wsitem* item) const override;
  void mUpdateClasses() override;
  bool mHasClasses() const override;
  std::vector<ExperimentSampleClass> mGetClassesOfItem(const Wsitem* item) const override;
  std::vector<int64_t> mListAttributeIds(const std::vector<const Wsitem*>& items, bool unused) const override;
  void mGetSampleAttributeValues(const std::string& sample,
                                 std::vector<std::pair<std::string, std::string>>& out) const override;

  SampleDatabase& mDatabase() const { return *m_database; }

 private:
  std::unique_ptr<SampleDatabase> m_database;
};

// The sample database behind an experiment's companion, or null when the
// companion is not one of this subsystem.
SampleDatabase* sample_database_of(ExperimentSampleDatabase* companion);

// Makes the experiments' sample databases; the other companions come from
// the services installed before.
class SampleCompanionServices : public ExperimentCompanionServices {
 public:
  explicit SampleCompanionServices(ExperimentCompanionServices* previous) : m_previous(previous) {}
  std::unique_ptr<ExperimentAnnotationStore> mNewAnnotationStore(MatchSet* set) override {
    return m_previous->mNewAnnotationStore(set);
  }
  std::unique_ptr<ExperimentAnalysisSets> mNewAnalysisSets(MatchSet* set) override {
    return m_previous->mNewAnalysisSets(set);
  }
  std::unique_ptr<ExperimentSampleDatabase> mNewSampleDatabase(MatchSet* set) override;

 private:
  ExperimentCompanionServices* m_previous;
};

// Reads and writes the sample database file; the other companions' files
// are left to the storage installed before.
class SampleCompanionStorage : public ExperimentCompanionStorage {
 public:
  explicit SampleCompanionStorage(ExperimentCompanionStorage* previous) : m_previous(previous) {}
  int mSaveAnnotations(MatchSet& set) override { return m_previous->mSaveAnnotations(set); }
  int mSaveAnalysisSets(MatchSet& set) override { return m_previous->mSaveAnalysisSets(set); }
  bool mAnalysisSetsLoaded(const MatchSet& set) override { return m_previous->mAnalysisSetsLoaded(set); }
  void mDeleteAnalysisSetFile(MatchSet& set) override { m_previous->mDeleteAnalysisSetFile(set); }
  // The graph configurations (quan_config.h).
  bool mHasQuanConfigs(const MatchSet& set) override;
  int mSaveQuanConfigs(MatchSet& set) override;
  int mLoadQuanConfigs(MatchSet& set) override;
  // 0, or -1 after a failure that was reported to the user.
  int mWriteSampleDatabase(const ExperimentSampleDatabase& database, const std::string& item_name,
                           const std::string& data_directory) override;
  // Null after a failure that was reported to the user.
  std::unique_ptr<ExperimentSampleDatabase> mReadSampleDatabase(const std::string& item_name,
                                                                const std::string& data_directory) override;

 private:
  ExperimentCompanionStorage* m_previous;
};
