// The program's TCP client connection. Messages are framed by their length as
// 20 decimal characters ("%020d"), followed by the payload; XML documents and
// files travel as such messages. Blocking, on the program's one thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

class XMLDocNode;
class XMLDocument;

using SocketProgress = void (*)(void* user, int64_t done, int64_t total);
using SocketBegin = void (*)(std::FILE* file, void* argument, int64_t total);

class CTLSocket {
 public:
  static constexpr int kFrameDigits = 20;
  // Files are sent, and their progress reported, in pieces of this size.
  static constexpr std::size_t kPieceSize = 40960;
  // A received file is read as it comes, up to this much a read: a read of
  // a piece each would pay a system call and an acknowledgement per piece.
  static constexpr std::size_t kBodyReadSize = std::size_t(1) << 20;
  static constexpr int kDefaultTimeout = 60;
  // Seconds that one whole reply may take, however steadily its pieces come.
  static constexpr int kDefaultRequestTimeout = 300;
  // Largest message taken into memory. A longer length is refused before
  // anything is allocated: it is a damaged or foreign stream, not a reply.
  static constexpr int64_t kDefaultMessageLimit = int64_t(256) << 20;

  CTLSocket(const std::string& host, uint16_t port);
  virtual ~CTLSocket();
  CTLSocket(const CTLSocket&) = delete;
  CTLSocket& operator=(const CTLSocket&) = delete;

  virtual void mSetProxy(const std::string& host, uint16_t port);
  virtual void mReceive();
  virtual void mReceiveFile(const std::string& path, SocketProgress progress, void* user);
  virtual void mReceiveToStream(std::FILE* file, SocketBegin begin, void* beginArgument,
                                SocketProgress progress, void* user);
  virtual void mReceiveDocument(XMLDocNode* element);
  virtual int64_t mSendText(const char* data, std::size_t length);
  virtual int64_t mSend(const char* data, std::size_t length);
  virtual int64_t mSendString(const std::string& text);
  virtual void mSendFile(const std::string& path, SocketProgress progress, void* user);
  virtual void mSendDocument(const XMLDocument& document);
  virtual bool mIsHTTP() const { return false; }
  virtual bool mIsSOAP() const { return false; }
  virtual void mSetAuthorization(bool on);
  virtual void mSetUserName(const std::string& name);
  virtual void mSetPassword(const std::string& password);

  // Opens the connection (through the proxy where the subclass has one).
  virtual void mConnect();
  bool mIsConnected() const { return fd >= 0; }
  void mClose();
  // Waits for data (at most the time-out, and never past the deadline of the
  // reply being received) and receives up to size bytes; with exact, until all
  // size bytes have come. Returns the count of the last receive: 0 when the
  // peer has closed, which with exact is the connection closed early (kind 2).
  std::size_t mRecvExact(char* buffer, std::size_t size, bool exact);

  // The last received message, always followed by a terminating zero.
  const char* mBuffer() const { return buffer ? buffer.get() : ""; }
  std::size_t mBufferLength() const { return bufferLength; }

  // Seconds to wait for incoming data; 0 or less waits without limit.
  void mSetTimeout(int seconds) { timeoutMs = seconds * 1000; }
  void mSetTimeoutMs(int milliseconds) { timeoutMs = milliseconds; }
  int mTimeoutMs() const { return timeoutMs; }
  // Seconds that receiving one reply (a message, or an HTTP response with its
  // body) may take in all; 0 or less: no limit. Files are not held to it.
  void mSetRequestTimeout(int seconds) { requestTimeoutMs = seconds * 1000; }
  void mSetRequestTimeoutMs(int milliseconds) { requestTimeoutMs = milliseconds; }
  int mRequestTimeoutMs() const { return requestTimeoutMs; }
  void mSetMessageLimit(int64_t bytes) { messageLimit = bytes; }
  int64_t mMessageLimit() const { return messageLimit; }

  const std::string& mHost() const { return host; }
  uint16_t mPort() const { return port; }

  static bool mIsDottedAddress(const std::string& host);
  // Live sockets, and how often the socket library was started (for tests).
  static int mLiveCount();
  static int mLibraryStarts();

 protected:
  using Clock = std::chrono::steady_clock;
  // Sets the deadline of the reply about to be received for as long as it
  // lives; one already set by an outer receive stays.
  class ReplyDeadline {
   public:
    explicit ReplyDeadline(CTLSocket& socket);
    ~ReplyDeadline();
    ReplyDeadline(const ReplyDeadline&) = delete;
    ReplyDeadline& operator=(const ReplyDeadline&) = delete;

   private:
    CTLSocket& socket;
    bool armed = false;
  };

  // Sends all bytes (never raising SIGPIPE); kind 2 on failure.
  void mSendAll(const char* data, std::size_t length);
  // Receives the 20-character length of a message.
  int64_t mReceiveLength(int64_t limit);
  // Replaces the receive buffer by length + 1 zeroed bytes.
  char* mAllocateBuffer(std::size_t length);
  // Parses the receive buffer into element; a reply broken before its
  // document ends is refused.
  void mParseBuffer(XMLDocNode* element, const char* what);
  std::string mPeerName() const;
  // Receives a file's total bytes into the stream, reporting progress per
  // piece; writeError is the text of a failed write.
  void mReceiveBody(std::FILE* file, int64_t total, const char* writeError, SocketProgress progress, void* user);
  // Kind 2, saying that the peer closed after got of size bytes.
  [[noreturn]] void mThrowClosedEarly(int64_t got, int64_t size) const;
  // Kind 4, saying that the reply's deadline has passed.
  [[noreturn]] void mThrowReplyTooSlow() const;
  void mConnectTo(const std::string& toHost, uint16_t toPort);

  std::string host;
  uint16_t port;
  int fd = -1;
  std::unique_ptr<char[]> buffer;
  std::size_t bufferLength = 0;
  int timeoutMs = kDefaultTimeout * 1000;
  int requestTimeoutMs = kDefaultRequestTimeout * 1000;
  std::optional<Clock::time_point> deadline;
  int64_t messageLimit = kDefaultMessageLimit;
};

// The computer's host name; CTLSystemErrorException when it cannot be read.
std::string local_host_name();
