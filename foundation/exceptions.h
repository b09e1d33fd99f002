// The program's exception family. Every member is thrown by value, caught by
// reference to CTLException, and carries a private copy of a message text that
// the catcher shows to the user unchanged. The message may be null.
#pragma once
#include <cstdint>
#include <exception>
#include <string>

class CTLException {
 public:
  CTLException() = default;
  explicit CTLException(const char* text);
  explicit CTLException(const std::string& text);
  CTLException(const CTLException& other);
  CTLException& operator=(const CTLException& other);
  virtual ~CTLException();

  // Replaces the message with a copy of text; a null text keeps the old one.
  void mSetMessage(const char* text);

  // The message, or "" when there is none (for logs and tests).
  const char* text() const { return message ? message : ""; }

  // Heap copy of the text given at construction; null when none was given or
  // the copy could not be made.
  char* message = nullptr;
};

class CTLMemoryException : public CTLException {
 public:
  CTLMemoryException();
  explicit CTLMemoryException(const char* text);
};

// From a system error number (0: the calling thread's last error).
class CTLSystemErrorException : public CTLException {
 public:
  explicit CTLSystemErrorException(int code = 0);
  // The error number (the thread's last error when 0 was given).
  int32_t code = 0;
};

class CTLWin32ErrorException : public CTLException {
 public:
  explicit CTLWin32ErrorException(int code = 0);
};

class CTLSFileException : public CTLException {
 public:
  explicit CTLSFileException(int code, const char* detail = nullptr);
  // A failure of the system's: an error number the table has no code for
  // keeps the code but says the system's own text.
  CTLSFileException(int code, const char* detail, int system_error);
  CTLSFileException(const CTLSFileException& other);
  CTLSFileException& operator=(const CTLSFileException& other);

  // The table text of a stable-file error code ("Unrecognized error" outside it).
  static const char* mCodeText(int code);

  int32_t code = 0;
  char detail[128] = {};
  // The system's error number behind the failure, 0 when none is known.
  int32_t system_error = 0;
};

class CTLWorksetException : public CTLException {
 public:
  CTLWorksetException(const char* text, int code);
  int32_t code = 0;
};

class CTLCanceledException : public CTLException {
 public:
  CTLCanceledException() = default;
  explicit CTLCanceledException(const char* text);
};

class CTLIOException : public CTLException {
 public:
  explicit CTLIOException(const char* text);
  explicit CTLIOException(const std::string& text) : CTLIOException(text.c_str()) {}
};

class CTLCameraException : public CTLIOException {
 public:
  explicit CTLCameraException(const char* text);
};

class CTLMathException : public CTLException {
 public:
  explicit CTLMathException(const char* text);
};

// Holds only the enumerations of the TIFF layer.
class CTIFFEnums {};

class CTLTIFFException : public CTLException, public CTIFFEnums {
 public:
  CTLTIFFException(const char* text, int code, int extra = 0);
  int32_t code = 0;
  int32_t errorClass = 0;
  int32_t extra = 0;
};

class CTLSocketException : public CTLException {
 public:
  // Kinds: 1 host not found, 2 failed socket call (reads the last socket
  // error), 3 invalid socket, 4 time-out.
  explicit CTLSocketException(int kind);
  // Kind 2 with an explicit system error number.
  CTLSocketException(int kind, int systemCode);
  int32_t kind = 0;
  int32_t systemCode = 0;
};

class CTLAuthorizationException : public CTLException {
 public:
  explicit CTLAuthorizationException(const char* text);
};

// The text of a socket error number (an errno value of the socket calls, or a
// resolver failure passed as its negative EAI_ code), "Unknown error." for others.
const char* socket_error_text(int code);

// The message of a CTLException that the pointer holds, "" for any other
// exception (what a failed read or save names as its reason).
std::string exception_text(const std::exception_ptr& e);
