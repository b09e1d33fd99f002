/*
 * Runs a TCP client socket against a separate peer process and compares both what the client
 * reports and the raw bytes the peer took in. A message is 20 decimal digits giving the payload
 * length, then the payload itself. Tests that talk to a framed peer set the time-outs, connect,
 * send, and then receive. The fault tests start the peer with a chosen misbehaviour and check the
 * exception that results; the last test covers address forms and the counters shared by all
 * sockets.
 */
#include "foundation/tcp_socket.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/exceptions.h"
#include "foundation/tests/peer_exchange.h"
#include "foundation/xml_document.h"
#include "testing/file_text.h"
#include "testing/temp_dir.h"

namespace {

// Uses the steady clock, so a change of the system time cannot upset the limits checked with it.
double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

TEST(TcpSocket, DocumentRoundTripThroughAnIndependentParser) {
  START_PEER(peer, "--protocol", "framed");
  CTLSocket s("127.0.0.1", peer.port);
  s.mSetTimeoutMs(5000);
  s.mConnect();
  XMLDocument sent = peer_request_document();
  // Two rounds on one connection show that the first reply is read to its exact end: a leftover
  // byte would be taken as part of the second length.
  for (int round = 1; round <= 2; ++round) {
    expect_echo(s, sent, round);
  }
  std::string wire = peer.request(1);
  std::string text = sent.mWriteText(3, 1, true);
  // Twenty digits and the terminator need 21 bytes. A text of 345 bytes gives 17 zeros and then
  // 345.
  char frame[32];
  std::snprintf(frame, sizeof frame, "%020zu", text.size());
  EXPECT_EQ(wire, frame + text);
}

TEST(TcpSocket, FramingOfEmptyAndLongPayloads) {
  START_PEER(peer, "--protocol", "framed");
  CTLSocket s("localhost", peer.port);
  s.mSetTimeoutMs(5000);
  s.mConnect();
  // The result counts payload bytes only, without the 20 digits of the length.
  EXPECT_EQ(s.mSendString(""), 0);
  s.mReceive();
  EXPECT_EQ(s.mBufferLength(), 0u);
  // The buffer is terminated even when nothing was received, so it can be read as a C string.
  EXPECT_EQ(s.mBuffer()[0], '\0');
  EXPECT_EQ(peer.request(1), std::string(20, '0'));

  std::string payload(12345, 'p');
  payload[0] = '\0';  // binary payloads are carried as they are
  EXPECT_EQ(s.mSend(payload.data(), payload.size()), 12345);
  s.mReceive();
  // Must stop the test on a mismatch, because the next lines read that many bytes from the buffer.
  ASSERT_EQ(s.mBufferLength(), payload.size());
  EXPECT_EQ(std::string(s.mBuffer(), s.mBufferLength()), payload);
  EXPECT_EQ(s.mBuffer()[payload.size()], '\0');
  EXPECT_EQ(peer.request(2), "000000000000000" "12345" + payload);
}

TEST(TcpSocket, FilesTravelInPiecesWithProgress) {
  START_PEER(peer, "--protocol", "framed");
  TempDir dir("tcp");
  std::string in = dir.path("send.bin"), out = dir.path("recv.bin"), stream = dir.path("stream.bin");
  std::string content;
  // The letters repeat every 23 bytes, which does not divide 40960, so a piece that is repeated or
  // out of place changes the content.
  for (int i = 0; i < 100000; ++i) content += static_cast<char>('a' + i % 23);
  { std::ofstream(in, std::ios::binary) << content; }

  CTLSocket s("127.0.0.1", peer.port);
  s.mSetTimeoutMs(5000);
  s.mConnect();
  std::vector<int64_t> progress;
  auto record = [](void* user, int64_t done, int64_t total) {
    EXPECT_EQ(total, 100000);
    static_cast<std::vector<int64_t>*>(user)->push_back(done);
  };
  s.mSendFile(in, record, &progress);
  // Progress is the running total, not the size of a piece: two pieces of 40960 bytes and a last
  // one of 18080.
  EXPECT_EQ(progress, (std::vector<int64_t>{40960, 81920, 100000}));
  progress.clear();
  // However the bytes come, progress comes once a piece.
  s.mReceiveFile(out, record, &progress);
  EXPECT_EQ(progress, (std::vector<int64_t>{40960, 81920, 100000}));
  EXPECT_EQ(read_file_text(out), content);

  s.mSendFile(in, nullptr, nullptr);
  std::FILE* fs = std::fopen(stream.c_str(), "wb");
  ASSERT_NE(fs, nullptr);
  // Text already in the stream must survive: the payload is written from the current position on,
  // without a rewind.
  std::fputs("head:", fs);
  // No size is negative, so -1 left here would show that the callback was never called.
  int64_t announced = -1;
  s.mReceiveToStream(
      fs, [](std::FILE*, void* arg, int64_t total) { *static_cast<int64_t*>(arg) = total; }, &announced, nullptr,
      nullptr);
  // Closing flushes the stream's buffer; the file is read back only after that.
  std::fclose(fs);
  EXPECT_EQ(announced, 100000);
  EXPECT_EQ(read_file_text(stream), "head:" + content);

  try {
    s.mSendFile("/nonexistent/file.bin", nullptr, nullptr);
    FAIL();
  } catch (const CTLException& e) {
    EXPECT_STREQ(e.text(), "Unable to open file: /nonexistent/file.bin");
  }
  try {
    // All replies so far have been received, so the exception has to come from opening the file
    // and not from waiting for data.
    s.mReceiveFile("/nonexistent/dir/file.bin", nullptr, nullptr);
    FAIL();
  } catch (const CTLException& e) {
    EXPECT_STREQ(e.text(), "Unable to open file: /nonexistent/dir/file.bin");
  }
}

// Every misbehaviour of a peer ends in its own exception, within the time-out.
TEST(TcpSocket, PeerFaultsGiveTheirExceptionsWithoutHanging) {
  struct Case {
    const char* fault;
    int kind;  // 0: a plain CTLException
    int code;  // the system code of kind 2
    const char* text;
    // Upper limit for the receive alone; connecting and sending are not timed.
    double maxSeconds;
    // Faults that are not about waiting get room for a loaded machine (the
    // peer builds its deep reply before sending any of it).
    int waitMs = 400;
    // Rows that leave out the last two fields get 400 and 1000 ms; only "deep" raises them.
    int requestMs = 1000;
  } cases[] = {
      {"silence", 4, 0, "SocketError: Timeout.", 3},
      // A peer that has closed will not say more: that is known at once.
      {"close", 2, ECONNRESET, "Socket Error: The connection was closed early by 127.0.0.1:", 0.5},
      {"shortpayload", 2, ECONNRESET, "(received 10 of 100 bytes)", 0.5},
      {"trickle", 4, 0, "SocketError: Timeout. (The reply from 127.0.0.1:", 2.5},
      {"deep", 0, 0, "is not well-formed XML: elements nested deeper than 10000 levels at line 2, column ", 30, 20000, 25000},
      {"nolength", 2, EPROTO, "Socket Error: Invalid message length \"<?xml version=\"1.0\" \" from 127.0.0.1:", 3},
      {"hugelength", 2, EMSGSIZE, "Socket Error: Message length 99999999999999999999 from 127.0.0.1:", 3},
      {"biglength", 2, EMSGSIZE, "is larger than the limit of 268435456 bytes.", 3},
      {"malformed", 0, 0, "is not well-formed XML: mismatched tag at line 1, column 26.", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    // Each fault gets its own peer and socket, so a broken connection cannot affect the next row.
    START_PEER(peer, "--protocol", "framed", "--fault", c.fault);
    CTLSocket s("127.0.0.1", peer.port);
    s.mSetTimeoutMs(c.waitMs);
    s.mSetRequestTimeoutMs(c.requestMs);
    s.mConnect();
    s.mSendDocument(peer_request_document());
    auto start = std::chrono::steady_clock::now();
    XMLDocument reply;
    try {
      s.mReceiveDocument(&reply);
      ADD_FAILURE() << "no exception";
    } catch (const CTLSocketException& e) {
      EXPECT_EQ(e.kind, c.kind) << e.text();
      // The time-out rows hold 0 as a filler, so the code is compared for kind 2 only.
      if (c.kind == 2) {
        EXPECT_EQ(e.systemCode, c.code) << e.text();
      }
      // Only a part of the text is compared, since the full one can hold the peer's port, which is
      // known only at run time.
      EXPECT_NE(std::string(e.text()).find(c.text), std::string::npos) << e.text();
    } catch (const CTLException& e) {
      // Reached for replies that arrive whole but do not parse; a socket fault landing here fails,
      // as its kind is not 0.
      EXPECT_EQ(c.kind, 0) << e.text();
      EXPECT_NE(std::string(e.text()).find(c.text), std::string::npos) << e.text();
    }
    EXPECT_LT(secondsSince(start), c.maxSeconds);
  }
}

TEST(TcpSocket, SplitReplyIsReassembled) {
  START_PEER(peer, "--protocol", "framed", "--fault", "split");
  CTLSocket s("127.0.0.1", peer.port);
  s.mSetTimeoutMs(5000);
  s.mConnect();
  s.mSendDocument(peer_request_document());
  XMLDocument reply;
  s.mReceiveDocument(&reply);
  EXPECT_NE(reply.mFindPath("Reply/Received/Query/Literal"), nullptr) << s.mBuffer();
}

TEST(TcpSocket, RefusedConnection) {
  START_PEER(peer, "--fault", "refused");
  CTLSocket s("127.0.0.1", peer.port);
  try {
    s.mConnect();
    FAIL() << "connected to a closed port";
  } catch (const CTLSocketException& e) {
    EXPECT_EQ(e.kind, 2);
    EXPECT_EQ(e.systemCode, ECONNREFUSED);
    char want[128];
    // The number is taken from ECONNREFUSED because its value differs between systems.
    std::snprintf(want, sizeof want, "Socket Error: Connection refused (Is server running?). (winsock error code = %d)",
                  ECONNREFUSED);
    EXPECT_STREQ(e.text(), want);
  }
  EXPECT_FALSE(s.mIsConnected());
  EXPECT_THROW(s.mSendString("x"), CTLSocketException);
}

// Sending to a peer that has gone must fail with an exception, not end the
// program with a broken-pipe signal.
TEST(TcpSocket, SendToClosedPeerThrowsInsteadOfSignalling) {
  START_PEER(peer, "--protocol", "framed", "--fault", "close");
  CTLSocket s("127.0.0.1", peer.port);
  s.mSetTimeoutMs(2000);
  s.mConnect();
  s.mSendString("<a/>");
  ASSERT_FALSE(peer.request(1).empty());
  // Gives the peer's close time to reach this side before the sends begin.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::string big(200000, 'x');
  bool thrown = false;
  // A send after the peer's close can still succeed, because the system accepts the bytes before
  // the reset comes back. Hence several large sends, up to the first that throws.
  for (int i = 0; i < 20 && !thrown; ++i) {
    try {
      s.mSendString(big);
    } catch (const CTLSocketException& e) {
      thrown = true;
      EXPECT_EQ(e.kind, 2);
      EXPECT_TRUE(e.systemCode == EPIPE || e.systemCode == ECONNRESET) << e.text();
    }
  }
  EXPECT_TRUE(thrown);
}

TEST(TcpSocket, AddressesAndLifetimes) {
  struct Case {
    const char* host;
    bool dotted;
  } cases[] = {{"127.0.0.1", true}, {"10.1.2", true}, {"localhost", false}, {"", false}, {"1.2.3.4a", false}};
  // Three groups such as 10.1.2 count as dotted, while a single letter or an empty text does not.
  for (const Case& c : cases) EXPECT_EQ(CTLSocket::mIsDottedAddress(c.host), c.dotted) << c.host;

  // The counters are shared by all sockets in the process, so the checks are relative to their
  // values here.
  int starts = CTLSocket::mLibraryStarts();
  int live = CTLSocket::mLiveCount();
  {
    CTLSocket a("127.0.0.1", 1), b("127.0.0.1", 2);
    EXPECT_EQ(CTLSocket::mLiveCount(), live + 2);
  }
  EXPECT_EQ(CTLSocket::mLiveCount(), live);
  // The library starts when the live count leaves zero: two sockets made from none add one start,
  // and none is added while others live.
  EXPECT_EQ(CTLSocket::mLibraryStarts(), starts + (live == 0 ? 1 : 0));

  // A dotted text that is no address is not looked up as a name.
  CTLSocket bad("999.1.1.1", 1);
  try {
    bad.mConnect();
    FAIL();
  } catch (const CTLSocketException& e) {
    EXPECT_EQ(e.kind, 1);
    EXPECT_STREQ(e.text(), "SocketError: Host not found.");
  }
  EXPECT_FALSE(local_host_name().empty());
}
