// Spot quantity operands: the one thing whose spot quantities a tool reads
// and compares (a member gel, replicate gels, an analysis set, a sample
// class), with its id, display name, graph colour and, once resolved, the
// gel spots of the member gels it stands for.
//
// The member list is worked out on first use from the experiments the
// caller hands in and kept until mClearMembers; the gel spots in it belong
// to the experiments' members and are never freed here.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/small_memory.h"
#include "window/graphics/color_table.h"

class GelSpots;
class MatchSet;

// The enumerations shared by the quantity classes; no data, no operations.
class SpotQuanTypes {
 public:
  // Operand kinds. The second value of each pair (2, 4, 6) is read
  // everywhere and behaves as the first; nothing here creates it.
  enum OperandKind : int32_t {
    SQ_OPERAND_NONE = 0,
    SQ_OPERAND_GELS = 1,
    SQ_OPERAND_GELS_2 = 2,
    SQ_OPERAND_REPLICATES = 3,
    SQ_OPERAND_REPLICATES_2 = 4,
    SQ_OPERAND_ANALYSIS_SETS = 5,
    SQ_OPERAND_ANALYSIS_SETS_2 = 6,
    SQ_OPERAND_CLASSES = 7,
  };
};

// Replicate-group ids: high half 0x00005245, low half 0x504D0000 + group.
constexpr uint32_t kSqReplicateIdHigh = 0x00005245;
constexpr uint32_t kSqReplicateIdLowBase = 0x504D0000;
constexpr uint32_t kSqReplicateIdGroupMask = 0x0000FFFF;
// The colour tag of an operand nobody coloured.
constexpr int kSqDefaultColorTag = 201;
// The name of an operand made from gel spots without a name.
inline constexpr const char* kSqUnknownName = "<unknown>";

int64_t spot_quan_replicate_group_id(int group);
bool spot_quan_is_replicate_group_id(int64_t id);
// The group number of a replicate-group id (0 for any other id).
int spot_quan_replicate_group_of_id(int64_t id);

// "Gels", "Replicate Gels", "Analysis Sets", "Classes" or "Unkown".
const char* spot_quan_kind_name(int32_t kind);
// The colour tag of graph series n (a cycle of seven tags).
int spot_quan_series_color(int n);

class SpotQuanOperand : public virtual SpotQuanTypes {
 public:
  using MemberList = std::vector<GelSpots*>;

  SpotQuanOperand();
  SpotQuanOperand(int32_t kind, int64_t id);
  // A member-gel operand, resolved from the start to that one gel.
  explicit SpotQuanOperand(GelSpots* gelSpots);
  SpotQuanOperand(const SpotQuanOperand& other);
  SpotQuanOperand& operator=(const SpotQuanOperand& other);
  virtual ~SpotQuanOperand();

  virtual std::string mGetName() const;
  virtual void mSetName(std::string name);

  // Works the member list out from the experiments, in their order; a list
  // that exists already is kept. A gel appears once, where first seen; a
  // member whose gel spots are not loaded adds nothing.
  void mResolveMembers(const std::vector<MatchSet*>& experiments);
  bool mHasMemberGel(const GelSpots* gelSpots) const;
  void mClearMembers() { m_members.reset(); }
  bool mIsResolved() const { return m_members != nullptr; }
  // The resolved list, or null while unresolved.
  const MemberList* mGetMembers() const { return m_members.get(); }

  void mSetColorTag(int tag) { m_color = ColorSpec::mFromTag(tag); }
  const char* mGetKindName() const { return spot_quan_kind_name(m_kind); }

  int32_t m_kind = SQ_OPERAND_NONE;
  int64_t m_id = 0;
  std::string m_name;
  ColorSpec m_color;
  std::unique_ptr<MemberList> m_members;
};

// The operand a graph configuration stores: its display name is kept in
// the small memory area.
class QuanConfigOperand : public SpotQuanOperand {
 public:
  QuanConfigOperand() = default;
  QuanConfigOperand(int32_t kind, int64_t id) : SpotQuanOperand(kind, id) {}
  QuanConfigOperand(const QuanConfigOperand& other);
  QuanConfigOperand& operator=(const QuanConfigOperand& other);
  QuanConfigOperand& operator=(const SpotQuanOperand& other);
  ~QuanConfigOperand() override;

  std::string mGetName() const override;
  void mSetName(std::string name) override;

  sm_string m_smName;
};

// Appends the gel spots unless the list holds them already.
void spot_quan_append_unique(SpotQuanOperand::MemberList& list, GelSpots* gelSpots);
