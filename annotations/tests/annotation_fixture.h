// An experiment for the annotation tests: a master of kSpots spots whose SSP
// numbers are 100 + the spot index, an item named "liver" and a data
// directory of its own, with the annotations subsystem installed so that the
// experiment makes and saves its store as the program does.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/tests/analysis_fixture.h"
#include "annotations/annotation_file.h"
#include "annotations/annotations_install.h"
#include "annotations/spot_annotations.h"
#include "foundation/file_utils.h"
#include "shell/install_paths.h"
#include "testing/file_text.h"
#include "testing/temp_dir.h"
#include "workset/items/file_item.h"

// Puts the installation folder, where the link templates live, in a
// directory of the test's own for as long as it lives.
class ScopedLinkFolder {
 public:
  ScopedLinkFolder() : saved_(install_paths()) { install_paths().install_prm_dir = dir_.mkdir("install.prm"); }
  ~ScopedLinkFolder() { install_paths() = saved_; }
  std::string path(const char* name) const { return dir_.path(std::string("install.prm/") + name); }

 private:
  TempDir dir_{"links"};
  InstallPaths saved_;
};

// An experiment's item as the synchronisation with the identification
// service holds it: its experiment is the one given.
struct ExperimentItem : WsFileItem {
  ExperimentItem() : WsFileItem(WS_KIND_EXPERIMENT, 1, "liver", 1, 1, 1, 0) {}
  MatchSet* mGetMatchSet() const override { return experiment; }
  MatchSet* experiment = nullptr;
};

class AnnotationTest : public AnalysisSetTest {
 protected:
  static constexpr int kSpots = 20;
  static constexpr int kSspBase = 100;

  void SetUp() override {
    AnalysisSetTest::SetUp();
    annotations_install_services();
    experiment_ = &mExperiment(kSpots);
    GelSpots* master = experiment_->mGetGelSpots(0);
    for (int i = 0; i < kSpots; ++i) master->sspnum[i] = kSspBase + i;
    experiment_->m_item = &item_;
    experiment_->m_dataDirectory = dir_.root();
  }
  void TearDown() override {
    annotations_uninstall_services();
    AnalysisSetTest::TearDown();
  }

  CSpotAnnotStore& store() {
    CSpotAnnotStore* s = annot_store_of(experiment_);
    EXPECT_NE(s, nullptr);
    return *s;
  }
  std::string file() const { return dir_.path("liver.san"); }
  // A new store of the experiment, read from its data directory.
  std::unique_ptr<CSpotAnnotStore> reload(int expected = 0) {
    auto s = std::make_unique<CSpotAnnotStore>(experiment_);
    EXPECT_EQ(s->mLoad(dir_.root()), expected);
    return s;
  }
  // Everything a store holds that the file keeps, as text.
  static std::string dump(const CSpotAnnotStore& s) {
    std::string out;
    for (int i = 0; i < s.mCount(); ++i) {
      const CSpotAnnotCategory& c = *s.mCategoryAt(i);
      out += std::string(c.m_text.name) + "|" + c.m_text.desc + "|" + std::to_string(c.m_type) + "|" +
             c.m_text.opfile_ext + "|" + c.m_text.opfile_path + "\n";
      for (int j = 0; j < c.mCount(); ++j) {
        const CSpotAnnotation* e = c.mEntryAt(j);
        out += "  " + std::to_string(e->m_key) + " " + std::to_string(e->m_spotnum) + " " +
               (e->mText() ? "[" + std::string(e->mText()) + "]" : "none") + "\n";
      }
    }
    return out;
  }

  MatchSet* experiment_ = nullptr;
  WsFileItem item_{WS_KIND_EXPERIMENT, 1, "liver", 1, 1, 1, 0};
  TempDir dir_{"annot"};
  ScopedLinkFolder links_;
};
