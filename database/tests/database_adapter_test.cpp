// The laboratory server client against testing/lab_server.py, a real
// process on the loopback address: every request document as the server's
// own parser (xml.etree) read it, the replies read into records and the
// items' flags, the connection per request, the timing tally and its file,
// the preferences refused before connecting, the faults of the wire and of
// the replies and the server's own refusals with what the caller is told,
// and no password in any file the client writes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "database/database_adapter.h"
#include "database/tests/lab_client_fixture.h"
#include "foundation/exceptions.h"
#include "foundation/xml_document.h"
#include "testing/file_text.h"
#include "testing/lab_server.h"
#include "testing/thrown_text.h"
#include "workset/items/item_flags.h"


// Every request of the tables as the server's parser reads it: the envelope
// with the login, the body's elements and attributes in order, the key
// attributes spelled as the server wants them ("experiment_pK" for gels and
// spot sets); and what the replies give.
TEST_F(LabClient, EveryRequestReadsAsTheServerExpectsAndItsReplyIsRead) {
  START_LAB(lab, "--seed", seed_);
  for (bool http : {false, true}) {
    SCOPED_TRACE(http ? "http" : "framed");
    const std::size_t before = requests(lab).size();
    std::unique_ptr<DatabaseAdapter> a = connected(lab, http);
    DBExperiment setup;
    setup.name = "New";
    setup.status = "open";
    setup.samples.resize(3);
    setup.samples[0].number = "1";
    setup.samples[0].name = "s1";
    setup.samples[0].attributes = {{"tissue", "liver"}};
    setup.samples[1].number = "x";
    setup.samples[2].number = " 12";
    setup.samples[2].name = "s12";
    setup.gels.resize(1);
    setup.gels[0].number = "2";
    setup.gels[0].name = "g";
    setup.gels[0].type = DB_GEL_2D;
    setup.gel_samples = {{"1", "2"}};

    std::vector<DBNamePk> projects, experiments, samples, gels, sets;
    std::vector<DBDocument> documents, gelDocuments;
    std::vector<DBGel> gelRecords;
    std::vector<DBSample> sampleRecords;
    std::vector<DBExperiment> experimentRecords;
    DBExperiment info;
    DBDocument found, byKey;
    std::string created;
    expect_sent(lab, {
        {[&] { a->mListProjects(&projects); }, {envelope("List Projects")}},
        {[&] { a->mListExperiments(&experiments, "1"); }, {envelope("List Experiments") + "{root(project_pk=\"1\")}"}},
        {[&] { a->mListExperimentRecords(&experimentRecords, "1"); },
         {envelope("List Experiments") + "{root(project_pk=\"1\")}"}},
        {[&] { a->mListSamples(&samples, "17"); }, {envelope("List Samples") + "{root(experiment_pk=\"17\")}"}},
        {[&] { a->mListSampleRecords(&sampleRecords, "17"); },
         {envelope("List Samples") + "{root(experiment_pk=\"17\")}"}},
        {[&] { a->mListGels(&gels, "17"); }, {envelope("List Gels") + "{root(experiment_pK=\"17\")}"}},
        {[&] { a->mListGelRecords(&gelRecords, "17"); }, {envelope("List Gels") + "{root(experiment_pK=\"17\")}"}},
        {[&] { a->mListSpotSets(&sets, "17"); }, {envelope("List Spot Sets") + "{root(experiment_pK=\"17\")}"}},
        {[&] { a->mListDocuments(&documents, "17"); }, {envelope("List Documents") + "{root(experiment_pk=\"17\")}"}},
        {[&] { a->mListGelDocuments(&gelDocuments, "S1", "G1"); },
         {envelope("List Documents") + "{root(sample_pk=\"S1\" gel_pk=\"G1\")}"}},
        {[&] { byKey = a->mGetDocumentInfo("D1"); }, {envelope("Get Document Info") + "{document(pk=\"D1\")}"}},
        {[&] { EXPECT_TRUE(a->mFindDocument(&found, "17", "liver.ms")); },
         {envelope("Get Document Info") + "{document(name=\"liver.ms\" experiment_pk=\"17\")}"}},
        {[&] { a->mGetExperimentInfo(&info, "17", false); },
         {envelope("Get Experiment Info") + "{experiment(pk=\"17\" show_details=\"no\")}"}},
        {[&] { EXPECT_EQ(a->mGetFirstExperiment("1").pk, "17"); },
         {envelope("List Experiments") + "{root(project_pk=\"1\")}"}},
        {[&] { created = a->mSetupExperiment("1", setup); },
         {envelope("Setup Experiment") +
          "{project(pK=\"1\"){experiment(name=\"New\" status=\"open\"){samples(){sample(number=\"1\" "
          "name=\"s1\"){attributes(){attribute(name=\"tissue\" value=\"liver\")}} sample() sample(number=\"12\" "
          "name=\"s12\")} gels(){gel(number=\"2\" name=\"g\" type=\"2D\")} sample_gels(){sample_gel(sample_number=\"1\" "
          "gel_number=\"2\")}}}}"}},
        {[&] { a->mLockExperiment("18"); }, {envelope("Lock Experiment") + "{experiment(pk=\"18\")}"}},
        {[&] { a->mUnlockExperiment("18"); }, {envelope("Unlock Experiment") + "{experiment(pk=\"18\")}"}},
        {[&] { a->mCancelCheckout("D1"); },
         {envelope("Cancel Checkout") + "{documents(all=\"no\"){document(pk=\"D1\")}}"}},
        {[&] { a->mCancelCheckoutList({{"a", "D1"}, {"b", ""}, {"c", "D2"}}); },
         {envelope("Cancel Checkout") + "{documents(all=\"no\"){document(pk=\"D1\") document(pk=\"D2\")}}"}},
        {[&] { a->mCancelCheckoutList({{"b", ""}}); }, {envelope("Cancel Checkout") + "{documents(all=\"no\")}"}},
        {[&] { a->mRemoveGelImage("G2", ""); }, {envelope("Remove Gel Image") + "{image(gel_pk=\"G2\")}"}},
        {[&] { a->mRemoveGelImage("G1", "D1"); },
         {envelope("Remove Gel Image") + "{image(gel_pk=\"G1\" document_pk=\"D1\")}"}},
        {[&] { EXPECT_NE(a->mGetStatus().find("Server is  : running\n"), std::string::npos); },
         {envelope("Get Status")}},
        // The pks of the keys are read without a request.
        {[&] { EXPECT_EQ(a->mGetDocumentGelKey(""), ""); }, {}},
    }, "");
    EXPECT_EQ(requests(lab).size() - before, 23u);
    if (http) continue;
    // What the replies gave, once.
    ASSERT_EQ(projects.size(), 1u);
    EXPECT_EQ(projects[0].name, "Proteomics");
    ASSERT_EQ(experiments.size(), 2u);
    EXPECT_EQ(experiments[1].pk, "18");
    ASSERT_EQ(sampleRecords.size(), 2u);
    ASSERT_EQ(sampleRecords[0].attributes.size(), 1u);
    EXPECT_EQ(sampleRecords[0].attributes[0].value, "liver");
    ASSERT_EQ(gelRecords.size(), 2u);
    EXPECT_EQ(gelRecords[0].type, DB_GEL_2D);
    EXPECT_EQ(gelRecords[1].type, DB_GEL_1D);
    ASSERT_EQ(gelRecords[0].images.size(), 1u);
    EXPECT_EQ(gelRecords[0].images[0].document_pk, "D1");
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].pk, "SS1");
    ASSERT_EQ(documents.size(), 5u);
    EXPECT_EQ(documents[2].mGetClaimText(), "mira on lab2");
    EXPECT_EQ(byKey.size, 9);
    EXPECT_EQ(found.pk, "D2");
    EXPECT_EQ(info.gel_samples.size(), 2u);
    EXPECT_EQ(info.mFindSampleOfDocument("D1"), "S1");
    EXPECT_FALSE(created.empty());
    // Listing into a vector that holds entries appends.
    a->mListProjects(&projects);
    EXPECT_EQ(projects.size(), 2u);
  }
}

// The check-outs, locks and removals, and the lookups made of other
// requests, over both transports: what each sends, what it leaves on the
// items' flags, and what it answers.
TEST_F(LabClient, CheckOutsLocksRemovalsAndLookupsReadAsTheServerExpects) {
  constexpr uint32_t kClaim = WS_CHECKED_OUT | WS_CHK_IN_REQ;
  const auto claim = [](const ItemPtr& item) { return item->mGetFlagWord() & kClaim; };
  const std::string cancelHeld = request("Cancel Checkout", "documents(all=\"no\"){document(pk=\"D5\")}");
  const std::string infoD1 = request("Get Document Info", "document(pk=\"D1\")");
  for (bool http : {false, true}) {
    SCOPED_TRACE(http ? "http" : "framed");
    START_LAB(lab, "--seed", seed_);
    std::unique_ptr<DatabaseAdapter> a = connected(lab, http);
    const std::string folder = dir_.path("items");
    const ItemPtr held = text_item(folder, "held.txt", "17", "D5"), local = text_item(folder, "local.txt", "", ""),
                  muscle = text_item(folder, "muscle.ms", "18", "");
    expect_sent(
        lab,
        {
            // A check-out given up clears the item's claim.
            {[&] {
               held->mSetFlags(kClaim);
               a->mCancelCheckoutItem(file_of(held));
               EXPECT_EQ(claim(held), 0u);
             },
             {cancelHeld}},
            // Items without a key send nothing, and their claim goes as well.
            {[&] {
               held->mSetFlags(kClaim);
               local->mSetFlags(kClaim);
               a->mCancelCheckoutItems({file_of(held), file_of(local), nullptr});
               EXPECT_EQ(claim(held), 0u);
               EXPECT_EQ(claim(local), 0u);
             },
             {cancelHeld}},
            {[&] {
               a->mLockItem(file_of(muscle));
               EXPECT_EQ(claim(muscle), uint32_t(WS_CHECKED_OUT));
             },
             {request("Lock Experiment", "experiment(pk=\"18\")")}},
            {[&] {
               a->mUnlockItem(file_of(muscle));
               EXPECT_EQ(claim(muscle), 0u);
             },
             {request("Unlock Experiment", "experiment(pk=\"18\")")}},
            // An item that did not come from the server: nothing is sent and
            // its flags stay as they were.
            {[&] {
               a->mLockItem(file_of(local));
               EXPECT_EQ(claim(local), 0u);
               local->mSetFlags(WS_CHECKED_OUT);
               a->mUnlockItem(file_of(local));
               EXPECT_EQ(claim(local), uint32_t(WS_CHECKED_OUT));
             },
             {}},
            // The user's own check-out is given up before the removal; another
            // user's is left to the server, which refuses.
            {[&] { a->mRemoveDocument("D4"); },
             {request("Get Document Info", "document(pk=\"D4\")"),
              request("Cancel Checkout", "documents(all=\"no\"){document(pk=\"D4\")}"),
              request("Remove Document", "document(pk=\"D4\")")}},
            {[&] {
               EXPECT_EQ(thrown_text([&] { a->mRemoveDocument("D3"); }),
                         "Unable to 'Remove Document'. ' : FAILURE: DOCUMENT IS CHECKED OUT");
             },
             {request("Get Document Info", "document(pk=\"D3\")"), request("Remove Document", "document(pk=\"D3\")")}},
            {[&] {
               DBDocument gone;
               EXPECT_FALSE(a->mFindDocument(&gone, "17", "mine.gsp"));
             },
             {request("Get Document Info", "document(name=\"mine.gsp\" experiment_pk=\"17\")")}},
            {[&] { a->mGetDocumentInfo2(nullptr, "D1"); }, {}},
            {[&] {
               EXPECT_EQ(a->mGetDocumentGelKey("D1"), "G1");
               EXPECT_EQ(a->mGetDocumentImageKey("D1"), "I1");
               EXPECT_EQ(a->mGetDocumentSampleKey("D1"), "S1");
             },
             {infoD1, infoD1, infoD1}},
            {[&] {
               EXPECT_EQ(a->mGetDocumentImageKey(""), "");
               EXPECT_EQ(a->mGetDocumentSampleKey(""), "");
             },
             {}},
            // A member is listed by its name and its key together: the name
            // under another key is not.
            {[&] {
               EXPECT_TRUE(a->mProjectExists({"Proteomics", "1"}));
               EXPECT_FALSE(a->mProjectExists({"Proteomics", "17"}));
             },
             {envelope("List Projects"), envelope("List Projects")}},
            {[&] {
               EXPECT_TRUE(a->mExperimentExists("1", {"Muscle", "18"}));
               EXPECT_FALSE(a->mExperimentExists("1", {"Liver", "18"}));
             },
             {request("List Experiments", "root(project_pk=\"1\")"),
              request("List Experiments", "root(project_pk=\"1\")")}},
            {[&] {
               EXPECT_TRUE(a->mSampleExists("17", {"Liver B", "S2"}));
               EXPECT_FALSE(a->mSampleExists("17", {"Liver A", "S2"}));
             },
             {request("List Samples", "root(experiment_pk=\"17\")"),
              request("List Samples", "root(experiment_pk=\"17\")")}},
            {[&] {
               EXPECT_TRUE(a->mGelExists("17", {"gel 2", "G2"}));
               EXPECT_FALSE(a->mGelExists("17", {"gel 1", "G2"}));
             },
             {request("List Gels", "root(experiment_pK=\"17\")"), request("List Gels", "root(experiment_pK=\"17\")")}},
        },
        "");
  }
}

// What the server itself refuses, as the caller is told: a key attribute
// spelled otherwise than the command's own; a login of a wrong password,
// an unknown user or a database the user is not in; and every command but
// "Get Status" while it is paused (a check-out given up then still clears
// the item's claim: that reply is not checked). Its command log shows
// every command's login with the password masked.
TEST_F(LabClient, TheServerRefusesMisspelledKeysForeignLoginsAndWorkWhilePaused) {
  START_LAB(lab, "--seed", seed_);
  std::unique_ptr<DatabaseAdapter> a = connected(lab, false);
  // A command with one element of one attribute (or none), sent and checked.
  const auto sent = [&](int32_t code, const char* tag, const char* attribute) {
    XMLDocument request, reply;
    XMLDocNode* command = a->mNewRequest(&request, code);
    if (tag) command->mAddElement(tag)->mSetAttribute(attribute, "17");
    a->mSendRequest(request);
    a->mReceiveReply(&reply, true);
    return thrown_text([&] { a->mCheckResult(reply); });
  };
  struct Spelling {
    int32_t code;
    const char* tag;
    const char* attribute;
    const char* text;
  };
  const Spelling spellings[] = {
      {DB_CMD_LIST_GELS, "root", "experiment_pk",
       "Unable to 'List Gels'. ' : FAILURE: ATTRIBUTE experiment_pK SPELLED experiment_pk"},
      {DB_CMD_LIST_SPOT_SETS, "root", "EXPERIMENT_PK",
       "Unable to 'List Spot Sets'. ' : FAILURE: ATTRIBUTE experiment_pK SPELLED EXPERIMENT_PK"},
      {DB_CMD_LIST_SAMPLES, "root", "experiment_pK",
       "Unable to 'List Samples'. ' : FAILURE: ATTRIBUTE experiment_pk SPELLED experiment_pK"},
      {DB_CMD_SETUP_EXPERIMENT, "project", "pk",
       "Unable to 'Setup Experiment'. ' : FAILURE: ATTRIBUTE pK SPELLED pk"},
  };
  for (const Spelling& c : spellings) EXPECT_EQ(sent(c.code, c.tag, c.attribute), c.text);

  struct Login {
    const char* user;
    const char* password;
    const char* database;
    const char* text;
  };
  const Login logins[] = {
      {kUser, kPassword, kDatabase, "(nothing thrown)"},
      {kUser, "pw-kx93!", kDatabase, "Unable to 'Test Logon'. ' : FAILURE: INVALID USER NAME OR PASSWORD"},
      {"mira", kPassword, kDatabase, "Unable to 'Test Logon'. ' : FAILURE: INVALID USER NAME OR PASSWORD"},
      {kUser, kPassword, "labdb", "Unable to 'Test Logon'. ' : FAILURE: UNKNOWN DATABASE labdb"},
  };
  for (const Login& c : logins) {
    DatabaseAdapter::sSetLogin(c.user, c.password, c.database, kStation);
    EXPECT_EQ(sent(DB_CMD_TEST_LOGON, nullptr, nullptr), c.text) << c.user << " " << c.password << " " << c.database;
  }
  DatabaseAdapter::sSetLogin(kUser, kPassword, kDatabase, kStation);

  lab.pause(true);
  std::vector<DBNamePk> projects;
  EXPECT_EQ(thrown_text([&] { a->mListProjects(&projects); }),
            "Unable to 'List Projects'. ' : FAILURE: SERVER IS PAUSED");
  EXPECT_NE(a->mGetStatus().find("Server is  : paused\n"), std::string::npos);
  const ItemPtr held = text_item(dir_.path("items"), "held.txt", "17", "D5");
  held->mSetFlags(WS_CHECKED_OUT | WS_CHK_IN_REQ);
  EXPECT_EQ(thrown_text([&] { a->mCancelCheckoutItems({file_of(held)}); }), "(nothing thrown)");
  EXPECT_EQ(held->mGetFlagWord() & (WS_CHECKED_OUT | WS_CHK_IN_REQ), 0u);
  lab.pause(false);
  a->mListProjects(&projects);
  EXPECT_EQ(projects.size(), 1u);

  const std::vector<std::string> log = lab.commandLines();
  EXPECT_EQ(log.size(), requests(lab).size());
  EXPECT_EQ(log.front(), "List Gels\tLabDB\tann\tpassword=***\tws1\t17");
  for (const std::string& line : log) {
    EXPECT_NE(line.find("\tpassword=***\t"), std::string::npos) << line;
    EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
  }
}

// Codes 0 and 38 send "Unknown command" and are not timed; a request built
// twice keeps only the second command; each request after a reply goes on
// a connection of its own.
TEST_F(LabClient, UnknownCodesAreSentUntimedAndEachRequestHasItsOwnConnection) {
  START_LAB(lab, "--seed", seed_);
  std::unique_ptr<DatabaseAdapter> a = connected(lab, false);
  for (int32_t code : {0, 38, 1000}) {
    XMLDocument request, reply;
    a->mNewRequest(&request, DB_CMD_LIST_PROJECTS);
    a->mNewRequest(&request, code);
    a->mSendRequest(request);
    a->mReceiveReply(&reply, false);
    EXPECT_EQ(thrown_text([&] { a->mCheckResult(reply); }),
              "Unable to 'Unknown command'. ' : FAILURE: UNKNOWN COMMAND Unknown command");
  }
  std::vector<DBNamePk> list;
  a->mListProjects(&list);
  a->mListProjects(&list);
  EXPECT_EQ(requests(lab)[0], envelope("Unknown command"));
  EXPECT_EQ(connections(lab), (std::vector<std::string>{"1", "2", "3", "4", "5"}));
  const auto& tally = db_client_state().tally;
  EXPECT_EQ(tally[DB_CMD_UNKNOWN].count, 0);
  EXPECT_EQ(tally[DB_CMD_LIST_PROJECTS].count, 2);
}

// The tally file: the header of the 38 names once, then a row of means per
// departure, halves rounded to even; a row with nothing timed is 38 zeros.
TEST_F(LabClient, TheTallyFileHasOneHeaderAndARowOfMeansPerWrite) {
  std::string header, zeros, means;
  for (int32_t code = 0; code < DB_CMD_COUNT; ++code) {
    const char* end = code + 1 < DB_CMD_COUNT ? "\t" : "\n";
    header += std::string("\"") + db_command_name(code) + "\"" + end;
    zeros += std::string("\"0\"") + end;
    const char* mean = code == DB_CMD_LIST_PROJECTS ? "2" : code == DB_CMD_LIST_GELS ? "4" : code == 1 ? "3" : "0";
    means += std::string("\"") + mean + "\"" + end;
  }
  DatabaseAdapter::sResetCommandTally();
  DatabaseAdapter::sWriteCommandTally();
  auto& tally = db_client_state().tally;
  tally[DB_CMD_LIST_PROJECTS] = {5, 2};  // 2.5 -> 2
  tally[DB_CMD_LIST_GELS] = {7, 2};      // 3.5 -> 4
  tally[1] = {8, 3};                     // 2.67 -> 3
  DatabaseAdapter::sWriteCommandTally();
  EXPECT_EQ(read_file_text(dir_.path("logs/DBAdapterCommandTally.xls")), header + zeros + means);
}

// The preferences refused before any connection: a missing host, a port of
// no number or 0, and one outside 1 to 65535 (whose low 16 bits would be
// another port), named.
TEST_F(LabClient, MissingOrOutOfRangePreferencesAreRefusedBeforeConnecting) {
  struct Case {
    const char* host;
    const char* port;
    const char* text;
  };
  const Case cases[] = {
      {"", "4000", "Server host not specified in preferences."},
      {"  ", "4000", "Server host not specified in preferences."},
      {"", "abc", "Server host not specified in preferences."},
      {"127.0.0.1", "", "Server port not specified in preferences."},
      {"127.0.0.1", "0", "Server port not specified in preferences."},
      {"127.0.0.1", "abc", "Server port not specified in preferences."},
      {"127.0.0.1", "65536", "The server port \"65536\" of the preferences is outside 1 to 65535."},
      {"127.0.0.1", "65537", "The server port \"65537\" of the preferences is outside 1 to 65535."},
      {"127.0.0.1", "-1", "The server port \"-1\" of the preferences is outside 1 to 65535."},
  };
  for (const Case& c : cases) {
    shell_.values["db_server_host"] = c.host;
    shell_.values["db_server_port"] = c.port;
    DatabaseAdapter a;
    EXPECT_EQ(thrown_text([&] { a.mConnect(); }), c.text) << c.host << " " << c.port;
    EXPECT_EQ(a.mSocket(), nullptr);
  }
}

// What the caller is told of each fault of the wire and of the replies,
// over both transports.
TEST_F(LabClient, FaultsOfTheWireAndOfTheRepliesReachTheCallerWithTheirTexts) {
  struct Case {
    const char* fault;
    bool http;
    const char* text;  // a part of what the caller is told
  };
  const Case cases[] = {
      {"refused", false, "refused"},
      {"refused", true, "refused"},
      {"silence", false, "SocketError: Timeout."},
      {"silence", true, "SocketError: Timeout."},
      {"halfreply", false, "closed early"},
      {"halfreply", true, "closed early"},
      {"malformed", false, "XML"},
      {"malformed", true, "XML"},
      {"noresult", false, "Response document missing RESULT element."},
      {"noresult", true, "Response document missing RESULT element."},
      {"novalue", false, "Unable to 'List Projects'. ' : : Unknown"},
      {"novalue", true, "Unable to 'List Projects'. ' : : Unknown"},
      {"paused", false, "Unable to 'List Projects'. ' : FAILURE: SERVER IS PAUSED"},
      {"status401", true, "uthori"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fault) + (c.http ? " http" : " framed"));
    START_LAB(lab, "--seed", seed_, "--fault", c.fault);
    use(lab, c.http);
    DatabaseAdapter a;
    if (std::string(c.fault) == "silence") a.mSetTimeoutMs(kShortTimeoutMs);
    const std::string text = thrown_text([&] {
      a.mConnect();
      std::vector<DBNamePk> list;
      a.mListProjects(&list);
    });
    EXPECT_NE(text.find(c.text), std::string::npos) << text;
  }
  // A wrong password is the server's refusal.
  START_LAB(lab, "--seed", seed_);
  DatabaseAdapter::sSetLogin(kUser, "wrong", kDatabase, kStation);
  std::unique_ptr<DatabaseAdapter> a = connected(lab, false);
  std::vector<DBNamePk> list;
  EXPECT_EQ(thrown_text([&] { a->mListProjects(&list); }),
            "Unable to 'List Projects'. ' : FAILURE: INVALID USER NAME OR PASSWORD");
}

// The result checks on replies as they come: success in any case, an error
// without its ERROR element, the not-found test exact in case and reading
// only the first 18 characters.
TEST_F(LabClient, ResultChecksReadValueAndErrorText) {
  struct Case {
    const char* reply;
    const char* checked;   // what mCheckResult says, "" when it passes
    const char* notFound;  // "true", "false" or the text it throws
  };
  const Case cases[] = {
      {"<r><result value=\"success\"/></r>", "", "false"},
      {"<r><result value=\"SUCCESS\"/></r>", "", "false"},
      {"<r><result value=\"FAILURE\"/></r>", "Unable to 'Get Document Info'. ' : FAILURE: Unknown",
       "Unable to 'Get Document Info'. ' : FAILURE: Unknown"},
      {"<r><result value=\"FAILURE\"><x><ERROR>DOCUMENT NOT FOUND: a.scn</ERROR></x></result></r>",
       "Unable to 'Get Document Info'. ' : FAILURE: DOCUMENT NOT FOUND: a.scn", "true"},
      {"<r><result value=\"FAILURE\"><ERROR>document not found</ERROR></result></r>",
       "Unable to 'Get Document Info'. ' : FAILURE: document not found",
       "Unable to 'Get Document Info'. ' : FAILURE: document not found"},
      {"<r><result value=\"FAILURE\"><ERROR>DOCUMENT IS CHECKED OUT</ERROR></result></r>",
       "Unable to 'Get Document Info'. ' : FAILURE: DOCUMENT IS CHECKED OUT",
       "Unable to 'Get Document Info'. ' : FAILURE: DOCUMENT IS CHECKED OUT"},
      {"<r><answer/></r>", "Response document missing RESULT element.", "HA"},
  };
  DatabaseAdapter a;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    XMLDocument request, reply;
    ASSERT_TRUE(reply.mParseText(c.reply));
    a.mNewRequest(&request, DB_CMD_GET_DOCUMENT_INFO);
    const std::string notFound = [&]() -> std::string {
      try {
        return a.mIsNotFoundReply(reply) ? "true" : "false";
      } catch (const CTLException& e) {
        return e.text();
      }
    }();
    EXPECT_EQ(notFound, c.notFound);
    const std::string checked = thrown_text([&] { a.mCheckResult(reply); });
    EXPECT_EQ(checked, *c.checked ? std::string(c.checked) : std::string("(nothing thrown)"));
  }
}

// A found document needs a key: a reply of success without a "document"
// fails naming the command, so that no item is given an empty key; the
// server's "DOCUMENT NOT FOUND" is the answer false.
TEST_F(LabClient, FindingADocumentNeedsTheDocumentWithItsKey) {
  {
    START_LAB(lab, "--seed", seed_);
    std::unique_ptr<DatabaseAdapter> a = connected(lab, false);
    DBDocument record;
    record.name = "untouched";
    EXPECT_FALSE(a->mFindDocument(&record, "17", "missing.scn"));
    EXPECT_EQ(record.name, "untouched");
    EXPECT_TRUE(a->mFindDocument(&record, "17", "a.scn"));
    EXPECT_EQ(record.pk, "D1");
  }
  START_LAB(lab, "--seed", seed_, "--fault", "nodocument");
  std::unique_ptr<DatabaseAdapter> a = connected(lab, true);
  DBDocument record;
  EXPECT_EQ(thrown_text([&] { a->mFindDocument(&record, "17", "a.scn"); }),
            "The reply to 'Get Document Info' for a.scn names no document.");
}

// Every document exchanged is dumped in the log folder with the password
// masked and a body as its length; a log folder that cannot be written
// stops nothing and is noted once.
TEST_F(LabClient, DumpsMaskThePasswordAndBodiesAndAFullLogFolderStopsNothing) {
  START_LAB(lab, "--seed", seed_);
  {
    std::unique_ptr<DatabaseAdapter> a = connected(lab, true);
    const std::string path = dir_.path("up.txt");
    write_file_text(path, std::string(3000, 'q'));
    EXPECT_FALSE(a->mSaveDataFile("17", path, true).empty());
    DBExperiment info;
    a->mGetExperimentInfo(&info, "17", true);
  }
  const std::string logs = all_files(dir_.path("logs"));
  EXPECT_EQ(logs.find(kPassword), std::string::npos);
  EXPECT_NE(logs.find("[4000 base64 characters]"), std::string::npos);
  EXPECT_EQ(logs.find(std::string(100, 'c')), std::string::npos);
  EXPECT_NE(logs.find("name=\"Liver\""), std::string::npos);  // exptInfo.txt
  struct stat st {};
  ASSERT_EQ(::stat(dir_.path("logs/exptInfo.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The log folder is a file now: nothing can be dumped there.
  std::filesystem::remove_all(dir_.path("logs"));
  write_file_text(dir_.path("logs"), "in the way");
  std::unique_ptr<DatabaseAdapter> a = connected(lab, false);
  std::vector<DBNamePk> list;
  EXPECT_NO_THROW(a->mListProjects(&list));
  EXPECT_NO_THROW(a->mListProjects(&list));
  EXPECT_EQ(list.size(), 2u);
  EXPECT_TRUE(db_client_state().dumpFailureNoted);
}

// Two experiments that name the same sample and gel keys, seeded from a
// folder tree and from JSON: a key is the server's one sample or gel, so
// each experiment's record holds that same record (its name and attributes
// as first given) beside its own, the shared gel showing the images of
// both, and every pair of an experiment has its scan among its own
// documents.
TEST_F(LabClient, ExperimentsThatNameTheSameSampleAndGelKeysShareThem) {
  const std::string tree = dir_.path("tree");
  const auto experimentFolder = [&](const std::string& name, const std::string& manifest,
                                    const std::vector<std::string>& scans) {
    const std::string folder = tree + "/Proteomics/" + name;
    std::filesystem::create_directories(folder);
    for (const std::string& scan : scans) write_file_text(folder + "/" + scan, "scan " + name + " " + scan);
    write_file_text(folder + "/.server.xml", manifest);
  };
  experimentFolder("Liver",
                   "<experiment><sample name=\"Liver\" pk=\"S7\"><attribute name=\"tissue\" value=\"liver\"/>"
                   "</sample><gel pk=\"G1\" sample=\"S7\" document=\"a.gsc\"/></experiment>",
                   {"a.gsc"});
  experimentFolder("Spleen",
                   "<experiment><sample name=\"Liver again\" pk=\"S7\"/><sample name=\"Spleen\" pk=\"S8\"/>"
                   "<gel pk=\"G1\" sample=\"S7\" document=\"a.gsc\"/><gel pk=\"G9\" sample=\"S8\" "
                   "document=\"b.gsc\"/></experiment>",
                   {"a.gsc", "b.gsc"});
  const std::string json = dir_.path("shared.json");
  write_file_text(json, R"({
    "users": [{"name": "ann", "password": "pw-Kx93!", "databases": ["LabDB"]}],
    "projects": [{"pk": "P1", "name": "Proteomics", "experiments": [
      {"pk": "E1_1", "name": "Liver",
       "samples": [{"pk": "S7", "name": "Liver", "attributes": [["tissue", "liver"]]}],
       "gels": [{"pk": "G1", "name": "G1", "type": "2D",
                 "images": [{"pk": "IG1", "name": "a.gsc", "document_pk": "D1_1_1", "sample_pk": "S7"}]}],
       "gel_samples": [["S7", "G1"]],
       "documents": [{"pk": "D1_1_1", "name": "a.gsc", "text": "scan"}]},
      {"pk": "E1_2", "name": "Spleen",
       "samples": [{"pk": "S7", "name": "Liver again"}, {"pk": "S8", "name": "Spleen"}],
       "gels": [{"pk": "G1", "name": "G1", "type": "2D",
                 "images": [{"pk": "IG1", "name": "a.gsc", "document_pk": "D1_2_1", "sample_pk": "S7"}]},
                {"pk": "G9", "name": "G9", "type": "2D",
                 "images": [{"pk": "IG9", "name": "b.gsc", "document_pk": "D1_2_2", "sample_pk": "S8"}]}],
       "gel_samples": [["S7", "G1"], ["S8", "G9"]],
       "documents": [{"pk": "D1_2_1", "name": "a.gsc", "text": "scan"},
                     {"pk": "D1_2_2", "name": "b.gsc", "text": "scan"}]}]}]
  })");
  // An experiment's record on one line: samples with attributes, gels with
  // their images (key, document, sample), pairs.
  const auto shape = [](const DBExperiment& e) {
    std::string out;
    for (const DBSample& s : e.samples) {
      out += s.pk + " " + s.name;
      for (const DBAttribute& a : s.attributes) out += " " + a.name + "=" + a.value;
      out += "; ";
    }
    for (const DBGel& g : e.gels) {
      out += g.pk + "[";
      for (const DBImage& i : g.images) out += i.pk + ":" + i.document_pk + ":" + i.sample_pk + " ";
      out += "]; ";
    }
    for (const DBGelSample& p : e.gel_samples) out += p.sample_pk + "/" + p.gel_pk + " ";
    return out;
  };
  const std::vector<std::vector<std::string>> servers = {{"--tree", tree, "--user", "ann:pw-Kx93!:LabDB"},
                                                         {"--seed", json}};
  for (const std::vector<std::string>& args : servers) {
    SCOPED_TRACE(args[0]);
    if (!PeerServer::available()) GTEST_SKIP() << "/usr/bin/python3 is not installed";
    LabServerProcess lab(args);
    ASSERT_EQ(lab.ports.size(), 2u) << "the laboratory server did not start";
    std::unique_ptr<DatabaseAdapter> a = connected(lab, false);
    DBExperiment liver, spleen;
    EXPECT_EQ(thrown_text([&] {
                a->mGetExperimentInfo(&liver, "E1_1", true);
                a->mGetExperimentInfo(&spleen, "E1_2", true);
              }),
              "(nothing thrown)");
    // The shared gel's second image, of the second experiment's document,
    // has a key of its own.
    const std::string sharedGel = "G1[IG1:D1_1_1:S7 IG1_2:D1_2_1:S7 ]; ";
    EXPECT_EQ(shape(liver), "S7 Liver tissue=liver; " + sharedGel + "S7/G1 ");
    EXPECT_EQ(shape(spleen), "S7 Liver tissue=liver; S8 Spleen; " + sharedGel + "G9[IG9:D1_2_2:S8 ]; S7/G1 S8/G9 ");
    EXPECT_TRUE(liver.mAllPairsHaveScan());
    EXPECT_TRUE(spleen.mAllPairsHaveScan());
    EXPECT_EQ(spleen.mFindGelOfDocument("D1_2_1"), "G1");
    EXPECT_EQ(spleen.mFindSampleOfDocument("D1_2_2"), "S8");
    std::vector<DBNamePk> samples;
    a->mListSamples(&samples, "E1_2");
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples[0].pk + " " + samples[1].pk, "S7 S8");
    EXPECT_EQ(lab.recorded("errors.log"), "");
  }
}
