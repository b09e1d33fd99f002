// Arbitrary, Boolean, matching and qualitative sets on a seeded experiment
// of 20 gels of 3,000 spots (1,000 in the sanitized build) beside a plain
// Python model over the same exported spots, matches, flags and quantities.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/operand_sets.h"
#include "foundation/address_poisoning.h"
#include "analysis/tests/analysis_fixture.h"
#include "testing/python_runner.h"

namespace {

// Every set evaluates a table of every spot over every member gel, which
// the sanitized build checks byte by byte: there the experiment has a
// third of the spots, drawn the same way.
constexpr int kSpots = GV_ADDRESS_SANITIZER ? 1000 : 3000;
constexpr int kMembers = 20;
constexpr int kGroups = 4;  // replicate groups 1..4 of 5 gels each
constexpr uint32_t kSeed = 20261217;

// What the experiment holds, as the model reads it.
struct SeededMember {
  std::vector<int> matched, saturated;
  std::vector<float> quantity;
  float background = 0;
  int group = 0;
};
struct Seeded {
  std::vector<int> masterValid;
  std::vector<SeededMember> members;
  std::map<std::string, std::vector<int32_t>> sets;
};

// Spots are matched spot to spot. Four spots in ten are absent from all
// gels of one group (with a stray match now and then), one in twenty is
// matched in one gel only, the others miss a gel in ten; some partners are no longer valid, some are saturated;
// quantities lie from half to thirty times the gel's background.
Seeded seeded() {
  std::mt19937 rng(kSeed);
  auto uniform = [&rng](double lo, double hi) { return lo + (hi - lo) * double(rng()) / 4294967296.0; };
  auto chance = [&](double p) { return uniform(0, 1) < p; };
  Seeded s;
  for (int i = 0; i < kSpots; ++i) s.masterValid.push_back(chance(0.97) ? 1 : 0);
  std::vector<int> absentIn(kSpots, 0);
  for (int i = 0; i < kSpots; ++i) absentIn[std::size_t(i)] = chance(0.4) ? 1 + int(rng() % kGroups) : 0;
  std::vector<int> onlyIn(kSpots, -1);
  for (int i = 0; i < kSpots; ++i) onlyIn[std::size_t(i)] = chance(0.05) ? int(rng() % kMembers) : -1;
  for (int k = 0; k < kMembers; ++k) {
    SeededMember m;
    m.group = 1 + k / (kMembers / kGroups);
    m.background = float(int(uniform(5, 15) * 100)) / 100.0f;
    for (int i = 0; i < kSpots; ++i) {
      const int only = onlyIn[std::size_t(i)];
      const bool absent = only >= 0                           ? only != k
                          : absentIn[std::size_t(i)] == m.group ? !chance(0.05)
                                                                : chance(0.1);
      const bool valid = !absent && chance(0.97);
      m.matched.push_back(valid ? 1 : 0);
      m.saturated.push_back(valid && chance(0.05) ? 1 : 0);
      m.quantity.push_back(float(int(m.background * uniform(0.5, 30) * 100)) / 100.0f);
    }
    s.members.push_back(std::move(m));
  }
  for (const char* name : {"A", "B", "C"}) {
    std::vector<int32_t> list;
    for (int i = 0; i < kSpots; ++i)
      if (chance(0.3)) list.push_back(i);
    // Indexes past the master's spots are never combined.
    list.push_back(kSpots + 3);
    s.sets[name] = list;
  }
  return s;
}

std::string floatJson(float v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", double(v));
  return text;
}

template <class T, class F>
std::string jsonList(const std::vector<T>& values, F&& item) {
  std::string out = "[";
  for (std::size_t i = 0; i < values.size(); ++i) out += (i ? "," : "") + item(values[i]);
  return out + "]";
}

std::string spotLine(const std::string& name, const std::vector<int32_t>& list) {
  std::string line = name + ":";
  for (int32_t spot : list) line += " " + std::to_string(spot);
  return line;
}

class OperandSetsReferenceTest : public AnalysisSetTest {
 protected:
  // The experiment of the seeded data: member gels of kSpots spots with a
  // gel record (the background), matched spot to spot where matched.
  MatchSet& mBuild(const Seeded& s) {
    MatchSet& set = mExperiment(kSpots);
    GelSpots* master = set.mGetGelSpots(0);
    for (int i = 0; i < kSpots; ++i)
      if (!s.masterValid[std::size_t(i)]) master->set[i] &= ~uint32_t(GSP_VALID);
    for (const SeededMember& m : s.members) {
      GelSpotsPtr gel(gsp_create());
      EXPECT_GE(gel->mAllocSpotArrays(kSpots, 0), 0);
      gel->totspots = int16_t(kSpots);
      gel->m_gspId = ++lastId_;
      gel->gel->min_detect_spot = m.background;
      std::vector<std::pair<int, int>> pairs;
      for (int i = 0; i < kSpots; ++i) {
        // A partner that is no longer valid counts as unmatched.
        gel->set[i] = m.matched[std::size_t(i)] ? uint32_t(GSP_VALID) : 0u;
        if (m.saturated[std::size_t(i)]) gel->set[i] |= GSP_SATURATED;
        gel->bstdpm[i] = m.quantity[std::size_t(i)];
        if (m.matched[std::size_t(i)] || (i % 7 == 0)) pairs.push_back({i, i});
      }
      gels_.push_back(std::move(gel));
      const int number = mAddMember(set, gels_.back().get(), pairs);
      set.mFindMember(number)->m_replGroup = int16_t(m.group);
      gelIds_.push_back(gels_.back()->m_gspId);
    }
    return set;
  }

  std::vector<int64_t> gelIds_;
};

TEST_F(OperandSetsReferenceTest, EveryKindEqualsThePlainModel) {
  const Seeded s = seeded();
  MatchSet& mset = mBuild(s);
  AnalysisSetManager& sets = manager(mset);

  std::map<std::string, int64_t> setIds;
  for (const auto& [name, list] : s.sets) {
    ArbitraryAnalysisSet* set = sets.mCreateArbitrarySet();
    set->mSetName(name);
    for (int32_t spot : list) set->mAddSpot(spot);
    setIds[name] = set->m_setId;
  }

  std::vector<std::string> names, json;
  std::vector<std::unique_ptr<AnalysisSet>> made;
  auto add = [&](const std::string& name, const std::string& fields, std::unique_ptr<AnalysisSet> set) {
    set->mSetName(name);
    names.push_back(name);
    json.push_back("{\"name\":\"" + name + "\"," + fields + "}");
    made.push_back(std::move(set));
  };

  // Boolean: two operands with every method, three with intersection and
  // union.
  const std::vector<std::vector<std::string>> operandLists = {{"A", "B"}, {"A", "B", "C"}};
  for (const auto& operands : operandLists)
    for (int method = 0; method <= BooleanAnalysisSet::BOOL_ONLY_A_OR_ONLY_B; ++method) {
      if (operands.size() > 2 && method != BooleanAnalysisSet::BOOL_INTERSECTION &&
          method != BooleanAnalysisSet::BOOL_UNION)
        continue;
      auto set = std::make_unique<BooleanAnalysisSet>(&sets, true);
      set->m_method = method;
      std::string list;
      for (const std::string& name : operands) {
        ASSERT_TRUE(set->mAddOperandSet(setIds[name], nullptr));
        list += std::string(list.empty() ? "" : ",") + "\"" + name + "\"";
      }
      add("boolean " + std::to_string(operands.size()) + " " + std::to_string(method),
          "\"kind\":\"boolean\",\"method\":" + std::to_string(method) + ",\"operands\":[" + list + "]", std::move(set));
    }

  // Matching: every member, unmatched in at most N = 0 .. M - 1 (and a
  // stored N past M), unique to each member.
  auto matching = [&](int method, int n, int member) {
    auto set = std::make_unique<MatchingAnalysisSet>(&sets, true);
    set->m_method = method;
    set->m_unMatchCount = n;
    if (member >= 0) {
      set->m_operand.m_kind = SpotQuanTypes::SQ_OPERAND_GELS;
      set->m_operand.m_id = gelIds_[std::size_t(member)];
      set->m_operand.mSetName("gel " + std::to_string(member + 1));
    }
    add("matching " + std::to_string(method) + " " + std::to_string(n) + " " + std::to_string(member),
        "\"kind\":\"matching\",\"method\":" + std::to_string(method) + ",\"n\":" + std::to_string(n) +
            ",\"member\":" + std::to_string(member),
        std::move(set));
  };
  matching(MatchingAnalysisSet::MATCH_IN_EVERY_MEMBER, 0, -1);
  for (int n = 0; n <= kMembers; ++n) matching(MatchingAnalysisSet::MATCH_UNMATCHED_AT_MOST, n + (n == kMembers ? 7 : 0), -1);
  for (int k = 0; k < kMembers; ++k) matching(MatchingAnalysisSet::MATCH_UNIQUE_TO_MEMBER, 0, k);

  // Arbitrary: all spots in each member; saturated spots.
  auto arbitrary = [&](int method, int member) {
    auto set = std::make_unique<ArbitraryAnalysisSet>(&sets, true);
    set->m_method = method;
    if (member >= 0) {
      set->m_operand.m_kind = SpotQuanTypes::SQ_OPERAND_GELS;
      set->m_operand.m_id = gelIds_[std::size_t(member)];
      set->m_operand.mSetName("gel " + std::to_string(member + 1));
    }
    add("arbitrary " + std::to_string(method) + " " + std::to_string(member),
        "\"kind\":\"arbitrary\",\"method\":" + std::to_string(method) + ",\"member\":" + std::to_string(member),
        std::move(set));
  };
  for (int k = 0; k < kMembers; ++k) arbitrary(ArbitraryAnalysisSet::ARBIT_ALL_IN_MEMBER, k);
  arbitrary(ArbitraryAnalysisSet::ARBIT_SATURATED, -1);

  // Qualitative: gels and replicate groups, both methods, two factors, the
  // estimate options on and off.
  struct Compare {
    const char* compare;
    int a, b;
  };
  const Compare compares[] = {{"gels", 0, 1}, {"gels", 6, 13}, {"groups", 1, 2}, {"groups", 3, 4}};
  for (const Compare& c : compares)
    for (int method : {0, 1})
      for (float factor : {1.5f, 10.0f})
        for (int estMissing : {0, 1})
          for (int estSaturated : {0, 1}) {
            auto set = std::make_unique<QualitativeAnalysisSet>(&sets, true);
            const bool gels = std::string(c.compare) == "gels";
            set->m_method = method;
            set->m_qualitFactor = factor;
            set->m_estimateMissing = uint8_t(estMissing);
            set->m_estimateSaturated = uint8_t(estSaturated);
            set->mSetOperandType(gels ? SpotQuanTypes::SQ_OPERAND_GELS : SpotQuanTypes::SQ_OPERAND_REPLICATES);
            for (auto [operand, index] : {std::pair{&set->m_operandA, c.a}, std::pair{&set->m_operandB, c.b}}) {
              operand->m_kind = set->m_oprndType;
              operand->m_id = gels ? gelIds_[std::size_t(index)] : spot_quan_replicate_group_id(index);
              operand->mSetName(std::string(c.compare) + " " + std::to_string(index));
            }
            std::ostringstream fields;
            fields << "\"kind\":\"qualitative\",\"compare\":\"" << c.compare << "\",\"a\":" << c.a
                   << ",\"b\":" << c.b << ",\"method\":" << method << ",\"factor\":" << floatJson(factor)
                   << ",\"estimateMissing\":" << (estMissing ? "true" : "false")
                   << ",\"estimateSaturated\":" << (estSaturated ? "true" : "false");
            add(std::string("qualitative ") + c.compare + " " + std::to_string(c.a) + "-" + std::to_string(c.b) +
                    " m" + std::to_string(method) + " f" + floatJson(factor) + " e" + std::to_string(estMissing) +
                    std::to_string(estSaturated),
                fields.str(), std::move(set));
          }

  std::ostringstream in;
  in << "{\"masterValid\":" << jsonList(s.masterValid, [](int v) { return std::to_string(v); })
     << ",\"members\":[";
  for (std::size_t k = 0; k < s.members.size(); ++k) {
    const SeededMember& m = s.members[k];
    auto ints = [](int v) { return std::to_string(v); };
    in << (k ? "," : "") << "{\"matched\":" << jsonList(m.matched, ints) << ",\"sat\":" << jsonList(m.saturated, ints)
       << ",\"q\":" << jsonList(m.quantity, floatJson) << ",\"bg\":" << floatJson(m.background)
       << ",\"group\":" << m.group << "}";
  }
  in << "],\"sets\":{";
  bool first = true;
  for (const auto& [name, list] : s.sets) {
    in << (first ? "" : ",") << "\"" << name << "\":" << jsonList(list, [](int32_t v) { return std::to_string(v); });
    first = false;
  }
  in << "},\"queries\":[";
  for (std::size_t q = 0; q < json.size(); ++q) in << (q ? "," : "") << json[q];
  in << "]}";

  std::string out, why;
  if (pyrun::run(pyrun::source_file("analysis/tests/operand_sets_reference.py"), "sets", in.str(), &out, &why) !=
      pyrun::kOk)
    GTEST_SKIP() << why;
  std::istringstream lines(out);
  std::map<std::string, int> selectedByKind;
  for (std::size_t q = 0; q < made.size(); ++q) {
    std::string theirs;
    ASSERT_TRUE(std::getline(lines, theirs)) << "the model wrote no line for " << names[q];
    made[q]->mEvaluate();
    const std::vector<int32_t> ours = spots(*made[q]);
    EXPECT_EQ(spotLine(names[q], ours), theirs);
    selectedByKind[names[q].substr(0, names[q].find(' '))] += int(ours.size());
    if (names[q].rfind("matching 2", 0) == 0) selectedByKind["unique"] += int(ours.size());
  }
  // Every kind selected something, so none of the comparisons is vacuous.
  for (const char* kind : {"boolean", "matching", "unique", "arbitrary", "qualitative"})
    EXPECT_GT(selectedByKind[kind], 0) << kind;
}

}  // namespace
