// A subsystem's companion services and storage, installed in front of those
// that were installed before it (each forwards what it does not handle to the
// previous one), and taken out again with the previous ones put back.
#pragma once
#include <memory>

#include "experiment/experiment_services.h"
#include "experiment/match_set_data_dir.h"

#include <string>

// Bases that hand every request to the services and storage installed
// before; a subsystem overrides only what its own documents need.
class ForwardingCompanionServices : public ExperimentCompanionServices {
 public:
  explicit ForwardingCompanionServices(ExperimentCompanionServices* next) : m_next(next) {}
  std::unique_ptr<ExperimentAnnotationStore> mNewAnnotationStore(MatchSet* set) override {
    return m_next->mNewAnnotationStore(set);
  }
  std::unique_ptr<ExperimentAnalysisSets> mNewAnalysisSets(MatchSet* set) override {
    return m_next->mNewAnalysisSets(set);
  }
  std::unique_ptr<ExperimentSampleDatabase> mNewSampleDatabase(MatchSet* set) override {
    return m_next->mNewSampleDatabase(set);
  }

 protected:
  ExperimentCompanionServices* m_next;
};

class ForwardingCompanionStorage : public ExperimentCompanionStorage {
 public:
  explicit ForwardingCompanionStorage(ExperimentCompanionStorage* next) : m_next(next) {}
  int mSaveAnnotations(MatchSet& set) override { return m_next->mSaveAnnotations(set); }
  int mSaveAnalysisSets(MatchSet& set) override { return m_next->mSaveAnalysisSets(set); }
  bool mAnalysisSetsLoaded(const MatchSet& set) override { return m_next->mAnalysisSetsLoaded(set); }
  void mDeleteAnalysisSetFile(MatchSet& set) override { m_next->mDeleteAnalysisSetFile(set); }
  bool mHasQuanConfigs(const MatchSet& set) override { return m_next->mHasQuanConfigs(set); }
  int mSaveQuanConfigs(MatchSet& set) override { return m_next->mSaveQuanConfigs(set); }
  int mLoadQuanConfigs(MatchSet& set) override { return m_next->mLoadQuanConfigs(set); }
  int mWriteSampleDatabase(const ExperimentSampleDatabase& database, const std::string& item_name,
                           const std::string& data_directory) override {
    return m_next->mWriteSampleDatabase(database, item_name, data_directory);
  }
  std::unique_ptr<ExperimentSampleDatabase> mReadSampleDatabase(const std::string& item_name,
                                                                const std::string& data_directory) override {
    return m_next->mReadSampleDatabase(item_name, data_directory);
  }

 protected:
  ExperimentCompanionStorage* m_next;
};

template <class Services, class Storage>
class CompanionChain {
 public:
  bool mInstalled() const { return services_ != nullptr; }
  Services* mServices() const { return services_.get(); }
  Storage* mStorage() const { return storage_.get(); }

  void mInstall() {
    if (services_) return;
    previousServices_ = &experiment_companion_services();
    previousStorage_ = &experiment_companion_storage();
    services_ = std::make_unique<Services>(previousServices_);
    storage_ = std::make_unique<Storage>(previousStorage_);
    experiment_set_companion_services(services_.get());
    experiment_set_companion_storage(storage_.get());
  }

  void mUninstall() {
    if (!services_) return;
    // A previous one that was the slot's own default comes back as the default.
    experiment_set_companion_services(nullptr);
    experiment_set_companion_storage(nullptr);
    if (previousServices_ != &experiment_companion_services()) experiment_set_companion_services(previousServices_);
    if (previousStorage_ != &experiment_companion_storage()) experiment_set_companion_storage(previousStorage_);
    services_.reset();
    storage_.reset();
    previousServices_ = nullptr;
    previousStorage_ = nullptr;
  }

 private:
  std::unique_ptr<Services> services_;
  std::unique_ptr<Storage> storage_;
  ExperimentCompanionServices* previousServices_ = nullptr;
  ExperimentCompanionStorage* previousStorage_ = nullptr;
};
