/*
 * Builds the message texts of the exception family from a caller's text, a fixed table or the
 * system's wording for an error number. Each message is a malloc copy owned by one object, so the
 * constructors, assignment, mSetMessage and the destructor must keep allocating and freeing in
 * matching ways. Derived constructors pass the base a text when they have one, and those that
 * learn a better text later replace it through mSetMessage. exception_text goes the other way and
 * turns a stored exception back into its message.
 */
#include "foundation/exceptions.h"

#include <netdb.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/stable_file_errors.h"
#include "platform/system_error.h"

namespace {

// Gives null both for a null text and when malloc fails, so an exception built with memory
// exhausted may lack a message but does not raise a second failure here.
char* copyText(const char* text) {
  if (!text) return nullptr;
  std::size_t n = std::strlen(text) + 1;
  char* copy = static_cast<char*>(std::malloc(n));
  if (copy) std::memcpy(copy, text, n);
  return copy;
}

// Formats the system's text for code into a 128-byte buffer, as the message
// boxes of the program expect; empty when the system has no text.
std::string systemText(int code) {
  if (code == 0) code = plat::lastError();
  std::string t = plat::errorText(code);
  // 127 characters and the terminating zero fill the 128 bytes; the rest of a longer text is
  // dropped.
  if (t.size() > 127) t.resize(127);
  return t;
}

// The error code is the index, so inserting or removing an entry in the middle shifts the text of
// every later code. Code 4 gives the disk-full text and code 31, the last, the bad checksum.
// Repeated texts hold the places of separate codes and must stay.
const char* const kSFileTexts[] = {
    "no error",
    "Corrupted file: unexpected end of file.",
    "Internal error: File segment not found.",
    "Internal error: Segment table full.",
    "No space on device (disk full).",
    "You do not have permission to perform this operation.",
    "Unrecognized file format.",
    "Unrecognized file format.",
    "Internal error: unknown record type.",
    "Memory full.",
    "Memory full.",
    "Corrupted file: bad file format.",
    "Corrupted file: bad file format.",
    "File not found.",
    "Hardware failure: physical I/O error",
    "Internal error: device not found",
    "Internal error: all file handles are used. Close some images.",
    "Unrecognized error",
    "Unable to proceed: file is a directory.",
    "Too many symbolic links",
    "File name is too long.",
    "Loop in symbolic links.",
    "Internal error: dile format dictionary is bad.",
    "Internal error: block already exists.",
    "Internal error: block not found.",
    "Internal error: block table full.",
    "Internal error: no more information.",
    "Internal error: file not open",
    "Internal error: bad file number",
    "Operation cancelled",
    "Old format file",
    "Corrupted file: bad checksum",
};

}  // namespace

CTLException::CTLException(const char* text) : message(copyText(text)) {}

CTLException::CTLException(const std::string& text) : message(copyText(text.c_str())) {}

CTLException::CTLException(const CTLException& other) : message(copyText(other.message)) {}

CTLException& CTLException::operator=(const CTLException& other) {
  if (this != &other) {
    // Unlike mSetMessage, assignment takes over a null: a source without a message, or a failed
    // copy, leaves this object without one too.
    char* copy = copyText(other.message);
    std::free(message);
    message = copy;
  }
  return *this;
}

CTLException::~CTLException() { std::free(message); }

void CTLException::mSetMessage(const char* text) {
  if (!text) return;
  // Copying before freeing lets text point into the current message, and a failed allocation
  // leaves the old message in place.
  char* copy = copyText(text);
  if (!copy) return;
  std::free(message);
  message = copy;
}

CTLMemoryException::CTLMemoryException() : CTLException("Not enough memory") {}
CTLMemoryException::CTLMemoryException(const char* text) : CTLException(text) {}

// A code of 0 is resolved while the member is initialised, so the number kept and the text looked
// up belong to the same error. The general sentence given to the base remains when the system has
// no text.
CTLSystemErrorException::CTLSystemErrorException(int c)
    : CTLException("A system error has occurred."), code(c ? c : plat::lastError()) {
  std::string t = systemText(code);
  if (!t.empty()) mSetMessage(t.c_str());
}

// Keeps only the text, not the number; a catcher that needs the number has to get it from
// CTLSystemErrorException.
CTLWin32ErrorException::CTLWin32ErrorException(int code) {
  std::string t = systemText(code);
  mSetMessage(t.empty() ? "Unknown Win32 Error" : t.c_str());
}

const char* CTLSFileException::mCodeText(int code) {
  // Computed from the table, so an entry added at the end is accepted without a change here. With
  // 32 entries, codes 0 to 31 are looked up, while -1 and 32 get the fallback.
  constexpr int n = sizeof kSFileTexts / sizeof kSFileTexts[0];
  if (code < 0 || code >= n) return "Unrecognized error";
  return kSFileTexts[code];
}

CTLSFileException::CTLSFileException(int c, const char* d) : CTLException(mCodeText(c)), code(c) {
  // The member initialiser has already zeroed detail, so a null d leaves it empty. strncpy writes
  // no terminator when d has 127 characters or more, hence the explicit one.
  if (d) {
    std::strncpy(detail, d, sizeof detail - 1);
    detail[sizeof detail - 1] = '\0';
  }
}

// The delegated constructor sets the table text first. Only the unrecognized code lets the
// system's text replace it; with any other code the table text stays and e is merely recorded.
CTLSFileException::CTLSFileException(int c, const char* d, int e) : CTLSFileException(c, d) {
  system_error = e;
  if (e && c == SFB_ERR_UNRECOGNIZED) {
    const std::string t = systemText(e);
    if (!t.empty()) mSetMessage(t.c_str());
  }
}

// The fields are listed by hand here and in operator=, so a new member must be added to both or
// copies of the exception will silently lose it.
CTLSFileException::CTLSFileException(const CTLSFileException& other)
    : CTLException(other), code(other.code), system_error(other.system_error) {
  std::memcpy(detail, other.detail, sizeof detail);
}

CTLSFileException& CTLSFileException::operator=(const CTLSFileException& other) {
  CTLException::operator=(other);
  code = other.code;
  system_error = other.system_error;
  std::memcpy(detail, other.detail, sizeof detail);
  return *this;
}

CTLWorksetException::CTLWorksetException(const char* text, int c) : CTLException(text), code(c) {}

CTLCanceledException::CTLCanceledException(const char* text) : CTLException(text) {}

CTLIOException::CTLIOException(const char* text) : CTLException(text) {}

CTLCameraException::CTLCameraException(const char* text) : CTLIOException(text) {}

CTLMathException::CTLMathException(const char* text) : CTLException(text) {}

CTLTIFFException::CTLTIFFException(const char* text, int c, int x)
    : CTLException(text), code(c), extra(x) {
  // Derives errorClass from the code alone: 7 and 8 share class 8, and a code not listed, such as
  // 0 or 10, falls into class 1.
  switch (c) {
    case 6: errorClass = 16; break;
    case 7:
    case 8: errorClass = 8; break;
    case 9: errorClass = 64; break;
    default: errorClass = 1; break;
  }
}

// The last error is read as an argument, before the delegated constructor allocates or formats
// anything that could change it.
CTLSocketException::CTLSocketException(int k) : CTLSocketException(k, k == 2 ? plat::lastError() : 0) {}

CTLSocketException::CTLSocketException(int k, int sys) : kind(k) {
  switch (k) {
    case 1: mSetMessage("SocketError: Host not found."); break;
    case 2: {
      // Only kind 2 stores sys; for the other kinds the argument is ignored and systemCode stays
      // 0.
      systemCode = sys;
      char buf[256];
      std::snprintf(buf, sizeof buf, "Socket Error: %s (winsock error code = %d)",
                    socket_error_text(sys), sys);
      mSetMessage(buf);
      break;
    }
    case 3: mSetMessage("SocketError: Invalid socket."); break;
    case 4: mSetMessage("SocketError: Timeout."); break;
    default: mSetMessage("SocketError: Unknown."); break;
  }
}

CTLAuthorizationException::CTLAuthorizationException(const char* text) : CTLException(text) {}

// Returns string literals, so the result stays valid for the whole run and must not be freed.
const char* socket_error_text(int code) {
  // Case values must differ, so an alias cannot be added beside its twin: on Linux EAGAIN equals
  // EWOULDBLOCK and would not compile.
  switch (code) {
    case EACCES: return "Permission denied.";
    case EFAULT: return "Bad address (invalid pointer).";
    case EINVAL: return "Invalid argument.";
    case EMFILE: return "Too many open files.";
    case EWOULDBLOCK: return "Resource temporarily unavailable.";
    case EINPROGRESS: return "Operation now in progress.";
    case EALREADY: return "Operation already in progress.";
    case ENOTSOCK: return "Socket operation on nonsocket.";
    case EDESTADDRREQ: return "Destination address required.";
    case EMSGSIZE: return "Message too long.";
    case EPROTOTYPE: return "Protocol wrong type for socket.";
    case ENOPROTOOPT: return "Bad protocol option.";
    case EPROTONOSUPPORT: return "Protocol not supported.";
    case ESOCKTNOSUPPORT: return "Socket type not supported.";
    case EOPNOTSUPP: return "Operation not supported.";
    case EPFNOSUPPORT: return "Protocol family not supported.";
    case EAFNOSUPPORT: return "Address family not supported by protocol family.";
    case EADDRINUSE: return "Address already in use.";
    case EADDRNOTAVAIL: return "Cannot assign requested address.";
    case ENETDOWN: return "Network is down.";
    case ENETUNREACH: return "Network is unreachable.";
    case ENETRESET: return "Network dropped connection on reset.";
    case ECONNABORTED: return "Software caused connection abort.";
    case ECONNRESET: return "Connection reset by peer.";
    case EPIPE: return "Connection reset by peer.";
    case ENOBUFS: return "No buffer space available.";
    case EISCONN: return "Socket is already connected.";
    case ENOTCONN: return "Socket is not connected.";
    case ESHUTDOWN: return "Cannot send after socket shutdown.";
    case ETIMEDOUT: return "Connection timed out.";
    case ECONNREFUSED: return "Connection refused (Is server running?).";
    case EHOSTDOWN: return "Host is down.";
    case EHOSTUNREACH: return "No route to host.";
    case EUSERS: return "Too many processes.";
    // Resolver failures arrive as negative EAI_ codes.
    case -EAI_NONAME: return "Host not found.";
    case -EAI_AGAIN: return "Nonauthoritative host not found.";
    case -EAI_FAIL: return "This is a nonrecoverable error.";
#ifdef EAI_NODATA
    // Some C libraries hide or lack this name, so the case is compiled only where it is defined.
    case -EAI_NODATA: return "Valid name, no data record of requested type.";
#endif
    default: return "Unknown error.";
  }
}

// Rethrowing is the way to reach the object behind the pointer, and catching by reference covers
// the derived classes. The pointer must hold an exception, since rethrowing a null one is
// undefined. The text is returned as a string because the message may be freed with the exception.
std::string exception_text(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const CTLException& x) {
    return x.text();
  } catch (...) {
  }
  return {};
}
