// The field-service password's setting and the program's option that sets
// it from a terminal: the word typed on a pseudo-terminal is not echoed,
// its hash is stored and no typed text reaches the settings file.
#include "cutters/field_service_password.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "cutters/cutter_settings.h"
#include "cutters/tests/test_cutter.h"
#include "testing/file_text.h"

namespace {

constexpr const char* kDeliveredWord = "Zid-Uru";

class FieldServicePassword : public cutter_test::CutterFolderTest {};

// Without a setting the delivered word is the password; a stored one
// replaces it; the comparison is exact in length and characters.
TEST_F(FieldServicePassword, TheDeliveredWordCountsUntilAnotherIsStored) {
  struct Case {
    const char* typed;
    bool delivered, stored;
  };
  const Case cases[] = {{kDeliveredWord, true, false}, {"Zid-Ur", false, false}, {"Zid-Uru ", false, false},
                        {"ZID-URU", false, false},     {"", false, false},       {"Svc.7", false, true}};
  for (const Case& c : cases) EXPECT_EQ(field_service_password_matches(c.typed), c.delivered) << c.typed;
  EXPECT_EQ(field_service_password_hash(), kDeliveredFieldServiceHash);
  std::string failure;
  ASSERT_TRUE(field_service_password_store("Svc.7", &failure)) << failure;
  for (const Case& c : cases) EXPECT_EQ(field_service_password_matches(c.typed), c.stored) << c.typed;
  EXPECT_EQ(read_file_text(cutter_settings_file_path()).find("Svc.7"), std::string::npos);
}

TEST_F(FieldServicePassword, ALengthOutsideOneToFifteenIsRefused) {
  std::string failure;
  for (const char* word : {"", "sixteen-chars-xx"}) {
    EXPECT_FALSE(field_service_password_store(word, &failure)) << word;
    EXPECT_EQ(failure, kFieldServiceLengthText);
  }
  EXPECT_TRUE(field_service_password_store("fifteen-chars-x", &failure)) << failure;
  EXPECT_TRUE(field_service_password_matches("fifteen-chars-x"));
  EXPECT_FALSE(field_service_password_matches("fifteen-chars-xx"));
}

// What the terminal shows up to and including `until` (the whole output
// when the program ends first); a guard of 30 s against a program that
// never prompts.
std::string read_until(int master, const std::string& until) {
  constexpr int kGuardMs = 30000;
  std::string shown;
  char c = 0;
  while (shown.find(until) == std::string::npos) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, kGuardMs) <= 0 || ::read(master, &c, 1) != 1) break;
    shown.push_back(c);
  }
  return shown;
}

// The option's reading on a pseudo-terminal, the user typing after each
// prompt: the terminal shows the prompts but not the word, and its echo
// is back on afterwards.
TEST_F(FieldServicePassword, TheTerminalReadingDoesNotEchoTheWord) {
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios before{};
  ASSERT_EQ(::tcgetattr(slave, &before), 0);
  ASSERT_TRUE(before.c_lflag & ECHO);
  int result = -1;
  std::thread program([&] { result = field_service_password_set_from_terminal(slave, slave); });
  std::string shown = read_until(master, kFieldServicePrompt);
  const std::string line = "Field-Tech9\n";
  EXPECT_EQ(::write(master, line.data(), line.size()), ssize_t(line.size()));
  shown += read_until(master, kFieldServiceRepeatPrompt);
  EXPECT_EQ(::write(master, line.data(), line.size()), ssize_t(line.size()));
  shown += read_until(master, kFieldServiceChangedText);
  program.join();
  EXPECT_EQ(result, 0);
  termios after{};
  ASSERT_EQ(::tcgetattr(slave, &after), 0);
  EXPECT_TRUE(after.c_lflag & ECHO) << "echo restored";
  ::close(master);
  ::close(slave);
  EXPECT_NE(shown.find(kFieldServiceRepeatPrompt), std::string::npos) << shown;
  EXPECT_NE(shown.find(kFieldServiceChangedText), std::string::npos) << shown;
  EXPECT_EQ(shown.find("Field-Tech9"), std::string::npos) << shown;
  EXPECT_TRUE(field_service_password_matches("Field-Tech9"));
  EXPECT_FALSE(field_service_password_matches(kDeliveredWord));
}

// From a pipe (stdin of a script) the two entries must agree.
TEST_F(FieldServicePassword, DifferingEntriesChangeNothing) {
  struct Case {
    std::string input;
    int result;
    const char* matches;
  };
  for (const Case& c : {Case{"one\ntwo\n", 1, kDeliveredWord}, Case{"only-once\n", 1, kDeliveredWord},
                        Case{"same-word\r\nsame-word\n", 0, "same-word"}}) {
    int in[2], out[2];
    ASSERT_EQ(::pipe(in), 0);
    ASSERT_EQ(::pipe(out), 0);
    ASSERT_EQ(::write(in[1], c.input.data(), c.input.size()), ssize_t(c.input.size()));
    ::close(in[1]);
    EXPECT_EQ(field_service_password_set_from_terminal(in[0], out[1]), c.result) << c.input;
    ::close(in[0]);
    ::close(out[1]);
    char buffer[256];
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    ::close(out[0]);
    const std::string said(buffer, size_t(n > 0 ? n : 0));
    EXPECT_NE(said.find(c.result == 0 ? kFieldServiceChangedText : kFieldServiceMismatchText), std::string::npos)
        << said;
    EXPECT_TRUE(field_service_password_matches(c.matches)) << c.input;
  }
}

}  // namespace
