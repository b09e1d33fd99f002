/*
 * Carries messages, XML documents and files over one IPv4 stream connection, each as a decimal
 * length of fixed width followed by that many bytes. Sending goes through mSendAll, which loops
 * until the system has taken everything. Receiving goes through mRecvExact, which waits with poll
 * under an idle timeout and an optional deadline for the whole reply. mConnect has to succeed
 * before either direction works, as both throw when there is no descriptor. Small messages land in
 * the object's buffer, which the next mReceive replaces, while files are streamed in pieces
 * without being held whole. Failures leave as exceptions.
 */
#include "foundation/tcp_socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "foundation/exceptions.h"
#include "foundation/file_utils.h"
#include "foundation/xml_document.h"
#include "foundation/xml_reader.h"

namespace {

int gLiveSockets = 0;
// Goes up each time the live count leaves zero, so creating a socket, destroying it and creating
// another gives 2, while two sockets alive together give 1.
int gLibraryStarts = 0;

constexpr std::size_t kFileBufferSize = 32768;
// The system code of a connection that the peer closed before the whole
// message came: the one a send to a closed peer gives as well.
constexpr int kClosedEarlyCode = ECONNRESET;

// The first argument is the kind of failure: here 1 goes with an address that can't be resolved, 2
// with a system or framing error and its code, 4 with a timeout. Callers pass errno directly, so
// it is read before unwinding closes a descriptor and may change it.
[[noreturn]] void throwSocketError(int code) { throw CTLSocketException(2, code); }

// A message that breaks the framing: kind 2 like any failed receive, with a
// text that says what came.
[[noreturn]] void throwFramingError(const std::string& text, int code) {
  CTLSocketException e(2, code);
  e.mSetMessage(text.c_str());
  throw e;
}

// Received bytes go into error texts, so anything outside printable ASCII becomes a question mark,
// including zero bytes that would cut the text short at c_str.
std::string printable(const char* data, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(data[i]);
    s += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
  }
  return s;
}

// A socket being set up, closed unless it is handed over.
class ScopedSocket {
 public:
  explicit ScopedSocket(int descriptor) : fd(descriptor) {}
  ~ScopedSocket() {
    if (fd >= 0) ::close(fd);
  }
  // Two copies would close the same descriptor twice, and the second close could hit an unrelated
  // one that had been given the same number.
  ScopedSocket(const ScopedSocket&) = delete;
  ScopedSocket& operator=(const ScopedSocket&) = delete;
  int get() const { return fd; }
  // Leaves -1 behind, so the destructor does nothing after the hand-over.
  int release() { return std::exchange(fd, -1); }

 private:
  int fd;
};

struct FileCloser {
  std::FILE* f;
  ~FileCloser() {
    if (f) std::fclose(f);
  }
};

}  // namespace

CTLSocket::CTLSocket(const std::string& h, uint16_t p) : host(h), port(p) {
  // The platform's sockets need no start-up; the count is kept so that the
  // first and last socket still mark the library's lifetime.
  if (gLiveSockets++ == 0) ++gLibraryStarts;
}

CTLSocket::~CTLSocket() {
  mClose();
  --gLiveSockets;
}

int CTLSocket::mLiveCount() { return gLiveSockets; }
int CTLSocket::mLibraryStarts() { return gLibraryStarts; }

void CTLSocket::mSetProxy(const std::string&, uint16_t) {}
void CTLSocket::mSetAuthorization(bool) {}
void CTLSocket::mSetUserName(const std::string&) {}
void CTLSocket::mSetPassword(const std::string&) {}

// Looks at the characters only, so "1.2" or "999" counts as dotted too. Such a text then fails in
// inet_pton with kind 1 and is never looked up as a name.
bool CTLSocket::mIsDottedAddress(const std::string& h) {
  if (h.empty()) return false;
  for (char c : h)
    if (!(c == '.' || (c >= '0' && c <= '9'))) return false;
  return true;
}

std::string CTLSocket::mPeerName() const { return host + ":" + std::to_string(port); }

// Resetting fd to -1 makes a repeated call harmless, which the destructor and mConnectTo rely on.
void CTLSocket::mClose() {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

void CTLSocket::mConnect() { mConnectTo(host, port); }

// The old connection is dropped first, and fd is set only once connect has succeeded. After an
// exception the object is therefore plainly unconnected, and the half-made socket is closed by
// ScopedSocket.
void CTLSocket::mConnectTo(const std::string& toHost, uint16_t toPort) {
  mClose();
  ScopedSocket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (s.get() < 0) throwSocketError(errno);
  // The system's buffer sizes are left alone: a size set by hand stops it
  // from growing them to what the connection can carry, and a large body
  // then crawls in rounds of that size.

  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(toPort);
  if (mIsDottedAddress(toHost)) {
    if (::inet_pton(AF_INET, toHost.c_str(), &address.sin_addr) != 1) throw CTLSocketException(1);
  } else {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    int rc = ::getaddrinfo(toHost.c_str(), nullptr, &hints, &found);
    // Frees the address list on the throw below as well as on success; a unique_ptr doesn't call
    // its deleter for a null pointer, so a failed lookup is covered. Only the first address found
    // is tried.
    std::unique_ptr<addrinfo, void (*)(addrinfo*)> held(found, ::freeaddrinfo);
    if (rc != 0 || !found) throw CTLSocketException(1);
    address.sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
  }
  int rc;
  do {
    rc = ::connect(s.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) throwSocketError(errno);
  fd = s.release();
}

// Arms the deadline only if none is running, so a nested guard, such as the one in mReceive,
// shares the time of the outer one instead of starting afresh. Only the guard that armed it clears
// it. A requestTimeoutMs of zero or less means no deadline.
CTLSocket::ReplyDeadline::ReplyDeadline(CTLSocket& s) : socket(s) {
  if (socket.deadline || socket.requestTimeoutMs <= 0) return;
  socket.deadline = Clock::now() + std::chrono::milliseconds(socket.requestTimeoutMs);
  armed = true;
}

CTLSocket::ReplyDeadline::~ReplyDeadline() {
  if (armed) socket.deadline.reset();
}

// With exact set, loops until size bytes are in data and throws if the peer closes first; the
// return value is then the size of the last piece, not the total. Without it, returns after one
// successful recv with whatever came, where 0 means the peer closed.
std::size_t CTLSocket::mRecvExact(char* data, std::size_t size, bool exact) {
  if (fd < 0) throwSocketError(ENOTCONN);
  // A recv of zero bytes returns 0, which would be mistaken for a closed connection below.
  if (exact && size == 0) return 0;
  std::size_t got = 0;
  std::size_t last = 0;
  for (;;) {
    assert(exact ? got < size : got == 0);
    int wait = timeoutMs > 0 ? timeoutMs : -1;
    bool untilDeadline = false;
    if (deadline) {
      // Worked out anew on each pass, so pieces trickling in can't extend the deadline as they do
      // the idle timeout. Rounding up keeps a remaining 0.4 ms as 1 instead of 0, which would
      // count as expired.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
      if (left <= 0) mThrowReplyTooSlow();
      // The shorter wait wins, and untilDeadline remembers which one it was for the error: with an
      // idle timeout of 30000 and 1200 ms left, poll waits 1200 and its expiry is reported as a
      // slow reply.
      if (wait < 0 || left < wait) {
        wait = static_cast<int>(left);
        untilDeadline = true;
      }
    }
    pollfd p{fd, POLLIN, 0};
    int rc = ::poll(&p, 1, wait);
    if (rc < 0) {
      if (errno == EINTR) continue;
      throwSocketError(errno);
    }
    if (rc == 0) {
      if (untilDeadline) mThrowReplyTooSlow();
      throw CTLSocketException(4);
    }
    ssize_t n = ::recv(fd, data + got, size - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throwSocketError(errno);
    }
    last = static_cast<std::size_t>(n);
    if (!exact) return last;
    // A stream socket that reports its end after waiting has been closed by
    // the peer: no more will come, and waiting for it is no use.
    if (n == 0) mThrowClosedEarly(int64_t(got), int64_t(size));
    got += last;
    if (got >= size) return last;
  }
}

void CTLSocket::mThrowClosedEarly(int64_t got, int64_t size) const {
  CTLSocketException e(2, kClosedEarlyCode);
  e.mSetMessage(("Socket Error: The connection was closed early by " + mPeerName() + " (received " +
                 std::to_string(got) + " of " + std::to_string(size) + " bytes).")
                    .c_str());
  throw e;
}

void CTLSocket::mThrowReplyTooSlow() const {
  CTLSocketException e(4);
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%g", requestTimeoutMs / 1000.0);
  e.mSetMessage(("SocketError: Timeout. (The reply from " + mPeerName() + " took longer than " + seconds + " s.)")
                    .c_str());
  throw e;
}

void CTLSocket::mSendAll(const char* data, std::size_t length) {
  if (fd < 0) throwSocketError(ENOTCONN);
  while (length > 0) {
    // The system may take only part of the data, so the loop moves on by n. MSG_NOSIGNAL turns a
    // send to a closed peer into an error code instead of a SIGPIPE that would end the process.
    ssize_t n = ::send(fd, data, length, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      throwSocketError(errno);
    }
    data += n;
    length -= static_cast<std::size_t>(n);
  }
}

int64_t CTLSocket::mReceiveLength(int64_t limit) {
  char digits[kFrameDigits];
  mRecvExact(digits, sizeof digits, true);
  int64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9')
      throwFramingError("Socket Error: Invalid message length \"" + printable(digits, sizeof digits) +
                            "\" from " + mPeerName() + ".",
                        EPROTO);
    // Tested before multiplying, so the value can't overflow even with a limit of INT64_MAX. With
    // limit 100 and value 10, a digit 1 gives (100 - 1) / 10 = 9 and is refused, while a digit 0
    // gives 10 and the length 100 passes.
    if (value > (limit - (c - '0')) / 10)
      throwFramingError("Socket Error: Message length " + printable(digits, sizeof digits) + " from " +
                            mPeerName() + " is larger than the limit of " + std::to_string(limit) + " bytes.",
                        EMSGSIZE);
    value = value * 10 + (c - '0');
  }
  return value;
}

char* CTLSocket::mAllocateBuffer(std::size_t length) {
  // The old buffer goes first, so two large ones are never held together, and the length is zeroed
  // in case new throws.
  buffer.reset();
  bufferLength = 0;
  // One zeroed byte more than bufferLength counts, so the contents always end in a terminator.
  buffer.reset(new char[length + 1]());
  bufferLength = length;
  return buffer.get();
}

void CTLSocket::mReceive() {
  ReplyDeadline limit(*this);
  int64_t length = mReceiveLength(messageLimit);
  char* data = mAllocateBuffer(static_cast<std::size_t>(length));
  if (length > 0) mRecvExact(data, static_cast<std::size_t>(length), true);
}

int64_t CTLSocket::mSend(const char* data, std::size_t length) {
  char frame[kFrameDigits + 1];
  // Padded with zeros to 20 characters, enough for any 64-bit length: 5 bytes are announced as
  // 00000000000000000005. The terminator isn't sent.
  std::snprintf(frame, sizeof frame, "%020llu", static_cast<unsigned long long>(length));
  mSendAll(frame, kFrameDigits);
  mSendAll(data, length);
  return static_cast<int64_t>(length);
}

int64_t CTLSocket::mSendText(const char* data, std::size_t length) { return mSend(data, length); }

int64_t CTLSocket::mSendString(const std::string& text) { return mSendText(text.data(), text.size()); }

void CTLSocket::mSendDocument(const XMLDocument& document) {
  std::string text = document.mWriteText(XML_DECL_STANDALONE, XML_EOL_LF, true);
  mSendText(text.data(), text.size());
}

void CTLSocket::mParseBuffer(XMLDocNode* element, const char* what) {
  // Without an element the reply is still received in full and stays unparsed in the buffer.
  if (!element) return;
  XMLParser parser(element);
  parser.mParse(mBuffer(), mBufferLength(), true);
  // Bytes after a complete document (a trailing terminator, say) are
  // tolerated as they always were; a document broken off is not.
  if (parser.mFailed() && !parser.mDocumentComplete())
    throw CTLException(std::string(what) + " from " + mPeerName() + " is not well-formed XML: " +
                       parser.mErrorText() + ".");
}

void CTLSocket::mReceiveDocument(XMLDocNode* element) {
  mReceive();
  mParseBuffer(element, "The reply");
}

void CTLSocket::mSendFile(const std::string& path, SocketProgress progress, void* user) {
  // Opening a directory for reading can succeed on Linux, so it is refused before any length is
  // sent.
  if (file_is_directory(path.c_str())) throw CTLException("Unable to open file: " + path);
  const int64_t total = file_size(path.c_str());
  std::FILE* f = std::fopen(os_path(path.c_str()).c_str(), "rb");
  if (!f) throw CTLException("Unable to open file: " + path);
  FileCloser closer{f};
  if (std::setvbuf(f, nullptr, _IOFBF, kFileBufferSize) != 0) throw CTLException("Unable to allocate file buffer.");
  char frame[kFrameDigits + 1];
  // From here the peer expects exactly total bytes. A file that grows meanwhile is sent only up to
  // that size.
  std::snprintf(frame, sizeof frame, "%020lld", static_cast<long long>(total));
  mSendAll(frame, kFrameDigits);
  std::vector<char> piece(kPieceSize);
  int64_t done = 0;
  while (done < total) {
    std::size_t want = static_cast<std::size_t>(std::min<int64_t>(total - done, kPieceSize));
    std::size_t n = std::fread(piece.data(), 1, want, f);
    // A file that shrank since its size was taken cannot fill the promised
    // length; stopping here beats waiting for bytes that never come.
    if (n != want) throw CTLException("Error reading file: " + path);
    mSendAll(piece.data(), n);
    done += static_cast<int64_t>(n);
    if (progress) progress(user, done, total);
  }
}

void CTLSocket::mReceiveBody(std::FILE* f, int64_t total, const char* writeError, SocketProgress progress,
                             void* user) {
  std::unique_ptr<char[]> read(new char[kBodyReadSize]);
  int64_t done = 0, reported = 0;
  while (done < total) {
    const std::size_t want = static_cast<std::size_t>(std::min<int64_t>(total - done, int64_t(kBodyReadSize)));
    // Whatever has come, up to the read size: the pieces of the stream are
    // the sender's, not ours.
    const std::size_t got = mRecvExact(read.get(), want, false);
    if (got == 0) mThrowClosedEarly(done, total);
    if (std::fwrite(read.get(), 1, got, f) != got) throw CTLException(writeError);
    done += static_cast<int64_t>(got);
    // Progress comes once a piece and at the end, as the sender counts.
    while (progress && reported < done && (done == total || done - reported >= int64_t(kPieceSize))) {
      reported = std::min<int64_t>(reported + int64_t(kPieceSize), total);
      progress(user, reported, total);
    }
  }
}

void CTLSocket::mReceiveFile(const std::string& path, SocketProgress progress, void* user) {
  std::FILE* f = std::fopen(os_path(path.c_str()).c_str(), "wb");
  if (!f) throw CTLException("Unable to open file: " + path);
  FileCloser closer{f};
  const std::string error = "Error writing file: " + path;
  mReceiveBody(f, mReceiveLength(INT64_MAX), error.c_str(), progress, user);
  // Ownership is taken back before closing by hand, or the closer would close the file again. The
  // result of fclose matters because buffered data may be written, and fail, only then.
  closer.f = nullptr;
  if (std::fclose(f) != 0) throw CTLException(error);
}

// The stream stays the caller's: it is flushed but not closed. begin runs once the length is known
// and before the first body byte is written, so it can put something ahead of the body.
void CTLSocket::mReceiveToStream(std::FILE* f, SocketBegin begin, void* beginArgument, SocketProgress progress,
                                 void* user) {
  if (!f) throw CTLException("Error writing to stream");
  const int64_t total = mReceiveLength(INT64_MAX);
  if (begin) begin(f, beginArgument, total);
  mReceiveBody(f, total, "Error writing to stream", progress, user);
  std::fflush(f);
}

std::string local_host_name() {
  char name[256] = {};
  // The last byte is held back and stays zero, so a name cut to fit is still terminated.
  if (::gethostname(name, sizeof name - 1) != 0) throw CTLSystemErrorException(errno);
  return name;
}
