/*
 * Resolves a quantity operand, given as a kind and an id, to the gel spots it stands for. An
 * operand starts with no member list, unless built from a gel, and mResolveMembers fills the list
 * once by walking the experiments' members or by asking their sample databases. Replicate operands
 * carry either an encoded group number or a sample id, told apart by the id's bit pattern. The
 * configuration variant shares this logic but keeps its name in a separately allocated buffer, so
 * its copying and assignment move the name across by hand.
 */
#include "quantities/spot_quantity_operand.h"

#include <algorithm>
#include <cstring>

#include "detection/gel_spots.h"
#include "experiment/match_set.h"
#include "quantities/spot_quantity_members.h"

namespace {

constexpr const char* kSmNameTag = "QuanConfigOperand";

// The colour tags of graph series, in cycle order.
constexpr int kSeriesColorTags[] = {231, 228, 230, 229, 232, 227, 233};
constexpr unsigned kSeriesColorCount = sizeof(kSeriesColorTags) / sizeof(kSeriesColorTags[0]);

// Member numbers run from 1 to mUsedMemberCount() inclusive. The predicate runs after the m_gsp
// test, so it may dereference m_gsp unchecked.
void appendMembersWhere(const std::vector<MatchSet*>& experiments, SpotQuanOperand::MemberList& list,
                        auto&& matches) {
  for (MatchSet* experiment : experiments) {
    if (!experiment) continue;
    int ready = experiment->mUsedMemberCount();
    for (int m = 1; m <= ready; ++m) {
      MatchSetMember* member = experiment->mGetMember(m);
      // A member whose gel spots are not loaded has nothing to read.
      if (!member || !member->m_gsp) continue;
      if (matches(*member)) spot_quan_append_unique(list, member->m_gsp);
    }
  }
}

}  // namespace

// The high word marks the id as a replicate group and the low word is the base plus the masked
// group number. The test below can undo this only while the base has no bit inside the mask; group
// bits beyond the mask are lost.
int64_t spot_quan_replicate_group_id(int group) {
  uint64_t low = kSqReplicateIdLowBase + (uint32_t(group) & kSqReplicateIdGroupMask);
  return int64_t((uint64_t(kSqReplicateIdHigh) << 32) | low);
}

bool spot_quan_is_replicate_group_id(int64_t id) {
  uint64_t u = uint64_t(id);
  return uint32_t(u >> 32) == kSqReplicateIdHigh &&
         (uint32_t(u) & ~kSqReplicateIdGroupMask) == kSqReplicateIdLowBase;
}

// A result of 0 means either a foreign id or group 0, so mResolveMembers tests the id's form
// first.
int spot_quan_replicate_group_of_id(int64_t id) {
  return spot_quan_is_replicate_group_id(id) ? int(uint32_t(uint64_t(id)) & kSqReplicateIdGroupMask) : 0;
}

const char* spot_quan_kind_name(int32_t kind) {
  switch (kind) {
    case SpotQuanTypes::SQ_OPERAND_GELS:
    case SpotQuanTypes::SQ_OPERAND_GELS_2:
      return "Gels";
    case SpotQuanTypes::SQ_OPERAND_REPLICATES:
    case SpotQuanTypes::SQ_OPERAND_REPLICATES_2:
      return "Replicate Gels";
    case SpotQuanTypes::SQ_OPERAND_ANALYSIS_SETS:
    case SpotQuanTypes::SQ_OPERAND_ANALYSIS_SETS_2:
      return "Analysis Sets";
    case SpotQuanTypes::SQ_OPERAND_CLASSES:
      return "Classes";
    default:
      return "Unkown";  // so spelled: stored reports and exports carry it
  }
}

// The unsigned cast keeps the index in range for negative n as well. With seven tags, n = 9 gives
// index 2 and tag 230.
int spot_quan_series_color(int n) { return kSeriesColorTags[unsigned(n) % kSeriesColorCount]; }

void spot_quan_append_unique(SpotQuanOperand::MemberList& list, GelSpots* gelSpots) {
  if (!gelSpots) return;
  if (std::find(list.begin(), list.end(), gelSpots) == list.end()) list.push_back(gelSpots);
}

// ---------------------------------------------------------------------------

SpotQuanOperand::SpotQuanOperand() : m_color(ColorSpec::mFromTag(kSqDefaultColorTag)) {}

SpotQuanOperand::SpotQuanOperand(int32_t kind, int64_t id)
    : m_kind(kind), m_id(id), m_color(ColorSpec::mFromTag(kSqDefaultColorTag)) {}

// The list is set here even for a null gel, so mResolveMembers leaves such an operand as it is:
// one gel, or none.
SpotQuanOperand::SpotQuanOperand(GelSpots* gelSpots)
    : m_kind(SQ_OPERAND_GELS), m_color(ColorSpec::mFromTag(kSqDefaultColorTag)) {
  m_members = std::make_unique<MemberList>();
  if (!gelSpots) {
    m_name = kSqUnknownName;
    return;
  }
  m_id = gelSpots->m_gspId;
  // The length is bounded by the array, so a name that fills it without a terminator is still read
  // within bounds.
  std::size_t length = strnlen(gelSpots->name, sizeof(gelSpots->name));
  m_name = length ? std::string(gelSpots->name, length) : std::string(kSqUnknownName);
  m_members->push_back(gelSpots);
}

// The copy gets its own list but points to the same gels. An unresolved source gives an unresolved
// copy, which can still be resolved later.
SpotQuanOperand::SpotQuanOperand(const SpotQuanOperand& other)
    : SpotQuanTypes(other), m_kind(other.m_kind), m_id(other.m_id), m_name(other.m_name), m_color(other.m_color) {
  if (other.m_members) m_members = std::make_unique<MemberList>(*other.m_members);
}

SpotQuanOperand& SpotQuanOperand::operator=(const SpotQuanOperand& other) {
  if (this == &other) return *this;
  // The copy is made first, so a failed allocation leaves this operand whole.
  std::unique_ptr<MemberList> members;
  if (other.m_members) members = std::make_unique<MemberList>(*other.m_members);
  m_kind = other.m_kind;
  m_id = other.m_id;
  m_color = other.m_color;
  m_name = other.m_name;
  m_members = std::move(members);
  return *this;
}

SpotQuanOperand::~SpotQuanOperand() = default;

std::string SpotQuanOperand::mGetName() const { return m_name; }

void SpotQuanOperand::mSetName(std::string name) { m_name = std::move(name); }

bool SpotQuanOperand::mHasMemberGel(const GelSpots* gelSpots) const {
  return m_members && std::find(m_members->begin(), m_members->end(), gelSpots) != m_members->end();
}

void SpotQuanOperand::mResolveMembers(const std::vector<MatchSet*>& experiments) {
  // A null list means unresolved, while an empty one is a finished result. A second call therefore
  // changes nothing, even with other experiments.
  if (m_members) return;
  auto list = std::make_unique<MemberList>();
  switch (m_kind) {
    case SQ_OPERAND_GELS:
    case SQ_OPERAND_GELS_2: {
      int64_t id = m_id;
      appendMembersWhere(experiments, *list,
                         [id](const MatchSetMember& member) { return member.m_gsp->m_gspId == id; });
      break;
    }
    case SQ_OPERAND_REPLICATES:
    case SQ_OPERAND_REPLICATES_2:
      if (spot_quan_is_replicate_group_id(m_id)) {
        int group = spot_quan_replicate_group_of_id(m_id);
        // Groups are positive: group 0 matches no member.
        if (group > 0)
          appendMembersWhere(experiments, *list,
                             [group](const MatchSetMember& member) { return member.mGetReplGroup() == group; });
      } else {
        for (MatchSet* experiment : experiments) spot_quan_collect_sample_gels(experiment, m_id, *list);
      }
      break;
    case SQ_OPERAND_CLASSES:
      for (MatchSet* experiment : experiments) spot_quan_collect_class_gels(experiment, m_id, *list);
      break;
    default:
      // Analysis-set operands and unknown kinds stand for no gel.
      break;
  }
  m_members = std::move(list);
}

// ---------------------------------------------------------------------------

QuanConfigOperand::QuanConfigOperand(const QuanConfigOperand& other) : SpotQuanTypes(other), SpotQuanOperand(other) {
  if (other.m_smName.m_buffer) mSetName(other.mGetName());
}

QuanConfigOperand& QuanConfigOperand::operator=(const QuanConfigOperand& other) {
  // The cast selects the overload below; without it this operator would call itself endlessly.
  return *this = static_cast<const SpotQuanOperand&>(other);
}

QuanConfigOperand& QuanConfigOperand::operator=(const SpotQuanOperand& other) {
  if (this == &other) return *this;
  std::string name = other.mGetName();  // through the source's own name slot
  // This also copies the base name field, which is why it is cleared afterwards and the saved name
  // goes into the buffer.
  SpotQuanOperand::operator=(other);
  // The base name field of a configuration operand stays empty.
  m_name.clear();
  mSetName(std::move(name));
  return *this;
}

QuanConfigOperand::~QuanConfigOperand() {
  // The tag matches the one mSetName passes when it allocates the buffer.
  if (m_smName.m_buffer) sm_free(m_smName.m_buffer, kSmNameTag);
}

std::string QuanConfigOperand::mGetName() const {
  return m_smName.m_buffer ? std::string(m_smName.m_buffer) : std::string();
}

void QuanConfigOperand::mSetName(std::string name) {
  sm_strdup_std(&m_smName.m_buffer, name, kSmNameTag);
  // The length is measured on the stored buffer, so it stops at the first terminator and is 0 when
  // there is no buffer.
  m_smName.m_length = m_smName.m_buffer ? uint32_t(std::strlen(m_smName.m_buffer)) : 0;
}
