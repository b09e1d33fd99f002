// The identification service's client against testing/ident_service.py, a
// real service on the loopback address: the request documents, plates,
// server information, the samples of a gel with their curated hits, an
// upload listed back with its cut spots, replies carried as escaped text,
// logins (refused, cancelled, right on a later try, no password left in any
// file), the preferences' server test and its faults, and the web pages
// handed to the opener.
#include "annotations/ambrova_interface.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "analysis/tests/analysis_fixture.h"
#include "excision/micro_titer_plate.h"
#include "foundation/exceptions.h"
#include "foundation/xml_document.h"
#include "reports/external_viewer.h"
#include "security/service_login.h"
#include "shell/install_paths.h"
#include "shell/preferences.h"
#include "testing/alert_steps.h"
#include "testing/file_text.h"
#include "testing/panel_run.h"
#include "testing/peer_server.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace {

// Path, namespace and service name are passed on from here: start() hands path and namespace to
// the service's command line and client() sets all three on the client, so the two sides cannot
// drift apart.
constexpr const char* kPath = "/AmbrovaWebServices/Identifier.asmx";
constexpr const char* kNamespace = "http://example.invalid/ambrova";
constexpr const char* kService = "ProcessRequest";
constexpr const char* kUser = "lab";
// The service checks a login against the hash in the entry below, so a change of this text needs
// the hash computed anew. It is also searched for in files, so it should be a text that turns up
// nowhere by chance.
constexpr const char* kPassword = "s3cret-Bench";
// hashlib.pbkdf2_hmac("sha256", kPassword, salt, 1000) of the seed's user.
constexpr const char* kUserEntry =
    R"({"name": "lab", "salt": "67656c766172612d6c61622d73616c74", "iterations": 1000,)"
    R"( "hash": "183cea214a3572826f6a6b4abd67b8f54d4a82e5cc7f48226639d393b0b1120d"})";
// Rows and columns count from 1 here, while mWellIndexAt counts from 0. S3 lies in row 9 of an
// 8-row plate, S4 in the last well of a 16 by 24 plate, and P-19's 8 by 24 fits neither plate
// type.
constexpr const char* kPlates = R"([
  {"id": "P-17", "name": "plate one", "barcode": "BC-0001", "rows": 8, "columns": 12,
   "samples": [{"id": "S1", "name": "101 spot", "row": 1, "column": 2, "spot": "101", "gel": "liver"},
               {"id": "S2", "name": "102 spot", "row": 8, "column": 12, "spot": "102", "gel": "liver"},
               {"id": "S3", "name": "stray", "row": 9, "column": 1, "spot": "103", "gel": "liver"}]},
  {"id": "P-18", "name": "big plate", "barcode": "BC-0002", "rows": 16, "columns": 24,
   "samples": [{"id": "S4", "name": "104 spot", "row": 16, "column": 24, "spot": "104", "gel": "liver"}]},
  {"id": "P-19", "name": "odd plate", "barcode": "", "rows": 8, "columns": 24}
])";
// The samples the service holds for two gels; the second hit of the first
// sample names its id in an element rather than an attribute.
constexpr const char* kGelSamples = R"json([
  {"gel": "7001", "id": "GS-1", "name": "1203 (liver 2)", "status": "Identified",
   "hits": [{"hit_id": "H-11", "accession": "P02768", "description": "Serum albumin", "mw": "69.3"},
            {"hit_id": "H-12", "hit_id_as": "element", "accession": "P68871", "score": "88.5"}]},
  {"gel": "7001", "id": "GS-2", "name": "1305(liver 2)", "status": "Pending"},
  {"gel": "7002", "id": "GS-3", "name": "77 kidney", "status": "Identified", "hits": [{"hit_id": "H-31"}]}
])json";
// Short, because the service's "silence" fault is expected to end in a timeout, and that case
// waits this long.
constexpr int kTimeoutMs = 1500;

// Runs the client against a service process of its own, with the home, settings and log places
// moved into a temporary directory. Logins block inside mLogin while a panel is up, so their
// answers are queued beforehand by answer_logins() and carried out by steps that arm one another.
class AmbrovaClient : public AnalysisSetTest {
 protected:
  // The paths are saved before they are overwritten. Credentials outlive a client within the
  // process, so without the forgetting here a password from an earlier test would log this one in
  // with no panel.
  void SetUp() override {
    AnalysisSetTest::SetUp();
    saved_paths_ = install_paths();
    install_paths().user_prm_dir = home_.mkdir("lab_gelvara.prm");
    install_paths().user_folder = home_.mkdir("settings");
    ambrova_forget_credentials();
    ambrova_set_timeout_ms(kTimeoutMs);
  }
  // Undoes SetUp in the opposite order, the base fixture last.
  void TearDown() override {
    ambrova_forget_credentials();
    ambrova_set_timeout_ms(0);
    install_paths() = saved_paths_;
    AnalysisSetTest::TearDown();
  }

  // A seed of the service's data: the plates, and the user when asked.
  std::string seed(bool withUser, const std::string& title = "Our Ambrova") const {
    // The JSON is put together as text: the outer brace opened here is closed in the return. The
    // title goes in unescaped, so it must hold no quotation mark or backslash; an empty one leaves
    // the key out. Each call writes the same seed.json again.
    std::string s = R"({"server": {"name": "Lab identification", "type": "Tovalin Ambrova")";
    if (!title.empty()) s += R"(, "title": ")" + title + "\"";
    s += R"(, "supports_images": true}, "plates": )" + std::string(kPlates) + R"(, "gel_samples": )" + kGelSamples;
    if (withUser) s += R"(, "users": [)" + std::string(kUserEntry) + "]";
    return home_.write("seed.json", s + "}");
  }
  // Extra arguments follow the fixed ones. The caller owns the server and must keep the pointer
  // for as long as the client needs it.
  std::unique_ptr<PeerServer> start(bool withUser, std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"--seed", seed(withUser), "--namespace", kNamespace, "--path", kPath};
    args.insert(args.end(), more.begin(), more.end());
    auto server = std::make_unique<PeerServer>(args, "testing/ident_service.py");
    // An EXPECT, since GoogleTest's ASSERT macros return without a value and cannot stand in a
    // function that returns one. Callers therefore check ok() again before going on.
    EXPECT_TRUE(server->ok()) << "the identification service did not start";
    return server;
  }
  // Gives a client that knows its endpoint but is not logged in. With authorization, mLogin may
  // put up the login panel; without it, no credentials are sent.
  static std::unique_ptr<CAmbrovaInterface> client(bool authorization) {
    auto c = std::make_unique<CAmbrovaInterface>();
    // "request" names the argument element around the command document; command_of() looks for
    // that element's closing tag.
    c->mSetSoapEndpoint(kPath, kNamespace, kService, "request");
    c->mSetOption(authorization);
    return c;
  }
  static std::string port_of(const PeerServer& s) { return std::to_string(s.port); }
  // The texts of the direct children of that name, each through f.
  static std::vector<std::string> each(const XMLDocNode* parent, const char* name,
                                       const std::function<std::string(const XMLDocNode&)>& f) {
    // A missing parent reads as an empty list, so a comparison with the expected texts fails
    // plainly where a null pointer would end the run.
    std::vector<std::string> out;
    if (!parent) return out;
    std::vector<XMLDocNode*> children;
    parent->mFindChildren(name, &children);
    for (const XMLDocNode* child : children) out.push_back(f(*child));
    return out;
  }
  // Turns an expected exception into text to compare. Only CTLException is caught; anything else
  // goes on to GoogleTest and fails the test. An exception without text gives "", which stays
  // distinct from the marker for nothing thrown.
  static std::string thrown(const std::function<void()>& f) {
    try {
      f();
    } catch (const CTLException& e) {
      return e.text() ? e.text() : "";
    }
    return "(nothing thrown)";
  }
  // The request document of a recorded request: the text from "<command"
  // to the end of the argument element that holds it.
  static std::string command_of(const std::string& raw) {
    const std::size_t from = raw.find("<command");
    const std::size_t to = raw.find("</request>");
    // When the marks are missing or out of order the whole request is returned, so the failed
    // comparison shows what was sent. The last condition matters because to - from is unsigned and
    // would wrap round to a huge length.
    if (from == std::string::npos || to == std::string::npos || to < from) return raw;
    return raw.substr(from, to - from);
  }

  // Answers the login panels as they come: each gets the user and the next
  // password of the list; with cancelAfter, the panel after them Cancel.
  void answer_logins(std::vector<std::string> passwords, bool cancelAfter = false) {
    // Has to run before mLogin, which does not return until its panels are dealt with. An empty
    // list with cancelAfter cancels the very first panel.
    answers_ = std::move(passwords);
    cancelAfter_ = cancelAfter;
    panels_ = 0;
    answer_next_login();
  }
  // Arms one step for one panel. The depth is taken now, with no login panel open, so that a
  // greater depth later means a panel has come up.
  void answer_next_login() {
    const int depth = gfx_cursor_depth();
    atest::when(
        [depth] {
          pnl* p = atest::top_panel();
          // A fresh panel: its password field is still empty.
          pel* password = p ? pnl_find(p, AMBROVA_LOGIN_PASSWORD) : nullptr;
          // A deeper cursor alone is not enough: the top panel must also have the password field,
          // and that field must be empty, so a panel already filled in is not answered a second
          // time.
          return gfx_cursor_depth() > depth && password && (!password->text || !*password->text);
        },
        [this] {
          pnl* p = atest::top_panel();
          // This panel's number from 0. Cancelled panels count too, which is why
          // CancelEndsTheLogin finds panels_ at 1.
          const std::size_t n = std::size_t(panels_++);
          // Past the end of the list only Cancel is left. With two passwords and cancelAfter,
          // panels 0 and 1 are answered and panel 2, where n is 2, is cancelled.
          if (n >= answers_.size()) {
            plat::headless::click(atest::middle_of(AMBROVA_LOGIN_CANCEL));
            return;
          }
          // Setting the text is followed by a commit event for the same field, for user and
          // password alike, before Done is clicked.
          pnl_find(p, AMBROVA_LOGIN_USER)->mSetText(kUser);
          ptest::deliver(p, CE_TEXT_COMMIT, AMBROVA_LOGIN_USER);
          pnl_find(p, AMBROVA_LOGIN_PASSWORD)->mSetText(answers_[n].c_str());
          ptest::deliver(p, CE_TEXT_COMMIT, AMBROVA_LOGIN_PASSWORD);
          // Armed before the click, while this panel is still open, because the step records the
          // present depth as the one to fall below. For the last password without cancelAfter
          // nothing is armed: with two passwords, panel 1 gives 2 < 2.
          if (n + 1 < answers_.size() || cancelAfter_) answer_next_login_after_this();
          plat::headless::click(atest::middle_of(AMBROVA_LOGIN_DONE));
        });
  }
  // The next panel comes once this one has closed: wait for the depth to
  // fall back first.
  void answer_next_login_after_this() {
    // If this panel stands at depth 1, the step waits for 0 and only then lets answer_next_login()
    // take its base. Taken too early the base would be 1, and the next panel, again at depth 1,
    // would never count as deeper.
    const int depth = gfx_cursor_depth();
    atest::when([depth] { return gfx_cursor_depth() < depth; }, [this] { answer_next_login(); });
  }
  // Counts messages equal to the whole text, not those that merely contain it.
  int count_of(const std::string& text) const {
    int n = 0;
    for (const std::string& t : messages_.texts) n += t == text;
    return n;
  }

  // Declared ahead of the environment settings because homeEnv_ uses its root. Members are
  // destroyed in reverse, so the directory outlasts the setting that points to it.
  TempDir home_{"ambrova_home"};
  ScopedEnv homeEnv_{"HOME", home_.root()};
  // These two are given no value, so that a setting in the environment of whoever runs the tests
  // does not send state or logs away from the temporary home.
  ScopedEnv stateEnv_{"XDG_STATE_HOME", std::nullopt};
  ScopedEnv logEnv_{"GELVARA_LOG_DIR", std::nullopt};
  InstallPaths saved_paths_;
  // The state the login steps share: answer_logins() resets all three members, and each panel step
  // advances panels_, which the tests read once mLogin has ended.
  std::vector<std::string> answers_;
  bool cancelAfter_ = false;
  int panels_ = 0;
};

// A macro and not a function, because GTEST_SKIP and ASSERT_TRUE return from the function they
// stand in, here the test itself. It also declares the server in the test's scope, where it lives
// until the test ends. Being several statements, it cannot be the body of an unbraced if.
#define START_IDENT(var, ...)                                                         \
  if (!PeerServer::available()) GTEST_SKIP() << "/usr/bin/python3 is not installed"; \
  auto var = start(__VA_ARGS__);                                                      \
  ASSERT_TRUE(var->ok())

TEST_F(AmbrovaClient, ServerInformationAndThePlateRequests) {
  START_IDENT(server, false);
  auto c = client(false);
  c->mLogin("127.0.0.1", port_of(*server));
  ASSERT_TRUE(c->mIsLoggedIn());
  EXPECT_EQ(c->mGetUserId(), 4) << "the server type table's code of \"Tovalin Ambrova\"";
  EXPECT_EQ(c->mGetUserName(), "Our Ambrova");
  EXPECT_EQ(c->mServerName(), "Lab identification");
  EXPECT_TRUE(c->mHasSupportsImages() && c->mSupportsImages());
  EXPECT_EQ(c->mFindPlate("plate one"), "P-17");
  // An unknown name gives an empty id here, whereas mGetPlate throws for one.
  EXPECT_EQ(c->mFindPlate("no such plate"), "");

  // Requests are numbered from 1: the login asked for the server information, and the first
  // mFindPlate sent the second request.
  const std::string first = server->request(1), get = server->request(2);
  // The texts are compared character by character. The empty xmlns takes the command out of any
  // default namespace set by the elements around it.
  EXPECT_EQ(command_of(first), R"(<command name="GET_SERVER_INFO" xmlns=""/>)") << first;
  EXPECT_EQ(command_of(get), R"(<command name="GET_PLATE" xmlns=""><name>plate one</name></command>)") << get;
  // Searching backwards from position 0 can match only at the start, so this says that the request
  // begins with this line.
  EXPECT_EQ(get.rfind(std::string("POST ") + kPath + " HTTP/1.0", 0), 0u);
  EXPECT_NE(get.find(std::string("SOAPAction: \"") + kNamespace + "/" + kService + "\""), std::string::npos);
  EXPECT_EQ(get.find("Authorization"), std::string::npos) << "without authorization no credentials go";
}

TEST_F(AmbrovaClient, PlatesByTheirSizeAndTheirWells) {
  START_IDENT(server, false);
  auto c = client(false);
  c->mLogin("127.0.0.1", port_of(*server));
  CAmbrovaPlate plate;
  c->mGetPlate("plate one", plate);
  // The type follows from rows and columns: 8 by 12 gives the 96-well plate, and 16 by 24 below
  // gives the 384-well one.
  EXPECT_EQ(plate.mGetType(), MTP_TYPE_96_WELL);
  EXPECT_STREQ(plate.mGetName(), "plate one");
  EXPECT_STREQ(plate.mGetBarcode(), "BC-0001");
  // Row 1 column 2 and row 8 column 12 are used; the well in row 9 lies
  // beyond the plate and is not taken for A1.
  EXPECT_EQ(plate.mCountUsedWells(), 2);
  // Row 1, column 2 of the seed is (0, 1) here, and row 8, column 12 is (7, 11). Index 0, checked
  // below, is well A1.
  EXPECT_TRUE(plate.mIsWellUsed(plate.mWellIndexAt(0, 1)));
  EXPECT_TRUE(plate.mIsWellUsed(plate.mWellIndexAt(7, 11)));
  EXPECT_FALSE(plate.mIsWellUsed(0));
  ASSERT_EQ(plate.mWellLabels().size(), 2u);
  EXPECT_EQ(plate.mWellLabels().begin()->second, kAmbrovaFromService);

  CAmbrovaPlate big;
  c->mGetPlate("big plate", big);
  EXPECT_EQ(big.mGetType(), MTP_TYPE_384_WELL);
  EXPECT_TRUE(big.mIsWellUsed(big.mWellIndexAt(15, 23)));

  CAmbrovaPlate odd;
  // 8 by 24 makes 192 wells, which is no known type, so the plate is refused instead of being
  // fitted to the nearest size.
  EXPECT_EQ(thrown([&] { c->mGetPlate("odd plate", odd); }), "Unknown plate size/type");
}

TEST_F(AmbrovaClient, TheSamplesOfAGelComeWithTheirCuratedHits) {
  START_IDENT(server, false);
  auto c = client(false);
  c->mLogin("127.0.0.1", port_of(*server));
  // Each sample as the import reads it: id, name, status, then per curated
  // hit its id (the attribute, else the element) with two of its values.
  const auto samples_of = [&](const std::string& gel) {
    XMLDocument request, reply;
    XMLDocNode* command = CAmbrovaInterface::mNewRequest(request, AMBROVA_LIST_SAMPLES);
    command->mAddTextElement("gel_user_defined_id", gel);
    command->mAddTextElement("truncate_at_row", "-1");
    const XMLDocNode* response = c->mTransact(request, reply);
    // The lambda returns a value, so this cannot be an ASSERT; the next statement copes with a
    // null response by giving an empty list.
    EXPECT_NE(response, nullptr);
    return each(response ? response->mFindChild("samples") : nullptr, "sample", [&](const XMLDocNode& sample) {
      std::string text = sample.mGetAttribute("sample_id") + "|" + sample.mGetChildText("name") + "|" +
                         sample.mGetChildText("status");
      for (const std::string& hit : each(sample.mFindChild("curated_sample_hits"), "curated_sample_hit",
                                         [](const XMLDocNode& h) {
                                           const std::string id = h.mHasAttribute("hit_id") ? h.mGetAttribute("hit_id")
                                                                                            : h.mGetChildText("hit_id");
                                           // Weight and score are joined without a separator,
                                           // which is unambiguous as long as no seeded hit has
                                           // both: H-11 gives "69.3" from the weight, H-12 "88.5"
                                           // from the score.
                                           return id + " " + h.mGetChildText("accession") + " " +
                                                  h.mGetChildText("mw") + h.mGetChildText("score");
                                         }))
        text += "|" + hit;
      return text;
    });
  };
  EXPECT_EQ(samples_of("7001"),
            (std::vector<std::string>{"GS-1|1203 (liver 2)|Identified|H-11 P02768 69.3|H-12 P68871 88.5",
                                      "GS-2|1305(liver 2)|Pending"}));
  // Request 1 was the login's, so request 2 is the first call of samples_of.
  EXPECT_EQ(command_of(server->request(2)),
            R"(<command name="LIST_SAMPLES" xmlns=""><gel_user_defined_id>7001</gel_user_defined_id>)"
            R"(<truncate_at_row>-1</truncate_at_row></command>)");
  // This hit has an id and nothing else, so both separating blanks remain at the end of the
  // expected text.
  EXPECT_EQ(samples_of("7002"), (std::vector<std::string>{"GS-3|77 kidney|Identified|H-31  "}));
  EXPECT_TRUE(samples_of("9999").empty());
}

TEST_F(AmbrovaClient, AnUploadIsListedBackWithItsCutSpots) {
  START_IDENT(server, false);
  auto c = client(false);
  c->mLogin("127.0.0.1", port_of(*server));
  // The export's document for one spot of gel "liver 2" cut into well B3
  // of a new plate; plateType is the plate's "type" text.
  const auto upload = [&](const std::string& plateType) {
    XMLDocument request, reply;
    XMLDocNode* experiment =
        CAmbrovaInterface::mNewRequest(request, AMBROVA_IMPORT_2DGEL_SAMPLES)->mAddElement("experiment");
    experiment->mSetAttribute("experiment_id", "31");
    XMLDocNode* gel = experiment->mAddElement("gels")->mAddElement("gel");
    gel->mSetAttribute("gel_id", "7001");
    gel->mAddTextElement("name", "liver 2");
    XMLDocNode* gelSpot = gel->mAddElement("gel_spots")->mAddElement("gel_spot");
    // The same id comes back in the sample's gel_spot_id element below; that is what ties the
    // excised sample to its spot and, through the spot, to the gel.
    gelSpot->mSetAttribute("gel_spot_id", "7001_00042");
    gelSpot->mAddTextElement("name", "1203");
    XMLDocNode* plate = experiment->mAddElement("plates")->mAddElement("plate");
    plate->mSetAttribute("plate_id", "9001");
    plate->mAddTextElement("name", "cut run 1");
    plate->mAddTextElement("type", plateType);
    plate->mAddTextElement("barcode", "BC-9");
    XMLDocNode* well = plate->mAddElement("wells")->mAddElement("well");
    // Wells count from 1 in the document, so row 2, column 3 is B3; read back, it is
    // mWellIndexAt(1, 2).
    well->mSetAttribute("row", 2);
    well->mSetAttribute("column", 3);
    XMLDocNode* sample = well->mAddElement("excised_samples")->mAddElement("excised_sample");
    sample->mSetAttribute("excised_sample_id", "55_7001_00042");
    sample->mAddTextElement("name", "1203 (liver 2)");
    sample->mAddTextElement("gel_spot_id", "7001_00042");
    // A refusal arrives as an exception out of mTransact, not as false, which is why the first
    // call below goes through thrown().
    return c->mTransact(request, reply) != nullptr;
  };
  // The refused upload comes first, so that the search after it can show the plate was not stored.
  // After a good upload the same search would find the plate in any case.
  EXPECT_EQ(thrown([&] { upload("Tube Rack"); }), "Plate 'cut run 1' of type 'Tube Rack' cannot be taken.");
  EXPECT_EQ(c->mFindPlate("cut run 1"), "") << "a refused document leaves nothing behind";
  EXPECT_TRUE(upload("Microtiter Plate_12_8"));
  // The repeat must not add a second sample: further down the plate has one used well and lists
  // one sample.
  EXPECT_TRUE(upload("Microtiter Plate_12_8")) << "a sample sent again";
  EXPECT_EQ(c->mFindPlate("cut run 1"), "9001");

  CAmbrovaPlate plate;
  c->mGetPlate("cut run 1", plate);
  EXPECT_EQ(plate.mGetType(), MTP_TYPE_96_WELL);
  EXPECT_EQ(plate.mCountUsedWells(), 1);
  EXPECT_TRUE(plate.mIsWellUsed(plate.mWellIndexAt(1, 2)));
  // The plate's samples as the export's check reads them: the cut spot's
  // key has the form the export gives its own samples.
  XMLDocument request, reply;
  CAmbrovaInterface::mNewRequest(request, AMBROVA_LIST_PLATE_SAMPLES)->mAddTextElement("plate_name", "cut run 1");
  const XMLDocNode* response = c->mTransact(request, reply);
  ASSERT_NE(response, nullptr);
  const XMLDocNode* listed = response->mFindPath("plate/samples");
  // Each sample becomes one line: id, row and column, kind of separation, then spot name with the
  // gel's name in brackets. Missing elements turn into empty text, so a gap shows up as a
  // difference in the comparison.
  EXPECT_EQ(each(listed, "sample",
                 [](const XMLDocNode& s) {
                   const XMLDocNode* well = s.mFindDescendant("well", false);
                   const XMLDocNode* separation = s.mFindPath("separations/separation");
                   const XMLDocNode* cut = s.mFindDescendant("cut_spot", false);
                   const XMLDocNode* image = cut ? cut->mFindChild("gel_image") : nullptr;
                   return s.mGetAttribute("sample_id") + " " + (well ? well->mGetAttribute("row") : "") + "," +
                          (well ? well->mGetAttribute("column") : "") + " " +
                          (separation ? separation->mGetAttribute("type") : "") + " " +
                          (cut && image ? cut->mGetChildText("name") + " (" + image->mGetChildText("name") + ")" : "");
                 }),
            (std::vector<std::string>{"55_7001_00042 2,3 2DGel 1203 (liver 2)"}));
}

TEST_F(AmbrovaClient, RepliesCarriedAsEscapedTextReadAlike) {
  // The fault changes how the service wraps its replies, not what they say, so the values expected
  // are those of the plain tests. The unknown plate covers error replies as well.
  START_IDENT(server, false, {"--fault", "soaptext"});
  auto c = client(false);
  c->mLogin("127.0.0.1", port_of(*server));
  EXPECT_EQ(c->mGetUserName(), "Our Ambrova");
  EXPECT_EQ(c->mFindPlate("plate one"), "P-17");
  CAmbrovaPlate plate;
  EXPECT_EQ(thrown([&] { c->mGetPlate("no such plate", plate); }), "There is no plate named no such plate.");
  c->mGetPlate("plate one", plate);
  EXPECT_EQ(plate.mCountUsedWells(), 2);
}

TEST_F(AmbrovaClient, TheServicesErrorsAreWrappedToSixtyColumns) {
  START_IDENT(server, false);
  auto c = client(false);
  c->mLogin("127.0.0.1", port_of(*server));
  // The message is 24 characters, this name of 77 and a full stop, 102 in all, so it cannot fit on
  // one line.
  const std::string name = "a plate whose name runs on and on well past the width of one line of an alert";
  CAmbrovaPlate plate;
  const std::string text = thrown([&] { c->mGetPlate(name, plate); });
  ASSERT_GT(text.size(), std::size_t(kAmbrovaErrorColumns));
  std::string joined;
  std::size_t lines = 0;
  // Walks the lines, the last one included though no newline ends it. For "ab\ncd" the starts are
  // 0 and 3; then at becomes 6, past the size of 5, and the loop ends with two lines.
  for (std::size_t at = 0; at <= text.size(); ++lines) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    EXPECT_LE(line.size(), std::size_t(kAmbrovaErrorColumns)) << line;
    // Putting the lines together with single blanks must give the message back, which shows that
    // wrapping breaks between words and loses none.
    joined += (joined.empty() ? "" : " ") + line;
    at = end + 1;
  }
  EXPECT_GE(lines, 2u);
  EXPECT_EQ(joined, "There is no plate named " + name + ".");
}

TEST_F(AmbrovaClient, AnUnknownServerTypeLeavesTheClientDisconnected) {
  START_IDENT(server, false, {"--fault", "unknowntype"});
  auto c = client(false);
  EXPECT_EQ(thrown([&] { c->mLogin("127.0.0.1", port_of(*server)); }),
            "Unsupported server type.Brand New Identifier 9");
  EXPECT_FALSE(c->mIsLoggedIn());
  // Through the login the same text is the alert's detail.
  auto withLogin = client(true);
  // With authorization the caller gets the general text of a failed login, and the reason goes
  // into an alert, which must appear exactly once.
  EXPECT_EQ(thrown([&] { withLogin->mLogin("127.0.0.1", port_of(*server)); }), kAmbrovaLoginFailed);
  EXPECT_EQ(count_of("Unable to login\nUnsupported server type.Brand New Identifier 9"), 1);
}

TEST_F(AmbrovaClient, FiveRefusalsEndTheLogin) {
  START_IDENT(server, true);
  auto c = client(true);
  // All five panels are answered with Done, yet four refusals are announced and five requests
  // sent: the first try and the answers of the first four panels.
  answer_logins({"wrong1", "wrong2", "wrong3", "wrong4", "wrong5"});
  EXPECT_EQ(thrown([&] { c->mLogin("127.0.0.1", port_of(*server)); }), kAmbrovaLoginFailed);
  EXPECT_EQ(panels_, 5);
  EXPECT_EQ(count_of("Invalid user name or password."), 4);
  EXPECT_FALSE(c->mIsLoggedIn());
  EXPECT_EQ(server->requestCount(), 5) << "the first try and four with the panel's answers";
}

TEST_F(AmbrovaClient, CancelEndsTheLogin) {
  START_IDENT(server, true);
  auto c = client(true);
  // No passwords, so the first panel is cancelled. The caller sees the same exception as after
  // refusals, but no alert is shown.
  answer_logins({}, true);
  EXPECT_EQ(thrown([&] { c->mLogin("127.0.0.1", port_of(*server)); }), kAmbrovaLoginFailed);
  EXPECT_EQ(panels_, 1);
  EXPECT_TRUE(messages_.texts.empty());
}

TEST_F(AmbrovaClient, ARightPasswordLogsInAndIsKeptInNoFile) {
  START_IDENT(server, true);
  auto c = client(true);
  // The first answer brings one refusal message and a second panel; the second answer logs in.
  answer_logins({"wrong", kPassword});
  c->mLogin("127.0.0.1", port_of(*server));
  EXPECT_TRUE(c->mIsLoggedIn());
  EXPECT_EQ(panels_, 2);
  EXPECT_EQ(count_of("Invalid user name or password."), 1);
  // A second client of the process needs no panel.
  auto again = client(true);
  // The credentials that worked are kept for the process and not for one client, so panels_ stays
  // at 2. No answer is queued for a further panel.
  again->mLogin("127.0.0.1", port_of(*server));
  EXPECT_EQ(again->mFindPlate("plate one"), "P-17");
  EXPECT_EQ(panels_, 2);

  const std::string log = server->recorded("log.txt");
  // The service's log shows that the user was sent along with the plate request, with the password
  // masked.
  EXPECT_NE(log.find("user=lab password=*** GET_PLATE"), std::string::npos) << log;
  EXPECT_EQ(log.find(kPassword), std::string::npos);
  int files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home_.root())) {
    // The seed is the test's own input and not something the client wrote.
    if (!entry.is_regular_file() || entry.path().filename() == "seed.json") continue;
    ++files;
    EXPECT_EQ(read_file_text(entry.path().string()).find(kPassword), std::string::npos) << entry.path();
  }
  // Without this the loop would also pass when nothing at all had been written under the home.
  EXPECT_GT(files, 0) << "the exchange logs and the login file are under the home";
}

TEST_F(AmbrovaClient, HostsAndPortsAreRefusedBeforeAnythingIsSent) {
  // The last column is a part of the expected message. 65616 is 65536 + 80, so a number cut down
  // to 16 bits would slip through as port 80. No service is started, so this test also runs
  // without Python.
  const struct {
    const char* host;
    const char* port;
    const char* names;
  } cases[] = {
      {"", "80", "\"ambrv_server_host\""},
      {"127.0.0.1", "abc", "\"ambrv_server_port\""},
      {"127.0.0.1", "0", "\"ambrv_server_port\""},
      {"127.0.0.1", "65616", "outside 1 to 65535"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.host) + ":" + k.port);
    auto c = client(false);
    const std::string text = thrown([&] { c->mLogin(k.host, k.port); });
    EXPECT_NE(text.find(k.names), std::string::npos) << text;
    EXPECT_FALSE(c->mIsLoggedIn());
  }
}

TEST_F(AmbrovaClient, TheServerTestSaysWhatFailed) {
  // Asked once here instead of through START_IDENT, since the loop starts a new service for each
  // fault.
  if (!PeerServer::available()) GTEST_SKIP() << "/usr/bin/python3 is not installed";
  // An empty reason is found in every text, so for "shortbody" the check that some reason is given
  // does the work.
  const struct {
    const char* fault;
    const char* reason;  // a part of the detail after the first line
  } cases[] = {
      {"refused", "Connection refused"},
      {"silence", "Timeout"},
      {"shortbody", ""},
      {"malformed", "SOAP reply"},
      {"soapempty", "Missing payload in Result element"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.fault);
    auto server = start(false, {"--fault", k.fault});
    ASSERT_TRUE(server->ok());
    // Messages pile up over the loop, and each case expects exactly one.
    messages_.texts.clear();
    const std::string message =
        ambrova_test_server("127.0.0.1", port_of(*server), kPath, kNamespace, kService, "request", false, nullptr);
    ASSERT_EQ(messages_.texts.size(), 1u);
    EXPECT_EQ(messages_.texts[0], "Test failed.\n" + message);
    const std::string first = "Unable to connect to specified server.\n";
    // An ASSERT, because the substr below needs the message to be at least as long as its first
    // line.
    ASSERT_EQ(message.rfind(first, 0), 0u) << message;
    const std::string reason = message.substr(first.size());
    EXPECT_FALSE(reason.empty()) << "the reason is given";
    EXPECT_NE(reason.find(k.reason), std::string::npos) << reason;
  }
  // The same call against a service without a fault, to show that the failures above come from the
  // faults and not from the settings.
  auto server = start(false);
  messages_.texts.clear();
  ambrova_test_server("127.0.0.1", port_of(*server), kPath, kNamespace, kService, "request", false, nullptr);
  ASSERT_EQ(messages_.texts.size(), 1u);
  EXPECT_EQ(messages_.texts[0], "Test succeeded.\nServer title: Our Ambrova");
}

TEST_F(AmbrovaClient, ThePagesGoToTheOpener) {
  TempDir bin("opener");
  const std::string recorded = bin.path("opened");
  const std::string opener = bin.write("open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + recorded + "'\n");
  ::chmod(opener.c_str(), 0755);
  ScopedEnv env("GELVARA_OPENER", opener);
  EXPECT_TRUE(ambrova_open_plate_page("P-17"));
  EXPECT_TRUE(ambrova_open_sample_page("S1"));
  EXPECT_TRUE(ambrova_open_hit_page("H9"));
  viewer_wait_children();
  const std::string site = user_preferences().server.ambrv_site_url;
  std::string lines;
  // Polls up to 500 times with pauses of 10 ms, about five seconds, until three newlines are
  // there. Counting newlines keeps a half-written last line from passing as complete.
  for (int i = 0; i < 500 && std::count(lines.begin(), lines.end(), '\n') < 3; ++i) {
    lines = read_file_text(recorded);
    if (std::count(lines.begin(), lines.end(), '\n') < 3) ::usleep(10000);
  }
  std::vector<std::string> got;
  for (std::size_t at = 0, end; (end = lines.find('\n', at)) != std::string::npos; at = end + 1)
    got.push_back(lines.substr(at, end - at));
  // The three openers are separate processes and may write in any order. Sorted, the pages come as
  // viewhit, viewplate, viewsample, the order of the expected list.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{site + "/viewhit.aspx?hit=H9", site + "/viewplate.aspx?plate=P-17",
                                           site + "/viewsample.aspx?sample=S1"}));
}

}  // namespace
