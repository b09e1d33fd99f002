// The messages of CTLSocket as HTTP/1.0 POST requests and their replies
// (CTLHTTPSocket), optionally through a proxy and with basic authorization,
// and SOAP 1.1 calls on top of that (CTLSOAPSocket). Both keep logs of what
// they exchange, with the credentials masked.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/tcp_socket.h"

// Response status kinds.
enum : int { HTTP_STATUS_OK = 0, HTTP_STATUS_CONTINUE = 1, HTTP_STATUS_UNAUTHORIZED = 2 };

class CTLHTTPSocket : public CTLSocket {
 public:
  static constexpr std::size_t kHeaderSize = 4096;
  static constexpr std::size_t kHeaderPiece = 1024;

  CTLHTTPSocket(const std::string& host, uint16_t port, const std::string& requestPath);
  ~CTLHTTPSocket() override;

  // Stored only while not connected.
  void mSetProxy(const std::string& proxyHost, uint16_t proxyPort) override;
  void mConnect() override;
  void mReceive() override;
  int64_t mSend(const char* data, std::size_t length) override;
  void mSendFile(const std::string& path, SocketProgress progress, void* user) override;
  bool mIsHTTP() const override { return true; }
  void mSetAuthorization(bool on) override { authorization = on; }
  void mSetUserName(const std::string& name) override { userName = name; }
  void mSetPassword(const std::string& value) override { password = value; }

  // Header lines end in a single line feed; end adds the empty line.
  void mWriteRequestHeader(std::string* out, const std::string& contentType, int64_t contentLength,
                           const std::string& boundary, bool end) const;
  void mReadHeader();
  void mReadHeaderBytewise();
  bool mGetHeaderField(const std::string& name, const std::string& header, std::string* out) const;
  int mReadStatus();
  int64_t mContentLength();
  virtual std::string mGetLogName() const;

  // The header of the last response, without its body bytes.
  std::string mHeaderText() const { return std::string(header, bodyOffset); }
  int mStatus() const { return status; }
  bool mProxySet() const { return proxySet; }

 protected:
  void mReadHeaderIn(std::size_t piece);
  void mLog(const char* base, const std::string& text) const;

  std::string requestPath;
  bool proxySet = false;
  std::string proxyHost;
  uint16_t proxyPort = 0;
  char header[kHeaderSize + 1] = {};
  std::size_t headerCount = 0;
  std::size_t bodyOffset = 0;
  bool headerComplete = false;
  // Bytes received after the end of a "continue" response: the start of the
  // next one.
  std::string carry;
  bool authorization = false;
  std::string userName;
  std::string password;
  int status = HTTP_STATUS_OK;
};

class CTLSOAPSocket : public CTLHTTPSocket {
 public:
  CTLSOAPSocket(const std::string& host, uint16_t port, const std::string& requestPath,
                const std::string& nameSpace, const std::string& serviceName, const std::string& argumentName);
  ~CTLSOAPSocket() override;

  void mReceiveDocument(XMLDocNode* element) override;
  void mSendDocument(const XMLDocument& document) override;
  bool mIsSOAP() const override { return true; }
  std::string mGetLogName() const override;

  // The envelope that carries payload; logged masks password attributes.
  std::string mEnvelopeText(const XMLDocument& payload, bool logged) const;

 private:
  std::string nameSpace;
  std::string serviceName;
  std::string argumentName;
};
