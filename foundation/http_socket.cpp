/*
 * Sends requests as HTTP/1.0 POSTs over the base socket and reads the replies; the SOAP class
 * wraps an XML payload in an envelope and unwraps the answer. A reply passes through one fixed
 * header array: mReadHeaderIn fills it and sets headerCount and bodyOffset, mReadStatus and
 * mContentLength interpret it, and mReceive moves the body bytes behind the header into the reply
 * buffer. The interpreting calls therefore need a header read before them. A 401 has its own
 * exception type, so a caller can tell it from other failures.
 */
#include "foundation/http_socket.h"

#include <strings.h>

#include <algorithm>
#include <cassert>
#include <cstring>
#include <vector>

#include "foundation/exceptions.h"
#include "foundation/exchange_log.h"
#include "foundation/string_utils.h"
#include "foundation/text_encoding.h"
#include "foundation/text_utils.h"
#include "foundation/xml_document.h"
#include "foundation/xml_reader.h"

namespace {

const char* const kXsiNamespace = "http://www.w3.org/2001/XMLSchema-instance";
const char* const kXsdNamespace = "http://www.w3.org/2001/XMLSchema";
const char* const kSoapNamespace = "http://schemas.xmlsoap.org/soap/envelope/";

// The end of a response header: both orders of the line-end pair are seen
// from servers. Returns the offset of the body, or 0 when there is no end yet.
std::size_t headerEnd(const char* data, std::size_t n) {
  // Written as i + 4 <= n, the bound cannot wrap below zero when fewer than 4 bytes have arrived.
  for (std::size_t i = 0; i + 4 <= n; ++i) {
    if (std::memcmp(data + i, "\r\n\r\n", 4) == 0 || std::memcmp(data + i, "\n\r\n\r", 4) == 0) return i + 4;
  }
  return 0;
}

std::string wrapped(const std::string& text, int width) {
  std::vector<char> out(text.size() * 3 + 4);
  text_word_wrap(out.data(), nullptr, 0, text.c_str(), width, 0);
  return out.data();
}

// Parses text as one XML document into target; a text broken off before its
// document ends is refused with the parser's message.
void parseReply(XMLDocNode* target, const std::string& text, const std::string& what) {
  XMLParser parser(target);
  parser.mParse(text.data(), text.size(), true);
  // An error after the document has closed is let pass; only a failure before that point refuses
  // the text.
  if (parser.mFailed() && !parser.mDocumentComplete())
    throw CTLException(what + " is not well-formed XML: " + parser.mErrorText() + ".");
}

}  // namespace

CTLHTTPSocket::CTLHTTPSocket(const std::string& h, uint16_t p, const std::string& path)
    : CTLSocket(h, p), requestPath(path) {}

CTLHTTPSocket::~CTLHTTPSocket() = default;

void CTLHTTPSocket::mSetProxy(const std::string& h, uint16_t p) {
  // The request line differs with and without a proxy, so the setting must not change under an
  // open connection.
  if (mIsConnected()) return;
  proxyHost = h;
  proxyPort = p;
  proxySet = true;
}

void CTLHTTPSocket::mConnect() {
  if (proxySet) mConnectTo(proxyHost, proxyPort);
  else mConnectTo(host, port);
}

std::string CTLHTTPSocket::mGetLogName() const { return user_log_directory() + "/HttpSocketLog"; }

void CTLHTTPSocket::mLog(const char* base, const std::string& text) const {
  exchange_log_write(mGetLogName(), base, mask_credentials(text));
}

// Appends to out. With end false the header is still open: the caller may add fields and must then
// add the empty line, as mSendDocument does.
void CTLHTTPSocket::mWriteRequestHeader(std::string* out, const std::string& contentType, int64_t contentLength,
                                        const std::string& boundary, bool end) const {
  if (!out) return;
  std::string target = host + ":" + std::to_string(port);
  std::string& h = *out;
  h += "POST ";
  if (proxySet) h += "HTTP://" + target;
  h += requestPath + " HTTP/1.0\n";
  h += "Host: " + target + "\n";
  h += "User-Agent: Tovalin LRS\n";
  if (proxySet) h += "Proxy-Connection: Keep-Alive\n";
  h += "Connection: Keep-Alive\n";
  h += "Content-Type: " + contentType;
  if (!boundary.empty()) h += "; boundary=\"" + boundary + "\"";
  h += "\n";
  h += "Content-Length: " + std::to_string(contentLength) + "\n";
  if (authorization) {
    std::string credentials = userName + ":" + password;
    std::string encoded;
    base64_encode(&encoded, reinterpret_cast<const unsigned char*>(credentials.data()), credentials.size());
    h += "Authorization: Basic " + encoded + "\n";
  }
  if (end) h += "\n";
}

int64_t CTLHTTPSocket::mSend(const char* data, std::size_t length) {
  std::string head;
  mWriteRequestHeader(&head, "text/xml", static_cast<int64_t>(length), "", true);
  mSendAll(head.data(), head.size());
  mSendAll(data, length);
  return static_cast<int64_t>(length);
}

void CTLHTTPSocket::mSendFile(const std::string&, SocketProgress, void*) {}

void CTLHTTPSocket::mReadHeaderIn(std::size_t piece) {
  headerCount = 0;
  bodyOffset = 0;
  headerComplete = false;
  std::memset(header, 0, sizeof header);
  // Bytes left over from a continue response come first, since they were already taken from the
  // connection and will not arrive again.
  std::size_t keep = std::min(carry.size(), kHeaderSize);
  std::memcpy(header, carry.data(), keep);
  headerCount = keep;
  carry.clear();
  for (;;) {
    // Tested before receiving, because carry may already hold a whole header and waiting for more
    // could stall. The search restarts at the front, so an end split across two pieces is found.
    if (std::size_t end = headerEnd(header, headerCount)) {
      bodyOffset = end;
      headerComplete = true;
      return;
    }
    std::size_t room = kHeaderSize - headerCount;
    if (room == 0)
      throw CTLException("The HTTP response header from " + mPeerName() + " is longer than " +
                         std::to_string(kHeaderSize) + " bytes.");
    std::size_t n = mRecvExact(header + headerCount, std::min(piece, room), false);
    if (n == 0) break;  // the server has closed
    headerCount += n;
  }
  // Closed before the empty line: all that came counts as header and headerComplete stays false,
  // so mReadStatus can still report an error status before mReceive refuses the reply.
  bodyOffset = headerCount;
}

void CTLHTTPSocket::mReadHeader() { mReadHeaderIn(kHeaderPiece); }

void CTLHTTPSocket::mReadHeaderBytewise() { mReadHeaderIn(1); }

// A field is a line that begins with its name and a colon; names are
// compared without regard to case, as HTTP has it. The value runs to the end
// of its line (either order of the line-end pair), without the blanks around
// it. The empty line ends the header; a line not ended yet gives nothing.
bool CTLHTTPSocket::mGetHeaderField(const std::string& name, const std::string& text, std::string* out) const {
  if (name.empty()) return false;
  std::size_t line = 0;
  for (;;) {
    std::size_t end = text.find_first_of("\r\n", line);
    if (end == std::string::npos || end == line) return false;
    // The length test comes first so that the colon is looked up inside this line. The colon test
    // keeps a longer name with the same beginning from matching.
    if (end - line > name.size() && text[line + name.size()] == ':' &&
        strncasecmp(text.c_str() + line, name.c_str(), name.size()) == 0) {
      std::size_t first = text.find_first_not_of(" \t", line + name.size() + 1);
      // Appends, so out should come in empty; a blank value adds nothing but counts as found. In
      // "Content-Length: 42 " the value runs from 16 to 17, so 17 - 16 + 1 = 2 characters are
      // taken.
      if (out && first < end) out->append(text, first, text.find_last_not_of(" \t", end - 1) - first + 1);
      return true;
    }
    line = end + 1;
    // Skips the second character of a line-end pair only if it differs from the first; two equal
    // ones are a line end followed by the empty line.
    if (line < text.size() && (text[line] == '\r' || text[line] == '\n') && text[line] != text[end]) ++line;
  }
}

int CTLHTTPSocket::mReadStatus() {
  std::string text(header, headerCount);
  // In "HTTP/1.1 200 OK" the first blank is at 8, so the code is read from 9. An empty reply has
  // no blank and is refused here.
  std::size_t blank = text.find(' ');
  if (blank == std::string::npos) throw CTLException("No response to HTTP POST.");
  // Logged before the code is judged, so that a refused response is in the log too.
  mLog("in", std::string(header, bodyOffset));
  std::string code = text.substr(blank + 1, 3);
  if (code == "100") return status = HTTP_STATUS_CONTINUE;
  if (code == "200") return status = HTTP_STATUS_OK;
  if (code == "401") return status = HTTP_STATUS_UNAUTHORIZED;
  throw CTLException("Server error: " + code + " : " + wrapped(text.substr(blank + 1), 60) + "\n");
}

int64_t CTLHTTPSocket::mContentLength() {
  std::string value;
  if (!mGetHeaderField("Content-Length", std::string(header, bodyOffset), &value))
    throw CTLException("Content-length missing from header.");
  // Only a plain decimal within the message limit is believed: the length
  // decides what is allocated.
  std::size_t first = value.find_first_not_of(" \t\r\n");
  std::size_t last = value.find_last_not_of(" \t\r\n");
  std::string digits = first == std::string::npos ? "" : value.substr(first, last - first + 1);
  // At most 18 digits keeps the value below 10^18, which int64_t holds, so stoll cannot overflow.
  // A sign is not a digit and is refused, so the length is never negative.
  bool decimal = !digits.empty() && digits.size() <= 18 && digits.find_first_not_of("0123456789") == std::string::npos;
  if (!decimal)
    throw CTLException("Bad Content-Length \"" + digits + "\" in the HTTP response from " + mPeerName() + ".");
  int64_t length = std::stoll(digits);
  if (length > messageLimit)
    throw CTLException("The HTTP response from " + mPeerName() + " announces " + digits +
                       " bytes, more than the limit of " + std::to_string(messageLimit) + " bytes.");
  return length;
}

void CTLHTTPSocket::mReceive() {
  ReplyDeadline limit(*this);
  for (;;) {
    mReadHeader();
    if (mReadStatus() != HTTP_STATUS_CONTINUE) break;
    // With 300 bytes read and a continue header of 25, the other 275 belong to the next response.
    // They must be saved now, because the next mReadHeader clears the array.
    carry.assign(header + bodyOffset, headerCount - bodyOffset);
  }
  if (!headerComplete) throw CTLException("No response to HTTP POST.");
  if (status == HTTP_STATUS_UNAUTHORIZED) {
    // The refusal's own body is read off so that the connection can carry the
    // next attempt with credentials.
    std::string value;
    if (mGetHeaderField("Content-Length", std::string(header, bodyOffset), &value)) {
      // A bad length or a failed read is dropped here: the caller must still get the authorization
      // error, not one about the body.
      try {
        int64_t length = mContentLength();
        int64_t have = static_cast<int64_t>(headerCount - bodyOffset);
        std::vector<char> rest(static_cast<std::size_t>(std::max<int64_t>(0, length - have)));
        if (!rest.empty()) mRecvExact(rest.data(), rest.size(), true);
      } catch (const CTLException&) {
      }
    }
    throw CTLAuthorizationException("Not authorized!");
  }
  int64_t length = mContentLength();
  assert(bodyOffset <= headerCount && headerCount <= kHeaderSize);
  char* body = mAllocateBuffer(static_cast<std::size_t>(length));
  // Copies the body bytes that came with the header, but no more than announced. For a length of
  // 5000 with 600 here, 4400 are still received; for 100 with 130 here, 100 are copied and nothing
  // is read.
  std::size_t have = std::min<std::size_t>(headerCount - bodyOffset, static_cast<std::size_t>(length));
  std::memcpy(body, header + bodyOffset, have);
  if (static_cast<std::size_t>(length) > have) mRecvExact(body + have, static_cast<std::size_t>(length) - have, true);
}

CTLSOAPSocket::CTLSOAPSocket(const std::string& h, uint16_t p, const std::string& path, const std::string& ns,
                             const std::string& service, const std::string& argument)
    : CTLHTTPSocket(h, p, path), nameSpace(ns), serviceName(service), argumentName(argument) {}

CTLSOAPSocket::~CTLSOAPSocket() = default;

std::string CTLSOAPSocket::mGetLogName() const { return user_log_directory() + "/SoapSocketLog"; }

std::string CTLSOAPSocket::mEnvelopeText(const XMLDocument& payload, bool logged) const {
  // Works on a copy, since the namespace and the masking would otherwise change the caller's
  // document.
  XMLDocument copy(payload);
  if (XMLDocNode* first = copy.mFirstChild()) {
    // The payload must not fall into the service's namespace; one that names
    // its own keeps it (a second xmlns would make the request ill-formed).
    if (!first->mHasAttribute("xmlns")) first->mSetAttribute("xmlns", "");
  }
  if (logged) mask_password_attributes(&copy);
  std::string payloadText = copy.mWriteText(XML_DECL_NONE, XML_EOL_NONE, true);

  XMLDocument envelope;
  XMLDocNode* env = envelope.mAddElement("soap:Envelope");
  env->mSetAttribute("xmlns:xsi", kXsiNamespace);
  env->mSetAttribute("xmlns:xsd", kXsdNamespace);
  env->mSetAttribute("xmlns:soap", kSoapNamespace);
  XMLDocNode* call = env->mAddElement("soap:Body")->mAddElement(serviceName);
  // The slash is added here and in SOAPAction, so nameSpace is given without one: urn:x and
  // service Put make the namespace urn:x/ and the action urn:x/Put.
  call->mSetAttribute("xmlns", nameSpace + "/");
  call->mAddElement(argumentName)->mSetTextRaw(payloadText);
  return envelope.mWriteText(XML_DECL_PLAIN, XML_EOL_NONE, true);
}

void CTLSOAPSocket::mSendDocument(const XMLDocument& document) {
  std::string text = mEnvelopeText(document, false);
  std::string head;
  mWriteRequestHeader(&head, "text/xml", static_cast<int64_t>(text.size()), "", false);
  head += "SOAPAction: \"" + nameSpace + "/" + serviceName + "\"\n";
  head += "\n";
  // The envelope is built a second time, masked, for the log; the logged header still gives the
  // length of the text really sent.
  mLog("out", "Header:\n" + head + "\n" + "Data:\n" + mEnvelopeText(document, true) + "\n");
  mSendAll(head.data(), head.size());
  mSendAll(text.data(), text.size());
}

// Goes down from the Body to the service's Response and Result elements. The payload is added to
// element as the last step, so a refused reply leaves element as it was; a null element gets the
// same checks without the copy.
void CTLSOAPSocket::mReceiveDocument(XMLDocNode* element) {
  mReceive();
  std::string body(mBuffer(), mBufferLength());
  mLog("in", body + "\n");
  XMLDocument reply;
  parseReply(&reply, body, "The SOAP reply from " + mPeerName());
  XMLDocNode* soapBody = reply.mFindDescendant("soap:Body", true);
  if (!soapBody) throw CTLException("Missing Soap::Body element");
  XMLDocNode* response = soapBody->mFindChild(serviceName + "Response");
  if (!response) throw CTLException("Missing Response element");
  XMLDocNode* result = response->mFindChild(serviceName + "Result");
  if (!result) throw CTLException("Missing Result element");
  if (result->mChildCount() > 1) throw CTLException("Too many payload nodes in document.");
  if (result->mChildCount() == 1) {
    if (element) element->mAddCopy(*result->mFirstChild());
    return;
  }
  // The payload may also come as escaped text.
  if (result->text.find_first_not_of(" \t\r\n") == std::string::npos)
    throw CTLException("Missing payload in Result element");
  // Escaped payload text is a document of its own, so it needs a second parse, after conversion to
  // UTF-8.
  XMLDocument payload;
  parseReply(&payload, cp1252_to_utf8(result->text), "The payload of the SOAP reply from " + mPeerName());
  if (!payload.mFirstChild()) throw CTLException("Missing payload in Result element");
  if (element) element->mAddCopy(*payload.mFirstChild());
}
