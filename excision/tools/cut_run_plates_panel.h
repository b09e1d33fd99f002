// The plates a spot-cut table's cuts go into, chosen before wells are
// assigned: the table's plates of the run's type with the wells earlier
// runs used, new plates named after the plate number, the experiment and
// the time, names refused when a plate of any excised set's table has
// them, and, with the identification service enabled, its plates and their
// used wells.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "excision/micro_titer_plate.h"
#include "excision/plate_table_panel.h"
#include "foundation/date_time.h"

class CSpotCutTable;
class MatchSet;

class CSpotCutTableMTPPanel : public CMicroTiterPlateTablePanel {
 public:
  static constexpr const char* kSyncFailed = "Unable to get well usage from Ambrova.";
  // The longest part of the experiment's name a default plate name takes.
  static constexpr std::size_t kExperimentNameChars = 31;

  // A missing experiment or table throws CTLException "HA".
  CSpotCutTableMTPPanel(const std::string& title, MatchSet* experiment, CSpotCutTable* table);

  // Every table plate of the type as an entry in use, with the wells of
  // cells in progress or completed marked used and noted. Without the
  // master's gel spots: CTLException "HA".
  void mLoadPlates(int32_t plateType);
  // The note of a cut well: "SSP 1203  Run 2  Cut date 22-May-2006".
  static std::string sWellNote(const std::string& ssp, int32_t runSerial, tm_time cutClock);

  void mExport(const PlacementDesc* placement) override;
  // "MTP_007_Exp1_20060522143000", and "-n" after it for attempt n.
  std::string mDefaultPlateName(int number, int attempt) override;
  bool mIsNameTaken(const std::string& name) override;
  bool mFindServicePlate(const std::string& name) override;
  void mFetchServicePlate(const std::string& name, CAmbrovaPlate& entry) override;
  // The service's used wells of the plates sent to it, into the entries
  // and the table's plates of the same identifier.
  virtual void mSyncWithService();

  // The time default names carry; 0: now.
  tm_time m_nameClock = 0;

 private:
  MatchSet* m_experiment;  // not owned
  CSpotCutTable* m_table;  // not owned
};

// Runs the plates panel for the table: its wells needed (none: cancelled),
// its plates of the type loaded, the service's wells taken when enabled.
// Done copies the panel's plates into the table and answers the plates
// chosen (in use with a free well); Cancel throws CTLCanceledException.
std::vector<CMicroTiterPlate> spot_cut_table_choose_plates(CSpotCutTable& table, MatchSet* experiment,
                                                           const std::string& title, int32_t plateType,
                                                           int32_t fillOrder);
