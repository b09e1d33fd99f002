// The client's side of the tests against testing/lab_server.py: the
// preferences and the login of one user, a log folder of the test's own,
// the seed of a small laboratory, and readers of what the server recorded.
#pragma once
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "database/database_adapter.h"
#include "testing/file_text.h"
#include "testing/lab_server.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"
#include "testing/thrown_text.h"
#include "window/services/shell_services.h"
#include "workset/items/file_item.h"
#include "workset/items/item_flags.h"
#include "workset/items/wsitem.h"
#include "workset/services/database_services.h"

namespace labtest {

constexpr const char* kUser = "ann";
constexpr const char* kPassword = "pw-Kx93!";
constexpr const char* kDatabase = "LabDB";
constexpr const char* kStation = "ws1";
// Short enough for a test of a server that never answers.
constexpr int kShortTimeoutMs = 300;
// The generic file kind's text files (".txt").
constexpr int16_t kTextSubtype = 1;
// Where a request table's expected requests name the key its steps noted.
constexpr const char* kKeyMark = "@KEY@";

// The seed: one project of two experiments, the first with samples, gels
// and their images, pairs and documents (one checked out to someone else,
// two to the user on this workstation).
constexpr const char* kSeed = R"({
  "users": [{"name": "ann", "password": "pw-Kx93!", "databases": ["LabDB"]}],
  "projects": [
    {"pk": "1", "name": "Proteomics", "experiments": [
      {"pk": "17", "name": "Liver", "status": "open",
       "samples": [{"pk": "S1", "name": "Liver A", "attributes": [["tissue", "liver"]]},
                   {"pk": "S2", "name": "Liver B"}],
       "gels": [{"pk": "G1", "name": "gel 1", "type": "2D",
                 "images": [{"pk": "I1", "name": "scan 1", "document_pk": "D1", "sample_pk": "S1"}]},
                {"pk": "G2", "name": "gel 2", "type": "1D"}],
       "gel_samples": [["S1", "G1"], ["S2", "G2"]],
       "documents": [{"pk": "D1", "name": "a.scn", "text": "scan body", "gel_pk": "G1", "image_pk": "I1",
                      "sample_pk": "S1"},
                     {"pk": "D2", "name": "liver.ms", "text": "experiment"},
                     {"pk": "D3", "name": "b.gsp", "text": "spots", "checked_out_by": "mira",
                      "checked_out_on": "lab2"},
                     {"pk": "D4", "name": "mine.gsp", "text": "my spots", "checked_out_by": "ann",
                      "checked_out_on": "ws1"},
                     {"pk": "D5", "name": "held.txt", "text": "held", "checked_out_by": "ann",
                      "checked_out_on": "ws1"}],
       "spot_sets": [{"pk": "SS1", "name": "up"}]},
      {"pk": "18", "name": "Muscle"}]}
  ]
})";

struct ItemDelete {
  void operator()(Wsitem* item) const { ws_delete_item(item); }
};
using ItemPtr = std::unique_ptr<Wsitem, ItemDelete>;

// A text file item of the folder with its server keys (empty for none).
inline ItemPtr text_item(const std::string& folder, const std::string& name, const std::string& experiment,
                         const std::string& document) {
  auto* item = new WsFileItem(WS_KIND_GENERIC_FILE, kTextSubtype, folder, name, 0);
  item->mSetServerExperimentKey(experiment);
  item->mSetServerDocumentKey(document);
  return ItemPtr(item);
}
inline WsFileItem* file_of(const ItemPtr& item) { return static_cast<WsFileItem*>(item.get()); }

// One step of a request table: what it does, and the requests the server
// read while it ran, kKeyMark standing for the key the steps noted.
struct SentCase {
  std::function<void()> run;
  std::vector<std::string> sent;
};

// The requests as the server read them, without their connection.
inline std::vector<std::string> recorded_requests(const LabServerProcess& lab) {
  std::vector<std::string> out;
  for (const std::string& line : LabServerProcess::lines(lab.recorded("requests.log")))
    out.push_back(line.substr(line.find('\t') + 1));
  return out;
}

class MapShell : public ShellServices {
 public:
  std::string mConfigString(const char* key) override {
    auto it = values.find(key);
    return it == values.end() ? std::string() : it->second;
  }
  std::map<std::string, std::string> values;
};

// The current login as the records' "to me" queries ask for it.
class LoginServices : public WsDatabaseServices {
 public:
  std::string mUserName() override { return DatabaseAdapter::sGetUserName(); }
  std::string mWorkstation() override { return DatabaseAdapter::sGetWorkstation(); }
  std::string mDatabaseName() override { return DatabaseAdapter::sGetDatabaseName(); }
};

class LabClient : public ::testing::Test {
 protected:
  void SetUp() override {
    app_set_shell(&shell_);
    ws_set_database_services(&login_);
    db_client_state().mReset();
    DatabaseAdapter::sSetLogin(kUser, kPassword, kDatabase, kStation);
    write_file_text(seed_, kSeed);
  }
  void TearDown() override {
    app_set_shell(nullptr);
    ws_set_database_services(nullptr);
    db_client_state().mReset();
  }
  void use(const LabServerProcess& lab, bool http) {
    shell_.values["db_server_host"] = "127.0.0.1";
    shell_.values["db_server_port"] = std::to_string(lab.portFor(http));
    shell_.values["db_server_use_HTTP"] = http ? "1" : "0";
    shell_.values["db_server_req_URI"] = "/lab";
    shell_.values["tmp path"] = dir_.path("tmp");
  }
  std::unique_ptr<DatabaseAdapter> connected(const LabServerProcess& lab, bool http) {
    use(lab, http);
    // The program's own time-out: a loaded machine's server may well take
    // seconds over a body of 100 MB.
    auto adapter = std::make_unique<DatabaseAdapter>();
    adapter->mConnect();
    return adapter;
  }
  // The requests as the server read them, without their connection.
  static std::vector<std::string> requests(const LabServerProcess& lab) { return recorded_requests(lab); }
  // Runs the steps in turn, each expected to throw nothing (a step that
  // expects a failure checks it itself), and compares what the server read
  // during each with its expected requests.
  static void expect_sent(const LabServerProcess& lab, const std::vector<SentCase>& cases, const std::string& key) {
    for (std::size_t i = 0; i < cases.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      const std::size_t at = requests(lab).size();
      EXPECT_EQ(thrown_text(cases[i].run), "(nothing thrown)");
      std::vector<std::string> want = cases[i].sent;
      for (std::string& line : want)
        for (std::size_t p; (p = line.find(kKeyMark)) != std::string::npos;)
          line.replace(p, std::string(kKeyMark).size(), key);
      const std::vector<std::string> all = requests(lab);
      EXPECT_EQ(std::vector<std::string>(all.begin() + long(std::min(at, all.size())), all.end()), want);
    }
  }
  static std::vector<std::string> connections(const LabServerProcess& lab) {
    std::vector<std::string> out;
    for (const std::string& line : LabServerProcess::lines(lab.recorded("requests.log")))
      out.push_back(line.substr(0, line.find('\t')));
    return out;
  }
  // Every file below the folder, read whole.
  static std::string all_files(const std::string& folder) {
    std::string text;
    DIR* d = ::opendir(folder.c_str());
    if (!d) return text;
    while (dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      const std::string path = folder + "/" + name;
      struct stat st {};
      if (::stat(path.c_str(), &st) != 0) continue;
      text += S_ISDIR(st.st_mode) ? all_files(path) : read_file_text(path);
    }
    ::closedir(d);
    return text;
  }

  TempDir dir_{"labclient"};
  ScopedEnv log_{"GELVARA_LOG_DIR", dir_.path("logs")};
  std::string seed_ = dir_.path("seed.json");
  MapShell shell_;
  LoginServices login_;
};

inline std::string envelope(const std::string& name) {
  return "command(name=\"" + name + "\" database=\"LabDB\" username=\"ann\" password=\"***\" workstation=\"ws1\")";
}
// A request as the server read it: the envelope and the elements below it.
inline std::string request(const std::string& name, const std::string& body) {
  return envelope(name) + "{" + body + "}";
}
// The "data" element an HTTP request carries for a body of the size, as the
// server shows it (its text as the length of the base64); framed requests
// carry none.
inline std::string body_of(bool http, std::size_t bytes) {
  if (!http) return "";
  const std::size_t chars = (bytes + 2) / 3 * 4;
  return " data(encoding=\"base64\")" + (chars ? "'[" + std::to_string(chars) + "]'" : std::string());
}

}  // namespace labtest

using namespace labtest;
