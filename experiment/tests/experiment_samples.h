// Experiments as laboratories make them, for the tests of the experiment
// file: a master and members with paths, ids, groups and curves, a saved
// layout, tool codes and match lists between the master and each member.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "experiment/match_set.h"
#include "matching/spot_match_list.h"

// The count of members leaves out the master. The skipped number is only recorded in the
// experiment and removes no member, and match lists need a master as well as spots.
struct ExperimentShape {
  int members = 3;
  int skipped = 0;
  int64_t id = 4711;
  bool master = true;
  bool layout = true;
  int tools = 2;
  bool curves = true;
  // Matched spots per list (0: no lists).
  int spots = 40;
};

// The ids need more than 32 bits, so one cut short on the way through a file shows up. The members
// and the match lists both take their ids from here, which keeps them in step.
inline uint64_t sample_gsp_id(int gel) { return 0x1000000000ull + uint64_t(gel) * 7919u; }

// Everything is worked out from the gel's number, so two experiments of the same shape are alike
// and each member differs from its neighbours. Gel 0 stands for the master.
inline void sample_fill_member(MatchSetMember& m, int gel, const ExperimentShape& shape) {
  char text[128];
  // Gel 2 becomes "gel 02 v3" and gel 3 "gel 03 v1".
  std::snprintf(text, sizeof text, "gel %02d v%d", gel, 1 + gel % 3);
  m.m_name = text;
  std::snprintf(text, sizeof text, "/lab/run 7/gel%02d.scn", gel);
  m.mSetScanPath(text);
  std::snprintf(text, sizeof text, "/lab/run 7/gel%02d.gim", gel);
  m.mSetGimPath(text);
  std::snprintf(text, sizeof text, "/lab/run 7/gel%02d.gsp", gel);
  m.mSetGspPath(text);
  // Gels 3, 7, 11 and so on have a child experiment. The id below is chosen by the same test, so
  // path and id are either both set or both missing.
  if (gel % 4 == 3) m.m_childMsetPathname = "/lab/child.ms";
  m.m_scnId = 0x2000000000ull + uint64_t(gel);
  m.m_gimId = 0x3000000000ull + uint64_t(gel);
  m.m_gspId = sample_gsp_id(gel);
  m.m_childMsetId = gel % 4 == 3 ? 99 : 0;
  m.m_spotCount = 1200 + gel;
  m.m_warpTimeMtl = 1700000000u + uint32_t(gel);
  m.m_warpTimeGsp = 1700000100u + uint32_t(gel);
  // The master takes no group, matching method or normalization; those keep the values they were
  // constructed with.
  if (gel == 0) return;
  // Groups: positive ids, 0 (the gel spots' own) and none.
  m.m_replGroup = int16_t(gel % 3 == 0 ? -1 : gel % 3);
  m.m_matchingMethod = gel % 3;
  m.m_normDenom = 0.5f + float(gel) / 8.0f;
  // Only odd gels get a curve, so an experiment of two or more members has some with a curve and
  // some without.
  if (shape.curves && gel % 2) {
    auto curve = std::make_unique<NormalizationCurve>();
    curve->m_maxSampleSize = 50 + gel;
    // Gel 1 gets 3 points: x is 0, 0.25, 0.5 and y is 1, 1/2, 1/3. The divisor can't be zero, as
    // gel is at least 1 here.
    for (int k = 0; k < gel * 3; ++k) {
      curve->m_x.push_back(float(k) * 0.25f);
      curve->m_y.push_back(1.0f / float(k + gel));
    }
    m.m_normCurve = std::move(curve);
  }
}

inline std::unique_ptr<MatchSet> sample_experiment(const ExperimentShape& shape) {
  auto set = std::make_unique<MatchSet>(false);
  set->m_msetId = shape.id;
  set->m_description = "Serum 2-D gels, run 7";
  set->m_report_title = "Run 7";
  set->m_researcher = "A. Researcher";
  set->m_institution = "";
  set->m_selectedCategory = "Identified";
  set->m_selectedSpotAttribute = 3;
  set->m_err_fold = 3.0f;
  set->m_norm_basis = 2;
  set->m_norm_method = 7;
  set->m_norm_scale = 100.0f;
  set->m_norm_units = 4;
  std::strcpy(set->m_norm_units_text, "ppm of total");
  std::strcpy(set->m_norm_anlset_name, "Housekeeping spots");
  set->m_quan_units = kMsetUserQuantityUnits;
  std::strcpy(set->m_quan_units_text, "counts");
  std::strcpy(set->m_matched_to_name, "Reference");
  set->m_matched_to_path = "/lab/reference.ms";
  set->m_membersPrivate = 1;
  if (shape.master) {
    set->m_master = std::make_unique<MatchSetMaster>(set.get());
    sample_fill_member(*set->m_master, 0, shape);
  }
  // Members are numbered from 1, so the first element of m_members has index 1 and 0 is left for
  // the master.
  for (int i = 1; i <= shape.members; ++i) {
    auto m = std::make_unique<MatchSetMember>(set.get(), i);
    sample_fill_member(*m, i, shape);
    set->m_members.push_back(std::move(m));
  }
  // The count is kept apart from the vector and has to be set to match it.
  set->m_memberCount = int16_t(shape.members);
  set->m_skippedMembers = int16_t(shape.skipped);
  if (shape.layout) {
    set->m_subwinSave = std::make_unique<std::vector<SubwinConfig>>();
    for (int w = 0; w < 4; ++w) {
      SubwinConfig c;
      c.mSetDefault();
      c.m_wn = w;
      // With 3 members the four windows show 0, 1, 2 and 3, where 0 is the master; with 1 member
      // they show 0, 1, 0, 1, so the index never passes the last member.
      c.m_midx = int16_t(w % (shape.members + 1));
      c.m_itemType = 6 + w % 3;
      c.m_savemap.center = Crdloc{10.5f * float(w), 20.25f};
      c.m_savemap.scale = Crdscale{1.5f, 1.5f};
      c.m_imgstate.mSetGamma(0.8 + 0.1 * w);
      set->m_subwinSave->push_back(c);
    }
    // Two rows of two columns hold the four windows saved above.
    set->m_save_nrows = 2;
    set->m_save_ncols = 2;
  }
  for (int t = 0; t < shape.tools; ++t) set->m_selectedDocTools.push_back(4530u + uint32_t(t));
  // Each list pairs the master's spots with those of one member, so without a master there is
  // nothing to pair.
  if (shape.spots > 0 && shape.master) {
    for (int i = 1; i <= shape.members; ++i) {
      SpotMatchList* list = set->m_matchLists->mGetList(int64_t(sample_gsp_id(0)), int64_t(sample_gsp_id(i)),
                                                         SPOT_MATCH_LIST_CREATE);
      // For member 1 and 40 spots, spot 0 goes to 1, spot 1 to 8 and spot 6 to 43 % 40 = 3. As 7
      // and 40 share no factor, no two spots get the same partner; a count that is a multiple of 7
      // would break that.
      for (int s = 0; s < shape.spots; ++s) list->mSetMatch(s, (s * 7 + i) % shape.spots, SPOT_MATCH_AUTOMATIC, 1);
      list->mSetMatchSettingsName("default");
    }
  }
  return set;
}

// With master set, the comparison ends after the names, paths, ids and spot count, since groups,
// normalization and warp times are checked for members only.
inline void expect_same_member(const MatchSetMember& a, const MatchSetMember& b, bool master) {
  EXPECT_EQ(a.m_midx, b.m_midx);
  EXPECT_EQ(a.m_name, b.m_name);
  EXPECT_EQ(a.m_SCNpathname, b.m_SCNpathname);
  EXPECT_EQ(a.m_GIMpathname, b.m_GIMpathname);
  EXPECT_EQ(a.m_GSPpathname, b.m_GSPpathname);
  EXPECT_EQ(a.m_childMsetPathname, b.m_childMsetPathname);
  EXPECT_EQ(a.m_scnId, b.m_scnId);
  EXPECT_EQ(a.m_gimId, b.m_gimId);
  EXPECT_EQ(a.m_gspId, b.m_gspId);
  EXPECT_EQ(a.m_childMsetId, b.m_childMsetId);
  EXPECT_EQ(a.m_spotCount, b.m_spotCount);
  if (master) return;
  EXPECT_EQ(a.m_replGroup, b.m_replGroup);
  EXPECT_EQ(a.m_matchingMethod, b.m_matchingMethod);
  EXPECT_EQ(a.m_normDenom, b.m_normDenom);
  EXPECT_EQ(a.m_warpTimeMtl, b.m_warpTimeMtl);
  EXPECT_EQ(a.m_warpTimeGsp, b.m_warpTimeGsp);
  // Both have a curve or neither has, which is what makes it right to read both below.
  ASSERT_EQ(a.m_normCurve != nullptr, b.m_normCurve != nullptr);
  if (a.m_normCurve) {
    EXPECT_EQ(*a.m_normCurve, *b.m_normCurve);
  }
}

// The ASSERT lines on pointers and sizes guard the reads that follow: at the first mismatch the
// function ends there. Numbers are compared exactly, floating-point ones too, so a value has to
// come back from the file without rounding.
inline void expect_same_experiment(const MatchSet& a, const MatchSet& b) {
  EXPECT_EQ(a.m_msetId, b.m_msetId);
  EXPECT_EQ(a.m_description, b.m_description);
  EXPECT_EQ(a.m_comments, b.m_comments);
  EXPECT_EQ(a.m_treelevel, b.m_treelevel);
  EXPECT_EQ(a.m_memberCount, b.m_memberCount);
  EXPECT_EQ(a.m_membersPrivate, b.m_membersPrivate);
  EXPECT_EQ(a.m_save_nrows, b.m_save_nrows);
  EXPECT_EQ(a.m_save_ncols, b.m_save_ncols);
  EXPECT_EQ(a.m_selectedSpotAttribute, b.m_selectedSpotAttribute);
  EXPECT_EQ(a.m_selectedCategory, b.m_selectedCategory);
  EXPECT_EQ(a.m_selectedDocTools, b.m_selectedDocTools);
  EXPECT_EQ(a.m_desc_ver, b.m_desc_ver);
  EXPECT_EQ(a.m_err_fold, b.m_err_fold);
  EXPECT_EQ(a.m_report_title, b.m_report_title);
  EXPECT_EQ(a.m_researcher, b.m_researcher);
  EXPECT_EQ(a.m_institution, b.m_institution);
  EXPECT_EQ(a.m_norm_basis, b.m_norm_basis);
  EXPECT_EQ(a.m_norm_method, b.m_norm_method);
  EXPECT_EQ(a.m_norm_scale, b.m_norm_scale);
  EXPECT_EQ(a.m_norm_units, b.m_norm_units);
  EXPECT_STREQ(a.m_norm_units_text, b.m_norm_units_text);
  EXPECT_STREQ(a.m_norm_anlset_name, b.m_norm_anlset_name);
  EXPECT_EQ(a.m_quan_units, b.m_quan_units);
  EXPECT_STREQ(a.m_quan_units_text, b.m_quan_units_text);
  EXPECT_STREQ(a.m_matched_to_name, b.m_matched_to_name);
  EXPECT_EQ(a.m_matched_to_path, b.m_matched_to_path);
  ASSERT_EQ(a.m_master != nullptr, b.m_master != nullptr);
  if (a.m_master) expect_same_member(*a.m_master, *b.m_master, true);
  ASSERT_EQ(a.m_members.size(), b.m_members.size());
  for (std::size_t i = 0; i < a.m_members.size(); ++i) {
    // The trace counts from 1, as the members' own numbers do.
    SCOPED_TRACE("member " + std::to_string(i + 1));
    expect_same_member(*a.m_members[i], *b.m_members[i], false);
  }
  ASSERT_EQ(a.m_subwinSave != nullptr, b.m_subwinSave != nullptr);
  if (a.m_subwinSave) {
    ASSERT_EQ(a.m_subwinSave->size(), b.m_subwinSave->size());
    for (std::size_t i = 0; i < a.m_subwinSave->size(); ++i) {
      const SubwinConfig& x = (*a.m_subwinSave)[i];
      const SubwinConfig& y = (*b.m_subwinSave)[i];
      EXPECT_EQ(x.m_wn, y.m_wn);
      EXPECT_EQ(x.m_midx, y.m_midx);
      EXPECT_EQ(x.m_itemType, y.m_itemType);
      EXPECT_EQ(x.m_savemap.center.x, y.m_savemap.center.x);
      EXPECT_EQ(x.m_savemap.center.y, y.m_savemap.center.y);
      EXPECT_EQ(x.m_savemap.scale.x, y.m_savemap.scale.x);
      EXPECT_EQ(x.m_imgstate.gamma, y.m_imgstate.gamma);
      EXPECT_EQ(x.m_imgstate.state, y.m_imgstate.state);
      EXPECT_EQ(x.m_imgstate.high_frac, y.m_imgstate.high_frac);
    }
  }
  ASSERT_EQ(a.m_matchLists->mGetListCount(), b.m_matchLists->mGetListCount());
  // Lists are compared by position, so they have to come back in the same order as well.
  for (int l = 0; l < a.m_matchLists->mGetListCount(); ++l) {
    const SpotMatchList* x = a.m_matchLists->mGetListAt(l);
    const SpotMatchList* y = b.m_matchLists->mGetListAt(l);
    EXPECT_EQ(x->m_gspIdA, y->m_gspIdA);
    EXPECT_EQ(x->m_gspIdB, y->m_gspIdB);
    ASSERT_EQ(x->mGetCount(), y->mGetCount());
    // ASSERT stops at the first differing spot instead of reporting every one of a shifted list.
    for (int s = 0; s < x->mGetCount(); ++s) ASSERT_EQ(x->mGetMatch(s), y->mGetMatch(s)) << "spot " << s;
  }
}
