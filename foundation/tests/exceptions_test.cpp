/*
 * Pins down what callers can read from the foundation's exception classes: exact texts, stored
 * codes and what a copy carries along. The cases build exceptions directly, or throw and catch
 * them through a base class, then compare the fields. Several classes turn a number into text,
 * either from a table of their own or from the system's text for an errno value. Where a
 * constructor takes the code from errno, the test sets errno right before building the exception.
 */
#include "foundation/exceptions.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "foundation/stable_file.h"
#include "testing/temp_dir.h"

TEST(Exceptions, NullTextStaysNullAcrossCopies) {
  CTLException e(static_cast<const char*>(nullptr));
  EXPECT_EQ(e.message, nullptr);
  CTLException copy(e);
  EXPECT_EQ(copy.message, nullptr);
  copy.mSetMessage(nullptr);
  EXPECT_EQ(copy.message, nullptr);
}

TEST(Exceptions, SetMessageReplacesButNullKeeps) {
  CTLException e("first");
  // Null means "keep the present text", not "clear it", so a text once set cannot be removed this
  // way.
  e.mSetMessage(nullptr);
  EXPECT_STREQ(e.message, "first");
  e.mSetMessage("second");
  EXPECT_STREQ(e.message, "second");
  CTLException copy = e;
  EXPECT_NE(copy.message, e.message);  // a private copy, not a shared pointer
  EXPECT_STREQ(copy.message, "second");
}

TEST(Exceptions, ThrownByValueCaughtByBase) {
  try {
    throw CTLMathException("rows && columns must be >= kernel size");
  } catch (const CTLException& e) {
    EXPECT_STREQ(e.message, "rows && columns must be >= kernel size");
    // Catching by reference keeps the thrown type, so the cast back to the derived class succeeds;
    // catching by value would slice it off.
    EXPECT_NE(dynamic_cast<const CTLMathException*>(&e), nullptr);
  }
  try {
    throw CTLCameraException("no camera");
  } catch (const CTLIOException& e) {
    EXPECT_STREQ(e.message, "no camera");
  }
}

TEST(Exceptions, FixedTexts) {
  EXPECT_STREQ(CTLMemoryException().message, "Not enough memory");
  EXPECT_EQ(CTLCanceledException().message, nullptr);
  EXPECT_STREQ(CTLSocketException(1).message, "SocketError: Host not found.");
  EXPECT_STREQ(CTLSocketException(3).message, "SocketError: Invalid socket.");
  EXPECT_STREQ(CTLSocketException(4).message, "SocketError: Timeout.");
  EXPECT_STREQ(CTLSocketException(7).message, "SocketError: Unknown.");
}

TEST(Exceptions, SocketKind2NamesTheSystemCode) {
  // Kind 2 joins a phrase for the system code with its number: where ECONNREFUSED is 111, the text
  // ends in "(winsock error code = 111)".
  CTLSocketException e(2, ECONNREFUSED);
  EXPECT_EQ(e.systemCode, ECONNREFUSED);
  std::string expected = "Socket Error: Connection refused (Is server running?). (winsock error code = " +
                         std::to_string(ECONNREFUSED) + ")";
  EXPECT_EQ(std::string(e.message), expected);
  errno = ETIMEDOUT;
  // With no second argument the code comes from errno, so no call that could change errno may
  // stand between the assignment and this line.
  CTLSocketException last(2);
  EXPECT_EQ(last.systemCode, ETIMEDOUT);
  EXPECT_NE(std::string(last.message).find("Connection timed out."), std::string::npos);
}

TEST(Exceptions, StableFileCodesAndDetail) {
  std::string header(200, 'h');
  CTLSFileException e(30, header.c_str());
  EXPECT_STREQ(e.message, "Old format file");
  // The 200 characters are cut to 127, leaving the last byte of the 128-byte field for the
  // terminator.
  EXPECT_EQ(std::strlen(e.detail), 127u);
  CTLSFileException copy(e);
  EXPECT_EQ(std::memcmp(copy.detail, e.detail, 128), 0);
  EXPECT_EQ(copy.code, 30);
  EXPECT_STREQ(CTLSFileException(0).message, "no error");
  EXPECT_STREQ(CTLSFileException(31).message, "Corrupted file: bad checksum");
  EXPECT_STREQ(CTLSFileException(22).message, "Internal error: dile format dictionary is bad.");
  EXPECT_STREQ(CTLSFileException(99).message, "Unrecognized error");
  EXPECT_STREQ(CTLSFileException(13).detail, "");
}

// The system's failures that the table has no code for say the system's own
// text; those it has a code for keep the table's text. The number travels
// with copies.
TEST(Exceptions, StableFileFailuresOfTheSystemSayItsReason) {
  // These five errno values share code 17, so only the system number passed along can tell them
  // apart in the message.
  for (int e : {EROFS, EDQUOT, EIO, ENAMETOOLONG, EPERM}) {
    SCOPED_TRACE(e);
    CTLSFileException failure(sfb_errno_code(e), "/data/gel.gim", e);
    EXPECT_EQ(failure.code, 17);
    EXPECT_STREQ(failure.message, std::strerror(e));
    EXPECT_EQ(CTLSFileException(failure).system_error, e);
  }
  EXPECT_STREQ(CTLSFileException(sfb_errno_code(ENOSPC), "x", ENOSPC).message, "No space on device (disk full).");
  EXPECT_STREQ(CTLSFileException(sfb_errno_code(EACCES), "x", EACCES).message,
               "You do not have permission to perform this operation.");
  // Code 17 without a system number has no reason to quote and falls back to the text for unknown
  // codes.
  EXPECT_STREQ(CTLSFileException(17, "x", 0).message, "Unrecognized error");

  // As a stable file meets them.
  TempDir dir("sferrors");
  // A name of 300 characters exceeds the 255-byte limit of common Linux file systems, so the
  // failure comes from a real system call.
  const std::string too_long = dir.path(std::string(300, 'n'));
  try {
    (void)sfb_create(too_long.c_str(), 0, "m", false, false);
    ADD_FAILURE() << "created";
  } catch (const CTLSFileException& e) {
    EXPECT_EQ(e.system_error, ENAMETOOLONG);
    EXPECT_STREQ(e.message, std::strerror(ENAMETOOLONG));
  }
}

TEST(Exceptions, SystemErrorTexts) {
  errno = ENOENT;
  CTLWin32ErrorException last(0);
  EXPECT_STREQ(last.message, std::strerror(ENOENT));
  // A number the system does not know gives a fixed text, which differs between the two classes.
  EXPECT_STREQ(CTLWin32ErrorException(999999).message, "Unknown Win32 Error");
  EXPECT_STREQ(CTLSystemErrorException(999999).message, "A system error has occurred.");
  EXPECT_STREQ(CTLSystemErrorException(EACCES).message, std::strerror(EACCES));
}

TEST(Exceptions, TiffClassFollowsCode) {
  // Each pair is a code and its expected class: 7 and 8 share class 8, while 42 shows an unlisted
  // code falling back to class 1.
  struct Case { int code, cls; } cases[] = {{6, 16}, {7, 8}, {8, 8}, {9, 64}, {1, 1}, {42, 1}};
  for (auto c : cases) {
    CTLTIFFException e("tiff", c.code);
    EXPECT_EQ(e.errorClass, c.cls) << c.code;
    EXPECT_EQ(e.extra, 0);
  }
  EXPECT_EQ(CTLTIFFException("tiff", 6, 5).extra, 5);
}
