// The transport half of the laboratory database client: holds the server's
// address, connects over a framed socket or HTTP, sends request documents,
// receives replies or single values, and can dump every exchanged document.
// The database client derives from it and fills in the hooks.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/tcp_socket.h"

class XMLDocNode;
class XMLDocument;

class XMLServerAdapter {
 public:
  XMLServerAdapter();
  virtual ~XMLServerAdapter();
  XMLServerAdapter(const XMLServerAdapter&) = delete;
  XMLServerAdapter& operator=(const XMLServerAdapter&) = delete;

  virtual void mSetProxy(const std::string& proxyHost, uint16_t proxyPort);
  // On failure the failure hook runs, no socket is left and the exception
  // passes on.
  virtual void mConnect(const std::string& host, uint16_t port, bool useHTTP, const std::string& requestPath);
  virtual void mDisconnect();
  // A new connection to the same server; the after-connect hook is not run.
  virtual void mReconnect();
  virtual void mSendDocument(const XMLDocument& document);
  virtual void mReceiveDocument(XMLDocNode* element);
  // The text of the reply's element of that name, found anywhere (direct
  // children of the root first).
  virtual std::string mReceiveValue(const std::string& name);
  virtual void mAfterConnect() = 0;
  virtual void mConnectFailed() = 0;
  // Writes the document into a new time-stamped file, password attributes
  // masked.
  virtual void mDumpDocument(const XMLDocNode& document);

  // A relative directory lies in the user's log directory, and so does one
  // under the old fixed "c:\tmp".
  void mSetDump(const std::string& directory, const std::string& baseName, bool on);
  const std::string& mDumpDirectory() const { return dumpDirectory; }

  CTLSocket* mSocket() const { return socket.get(); }
  // Applied to every socket made from now on (0 or less: no limit): the wait
  // for each piece of a reply, and the whole reply.
  void mSetTimeoutMs(int milliseconds) { timeoutMs = milliseconds; }
  void mSetRequestTimeoutMs(int milliseconds) { requestTimeoutMs = milliseconds; }

 protected:
  // Steps 2 and 3 of a connect: a new socket of the stored kind, connected.
  void mOpenSocket();
  // Writes the text of a dump into a new time-stamped file of the dump
  // folder; throws when it cannot.
  void mWriteDumpText(const std::string& text);
  CTLSocket& mConnected();

  std::unique_ptr<CTLSocket> socket;
  std::string host;
  uint16_t port = 0;
  bool useHTTP = false;
  std::string requestPath;
  std::string proxyHost;
  uint16_t proxyPort = 0;
  bool proxySet = false;
  bool dumpOn = false;
  std::string dumpDirectory;
  std::string dumpBaseName;
  int timeoutMs = CTLSocket::kDefaultTimeout * 1000;
  int requestTimeoutMs = CTLSocket::kDefaultRequestTimeout * 1000;
};
