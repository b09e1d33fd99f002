#include "foundation/xml_server_adapter.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/exceptions.h"
#include "foundation/exchange_log.h"
#include "foundation/http_socket.h"
#include "foundation/tests/peer_exchange.h"
#include "foundation/xml_document.h"
#include "testing/file_text.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace {

class CountingAdapter : public XMLServerAdapter {
 public:
  void mAfterConnect() override {
    // Counted before the throw, so a refusal still shows in the counter.
    ++afterConnect;
    if (failAfterConnect) throw CTLException("after-connect refused");
  }
  void mConnectFailed() override { ++connectFailed; }
  int afterConnect = 0;
  int connectFailed = 0;
  bool failAfterConnect = false;
};

using AdapterTest = LogDirTest;

}  // namespace

TEST_F(AdapterTest, FramedExchangeAndValues) {
  START_PEER(peer, "--protocol", "framed");
  CountingAdapter a;
  a.mSetTimeoutMs(5000);
  // Without HTTP a proxy is never used (this one would refuse).
  a.mSetProxy("127.0.0.1", 1);
  a.mConnect("127.0.0.1", peer.port, false, "/ignored");
  EXPECT_EQ(a.afterConnect, 1);
  ASSERT_NE(a.mSocket(), nullptr);
  EXPECT_FALSE(a.mSocket()->mIsHTTP());
  XMLDocument sent = peer_request_document();
  a.mSendDocument(sent);
  // Found below the root's children; the direct child "Received" is preferred
  // to nothing deeper, and a deep one is still found.
  EXPECT_EQ(a.mReceiveValue("Spot"), "a < b & c > d");
  // A second request, since the call above has taken the reply to the first.
  a.mSendDocument(sent);
  try {
    a.mReceiveValue("Nope");
    FAIL();
  } catch (const CTLException& e) {
    EXPECT_STREQ(e.text(), "Unknown node name: Nope\n");
  }
  std::string wire = peer.request(1);
  // The recorded message holds 20 bytes ahead of the XML; from there on it must equal the document
  // written with these arguments. Both requests carried the same document.
  EXPECT_EQ(wire.substr(20), sent.mWriteText(3, 1, true));
  a.mDisconnect();
  EXPECT_EQ(a.mSocket(), nullptr);
  // Without a socket the failure is a socket exception, not the unknown-name error above.
  EXPECT_THROW(a.mReceiveValue("Spot"), CTLSocketException);
}

TEST_F(AdapterTest, HttpThroughProxyAndReconnect) {
  START_PEER(peer, "--protocol", "http");
  CountingAdapter a;
  a.mSetTimeoutMs(5000);
  a.mSetProxy("127.0.0.1", peer.port);
  // Names under .invalid never resolve, so this exchange can only work if the adapter connects to
  // the proxy and leaves the host name to it.
  a.mConnect("lrs.example.invalid", 8081, true, "/lrs/xml");
  ASSERT_TRUE(a.mSocket()->mIsHTTP());
  a.mSendDocument(peer_request_document());
  EXPECT_EQ(a.mReceiveValue("Literal"), "&lt; is not <");
  // A proxy needs the full address in the request line, port included. Searching backwards from
  // position 0 makes this a test for a prefix.
  EXPECT_EQ(peer.request(1).rfind("POST HTTP://lrs.example.invalid:8081/lrs/xml HTTP/1.0\n", 0), 0u);

  // Takes no address: the one given to mConnect is used again. The after-connect hook does not run
  // a second time, so its count stays 1.
  a.mReconnect();
  EXPECT_NE(a.mSocket(), nullptr);
  EXPECT_EQ(a.afterConnect, 1);
  a.mSendDocument(peer_request_document());
  XMLDocument reply;
  a.mReceiveDocument(&reply);
  EXPECT_EQ(reply.mFindChild("Reply")->mGetAttributeInt("count"), 2);
}

TEST_F(AdapterTest, FailedConnectsLeaveNoSocket) {
  START_PEER(refusing, "--fault", "refused");
  CountingAdapter a;
  EXPECT_THROW(a.mConnect("127.0.0.1", refusing.port, false, ""), CTLSocketException);
  EXPECT_EQ(a.connectFailed, 1);
  EXPECT_EQ(a.afterConnect, 0);
  EXPECT_EQ(a.mSocket(), nullptr);
  try {
    a.mReceiveValue("x");
    FAIL();
  } catch (const CTLSocketException& e) {
    EXPECT_EQ(e.kind, 3);
  }
  // A reconnect fails the same way but leaves the failure hook alone.
  EXPECT_THROW(a.mReconnect(), CTLSocketException);
  EXPECT_EQ(a.connectFailed, 1);
  EXPECT_EQ(a.mSocket(), nullptr);

  START_PEER(peer, "--protocol", "framed");
  CountingAdapter b;
  // Here the peer accepts the connection and the hook refuses it. That counts as a failed connect:
  // the failure hook runs, the socket is dropped, and the hook's own exception reaches the caller
  // with its text unchanged.
  b.failAfterConnect = true;
  try {
    b.mConnect("127.0.0.1", peer.port, false, "");
    FAIL();
  } catch (const CTLException& e) {
    EXPECT_STREQ(e.text(), "after-connect refused");
  }
  EXPECT_EQ(b.connectFailed, 1);
  EXPECT_EQ(b.mSocket(), nullptr);
}

TEST_F(AdapterTest, DumpsMaskPasswordsButSendThem) {
  START_PEER(peer, "--protocol", "framed");
  CountingAdapter a;
  a.mSetTimeoutMs(5000);
  a.mSetDump("c:\\tmp\\LrsDumps", "lrs", true);
  // The c:\tmp part is replaced by the log directory and the rest of the path is kept.
  EXPECT_EQ(a.mDumpDirectory(), logDir + "/LrsDumps");
  a.mConnect("127.0.0.1", peer.port, false, "");
  XMLDocument sent = peer_request_document();
  a.mSendDocument(sent);
  XMLDocument reply;
  a.mReceiveDocument(&reply);
  // Masking may touch only the dumped text; the caller's document and the bytes sent keep the real
  // password.
  EXPECT_EQ(sent.mFindChild("Query")->mGetAttribute("password"), "s3cret");
  EXPECT_NE(peer.request(1).find("password=\"s3cret\""), std::string::npos);

  std::vector<std::string> dumps = logFolder.names("LrsDumps");
  ASSERT_EQ(dumps.size(), 2u);
  for (const std::string& name : dumps) {
    EXPECT_EQ(name.substr(name.size() - 8), "_lrs.xml") << name;
    std::string path = logDir + "/LrsDumps/" + name;
    std::string text = read_file_text(path);
    EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
    // The reply repeats the request below Reply/Received, so both dumps have a password attribute
    // to mask.
    EXPECT_NE(text.find("password=\"********\""), std::string::npos) << text;
    struct stat st{};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // 077 selects the group and other bits: mode 0600 gives 0, while 0640 would give 040.
    EXPECT_EQ(st.st_mode & 077, 0u) << "dumps are private to the user";
    if (access("/usr/bin/xmllint", X_OK) == 0) {
      EXPECT_EQ(std::system(("/usr/bin/xmllint --noout '" + path + "'").c_str()), 0) << path;
    }
  }
  // One dump holds the request, the other the reply.
  int requests = 0, replies = 0;
  for (const std::string& name : dumps) {
    XMLDocument d;
    ASSERT_TRUE(d.mReadFile(logDir + "/LrsDumps/" + name));
    // The comparison adds 0 or 1. A reply holds Query/Spot only below Reply/Received, so it is not
    // counted as a request too.
    requests += d.mFindPath("Query/Spot") != nullptr;
    replies += d.mFindPath("Reply/Received/Query/Spot") != nullptr;
  }
  EXPECT_EQ(requests, 1);
  EXPECT_EQ(replies, 1);
}

// A reply nested deeper than any document the server sends is refused like
// a broken one, over either transport, and the adapter stays usable.
TEST_F(AdapterTest, DeeplyNestedReplyGivesTheBrokenReplyError) {
  for (bool http : {false, true}) {
    SCOPED_TRACE(http ? "http" : "framed");
    START_PEER(peer, "--protocol", http ? "http" : "framed", "--fault", "deep");
    CountingAdapter a;
    a.mSetTimeoutMs(5000);
    a.mSetDump("dumps", "deep", true);
    a.mConnect("127.0.0.1", peer.port, http, "/lrs");
    // The second round shows that a refused reply does not spoil the adapter for the next
    // exchange.
    for (int round = 1; round <= 2; ++round) {
      a.mSendDocument(peer_request_document());
      try {
        a.mReceiveValue("Level");
        ADD_FAILURE() << "a reply too deep was taken";
      } catch (const CTLSocketException& e) {
        // The reply did arrive, so a transport error would be the wrong kind of failure.
        ADD_FAILURE() << e.text();
      } catch (const CTLException& e) {
        std::string text = e.text();
        EXPECT_EQ(text.rfind("The reply from 127.0.0.1:" + std::to_string(peer.port) + " is not well-formed XML: ", 0),
                  0u)
            << text;
        EXPECT_NE(text.find("elements nested deeper than 10000 levels"), std::string::npos) << text;
      }
    }
    // Only the requests were dumped; a refused reply is not.
    EXPECT_EQ(logFolder.names("dumps").size(), 2u);
    // Both transports write to the same log folder, so it is emptied for the next pass to count
    // two dumps again.
    std::filesystem::remove_all(logFolder.path("dumps"));
  }
}

TEST_F(AdapterTest, DumpThatCannotBeWrittenStopsTheSend) {
  START_PEER(peer, "--protocol", "framed");
  CountingAdapter a;
  a.mSetTimeoutMs(5000);
  std::string blocker = logDir + "/not-a-directory";
  { std::ofstream(blocker) << "x"; }
  // A regular file stands where a parent folder is needed, so the dump folder cannot be made.
  a.mSetDump(blocker + "/dumps", "lrs", true);
  a.mConnect("127.0.0.1", peer.port, false, "");
  try {
    a.mSendDocument(peer_request_document());
    FAIL();
  } catch (const CTLException& e) {
    EXPECT_EQ(std::string(e.text()).rfind("Unable to open dump file " + blocker + "/dumps/", 0), 0u) << e.text();
    EXPECT_EQ(std::string(e.text()).back(), '\n');
  }
  // Gives a request sent by mistake time to arrive; without the wait, a count of 0 might only mean
  // that it was read too early.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(peer.requestCount(), 0);
}

TEST(LogLocation, OldFixedPathsMoveIntoTheUsersLogDirectory) {
  ScopedEnv logDir("GELVARA_LOG_DIR", "/var/tmp/gv-logs");
  EXPECT_EQ(user_log_directory(), "/var/tmp/gv-logs");
  EXPECT_EQ(log_location("c:\\tmp\\SoapSocketLog"), "/var/tmp/gv-logs/SoapSocketLog");
  EXPECT_EQ(log_location("C:/TMP"), "/var/tmp/gv-logs");
  // The old prefix must end at a separator or at the end of the path. Here it does not, so the
  // whole text is taken as a relative name, with its backslash turned.
  EXPECT_EQ(log_location("c:\\tmpfiles"), "/var/tmp/gv-logs/c:/tmpfiles");
  EXPECT_EQ(log_location("dumps"), "/var/tmp/gv-logs/dumps");
  EXPECT_EQ(log_location("/srv/dumps"), "/srv/dumps");
  // Unsetting the variables one by one shows their order: the log directory's own, then
  // XDG_STATE_HOME, then HOME.
  logDir.set(std::nullopt);
  ScopedEnv stateHome("XDG_STATE_HOME", "/home/u/.state");
  EXPECT_EQ(user_log_directory(), "/home/u/.state/gelvara");
  stateHome.set(std::nullopt);
  EXPECT_EQ(user_log_directory(), std::string(std::getenv("HOME") ? std::getenv("HOME") : "/tmp") + "/.local/state/gelvara");
}

// The folders made on the way to an exchange log (the state folder among
// them) are the user's alone, whatever the umask lets the group do.
TEST(LogLocation, TheFoldersMadeForALogAreTheUsersAlone) {
  TempDir dir("exchange");
  // With this umask a folder asked for with 0777 would come out as 0775, so 0700 below must come
  // from the code under test. The umask belongs to the whole process and is put back before the
  // first ASSERT, which may leave the test.
  const mode_t before = ::umask(002);
  std::string path;
  ExchangeFile file = exchange_file_create(dir.path("state/gelvara/dumps"), "SoapSocketLog", "txt", &path);
  ::umask(before);
  ASSERT_TRUE(file);
  for (const char* folder : {"state", "state/gelvara", "state/gelvara/dumps"}) {
    struct stat st {};
    ASSERT_EQ(::stat(dir.path(folder).c_str(), &st), 0) << folder;
    EXPECT_EQ(st.st_mode & 07777, 0700u) << folder;
  }
}

// The mask is eight asterisks whatever the secret's length. The word Basic, the spacing, the kind
// of quote and the line end stay as they were, and the attribute name must match whole, so
// oldpassword is left alone.
TEST(LogLocation, CredentialsAreMasked) {
  struct Case {
    const char* text;
    const char* masked;
  } cases[] = {
      {"Host: h\nAuthorization: Basic YWxpY2U6eA==\nX: y\n", "Host: h\nAuthorization: Basic ********\nX: y\n"},
      {"Authorization: Basic abc\r\n", "Authorization: Basic ********\r\n"},
      {"<a password=\"pw\" user=\"u\"/>", "<a password=\"********\" user=\"u\"/>"},
      {"<a Password = 'pw'/>", "<a Password = '********'/>"},
      {"&lt;a password=&quot;pw&quot;/&gt;", "&lt;a password=&quot;********&quot;/&gt;"},
      {"<a oldpassword=\"pw\"/>", "<a oldpassword=\"pw\"/>"},
      {"password is not an attribute", "password is not an attribute"},
  };
  for (const Case& c : cases) EXPECT_EQ(mask_credentials(c.text), c.masked) << c.text;
}
