// The plate table: plates added until the wells suffice, names and barcodes
// refused when taken, plates removed by number, the plates handed back;
// the diagram's wells, their information line and the wells a click or a
// dragged box flips; and the wells counts and Done as the panel shows them.
#include "excision/plate_table_panel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "excision/micro_titer_plate.h"
#include "excision/plate_diagram.h"
#include "panels/alert_panel.h"
#include "panels/panel_base.h"
#include "panels/panel_table.h"
#include "platform/headless.h"
#include "testing/alert_answers.h"
#include "testing/alert_steps.h"
#include "testing/panel_run.h"
#include "testing/recorded_alerts.h"
#include "testing/window_fixture.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/command_services.h"

namespace plate_table_test {

// Builds an in-use 96-well plate whose first "used" wells are taken, so used = 90 leaves 6 free.
// The wells get no label, which makes them reserved rather than cut in the diagram. A test that
// needs an idle plate clears m_inUse afterwards.
CAmbrovaPlate entry(uint16_t number, const char* name, const char* barcode = "", int used = 0) {
  CAmbrovaPlate plate(MTP_TYPE_96_WELL, MTP_FILL_BY_ROWS);
  plate.mSetPlateNumber(number);
  plate.mSetName(name);
  plate.mSetBarcode(barcode);
  for (int well = 0; well < used; ++well) plate.mSetWellUsed(well);
  plate.m_inUse = 1;
  return plate;
}

// The names come in table order, not sorted by plate number, so comparisons also check where an
// added plate lands.
std::vector<std::string> names(const CMicroTiterPlateTablePanel& panel) {
  std::vector<std::string> out;
  for (const CAmbrovaPlate& e : panel.mEntries()) out.emplace_back(e.mGetName());
  return out;
}

// The command services are a global pointer to this fixture's recorder. It is set before each test
// and cleared in TearDown, while alerts_ still exists, so it never outlives the object it points
// to.
class PlateTable : public ::testing::Test {
 protected:
  void SetUp() override { app_set_commands(&alerts_); }
  void TearDown() override { app_set_commands(nullptr); }
  // Types the text into a row's cell and lets the panel take it.
  void edit(CMicroTiterPlateTablePanel& panel, int row, int column, const char* text) {
    // The panel is not shown in the tests that use this, so the table is filled by hand first, and
    // the handler that takes the typed text is called directly instead of through a delivered
    // event. A column other than the name goes the barcode way.
    panel.mFillTable();
    panel.mTable()->mSetCellText(row, column, text);
    if (column == MTPT_COL_NAME) panel.mRenamePlate(row);
    else panel.mSetBarcode(row);
  }
  gvtest::RecordedAlerts alerts_;
};

// Each case puts its given plates in first and then states the requirements, so the wells already
// there count towards the need. 200 wells take three plates of 96, because two hold only 192.
TEST_F(PlateTable, RequirementsAddNumberedPlatesUntilTheWellsSuffice) {
  struct Case {
    const char* name;
    std::vector<CAmbrovaPlate> given;
    int32_t type;
    int needed;
    std::vector<std::string> after;
    int available;
  };
  // In the third case 90 of 96 wells are used, which leaves 6 for a need of 10. One plate is
  // added, numbered one past the highest (4 gives Plate005), and 6 + 96 makes 102. The last two
  // types have no wells to offer: nothing is added and the need stays unmet.
  const std::vector<Case> cases = {
      {"200 wells on an empty table", {}, MTP_TYPE_96_WELL, 200, {"Plate001", "Plate002", "Plate003"}, 288},
      {"enough wells already", {entry(1, "A")}, MTP_TYPE_96_WELL, 96, {"A"}, 96},
      {"numbers after the highest", {entry(4, "A", "", 90)}, MTP_TYPE_96_WELL, 10, {"A", "Plate005"}, 102},
      {"384 wells", {}, MTP_TYPE_384_WELL, 385, {"Plate001", "Plate002"}, 768},
      {"no plate type", {}, MTP_TYPE_UNKNOWN, 10, {}, 0},
      {"a type beyond the three", {}, 4, 10, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CMicroTiterPlateTablePanel panel("Set 1");
    for (const CAmbrovaPlate& e : c.given) panel.mAddEntry(e);
    panel.mSetRequirements(c.type, MTP_FILL_BY_ROWS, c.needed);
    EXPECT_EQ(names(panel), c.after);
    EXPECT_EQ(panel.mWellsAvailable(), c.available);
    // Only the entries behind the given ones were made by the panel. They must have the requested
    // type and be in use, or their wells would not count.
    for (std::size_t i = c.given.size(); i < panel.mEntries().size(); ++i) {
      EXPECT_EQ(panel.mEntries()[i].mGetType(), c.type);
      EXPECT_EQ(panel.mEntries()[i].m_inUse, 1);
    }
  }
  CMicroTiterPlateTablePanel panel("Set 1");
  panel.mSetRequirements(MTP_TYPE_96_WELL, MTP_FILL_BY_ROWS, 200);
  std::vector<int> numbers;
  for (const CAmbrovaPlate& e : panel.mEntries()) numbers.push_back(e.mGetPlateNumber());
  EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3}));
}

// A refused text must leave three traces: one alert, the entry unchanged, and the cell back at the
// stored text. An accepted one raises no alert and shows in both places as it was stored.
TEST_F(PlateTable, NamesAndBarcodesAreRefusedWhenTakenAndTheCellShowsTheOldOne) {
  struct Case {
    const char* name;
    int row, column;
    const char* typed;
    std::string alert;  // empty: taken
    std::string stored;
  };
  const std::string taken = std::string(CMicroTiterPlateTablePanel::kNameTaken) + "|";
  const std::string barcode = std::string(CMicroTiterPlateTablePanel::kBarcodeTaken) + "|";
  const std::string used = std::string(CMicroTiterPlateTablePanel::kRenameUsed) + "|";
  const std::string kLongName = "Liver of the third mouse, second series, cut in May 2006 (b)";
  // The last case proves that a long name is kept whole only if the literal really has 60
  // characters, so its length is checked before anything relies on it.
  ASSERT_EQ(kLongName.size(), 60u);
  // The default form is "Plate" in either case followed by exactly three digits: Plate123 is
  // refused, while Plate12a and Plate1234 pass. The comparison with taken names ignores case and
  // does not exempt the edited row, so "liver a" is refused for Liver A itself, and so is BC-1 for
  // its own plate.
  const std::vector<Case> cases = {
      {"a default name", 0, MTPT_COL_NAME, "Plate123", taken, "Liver A"},
      {"a default name in other case", 0, MTPT_COL_NAME, "pLATE999", taken, "Liver A"},
      {"another plate's name in other case", 0, MTPT_COL_NAME, "LIVER b", taken, "Liver A"},
      {"its own name in other case", 0, MTPT_COL_NAME, "liver a", taken, "Liver A"},
      {"not three digits", 0, MTPT_COL_NAME, "Plate12a", "", "Plate12a"},
      {"nine characters", 0, MTPT_COL_NAME, "Plate1234", "", "Plate1234"},
      {"trimmed", 0, MTPT_COL_NAME, "  Kidney  ", "", "Kidney"},
      {"a plate with used wells", 2, MTPT_COL_NAME, "Kidney", used, "Heart"},
      {"its own barcode", 0, MTPT_COL_BARCODE, "BC-1", barcode, "BC-1"},
      {"another's barcode in other case", 0, MTPT_COL_BARCODE, "bc-2", barcode, "BC-1"},
      {"a whole barcode of 24", 0, MTPT_COL_BARCODE, "012345678901234567890123", "", "012345678901234567890123"},
      {"a whole name of 60", 0, MTPT_COL_NAME, kLongName.c_str(), "", kLongName},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The recorder lives as long as the test, so alerts of the case before must go or they would
    // be compared again.
    alerts_.alerts.clear();
    CMicroTiterPlateTablePanel panel("Set 1");
    panel.mAddEntry(entry(1, "Liver A", "BC-1"));
    panel.mAddEntry(entry(2, "Liver B", "BC-2"));
    // This plate has one used well, which is what blocks its rename to the otherwise free name
    // Kidney.
    panel.mAddEntry(entry(3, "Heart", "BC-3", 1));
    edit(panel, c.row, c.column, c.typed);
    EXPECT_EQ(alerts_.alerts, c.alert.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.alert});
    const CAmbrovaPlate& e = panel.mEntries()[std::size_t(c.row)];
    EXPECT_EQ(c.column == MTPT_COL_NAME ? e.mGetName() : e.mGetBarcode(), c.stored);
    // The cell is checked apart from the entry because it held the typed text: a refusal has to
    // write the old one back, and the trimmed name has to replace the one with blanks.
    EXPECT_EQ(std::string(panel.mTable()->mGetCellText(c.row, c.column)), c.stored);
  }
}

TEST_F(PlateTable, RemovalTakesEveryEntryOfTheNumberAndThePlatesGoBackByNumber) {
  CMicroTiterPlateTablePanel panel("Set 1");
  panel.mAddEntry(entry(1, "A"));
  panel.mAddEntry(entry(2, "B", "", 96));
  panel.mAddEntry(entry(2, "B again"));
  CAmbrovaPlate unused = entry(3, "C");
  unused.m_inUse = 0;
  panel.mAddEntry(unused);
  panel.mAddEntry(entry(4, "D", "", 10));
  // A gives 96, the full B 0, its namesake by number 96, the idle C nothing and D 96 - 10 = 86,
  // together 278.
  EXPECT_EQ(panel.mWellsAvailable(), 96 + 96 + 86);
  // In use with a free well: not the full plate, not the unused one.
  EXPECT_EQ(panel.mSelectedPlateNumbers(), (std::vector<int>{1, 2, 4}));

  // Plates are matched by number. Plate 4 is overwritten where it stands, plate 9 has no entry and
  // stays, and the numbers not yet present are appended in table order, the idle C among them.
  std::vector<CMicroTiterPlate> plates = {entry(4, "old D"), entry(9, "other")};
  panel.mCopyPlatesTo(plates);
  std::vector<std::string> copied;
  for (const CMicroTiterPlate& p : plates) copied.emplace_back(p.mGetName());
  // Entry 2 twice: the second copy overwrites the first one appended.
  EXPECT_EQ(copied, (std::vector<std::string>{"D", "other", "A", "B again", "C"}));
  // The old plate 4 had no used wells, so ten of them show that the wells are copied along with
  // the name.
  EXPECT_EQ(plates[0].mCountUsedWells(), 10);

  // The argument is a row counted from 0, not a plate number. Row 1 holds plate 2, so both entries
  // numbered 2 go and plate 1 stays. Row 7 lies beyond the end and changes nothing.
  panel.mRemovePlate(1);
  EXPECT_EQ(names(panel), (std::vector<std::string>{"A", "C", "D"}));
  EXPECT_EQ(panel.mWellsAvailable(), 96 + 86);
  panel.mRemovePlate(7);
  EXPECT_EQ(names(panel).size(), 3u);
}

// A 96-well plate in a 300 x 200 area with 8-pixel characters 12 high:
// cells (300 - 12) / 12 = 24 wide and (200 - 12) / 8 = 23.5 high, radius 8.4.
MtpDiagramGeometry geometry_of(const CMicroTiterPlate& plate) {
  return MtpDiagramGeometry::sFor({{0, 0}, {300, 200}}, 8, 12, &plate);
}

// Well 0 is used and labelled, well 1 is used without a label, and the rest are free, which gives
// the three different information texts.
TEST_F(PlateTable, TheDiagramNamesTheWellUnderThePointer) {
  CAmbrovaPlate plate = entry(1, "A");
  plate.mSetWellUsed(0);
  plate.mAddWellLabel(0, "SSP 1203");
  plate.mSetWellUsed(1);
  const MtpDiagramGeometry g = geometry_of(plate);
  EXPECT_DOUBLE_EQ(g.cellWidth, 24);
  EXPECT_DOUBLE_EQ(g.cellHeight, 23.5);
  EXPECT_DOUBLE_EQ(g.radius, 8.4);
  struct Case {
    Imgloc point;
    std::string info;
  };
  // Well (row, column) centres at x = 12 + (column + 0.5) 24, y = 188 - (row + 0.5) 23.5.
  const std::vector<Case> cases = {
      {{24, 176}, "Well A,01  contains cut from SSP 1203"},
      {{48, 176}, "Well A,02  Reserved"},
      {{48 + 8, 176 - 8}, "Well A,02  Reserved"},
      {{48, 153}, "Well B,02  Available"},  // well 13, filled by rows
      {{36, 176}, ""},                      // between two wells
      {{0, 0}, ""},
      {{12 + 11 * 24 + 12, 188 - 164 - 12}, "Well H,12  Available"},
  };
  // A point that hits no well has to come out as an empty text. The hit area is a square, not a
  // circle: (56, 168) is about 8 off the centre of A,02 on both axes, farther than 8.4 along the
  // diagonal, and still hits. (36, 176) is 12 from both neighbours and misses.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.info);
    EXPECT_EQ(mtp_diagram_well_info(plate, mtp_diagram_well_at(plate, g, c.point)), c.info);
  }
  EXPECT_EQ(mtp_diagram_well_at(plate, g, {48, 153}), 13);
  plate.mAddWellLabel(5, std::string(100, 'x'));
  plate.mSetWellUsed(5);
  // The label of 100 characters does not fit the information line, so the text is cut to exactly
  // kInfoChars.
  EXPECT_EQ(mtp_diagram_well_info(plate, 5).size(), std::size_t(CMicroTiterPlateDiagram::kInfoChars));
  // Without a plate there are no rows and columns to divide the area by, and the radius comes out
  // as 1.
  EXPECT_EQ(MtpDiagramGeometry::sFor({{0, 0}, {300, 200}}, 8, 12, nullptr).radius, 1);
}

struct Beeps : gvtest::RecordedAlerts {
  int beeps = 0;
  void mBeep() override { ++beeps; }
};

// The panel edits a working copy, so each step is checked on that copy and, at the end, on the
// plate handed in.
TEST_F(PlateTable, AClickOnACutBeepsAndADragFlipsTheFreeWellsOnly) {
  Beeps beeps;
  // This local recorder takes the place of the fixture's. It dies with the test body, before
  // TearDown runs, so the fixture's own is put back at the end.
  app_set_commands(&beeps);
  CAmbrovaPlate plate = entry(1, "A");
  plate.mSetWellUsed(0);
  plate.mAddWellLabel(0, "SSP 1203");
  CMicroTiterPlateDiagramPanel panel(&plate, true);
  CMicroTiterPlateDiagram& diagram = panel.mDiagram();
  // The panel is not shown here, so no drawing measures the area, and the geometry has to be set
  // before a point can be turned into a well.
  diagram.mSetGeometry(geometry_of(panel.mWorkingCopy()));
  const CAmbrovaPlate& copy = panel.mWorkingCopy();

  // Well 0 carries a label, so it counts as cut: the click is answered with a beep, the well stays
  // used and the diagram stays unmodified.
  EXPECT_FALSE(diagram.mToggleAt({24, 176}));
  EXPECT_EQ(beeps.beeps, 1);
  EXPECT_TRUE(copy.mIsWellUsed(0));
  EXPECT_FALSE(diagram.mModified());
  // From well A,01 over A,02 and A,03.
  EXPECT_EQ(diagram.mToggleBox({{20, 170}, {75, 180}}), 2);
  // The box spans x 20 to 75 and so takes in the centres at 24, 48 and 72. The cut well is passed
  // over, two wells flip, and with the cut one three are used.
  EXPECT_EQ(copy.mCountUsedWells(), 3);
  EXPECT_TRUE(copy.mIsWellUsed(1) && copy.mIsWellUsed(2));
  EXPECT_TRUE(diagram.mModified());
  // A click flips back; the given entry is untouched until Done.
  EXPECT_TRUE(diagram.mToggleAt({48, 176}));
  EXPECT_FALSE(copy.mIsWellUsed(1));
  EXPECT_EQ(plate.mCountUsedWells(), 1);

  // A plate that is not in use takes no clicks, even on a free well.
  CAmbrovaPlate idle = entry(2, "B");
  idle.m_inUse = 0;
  CMicroTiterPlateDiagramPanel view(&idle, true);
  view.mDiagram().mSetGeometry(geometry_of(idle));
  EXPECT_FALSE(view.mDiagram().mToggleAt({48, 176}));
  EXPECT_EQ(view.mWorkingCopy().mCountUsedWells(), 0);
  app_set_commands(&alerts_);
}

TEST_F(PlateTable, ThePlateChooserAnswersPlateNumbers) {
  CMicroTiterPlateTablePanel one("Set 1");
  one.mAddEntry(entry(7, "Only"));
  // One plate needs no choice.
  EXPECT_EQ(mtp_choose_plate(one, nullptr), 7);

  // The numbers are deliberately out of order: a row answers the plate at that position in the
  // table, not the one ranked there by number. A closed panel and a row past the last both answer
  // 0.
  CMicroTiterPlateTablePanel several("Set 1");
  several.mAddEntry(entry(4, "Liver"));
  several.mAddEntry(entry(2, "Heart"));
  CSelectPlatePanel chooser(several);
  EXPECT_EQ(chooser.mPlateNumberOfRow(0), 4);
  EXPECT_EQ(chooser.mPlateNumberOfRow(1), 2);
  EXPECT_EQ(chooser.mPlateNumberOfRow(PANEL_RESULT_CLOSED), 0);
  EXPECT_EQ(chooser.mPlateNumberOfRow(2), 0);
}

// These tests show real panels on the headless platform. The panel is deleted before the panel
// base is reset and the window torn down. A test that keeps its panel in a local leaves panel_
// null, which delete accepts.
class PlateTableShown : public WindowTest {
 protected:
  void TearDown() override {
    delete panel_;
    panel_base_reset();
    app_set_commands(nullptr);
    WindowTest::TearDown();
  }
  gvtest::RecordedAlerts alerts_;
  CMicroTiterPlateTablePanel* panel_ = nullptr;
};

TEST_F(PlateTableShown, DoneWaitsForEnoughWellsAndTheWarningSaysSo) {
  app_set_commands(&alerts_);
  panel_ = new CMicroTiterPlateTablePanel("Set 1");
  panel_->mAddEntry(entry(1, "Liver A"));
  // The need equals the 96 wells of the one plate, so none is added and Done is enabled from the
  // start.
  panel_->mSetRequirements(MTP_TYPE_96_WELL, MTP_FILL_BY_ROWS, 96);
  panel_->mShow(PNL_OPEN_MODELESS);
  settle();
  EXPECT_EQ(panel_->mGetRecord()->title.value_or(""), "Plates for Set 1");
  EXPECT_EQ(panel_->mEntries().size(), 1u);
  EXPECT_TRUE(panel_->mIsEnabled(MTPT_DONE));
  EXPECT_FALSE(panel_->mIsControlShown(MTPT_WARNING));
  CPanelTable* table = panel_->mTable();
  ASSERT_NE(table, nullptr);
  ASSERT_TRUE(table->mIsBuilt());
  EXPECT_TRUE(table->mIsCellChecked(0, MTPT_COL_USE));

  // Setting the check changes the cell, and the delivered action then makes the panel take it
  // over, as a user's click would. The plate drops out of use and its 96 wells no longer count.
  table->mSetCellChecked(0, MTPT_COL_USE, false);
  ptest::deliver(panel_->mGetRecord(), CE_ACTION, table->mBodyIdent(0, MTPT_COL_USE));
  settle();
  EXPECT_EQ(panel_->mWellsAvailable(), 0);
  EXPECT_FALSE(panel_->mIsEnabled(MTPT_DONE));
  EXPECT_TRUE(panel_->mIsControlShown(MTPT_WARNING));
  EXPECT_EQ(std::string(table->mGetCellText(0, MTPT_COL_AVAILABLE)), "0");
}


TEST_F(PlateTableShown, ThePointerOverTheDiagramNamesItsWell) {
  CAmbrovaPlate plate = entry(1, "A");
  auto* diagram_panel = new CMicroTiterPlateDiagramPanel(&plate, true);
  diagram_panel->mShow(PNL_OPEN_MODELESS);
  settle();
  CMicroTiterPlateDiagram& diagram = diagram_panel->mDiagram();
  const MtpDiagramGeometry& g = diagram.mGeometry();
  ASSERT_GT(g.cellWidth, 0) << "the drawing measured the area";
  // The middle of the area lies in a well of the middle rows and columns.
  const Imgloc middle{(g.area.first.x + g.area.last.x) / 2, (g.area.first.y + g.area.last.y) / 2};
  // The expected text is worked out from the geometry the drawing measured, so the test does not
  // depend on the panel's size. The check for an empty text below keeps a point between wells from
  // passing unnoticed.
  const std::string expected = mtp_diagram_well_info(plate, mtp_diagram_well_at(plate, g, middle));
  ASSERT_FALSE(expected.empty());
  plat::headless::move(atest::middle_in(diagram_panel->mGetRecord(), MTPD_DIAGRAM + int32_t(CMicroTiterPlateDiagram::kArea)));
  settle();
  EXPECT_EQ(std::string(diagram.mInfoText()), expected);
  delete diagram_panel;
}


TEST_F(PlateTableShown, AddingWithEnoughWellsAsksAndRemovalAsksFirst) {
  app_set_commands(&alerts_);
  alert_install_hooks();
  panel_ = new CMicroTiterPlateTablePanel("Set 1");
  panel_->mAddEntry(entry(1, "Liver A"));
  // Only 50 wells are needed and 96 are there, so each press of Add has to ask first.
  panel_->mSetRequirements(MTP_TYPE_96_WELL, MTP_FILL_BY_ROWS, 50);
  panel_->mShow(PNL_OPEN_MODELESS);
  settle();
  struct Case {
    const char* name;
    int answer;  // Yes, No, Cancel
    std::vector<std::string> names;
    std::vector<int> inUse;
  };
  // The cases run in order on one panel and build on each other: the third expects the Plate002
  // that the second added. Yes clears the use of the plates already there, so only the new one
  // counts, hence 96 wells after the loop.
  const std::vector<Case> cases = {
      {"Cancel adds nothing", 2, {"Liver A"}, {1}},
      {"No adds beside", 1, {"Liver A", "Plate002"}, {1, 1}},
      {"Yes sets the others aside", 0, {"Liver A", "Plate002", "Plate003"}, {0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    alert_answers::shown().clear();
    // The answer is queued before the event is delivered, because the alert comes up while the
    // event is handled.
    alert_answers::answer_next(c.answer);
    ptest::deliver(panel_->mGetRecord(), CE_ACTION, MTPT_ADD);
    settle();
    ASSERT_EQ(alert_answers::shown().size(), 1u);
    EXPECT_EQ(alert_answers::shown()[0].rfind("There are enough wells available on existing plates", 0), 0u);
    std::vector<int> inUse;
    for (const CAmbrovaPlate& e : panel_->mEntries()) inUse.push_back(e.m_inUse);
    EXPECT_EQ(names(*panel_), c.names);
    EXPECT_EQ(inUse, c.inUse);
  }
  EXPECT_EQ(panel_->mWellsAvailable(), 96);

  // Removal: No keeps the plate, Yes removes it.
  for (int answer : {alert_answers::NO, alert_answers::YES}) {
    alert_answers::shown().clear();
    alert_answers::answer_next(answer);
    ptest::deliver(panel_->mGetRecord(), CE_ACTION, panel_->mTable()->mBodyIdent(0, MTPT_COL_DELETE));
    settle();
    // Both rounds name Liver A, since No has left it in row 0.
    EXPECT_EQ(alert_answers::shown(), std::vector<std::string>{"Remove this plate?\nLiver A"});
  }
  EXPECT_EQ(names(*panel_), (std::vector<std::string>{"Plate002", "Plate003"}));
  EXPECT_EQ(panel_->mTable()->mRowCount(), 2);
}

}  // namespace plate_table_test
