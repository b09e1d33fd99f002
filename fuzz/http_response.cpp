// Replies of an HTTP server, and SOAP replies on top of them, as the client
// reads them from its connection: the input is what the server sends, fed
// through one end of a socket pair whose other end the client holds.
//
// Input: one byte choosing the reader (even: HTTP reply, odd: SOAP reply),
// then the bytes the server sends before it closes the connection.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <thread>

#include "foundation/exceptions.h"
#include "foundation/http_socket.h"
#include "foundation/xml_document.h"
#include "fuzz/support/fuzz_support.h"

namespace {

constexpr int kTimeoutMs = 2000;

// The connection is handed in instead of dialled.
class Client : public CTLSOAPSocket {
 public:
  explicit Client(int connected)
      : CTLSOAPSocket("server.invalid", 80, "/service", "urn:gelvara-fuzz", "Lookup", "request") {
    fd = connected;
    mSetTimeoutMs(kTimeoutMs);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  bool soap = data[0] & 1;
  ++data;
  --size;
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) fuzz::fail("socketpair");
  // The server writes from its own thread: a reply longer than the socket's
  // buffer must not stall the reader.
  std::thread server([server = ends[1], data, size] {
    std::size_t sent = 0;
    while (sent < size) {
      ssize_t n = ::send(server, data + sent, size - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += std::size_t(n);
    }
    ::shutdown(server, SHUT_WR);
  });
  try {
    Client client(ends[0]);
    if (soap) {
      XMLDocument payload;
      client.mReceiveDocument(&payload);
    } else {
      client.mReceive();
    }
  } catch (const CTLException&) {
  }
  // The client has closed its end, so a server still sending stops.
  server.join();
  ::close(ends[1]);
  return 0;
}
