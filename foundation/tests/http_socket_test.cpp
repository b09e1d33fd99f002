/*
 * Runs the HTTP and SOAP sockets against a test peer that answers normally or with a chosen fault.
 * A test starts the peer, sets timeouts and credentials, connects, sends a document and receives
 * the reply, then compares the request the peer recorded with the expected text. Failures must
 * arrive as the right kind of exception, with the right text and in good time. The tests also read
 * the log directory, which must show the exchange but no passwords.
 */
#include "foundation/http_socket.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/exceptions.h"
#include "foundation/tests/peer_exchange.h"
#include "foundation/xml_document.h"
#include "testing/file_text.h"

namespace {

// Given without a final slash; the SOAP socket adds one, as the expected envelope and the
// SOAPAction line show.
const char* const kNamespace = "http://example.invalid/ident";

// Everything in the files below directory, concatenated, and their names.
std::string readTree(const std::string& directory, std::vector<std::string>* names) {
  std::string all;
  DIR* d = opendir(directory.c_str());
  // A directory that cannot be opened counts as empty, so the caller gets an empty text and no
  // names.
  if (!d) return all;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    // Both entries have to be skipped, or the descent into directories would never end.
    if (name == "." || name == "..") continue;
    std::string path = directory + "/" + name;
    if (e->d_type == DT_DIR) {
      all += readTree(path, names);
      continue;
    }
    if (names) names->push_back(name);
    all += read_file_text(path);
  }
  closedir(d);
  return all;
}

using HttpTest = LogDirTest;

// Builds the header lines in the exact order in which they are sent. The closing blank line is
// left to the caller, because a SOAP request puts its SOAPAction line after these. The credentials
// are passed in already encoded.
std::string expectedHeader(const std::string& firstLine, const std::string& target, bool proxy, std::size_t length,
                           const std::string& auth = "") {
  std::string h = firstLine + "\nHost: " + target + "\nUser-Agent: Tovalin LRS\n";
  if (proxy) h += "Proxy-Connection: Keep-Alive\n";
  h += "Connection: Keep-Alive\nContent-Type: text/xml\nContent-Length: " + std::to_string(length) + "\n";
  if (!auth.empty()) h += "Authorization: Basic " + auth + "\n";
  return h;
}

}  // namespace

TEST_F(HttpTest, PostRoundTripsOnOneConnection) {
  START_PEER(peer, "--protocol", "http");
  CTLHTTPSocket s("127.0.0.1", peer.port, "/lrs/service");
  s.mSetTimeoutMs(5000);
  s.mConnect();
  XMLDocument sent = peer_request_document();
  // The expected length and body come from this text, so the arguments must match the layout the
  // socket uses when it writes a document.
  std::string body = sent.mWriteText(3, 1, true);
  // The second round goes out without another mConnect, so it works only if the first reply was
  // read to its exact end and the connection kept open.
  for (int round = 1; round <= 2; ++round) {
    expect_echo(s, sent, round);
    EXPECT_EQ(peer.request(round),
              expectedHeader("POST /lrs/service HTTP/1.0", "127.0.0.1:" + std::to_string(peer.port), false,
                             body.size()) +
                  "\n" + body);
  }
  EXPECT_TRUE(s.mIsHTTP());
  EXPECT_FALSE(s.mIsSOAP());
  // The response header went to the log, the request did not.
  std::vector<std::string> names;
  std::string logs = readTree(logDir + "/HttpSocketLog", &names);
  // One file for each of the two replies.
  ASSERT_EQ(names.size(), 2u);
  EXPECT_NE(names[0].find("_in.txt"), std::string::npos);
  EXPECT_EQ(logs.find("s3cret"), std::string::npos);
  EXPECT_NE(logs.find("HTTP/1.0 200 OK"), std::string::npos);
}

// The test peer stands in for the proxy: the target's name is never looked up.
TEST_F(HttpTest, ProxyGetsTheAbsoluteFormAndItsOwnConnectionLine) {
  START_PEER(peer, "--protocol", "http");
  CTLHTTPSocket s("lab.example.invalid", 8080, "/lrs");
  s.mSetProxy("127.0.0.1", peer.port);
  s.mSetTimeoutMs(5000);
  s.mConnect();
  s.mSetProxy("10.0.0.1", 1);  // ignored once connected
  std::string text = "<Ping/>";
  s.mSendString(text);
  s.mReceive();
  // The peer read the element and wrote it again, which is where the blank before the slash comes
  // from.
  EXPECT_NE(std::string(s.mBuffer()).find("<Ping />"), std::string::npos) << s.mBuffer();
  EXPECT_EQ(peer.request(1),
            expectedHeader("POST HTTP://lab.example.invalid:8080/lrs HTTP/1.0", "lab.example.invalid:8080", true,
                           text.size()) +
                "\n" + text);
}

TEST_F(HttpTest, UnauthorizedThenCredentialsOnTheSameConnection) {
  START_PEER(peer, "--protocol", "http", "--auth", "alice:s3cret");
  CTLHTTPSocket s("127.0.0.1", peer.port, "/lrs");
  s.mSetTimeoutMs(5000);
  s.mConnect();
  XMLDocument sent = peer_request_document();
  s.mSendDocument(sent);
  XMLDocument reply;
  // The refusal has an exception type of its own, so a caller can ask for credentials and try
  // again. The connection stays usable: the next send needs no new mConnect.
  try {
    s.mReceiveDocument(&reply);
    FAIL() << "no refusal";
  } catch (const CTLAuthorizationException& e) {
    EXPECT_STREQ(e.text(), "Not authorized!");
  }
  s.mSetAuthorization(true);
  s.mSetUserName("alice");
  s.mSetPassword("s3cret");
  s.mSendDocument(sent);
  s.mReceiveDocument(&reply);
  EXPECT_NE(reply.mFindPath("Reply/Received/Query"), nullptr);
  EXPECT_NE(peer.request(2).find("\nAuthorization: Basic YWxpY2U6czNjcmV0\n\n"), std::string::npos);
  EXPECT_EQ(peer.request(1).find("Authorization"), std::string::npos);

  std::string head;
  // Writing a header needs no connection, so this socket never connects. No password is set, yet
  // the credentials are still written, with nothing after the colon that separates name and
  // password.
  CTLHTTPSocket h("host", 80, "/p");
  h.mSetAuthorization(true);
  h.mSetUserName("bob");
  h.mWriteRequestHeader(&head, "multipart/form-data", 12, "b0und", false);
  EXPECT_EQ(head,
            "POST /p HTTP/1.0\nHost: host:80\nUser-Agent: Tovalin LRS\nConnection: Keep-Alive\n"
            "Content-Type: multipart/form-data; boundary=\"b0und\"\nContent-Length: 12\n"
            "Authorization: Basic Ym9iOg==\n");
  std::string logs = readTree(logDir, nullptr);
  EXPECT_EQ(logs.find("YWxpY2U6czNjcmV0"), std::string::npos);
}

TEST_F(HttpTest, ServerFaultsGiveTheirExceptionsWithoutHanging) {
  struct Case {
    const char* fault;
    int expect;  // 0 success, 1 CTLException, 2 authorization, 10 + kind a socket exception
    const char* text;
  } cases[] = {
      {"split", 0, ""},
      {"continue", 0, ""},
      {"continuejoined", 0, ""},
      {"lfcr", 0, ""},
      {"shadowlength", 0, ""},
      {"lowercase", 0, ""},
      {"status401", 2, "Not authorized!"},
      {"status500", 1, "Server error: 500 : 500 Internal Server Error"},
      {"badlength", 1, "Bad Content-Length \"12abc\" in the HTTP response from 127.0.0.1:"},
      {"neglength", 1, "Bad Content-Length \"-5\""},
      {"hugecontent", 1, "announces 99999999999999 bytes, more than the limit of 268435456 bytes."},
      {"nocontentlength", 1, "Content-length missing from header."},
      {"noblank", 1, "No response to HTTP POST."},
      {"close", 1, "No response to HTTP POST."},
      {"longheader", 1, "is longer than 4096 bytes."},
      {"malformed", 1, "is not well-formed XML: "},
      {"deep", 1, "is not well-formed XML: elements nested deeper than 10000 levels at line 2, column "},
      {"silence", 14, "SocketError: Timeout."},
      // Each piece comes well within the wait; the whole reply does not.
      {"trickle", 14, " took longer than 1 s.)"},
      {"shortbody", 12, "Socket Error: The connection was closed early by 127.0.0.1:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    START_PEER(peer, "--protocol", "http", "--fault", c.fault);
    CTLHTTPSocket s("127.0.0.1", peer.port, "/lrs");
    // Cases meant to time out get a short wait to keep the test quick. The others get 5 s, longer
    // than the 3 s allowed below, so a fault noticed only by waiting out the timeout fails the
    // test.
    s.mSetTimeoutMs(c.expect == 14 ? 400 : 5000);
    // The 400 ms wait starts afresh with each piece, so a slow trickle never exceeds it; only the
    // limit on the whole request ends the exchange.
    if (std::string(c.fault) == "trickle") s.mSetRequestTimeoutMs(1000);
    s.mConnect();
    XMLDocument sent = peer_request_document();
    s.mSendDocument(sent);
    auto start = std::chrono::steady_clock::now();
    int got = -1;
    std::string text;
    XMLDocument reply;
    try {
      s.mReceiveDocument(&reply);
      got = 0;
    } catch (const CTLAuthorizationException& e) {
      got = 2, text = e.text();
    } catch (const CTLSocketException& e) {
      got = 10 + e.kind, text = e.text();
      // Kind 2 is the connection closed too early, reported as 10 + 2 = 12 in the table; a timeout
      // is kind 4 and gives 14.
      if (e.kind == 2) {
        EXPECT_EQ(e.systemCode, ECONNRESET);
      }
    } catch (const CTLException& e) {
      got = 1, text = e.text();
    }
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 3.0);
    EXPECT_EQ(got, c.expect) << text;
    // The table holds only a part of each message, because the full text may contain the peer's
    // port, which changes from run to run. An empty part matches anything.
    EXPECT_NE(text.find(c.text), std::string::npos) << text;
    if (c.expect == 0) {
      XMLDocNode* q = reply.mFindPath("Reply/Received/Query");
      ASSERT_NE(q, nullptr);
      EXPECT_EQ(written_element(q), written_element(sent.mFirstChild()));
    }
  }
}

TEST_F(HttpTest, ServerErrorTextIsWrappedIntoLines) {
  START_PEER(peer, "--protocol", "http", "--fault", "status500");
  CTLHTTPSocket s("127.0.0.1", peer.port, "/lrs");
  s.mSetTimeoutMs(5000);
  s.mConnect();
  s.mSendString("<a/>");
  try {
    s.mReceive();
    FAIL();
  } catch (const CTLException& e) {
    std::string t = e.text();
    EXPECT_EQ(t.rfind("Server error: 500 : 500 Internal Server Error", 0), 0u) << t;
    EXPECT_EQ(t.back(), '\n');
    // Skips the "Server error: 500 : " in front, because the 62-character width applies to the
    // wrapped text and not to the first line with its prefix.
    std::istringstream lines(t.substr(t.find(" : ") + 3));
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
      EXPECT_LE(line.size(), 62u) << line;
      ++count;
    }
    EXPECT_GE(count, 2);
  }
}

TEST_F(HttpTest, HeaderFields) {
  CTLHTTPSocket s("h", 1, "/");
  std::string v;
  EXPECT_TRUE(s.mGetHeaderField("Content-Length", "HTTP/1.0 200 OK\r\nContent-Length: 42\r\n\r\n", &v));
  EXPECT_EQ(v, "42");
  // A field is found by its whole name, in any case, never inside another
  // field's name or value.
  struct Case {
    // The name must stand at the start of a line, in any case, and be followed directly by the
    // colon. Blanks around the value are dropped, and lines may end in "\n\r" as well. A line
    // without its end is not accepted, since more digits could still arrive: "42" might become
    // "420".
    const char* header;
    const char* value;  // null: not found
  } cases[] = {
      {"HTTP/1.0 200 OK\r\ncontent-length: 42\r\n\r\n", "42"},
      {"HTTP/1.0 200 OK\r\nX-Original-Content-Length: 5\r\nContent-Length: 42\r\n\r\n", "42"},
      {"HTTP/1.0 200 OK\r\nX-Original-Content-Length: 5\r\n\r\n", nullptr},
      {"HTTP/1.0 200 OK\r\nX-Note: Content-Length: 5\r\n\r\n", nullptr},
      {"HTTP/1.0 200 OK\r\nContent-Lengthy: 5\r\n\r\n", nullptr},
      {"HTTP/1.0 200 OK\r\nCONTENT-LENGTH:42  \r\n\r\n", "42"},
      {"HTTP/1.0 200 OK\n\rContent-Length: 42\n\r\n\r", "42"},
      {"Content-Length: 42\r\n\r\n", "42"},
      {"Content-Length: 42", nullptr},  // the line has not ended yet
      {"Content-Length:", nullptr},
  };
  for (const Case& c : cases) {
    // A fresh string for each row, so the empty value expected when nothing is found also shows
    // that the function left it alone.
    std::string got;
    EXPECT_EQ(s.mGetHeaderField("Content-Length", c.header, &got), c.value != nullptr) << c.header;
    EXPECT_EQ(got, c.value ? c.value : "") << c.header;
  }
}

TEST_F(HttpTest, SoapCallsCarryTheEnvelopeAndUnpackTheResult) {
  struct Case {
    const char* fault;
    const char* error;  // null: the payload comes back
  } cases[] = {
      {"none", nullptr},
      {"soaptext", nullptr},
      {"soaptwo", "Too many payload nodes in document."},
      {"soapnobody", "Missing Soap::Body element"},
      {"soapnoresponse", "Missing Response element"},
      {"soapnoresult", "Missing Result element"},
      {"soapempty", "Missing payload in Result element"},
      {"malformed", "The SOAP reply from 127.0.0.1:"},
      {"deep", "is not well-formed XML: elements nested deeper than 10000 levels"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    START_PEER(peer, "--protocol", "soap", "--fault", c.fault, "--service", "Identify", "--argument", "request",
               "--namespace", kNamespace);
    // The last two texts name the elements wrapped around the payload: Identify inside the Body,
    // and request inside that.
    CTLSOAPSocket s("127.0.0.1", peer.port, "/ws", kNamespace, "Identify", "request");
    s.mSetTimeoutMs(5000);
    s.mSetAuthorization(true);
    s.mSetUserName("carol");
    s.mSetPassword("hunter2");
    s.mConnect();
    XMLDocument sent = peer_request_document();
    s.mSendDocument(sent);
    XMLDocNode target("Target");
    try {
      s.mReceiveDocument(&target);
      // Arriving here means no exception came, which is right only for the rows without an error
      // text.
      EXPECT_EQ(c.error, nullptr);
      XMLDocNode* q = target.mFindPath("Reply/Received/Query");
      ASSERT_NE(q, nullptr);
      // The payload went out with an empty default namespace and came back so.
      EXPECT_EQ(q->mGetAttribute("xmlns"), "");
      EXPECT_EQ(q->mGetAttribute("password"), "s3cret");
      EXPECT_EQ(q->mGetChildText("Spot"), "a < b & c > d");
      EXPECT_EQ(q->mGetAttribute("tabs"), "a\tb\nc");
      // Escapes must be undone exactly once. This text travels as "&amp;lt; is not &lt;"; undoing
      // them twice would give "< is not <".
      EXPECT_EQ(q->mGetChildText("Literal"), "&lt; is not <");
    } catch (const CTLException& e) {
      ASSERT_NE(c.error, nullptr) << e.text();
      EXPECT_NE(std::string(e.text()).find(c.error), std::string::npos) << e.text();
    }
    // The exact request and the logs are compared only for the plain exchange; the other rows are
    // about how replies are judged.
    if (std::string(c.fault) != "none") continue;

    // The tab and line feed go out as &#9; and &#10; because an XML reader turns bare ones in an
    // attribute into blanks. The xmlns="" on Query takes the payload out of the namespace that
    // Identify sets for everything inside it.
    std::string envelope =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
        "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><Identify "
        "xmlns=\"http://example.invalid/ident/\"><request><Query name=\"R&amp;D &quot;gel&quot; &lt;7&gt;\" "
        "password=\"s3cret\" tabs=\"a&#9;b&#10;c\" xmlns=\"\"><Spot>a &lt; b &amp; c &gt; d</Spot>"
        "<Literal>&amp;lt; is not &lt;</Literal><Empty/></Query></request>"
        "</Identify></soap:Body></soap:Envelope>";
    std::string head = expectedHeader("POST /ws HTTP/1.0", "127.0.0.1:" + std::to_string(peer.port), false,
                                      envelope.size(), "Y2Fyb2w6aHVudGVyMg==") +
                       "SOAPAction: \"http://example.invalid/ident/Identify\"\n\n";
    EXPECT_EQ(peer.request(1), head + envelope);

    std::vector<std::string> names;
    std::string logs = readTree(logDir + "/SoapSocketLog", &names);
    EXPECT_EQ(names.size(), 3u);  // the request, the reply's header and its body
    // SOAP requests are logged with header and body, so secrets have to be masked in three forms:
    // the plain password, its encoded form in the header, and the password attribute inside the
    // payload.
    EXPECT_EQ(logs.find("hunter2"), std::string::npos);
    EXPECT_EQ(logs.find("Y2Fyb2w6aHVudGVyMg=="), std::string::npos);
    EXPECT_EQ(logs.find("s3cret"), std::string::npos);
    EXPECT_NE(logs.find("Authorization: Basic ********\n"), std::string::npos);
    EXPECT_NE(logs.find("Header:\nPOST /ws HTTP/1.0\n"), std::string::npos);
    EXPECT_NE(logs.find("Data:\n<?xml"), std::string::npos);
  }
}

// A body longer than what came with the header is completed from the
// connection; read byte by byte, the header leaves the body untouched.
TEST_F(HttpTest, LongBodiesAndBytewiseHeaders) {
  START_PEER(peer, "--protocol", "http");
  CTLHTTPSocket s("127.0.0.1", peer.port, "/lrs");
  s.mSetTimeoutMs(5000);
  s.mConnect();
  XMLDocument big;
  XMLDocNode* q = big.mAddElement("Query");
  std::string text;
  // The 3000 pieces make 34890 characters before escaping: 8 for each piece plus the digits of its
  // number. Every "&" grows further when written, so the reply needs many reads.
  for (int i = 0; i < 3000; ++i) text += "spot " + std::to_string(i) + " & ";
  q->mAddTextElement("Spots", text);
  expect_echo(s, big, 1);
  EXPECT_GT(s.mBufferLength(), 3 * CTLHTTPSocket::kHeaderSize);

  s.mSendString("<Ping/>");
  // The order of these calls matters: the header must be in before its status and length can be
  // read, and the length tells how many body bytes are still waiting on the connection.
  s.mReadHeaderBytewise();
  EXPECT_EQ(s.mReadStatus(), HTTP_STATUS_OK);
  std::string header = s.mHeaderText();
  EXPECT_EQ(header.rfind("HTTP/1.0 200 OK\r\n", 0), 0u);
  EXPECT_EQ(header.substr(header.size() - 4), "\r\n\r\n");
  int64_t length = s.mContentLength();
  // The string gets its full size first, because mRecvExact fills memory that the caller provides.
  // Asking for more than the announced length would wait for bytes that do not come.
  std::string body(static_cast<std::size_t>(length), '\0');
  s.mRecvExact(body.data(), body.size(), true);
  EXPECT_EQ(body.rfind("<?xml", 0), 0u) << body;
  EXPECT_NE(body.find("<Ping />"), std::string::npos) << body;
}
