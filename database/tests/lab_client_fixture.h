// The client's side of the tests against testing/lab_server.py: the
// preferences and the login of one user, a log folder of the test's own,
// the seed of a small laboratory, and readers of what the server recorded.
#pragma once
#include <dirent.h>
#include <sys/stat.h>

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
#include "window/services/shell_services.h"
#include "workset/services/database_services.h"

namespace labtest {

constexpr const char* kUser = "ann";
constexpr const char* kPassword = "pw-Kx93!";
constexpr const char* kDatabase = "LabDB";
constexpr const char* kStation = "ws1";
// Short enough for a test of a server that never answers.
constexpr int kShortTimeoutMs = 300;

// The seed: one project of two experiments, the first with samples, gels
// and their images, pairs and documents (one checked out to someone else).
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
       "documents": [{"pk": "D1", "name": "a.scn", "text": "scan body", "gel_pk": "G1"},
                     {"pk": "D2", "name": "liver.ms", "text": "experiment"},
                     {"pk": "D3", "name": "b.gsp", "text": "spots", "checked_out_by": "mira",
                      "checked_out_on": "lab2"}],
       "spot_sets": [{"pk": "SS1", "name": "up"}]},
      {"pk": "18", "name": "Muscle"}]}
  ]
})";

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
  static std::vector<std::string> requests(const LabServerProcess& lab) {
    std::vector<std::string> out;
    for (const std::string& line : LabServerProcess::lines(lab.recorded("requests.log")))
      out.push_back(line.substr(line.find('\t') + 1));
    return out;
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

}  // namespace labtest

using namespace labtest;
