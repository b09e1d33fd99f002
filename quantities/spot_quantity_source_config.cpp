// The quantity source's operands from the experiment's graph
// configurations.
#include <vector>

#include "detection/gel_spots.h"
#include "experiment/match_set.h"
#include "experiment/match_set_quantities.h"
#include "panels/alert_panel.h"
#include "quantities/quan_config.h"
#include "quantities/sample_database.h"
#include "quantities/sample_experiment.h"
#include "quantities/spot_quantity_source.h"
#include "window/windows/gvrwin.h"
#include "window/windows/placement.h"
#include "window/windows/window_group.h"
#include "workset/items/wsitem.h"

namespace {

inline constexpr const char* kSqcUseDefault = "Use default configuration";

// The operand of member m's gel; coloured by the configuration when given.
SpotQuanOperand sq_gel_operand(MatchSet& experiment, int m, const SpotQuanConfig* colours) {
  SpotQuanOperand operand(SpotQuanTypes::SQ_OPERAND_GELS, 0);
  const MatchSetMember* member = experiment.mGetMember(m);
  GelSpots* gel = experiment.mGetGelSpots(m);
  // The loaded gel spots give the id; if they are not loaded, the member's recorded id is used,
  // and 0 when there is no member either.
  operand.m_id = gel ? gel->m_gspId : member ? int64_t(member->m_gspId) : 0;
  const Wsitem* item = experiment.mGetMemberGspItem(m);
  operand.m_name = item ? item->mName() : kSqUnknownName;
  // The list is made even when the gel is not loaded. An empty list still counts as resolved, so
  // mResolveMembers would keep it rather than search for the gel.
  operand.m_members = std::make_unique<SpotQuanOperand::MemberList>();
  if (gel) operand.m_members->push_back(gel);
  operand.mSetColorTag(colours ? colours->mGetMemberColor(experiment, m) : kSqDefaultColorTag);
  return operand;
}

// Every member gel, child experiments' in their order.
void sq_add_all_gels(MatchSet& experiment, const SpotQuanConfig* colours, std::vector<SpotQuanOperand>& out) {
  if (experiment.m_treelevel <= kMsetGelTreeLevel) {
    for (int m = 1; m <= experiment.mUsedMemberCount(); ++m) out.push_back(sq_gel_operand(experiment, m, colours));
    return;
  }
  // Children are passed no configuration, so their gels take the default colour tag; configured
  // colours reach gels only when the top experiment is itself at gel level.
  for (int m = 1; m <= experiment.mUsedMemberCount(); ++m)
    if (MatchSet* child = experiment.mGetChildMatchSet(m)) sq_add_all_gels(*child, nullptr, out);
}

// The member gel that shows the item, searched through child experiments
// in order; false when none holds it or only the master does.
bool sq_add_shown_gel(MatchSet& experiment, const Wsitem* item, const SpotQuanConfig* colours,
                      std::vector<SpotQuanOperand>& out) {
  if (experiment.m_treelevel <= kMsetGelTreeLevel) {
    const int m = experiment.mFindMemberByItem(item);
    if (m < 0) return false;
    if (m > 0) out.push_back(sq_gel_operand(experiment, m, colours));
    return true;
  }
  for (int m = 1; m <= experiment.mUsedMemberCount(); ++m)
    if (MatchSet* child = experiment.mGetChildMatchSet(m); child && sq_add_shown_gel(*child, item, nullptr, out))
      return true;
  return false;
}

Wsitem* sq_window_item(const Gvrwin* w) {
  // A window without a current slot in range yields no item, and mApplyConfig passes over it.
  if (!w || w->current_slot < 0 || w->current_slot >= GVR_SLOT_RECORDS) return nullptr;
  return w->slots[w->current_slot].item;
}

}  // namespace

void SpotQuanSource::mApplyConfig(const SpotQuanConfig& config) {
  MatchSet& experiment = *m_experiment;
  // The settings are taken before the operands are built. The early returns further down therefore
  // leave the new settings with the previous operands, whereas a list that merely ends up empty
  // does replace them.
  m_avgMode = config.m_avgMode;
  m_normalize = experiment.m_norm_method != MSET_NORM_NONE;
  m_saturMethod = config.m_saturMethod;
  m_unmatMethod = config.m_unmatMethod;
  const bool gelLevel = experiment.m_treelevel == kMsetGelTreeLevel;
  std::vector<SpotQuanOperand> list;
  if (m_avgMode == SQ_AVERAGE_NONE) {
    if (config.m_displayMode == SQC_DISPLAY_SHOWN) {
      WindowGroup* group = experiment.m_displayWindow ? experiment.m_displayWindow->mGetGroup() : nullptr;
      if (!group) return;
      // Operands follow the order of the windows in the group, not the member order, and windows
      // without a member gel add none.
      for (int i = 0; i < group->mCount(); ++i)
        if (const Wsitem* item = sq_window_item(group->mMember(i)))
          sq_add_shown_gel(experiment, item, gelLevel ? &config : nullptr, list);
    } else {
      sq_add_all_gels(experiment, &config, list);
    }
  } else if (m_avgMode == SQ_AVERAGE_OPERANDS) {
    if (!gelLevel) return;
    const bool selected = config.m_displayMode == SQC_DISPLAY_SELECTED;
    if (config.m_avgBase == SQC_AVG_BASE_CLASSES) {
      if (SampleDatabase* db = sample_database_of(experiment.m_sampleDatabase.get())) {
        int i = 0;
        for (AnalysisClass* c : *db->m_classList) {
          // Counted before the tests below, so a class keeps its colour whichever others are left
          // out: if the second of three classes has no samples, the third still gets series 2, not
          // 1.
          const int colour = i++;
          std::vector<AnalysisSample*> samples;
          db->mGetSamplesOfClass(samples, c->m_ID);
          // A class without samples is dropped even when the configuration selects it.
          if (samples.empty() || (selected && !config.mHasOperandId(int64_t(c->m_ID)))) continue;
          SpotQuanOperand operand(SQ_OPERAND_CLASSES, int64_t(c->m_ID));
          operand.m_name = c->mGetName();
          operand.mSetColorTag(config.m_colorize ? spot_quan_series_color(colour) : kSqDefaultColorTag);
          list.push_back(std::move(operand));
        }
      }
    } else {
      for (const MatchSetGroup& g : experiment.m_replicateGroups) {
        const int64_t id = spot_quan_replicate_group_id(g.m_id);
        if (selected && !config.mHasOperandId(id)) continue;
        SpotQuanOperand operand(SQ_OPERAND_REPLICATES, id);
        operand.m_name = experiment.mGetGroupName(g.m_id);
        // The group's own number picks the colour, not its place in the list, so deselecting
        // another group does not recolour this one.
        operand.mSetColorTag(config.m_colorize ? spot_quan_series_color(g.m_id) : kSqDefaultColorTag);
        list.push_back(std::move(operand));
      }
    }
  } else {
    return;
  }
  mSetOperands(list);
}

void SpotQuanSource::mLoadActiveConfig() {
  PlacementDesc placement;
  placement.mClear();
  placement.mCentreOn(m_experiment->m_displayWindow);
  // The manager is made with its defaults when the experiment has none.
  if (const SpotQuanConfig* active = quan_active_config(*m_experiment)) {
    if (active->mIsValid(&placement, true)) {
      mApplyConfig(*active);
      // A valid configuration can still give no operands, for instance when none of its selected
      // groups exists any more. That case gets a message, an invalid configuration an error, and
      // both go on to the per-gel default below; having no active configuration leads there
      // without an alert.
      if (!m_operands.empty()) return;
      alert_message(kSqcInvalidConfig, kSqcUseDefault, &placement);
    } else {
      alert_error(kSqcInvalidConfig, kSqcUseDefault, &placement);
    }
  }
  mApplyConfig(SpotQuanConfig(SQ_AVERAGE_NONE));
}

void SpotQuanSource::mUseOperandsOf(const SpotQuanConfig& config, int32_t avgMode, int32_t avgBase) {
  // Works on a copy, so the caller's configuration keeps its own mode, base and display choice.
  // SQC_DISPLAY_ALL makes mApplyConfig ignore both the shown windows and the selected ids.
  SpotQuanConfig every(config);
  every.m_avgMode = avgMode;
  every.m_avgBase = avgBase;
  every.m_displayMode = SQC_DISPLAY_ALL;
  // mApplyConfig overwrites these three from the experiment and the configuration, so they are
  // saved before the call and put back after it; only the operands and the averaging mode are
  // meant to change.
  const bool normalize = m_normalize;
  const int32_t saturMethod = m_saturMethod, unmatMethod = m_unmatMethod;
  mApplyConfig(every);
  m_avgMode = avgMode;
  m_normalize = normalize;
  m_saturMethod = saturMethod;
  m_unmatMethod = unmatMethod;
}

void SpotQuanSource::mUseGelOperands(const SpotQuanConfig& config) {
  // The base is passed on unchanged because mApplyConfig does not read it in per-gel mode.
  mUseOperandsOf(config, SQ_AVERAGE_NONE, config.m_avgBase);
}

void SpotQuanSource::mUseGroupOperands(const SpotQuanConfig& config) {
  mUseOperandsOf(config, SQ_AVERAGE_OPERANDS, SQC_AVG_BASE_GROUPS);
}

void SpotQuanSource::mUseClassOperands(const SpotQuanConfig& config) {
  mUseOperandsOf(config, SQ_AVERAGE_OPERANDS, SQC_AVG_BASE_CLASSES);
}
