// The documents the socket tests send to the loopback peer
// (testing/peer_server.h) and what they expect back, and a private log
// directory for the exchange logs.
#pragma once
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "foundation/tcp_socket.h"
#include "foundation/xml_document.h"
#include "testing/peer_server.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

// A request whose texts and attributes hold every character that needs care
// on the way to the peer and back.
inline XMLDocument peer_request_document() {
  XMLDocument doc;
  XMLDocNode* q = doc.mAddElement("Query");
  q->mSetAttribute("name", "R&D \"gel\" <7>");
  q->mSetAttribute("password", "s3cret");
  q->mSetAttribute("tabs", "a\tb\nc");
  q->mAddTextElement("Spot", "a < b & c > d");
  q->mAddTextElement("Literal", "&lt; is not <");
  q->mAddElement("Empty");
  return doc;
}

inline std::string written_element(const XMLDocNode* e) {
  std::ostringstream out;
  e->mWrite(out, 1, true);
  return out.str();
}

// Sends sent and checks that the peer's reply carries it back unchanged as
// the peer's request number round.
inline void expect_echo(CTLSocket& s, const XMLDocument& sent, int round) {
  s.mSendDocument(sent);
  XMLDocument reply;
  s.mReceiveDocument(&reply);
  XMLDocNode* got = reply.mFindPath("Reply/Received/Query");
  ASSERT_NE(got, nullptr) << s.mBuffer();
  EXPECT_EQ(reply.mFindChild("Reply")->mGetAttributeInt("count"), round);
  EXPECT_EQ(written_element(got), written_element(sent.mFirstChild()));
}

// Points the user's log directory at a private temporary one for the test.
class LogDirTest : public ::testing::Test {
 protected:
  TempDir logFolder{"logdir"};
  const std::string logDir = logFolder.root();
  ScopedEnv logDirSetting{"GELVARA_LOG_DIR", logDir};
};
