/*
 * Exchanges XML documents with a server over one socket at a time, either plain or HTTP. A connect
 * stores the address, and a reconnect builds a fresh socket from it. Proxy and time limits are
 * read only while a socket is made, so later changes wait for the next one. With dumping on,
 * documents sent and received are also written to files, and a failed dump throws out of the
 * exchange itself.
 */
#include "foundation/xml_server_adapter.h"

#include <fstream>
#include <sstream>

#include "foundation/exceptions.h"
#include "foundation/exchange_log.h"
#include "foundation/http_socket.h"
#include "foundation/xml_document.h"

XMLServerAdapter::XMLServerAdapter() = default;

XMLServerAdapter::~XMLServerAdapter() = default;

void XMLServerAdapter::mSetProxy(const std::string& h, uint16_t p) {
  proxyHost = h;
  proxyPort = p;
  proxySet = true;
}

void XMLServerAdapter::mSetDump(const std::string& directory, const std::string& baseName, bool on) {
  dumpDirectory = log_location(directory);
  dumpBaseName = baseName;
  dumpOn = on;
}

void XMLServerAdapter::mOpenSocket() {
  if (useHTTP) {
    // The proxy matters only here; a plain socket ignores it.
    socket = std::make_unique<CTLHTTPSocket>(host, port, requestPath);
    if (proxySet) socket->mSetProxy(proxyHost, proxyPort);
  } else {
    socket = std::make_unique<CTLSocket>(host, port);
  }
  socket->mSetTimeoutMs(timeoutMs);
  socket->mSetRequestTimeoutMs(requestTimeoutMs);
  // The member already holds the socket when this throws, so callers must reset it.
  socket->mConnect();
}

void XMLServerAdapter::mConnect(const std::string& h, uint16_t p, bool http, const std::string& path) {
  host = h;
  port = p;
  useHTTP = http;
  requestPath = path;
  try {
    mOpenSocket();
    mAfterConnect();
  } catch (...) {
    // The hook may throw as well; the original failure is what the caller sees.
    try {
      mConnectFailed();
    } catch (...) {
      socket.reset();
      throw;
    }
    socket.reset();
    throw;
  }
}

void XMLServerAdapter::mDisconnect() { socket.reset(); }

// Runs neither hook, so a failure here does not reach mConnectFailed.
void XMLServerAdapter::mReconnect() {
  mDisconnect();
  try {
    mOpenSocket();
  } catch (...) {
    socket.reset();
    throw;
  }
}

CTLSocket& XMLServerAdapter::mConnected() {
  if (!socket) throw CTLSocketException(3);
  return *socket;
}

void XMLServerAdapter::mSendDocument(const XMLDocument& document) {
  CTLSocket& s = mConnected();
  std::string text = document.mWriteText(XML_DECL_STANDALONE, XML_EOL_LF, true);
  // Dumped before sending: if the dump throws, the request never leaves.
  if (dumpOn) mDumpDocument(document);
  s.mSendText(text.data(), text.size());
}

void XMLServerAdapter::mReceiveDocument(XMLDocNode* element) {
  mConnected().mReceiveDocument(element);
  // The element is already filled when a dump failure throws.
  if (dumpOn && element) mDumpDocument(*element);
}

std::string XMLServerAdapter::mReceiveValue(const std::string& name) {
  XMLDocument reply;
  mReceiveDocument(&reply);
  // A missing element throws, while one present without text yields an empty string.
  XMLDocNode* e = reply.mFindDescendant(name, true);
  if (!e) throw CTLException("Unknown node name: " + name + "\n");
  return e->mGetText();
}

void XMLServerAdapter::mDumpDocument(const XMLDocNode& document) {
  // Masked on a copy: neither the caller's document nor what is sent changes.
  std::string text;
  if (const XMLDocument* doc = dynamic_cast<const XMLDocument*>(&document)) {
    XMLDocument copy(*doc);
    mask_password_attributes(&copy);
    text = copy.mWriteText(XML_DECL_STANDALONE, XML_EOL_LF, true);
  } else {
    // Only XMLDocument has mWriteText, so a bare element is first hung under a fresh document.
    XMLDocument copy;
    mask_password_attributes(copy.mAddCopy(document));
    text = copy.mWriteText(XML_DECL_STANDALONE, XML_EOL_LF, true);
  }
  mWriteDumpText(text);
}

void XMLServerAdapter::mWriteDumpText(const std::string& text) {
  std::string path;
  ExchangeFile f = exchange_file_create(dumpDirectory, dumpBaseName, "xml", &path);
  if (!f) {
    if (path.empty()) path = dumpDirectory + "/" + dumpBaseName + ".xml";
    throw CTLException("Unable to open dump file " + path + "\n");
  }
  bool ok = std::fwrite(text.data(), 1, text.size(), f.get()) == text.size();
  // The close comes first in the condition so that it runs even after a short write; buffered
  // bytes may fail only here.
  ok = std::fclose(f.release()) == 0 && ok;
  if (!ok) throw CTLException("Unable to write dump file " + path + "\n");
}
