// testing/ident_service.py on the loopback address, seeded from a JSON
// file, and the identification service's client logged in to it as the
// synchronisation's tests use it (SOAP, no authorization).
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "annotations/ambrova_interface.h"
#include "testing/peer_server.h"

namespace identsvc {

constexpr const char* kPath = "/AmbrovaWebServices/Identifier.asmx";
constexpr const char* kNamespace = "http://example.invalid/ambrova";
constexpr const char* kService = "ProcessRequest";
// How long the client waits for the service in these tests.
constexpr int kTimeoutMs = 1500;

// The service of that seed file, with the further arguments given.
inline std::unique_ptr<PeerServer> start(const std::string& seedPath, const std::vector<std::string>& more = {}) {
  std::vector<std::string> args = {"--seed", seedPath, "--namespace", kNamespace, "--path", kPath};
  args.insert(args.end(), more.begin(), more.end());
  return std::make_unique<PeerServer>(args, "testing/ident_service.py");
}

// Logs the client in; false when the service did not start or refused.
inline bool login(CAmbrovaInterface& client, const PeerServer& server) {
  if (!server.ok()) return false;
  client.mSetSoapEndpoint(kPath, kNamespace, kService, "request");
  client.mSetOption(false);
  client.mLogin("127.0.0.1", std::to_string(server.port));
  return client.mIsLoggedIn();
}

}  // namespace identsvc
