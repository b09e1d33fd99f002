// The plates, excisions, spot lists, spot sets and identifications of the
// laboratory server client against testing/lab_server.py, a real process:
// every request document as the server's parser read it, the wells the
// excisions are grouped into, and the plates, runs and wells read back.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "database/database_adapter.h"
#include "database/tests/lab_client_fixture.h"
#include "testing/file_text.h"
#include "testing/lab_server.h"
#include "testing/thrown_text.h"
#include "workset/services/database_records.h"

namespace {

// An experiment of three plates: "p1" with two wells (hits of two runs in
// the first), "P1" named like it but for the case, and "p3" without wells.
constexpr const char* kPlateSeed = R"({
  "users": [{"name": "ann", "password": "pw-Kx93!", "databases": ["LabDB"]}],
  "projects": [
    {"pk": "1", "name": "Proteomics", "experiments": [
      {"pk": "30", "name": "Cuts",
       "plates": [
         {"pk": "p1", "name": "first", "barcode": "B-1", "plate_type": "Microtiter Plate", "rows": 8,
          "columns": 12, "attributes": [["robot", "R2"]],
          "wells": [
            {"row": 1, "column": 2, "sample_pk": "S1", "sample_name": "Liver A",
             "idents": [{"accession": "P02768", "identifier": "ALBU", "name": "Albumin", "raw_score": "88.5",
                         "num_peptides": "12", "sequence": "MKWVT", "report_root": "/r", "report_url": "a.html",
                         "ms_run_pk": "R1"},
                        {"accession": "P68871", "identifier": "HBB", "name": "Hemoglobin", "ms_run_pk": "R2"}]},
            {"row": 2, "column": 3, "sample_pk": "S2", "sample_name": "Liver B"}],
          "ms_runs": [{"pk": "R1", "name": "run 1", "type": "MALDI", "instrument": "TOF-2"},
                      {"pk": "R2", "name": "run 2", "type": "ESI"}]},
         {"pk": "P1", "name": "First", "barcode": "B-2", "plate_type": "Target Plate", "rows": 8,
          "columns": 12, "attributes": [["robot", "R3"]]},
         {"pk": "p3", "name": "third", "barcode": "B-3", "rows": 16, "columns": 24,
          "attributes": [["robot", "R4"]]}]}]}
  ]
})";


DBExcision cut(const std::string& plate, int row, int column, const std::string& spot) {
  DBExcision x;
  x.gel_pk = "G1";
  x.image_pk = "I1";
  x.plate_pk = plate;
  x.row = row;
  x.column = column;
  x.spot_number = spot;
  return x;
}

std::string spot(const std::string& number) {
  return "spot(number=\"" + number + "\" gel_pk=\"G1\" image_pk=\"I1\")";
}

std::string well(const std::string& plate, int row, int column, const std::string& spots) {
  return "well(plate_pk=\"" + plate + "\" row=\"" + std::to_string(row) + "\" column=\"" + std::to_string(column) +
         "\"){" + spots + "}";
}

std::string excisions(const std::string& wells) {
  return request("Create Excision", "experiment(pk=\"30\"){wells(){" + wells + "}}");
}

class PlateRequests : public LabClient {
 protected:
  void SetUp() override {
    LabClient::SetUp();
    write_file_text(seed_, kPlateSeed);
  }
};

}  // namespace

// Each request of the tables as the server reads it, over both transports:
// the plate's type text, the excisions grouped into wells by plate (exact
// keys), row and column, the spot values' formats, the attributes left out
// when empty, and the requests that are not sent.
TEST_F(PlateRequests, EveryRequestReadsAsTheServerExpects) {
  START_LAB(lab, "--seed", seed_);
  for (bool http : {false, true}) {
    SCOPED_TRACE(http ? "http" : "framed");
    std::unique_ptr<DatabaseAdapter> a = connected(lab, http);
    auto plate_of = [](int type) {
      DBPlate p;
      p.name = "new";
      p.barcode = "BC9";
      p.plate_type = type;
      p.rows = 8;
      p.columns = 12;
      return p;
    };
    auto created_plate = [](const char* type) {
      return request("Create Plate", std::string("experiment(pk=\"30\"){plate(name=\"new\" rows=\"8\" columns=\"12\" ") +
                                     "type=\"" + type + "\" barcode=\"BC9\")}");
    };
    DBSpotList noImage;
    noImage.gel_pk = "G1";
    noImage.qty_units = "ppm";
    noImage.spots.push_back({"7", 12.5f, 6.7f, 3.25f, 2.0f, 1.0f, 0.0625f});
    DBSpotList noGel = noImage;
    noGel.gel_pk.clear();
    noGel.image_pk = "I1";
    DBSpotList whole = noImage;
    whole.image_pk = "I1";
    whole.reserved = "label not sent";
    const std::string wholeSent =
        "spot_list(qty_units=\"ppm\" coord_origin=\"LL\"){source(gel_pk=\"G1\" image_pk=\"I1\"){spots(){"
        "spot(number=\"7\" cx=\"12.50\" cy=\"6.70\" sx=\"3.25\" sy=\"2.00\" raw_qty=\"1.000\" norm_qty=\"0.062\")}}}";
    DBSpotSet bare;
    bare.name = "bare";
    bare.reserved = "label not sent";
    DBSpotSet full;
    full.name = "up";
    full.gel_name = "gel 1";
    full.spots = {"3", "10"};
    full.attributes = {{"fold", "2"}, {"p", "0.01"}};
    const std::string setsSent =
        "experiment(pk=\"30\"){spot_sets(){spot_set(name=\"bare\"){spots()} spot_set(name=\"up\" gel_name=\"gel 1\")"
        "{spots(){spot(number=\"3\") spot(number=\"10\")} attributes(){attribute(name=\"fold\" value=\"2\") "
        "attribute(name=\"p\" value=\"0.01\")}}}}";
    std::vector<DBPlate> plates;
    std::vector<DBMSRun> runs;
    std::vector<DBWell> wells;
    DBPlate info;
    expect_sent(lab, {
        {[&] { EXPECT_FALSE(a->mCreatePlate("30", plate_of(2)).empty()); }, {created_plate("Target Plate")}},
        {[&] { a->mCreatePlate("30", plate_of(1)); }, {created_plate("Microtiter Plate")}},
        {[&] { a->mCreatePlate("30", plate_of(0)); }, {created_plate("Unknown Plate Type")}},
        {[&] { a->mCreatePlate("30", plate_of(3)); }, {created_plate("Unknown Plate Type")}},
        {[&] { a->mGetPlateInfo(&info, "p1"); }, {request("Get Plate Info", "plate(pk=\"p1\")")}},
        {[&] { a->mListPlates(&plates, "30", false); }, {request("List Plates", "root(experiment_pK=\"30\")")}},
        {[&] { EXPECT_EQ(a->mFindPlate("30", "First"), "P1"); }, {request("List Plates", "root(experiment_pK=\"30\")")}},
        {[&] { a->mGetPlateMSRuns(&runs, "30", "p1"); },
         {request("Get Plate MS Runs", "plate(pk=\"p1\" experiment_pk=\"30\")")}},
        {[&] { a->mGetIdentifications(&wells, "30", "p1", ""); },
         {request("Get Plate Identifications", "plate(pk=\"p1\" experiment_pk=\"30\")")}},
        {[&] { a->mGetIdentifications(&wells, "30", "p1", "R1"); },
         {request("Get Plate Identifications", "plate(pk=\"p1\" experiment_pk=\"30\" ms_run_pk=\"R1\")")}},
        {[&] { EXPECT_FALSE(a->mCreateExcision("30", cut("p1", 1, 1, "5")).empty()); },
         {excisions(well("p1", 1, 1, spot("5")))}},
        {[&] { a->mCreateExcisions("30", {}); }, {}},
        // A and C share their well, B has its own; the wells in the order
        // of their first excision, the spots in list order.
        {[&] { a->mCreateExcisions("30", {cut("p1", 1, 1, "A"), cut("p1", 1, 2, "B"), cut("p1", 1, 1, "C")}); },
         {excisions(well("p1", 1, 1, spot("A") + " " + spot("C")) + " " + well("p1", 1, 2, spot("B")))}},
        // The same place on two plates whose keys differ only in case.
        {[&] { a->mCreateExcisions("30", {cut("p1", 1, 1, "A"), cut("P1", 1, 1, "B"), cut("p1", 1, 1, "C")}); },
         {excisions(well("p1", 1, 1, spot("A") + " " + spot("C")) + " " + well("P1", 1, 1, spot("B")))}},
        {[&] { a->mCreateSpotList("not sent", noImage); }, {}},
        {[&] { a->mCreateSpotList("not sent", noGel); }, {}},
        {[&] { a->mCreateSpotList("not sent", whole); }, {request("Create Spot List", "spot_lists(){" + wholeSent + "}")}},
        {[&] { a->mCreateSpotLists("not sent", {noImage}); },
         {request("Create Spot List",
              "spot_lists(){spot_list(qty_units=\"ppm\" coord_origin=\"LL\"){source(gel_pk=\"G1\" image_pk=\"\")"
              "{spots(){spot(number=\"7\" cx=\"12.50\" cy=\"6.70\" sx=\"3.25\" sy=\"2.00\" raw_qty=\"1.000\" "
              "norm_qty=\"0.062\")}}}}")}},
        {[&] { a->mCreateSpotLists("not sent", {}); }, {request("Create Spot List", "spot_lists()")}},
        {[&] { a->mCreateSpotSet("30", {bare, full}); }, {request("Create Spot Set", setsSent)}},
        {[&] { a->mCreateSpotSet("30", {}); }, {request("Create Spot Set", "experiment(pk=\"30\"){spot_sets()}")}},
        {[&] { a->mRemoveSpotSet("SS1"); }, {request("Remove Spot Set", "spot_set(pk=\"SS1\")")}},
    }, "");
  }
}

// Listing with details asks once more per plate and appends each plate's
// full description alone: its wells and attributes once, its listed key;
// without details the plates come without wells, and a name is found only
// as it is spelled.
TEST_F(PlateRequests, PlatesListedWithDetailsHoldTheirWellsAndAttributesOnce) {
  START_LAB(lab, "--seed", seed_);
  std::unique_ptr<DatabaseAdapter> a = connected(lab, false);
  std::vector<DBPlate> plates(1);
  plates[0].name = "kept";
  const std::size_t before = requests(lab).size();
  a->mListPlates(&plates, "30", true);
  const std::vector<std::string> sent = requests(lab);
  ASSERT_EQ(sent.size() - before, 4u);
  EXPECT_EQ(sent[before + 1], request("Get Plate Info", "plate(pk=\"p1\")"));
  EXPECT_EQ(sent[before + 3], request("Get Plate Info", "plate(pk=\"p3\")"));
  ASSERT_EQ(plates.size(), 4u);
  EXPECT_EQ(plates[0].name, "kept");
  struct Want {
    const char* pk;
    const char* name;
    int rows, columns;
    std::size_t wells;
    const char* robot;
  };
  const Want want[] = {{"p1", "first", 8, 12, 2, "R2"}, {"P1", "First", 8, 12, 0, "R3"}, {"p3", "third", 16, 24, 0, "R4"}};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(want[i].pk);
    const DBPlate& p = plates[i + 1];
    EXPECT_EQ(p.pk, want[i].pk);
    EXPECT_EQ(p.name, want[i].name);
    EXPECT_EQ(p.rows, want[i].rows);
    EXPECT_EQ(p.columns, want[i].columns);
    EXPECT_EQ(p.wells.size(), want[i].wells);
    ASSERT_EQ(p.attributes.size(), 1u);
    EXPECT_EQ(p.attributes[0].value, want[i].robot);
  }
  ASSERT_EQ(plates[1].wells.size(), 2u);
  EXPECT_EQ(plates[1].wells[0].row, 1);
  EXPECT_EQ(plates[1].wells[0].column, 2);
  EXPECT_EQ(plates[1].wells[1].sample_name, "Liver B");

  std::vector<DBPlate> plain;
  a->mListPlates(&plain, "30", false);
  ASSERT_EQ(plain.size(), 3u);
  for (const DBPlate& p : plain) {
    EXPECT_TRUE(p.wells.empty()) << p.pk;
    EXPECT_EQ(p.attributes.size(), 1u) << p.pk;
  }
  struct Find {
    const char* name;
    const char* pk;
  };
  for (const Find& f : {Find{"first", "p1"}, Find{"First", "P1"}, Find{"FIRST", ""}, Find{"third ", ""},
                        Find{"", ""}})
    EXPECT_EQ(a->mFindPlate("30", f.name), f.pk) << f.name;
}

// The identifications of a plate's wells with and without a run, a plate
// without wells (no error, nothing appended), its runs, and a fresh plate's
// excisions; the server's refusals reach the caller.
TEST_F(PlateRequests, IdentificationsRunsAndRefusalsAreRead) {
  START_LAB(lab, "--seed", seed_);
  std::unique_ptr<DatabaseAdapter> a = connected(lab, true);
  struct Case {
    const char* plate;
    const char* run;
    std::vector<std::size_t> hits;  // per well
  };
  const Case cases[] = {{"p1", "", {2, 0}}, {"p1", "R1", {1, 0}}, {"p1", "R2", {1, 0}}, {"p3", "", {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.plate) + " run " + c.run);
    std::vector<DBWell> wells(1);
    a->mGetIdentifications(&wells, "30", c.plate, c.run);
    ASSERT_EQ(wells.size(), c.hits.size() + 1);
    for (std::size_t i = 0; i < c.hits.size(); ++i) EXPECT_EQ(wells[i + 1].idents.size(), c.hits[i]);
  }
  std::vector<DBWell> wells;
  a->mGetIdentifications(&wells, "30", "p1", "R1");
  ASSERT_EQ(wells.size(), 2u);
  EXPECT_EQ(wells[0].sample_pk, "S1");
  EXPECT_EQ(wells[0].sample_name, "Liver A");
  ASSERT_EQ(wells[0].idents.size(), 1u);
  const DBIdentHit& hit = wells[0].idents[0];
  EXPECT_EQ(hit.accession, "P02768");
  EXPECT_EQ(hit.identifier, "ALBU");
  EXPECT_FLOAT_EQ(hit.raw_score, 88.5f);
  EXPECT_EQ(hit.num_peptides, 12);
  EXPECT_EQ(hit.sequence, "MKWVT");
  EXPECT_EQ(hit.report_url, "a.html");

  std::vector<DBMSRun> runs(1);
  a->mGetPlateMSRuns(&runs, "30", "p1");
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[1].pk, "R1");
  EXPECT_EQ(runs[1].instrument, "TOF-2");
  EXPECT_EQ(runs[2].type, "ESI");
  runs.clear();
  a->mGetPlateMSRuns(&runs, "30", "p3");
  EXPECT_TRUE(runs.empty());

  // A plate made here takes excisions; one the experiment lacks is refused.
  DBPlate made;
  made.name = "cut run";
  made.plate_type = DB_PLATE_MICROTITER;
  const std::string pk = a->mCreatePlate("30", made);
  ASSERT_FALSE(pk.empty());
  EXPECT_EQ(a->mFindPlate("30", "cut run"), pk);
  EXPECT_EQ(thrown_text([&] { a->mCreateExcisions("30", {cut(pk, 2, 5, "8"), cut(pk, 2, 5, "9")}); }),
            "(nothing thrown)");
  EXPECT_NE(thrown_text([&] { a->mCreateExcision("30", cut("nowhere", 1, 1, "8")); }).find("PLATE NOT FOUND"),
            std::string::npos);
  DBPlate unknown;
  EXPECT_NE(thrown_text([&] { a->mGetPlateInfo(&unknown, "nowhere"); }).find("PLATE NOT FOUND"), std::string::npos);
}

// Replies that succeed with nothing in them: the lists and the plate's
// description fail as the server's fault, a plate without identifications
// is none, and the created plate and excision have no key.
TEST_F(PlateRequests, RepliesWithoutTheirElementsFailOrGiveNothing) {
  START_LAB(lab, "--seed", seed_, "--fault", "bareplates");
  std::unique_ptr<DatabaseAdapter> a = connected(lab, false);
  std::vector<DBPlate> plates;
  std::vector<DBMSRun> runs;
  std::vector<DBWell> wells;
  DBPlate plate;
  struct Case {
    const char* what;
    std::function<void()> run;
    const char* thrown;
  };
  const Case cases[] = {
      {"info", [&] { a->mGetPlateInfo(&plate, "p1"); }, "HA"},
      {"list", [&] { a->mListPlates(&plates, "30", false); }, "HA"},
      {"find", [&] { a->mFindPlate("30", "first"); }, "HA"},
      {"runs", [&] { a->mGetPlateMSRuns(&runs, "30", "p1"); }, "HA"},
      {"identifications", [&] { a->mGetIdentifications(&wells, "30", "p1", ""); }, "(nothing thrown)"},
      {"plate", [&] { EXPECT_EQ(a->mCreatePlate("30", DBPlate()), ""); }, "(nothing thrown)"},
      {"excision", [&] { EXPECT_EQ(a->mCreateExcision("30", cut("p1", 1, 1, "5")), ""); }, "(nothing thrown)"},
  };
  for (const Case& c : cases) EXPECT_EQ(thrown_text(c.run), c.thrown) << c.what;
  EXPECT_TRUE(plates.empty());
  EXPECT_TRUE(runs.empty());
  EXPECT_TRUE(wells.empty());
}
