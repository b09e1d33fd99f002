// The first cutter model's robot on the master side of a pseudo-terminal:
// a thread that reads the line byte by byte, takes the plotter instructions
// ("PU;", "PD;", "PA%05d,%05d;" with exactly five digits each, "OA;", "OH;")
// and the device commands (0xA5 0x9E and one command byte), moves its head
// at a set speed over the stage, and answers "OA;" (x, y, pen) and "OH;"
// (lower left and upper right of the movement area) with CR-ended numbers
// in plotter units. Anything else on the line is a protocol error. Faults
// it injects on demand: no answer, a garbled or a truncated reply, a
// movement area whose origin is not 0,0, a head stopping 5 units short of
// its target, and the line hung up at the first pen down. A hold, set in
// its options, keeps back the first reply asked for once the ejector has
// fired a given number of times, until the test releases it: the port
// waits for it, so a run stands still at a known point (after a deposit,
// before the next move is checked).
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testing/serial_pty.h"

namespace gvtest {

class KrelRobotSim {
 public:
  enum class Fault { kNone, kNoAnswer, kGarbledReply, kTruncatedReply, kOffsetOrigin, kStopShort, kHangUpAtPenDown };
  // The device command bytes after the prefix.
  enum : uint8_t {
    kEject = 0x80, kSpinOn = 0x81, kSpinOff = 0x82, kClosing = 0x85, kOpening = 0x86, kLightOn = 0x87,
    kLightOff = 0x88,
  };
  struct Point {
    long x = 0, y = 0;
    bool operator==(const Point&) const = default;
  };
  struct Options {
    // The movement area's upper right corner (plotter units).
    long units_x = 30500, units_y = 20499;
    // The head's speed; infinite: at the target as soon as the move is read.
    double units_per_second = std::numeric_limits<double>::infinity();
    // Microseconds of the clock the head moves by (null: the steady clock).
    std::function<int64_t()> clock;
    // The deposits after which the next reply is held back (the largest
    // count: never).
    std::size_t hold_reply_after_deposits = std::numeric_limits<std::size_t>::max();
  };
  struct Head {
    Point position;
    bool pen_down = false, spinning = false, light = false;
  };

  KrelRobotSim(SerialPty& pty, Options options);
  ~KrelRobotSim();
  KrelRobotSim(const KrelRobotSim&) = delete;
  KrelRobotSim& operator=(const KrelRobotSim&) = delete;

  void setFault(Fault fault);
  // Waits until the robot has taken every byte written to the line so far:
  // the test's own "SY;" on the slave goes after them, and the robot answers
  // it with a CR that no port waits for. Not on a hung-up line.
  void sync();
  // The next answer to "OA;" or "OH;" is these bytes as they are.
  void setNextReply(const std::string& bytes);
  // Every command the robot took, as its bytes, in order.
  std::vector<std::string> commands() const;
  void clearCommands();
  // Bytes that were no command, each run as received.
  std::vector<std::string> protocolErrors() const;
  Head head() const;
  // Where the pen went down, and where the ejector fired.
  std::vector<Point> holes() const;
  std::vector<Point> deposits() const;
  bool hungUp() const;
  // Whether a reply is held back now; release() sends what was held and
  // answers as before from then on (a hold comes once).
  bool holding() const;
  void release();

 private:
  void run();
  void take(uint8_t byte);
  void dispatch(const std::string& command);
  void reply(const std::string& text);
  void hangUp();
  Point positionNow() const;
  int64_t now() const;

  SerialPty& pty_;
  Options options_;
  mutable std::mutex mutex_;
  Fault fault_ = Fault::kNone;
  std::string next_reply_;
  bool has_next_reply_ = false;
  // The replies held back, and whether the hold has come.
  std::string held_;
  bool holding_ = false, held_once_ = false;
  std::vector<std::string> commands_, errors_;
  std::vector<Point> holes_, deposits_;
  // The parser: text up to ";" or the device prefix's bytes so far.
  std::string text_;
  int prefix_ = 0;
  // The head moves from start_ to target_ from start_us_ on.
  Point start_, target_;
  int64_t start_us_ = 0;
  bool pen_down_ = false, spinning_ = false, light_ = false, hung_up_ = false;
  int stop_pipe_[2] = {-1, -1};
  std::thread thread_;
};

}  // namespace gvtest
