/*
 * Plays a plotter robot on a pseudo-terminal from a thread of its own while a test steers and
 * inspects it. run() passes each byte read to take(), which settles device commands itself and
 * hands finished text commands to dispatch(); position and area answers then go through reply(),
 * where faults, a preset answer and the hold act. One mutex guards the state shared with the
 * test's calls: take(), dispatch(), reply(), hangUp() and positionNow() lock nothing and expect it
 * held. The head's position is not stepped but worked out from the last move and the clock
 * whenever it is needed.
 */
#include "testing/krel_robot_sim.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <utility>

namespace gvtest {

namespace {

constexpr uint8_t kPrefix[] = {0xA5, 0x9E};
constexpr int kPrefixBytes = int(sizeof kPrefix);
// A text longer than any command is an error, not a command to come.
constexpr std::size_t kLongestCommand = 16;
constexpr int kMoveDigits = 5;
constexpr long kShortBy = 5;
constexpr long kOffsetOriginX = 100;
constexpr double kUsPerSecond = 1e6;
constexpr char kReplyEnd = '\r';

// "PA" five digits "," five digits ";".
bool parse_move(const std::string& text, long* x, long* y) {
  // 14 bytes, with the comma at index 7. The final ';' is not checked here, since take()
  // dispatches only text that ends in one.
  const std::size_t length = 2 + kMoveDigits + 1 + kMoveDigits + 1;
  if (text.size() != length || text.compare(0, 2, "PA") != 0 || text[2 + kMoveDigits] != ',') return false;
  for (std::size_t i = 2; i < length - 1; ++i)
    if (i != 2 + kMoveDigits && !std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  *x = std::stol(text.substr(2, kMoveDigits));
  *y = std::stol(text.substr(3 + kMoveDigits, kMoveDigits));
  return true;
}

}  // namespace

KrelRobotSim::KrelRobotSim(SerialPty& pty, Options options) : pty_(pty), options_(std::move(options)) {
  if (::pipe(stop_pipe_) != 0) throw std::runtime_error("no pipe for the robot");
  // Set before the thread starts, because the thread reads it without further setup. The pty is
  // kept by reference and must outlive the robot.
  start_us_ = now();
  thread_ = std::thread([this] { run(); });
}

KrelRobotSim::~KrelRobotSim() {
  // One byte in the pipe wakes the thread from a poll that has no timeout. The pipe's ends are
  // closed only after the join, as the thread still polls the read end.
  const char stop = 0;
  if (::write(stop_pipe_[1], &stop, 1) < 0) {
  }
  thread_.join();
  ::close(stop_pipe_[0]);
  ::close(stop_pipe_[1]);
}

// A clock from the options is called from the robot's thread and from callers of head(), with
// mutex_ held, so it must not call the robot's locking methods.
int64_t KrelRobotSim::now() const {
  if (options_.clock) return options_.clock();
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void KrelRobotSim::setFault(Fault fault) {
  std::lock_guard<std::mutex> lock(mutex_);
  fault_ = fault;
}

void KrelRobotSim::sync() {
  constexpr int kSyncWaitMs = 20000;
  const int fd = pty_.slaveWatch();
  const char request[] = "SY;";
  if (::write(fd, request, sizeof request - 1) != ssize_t(sizeof request - 1))
    throw std::runtime_error("the robot's line refused the test's bytes");
  // The first CR ends the wait, so no earlier reply may still lie unread, nor a half-written
  // command stand before the request. The time limit applies to each poll, not to the whole wait.
  for (;;) {
    pollfd in = {fd, POLLIN, 0};
    if (::poll(&in, 1, kSyncWaitMs) <= 0) throw std::runtime_error("the robot did not answer the test");
    char c = 0;
    const ssize_t n = ::read(fd, &c, 1);
    if (n == 1 && c == kReplyEnd) return;
  }
}

void KrelRobotSim::setNextReply(const std::string& bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  next_reply_ = bytes;
  has_next_reply_ = true;
}

std::vector<std::string> KrelRobotSim::commands() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return commands_;
}

void KrelRobotSim::clearCommands() {
  std::lock_guard<std::mutex> lock(mutex_);
  commands_.clear();
}

std::vector<std::string> KrelRobotSim::protocolErrors() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return errors_;
}

KrelRobotSim::Head KrelRobotSim::head() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return {positionNow(), pen_down_, spinning_, light_};
}

std::vector<KrelRobotSim::Point> KrelRobotSim::holes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return holes_;
}

std::vector<KrelRobotSim::Point> KrelRobotSim::deposits() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return deposits_;
}

bool KrelRobotSim::hungUp() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return hung_up_;
}

bool KrelRobotSim::holding() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return holding_;
}

void KrelRobotSim::release() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!holding_) return;
  holding_ = false;
  // Sent under the lock, so that a newer reply from the robot's thread cannot overtake the held
  // ones.
  pty_.send(held_);
  held_.clear();
}

KrelRobotSim::Point KrelRobotSim::positionNow() const {
  const double dx = double(target_.x - start_.x), dy = double(target_.y - start_.y);
  const double distance = std::hypot(dx, dy);
  // The zero check also keeps the division below from being 0/0.
  if (distance == 0 || std::isinf(options_.units_per_second)) return target_;
  const double travelled = double(now() - start_us_) / kUsPerSecond * options_.units_per_second;
  if (travelled >= distance) return target_;
  // A move by (300, 400) is 500 units long; at 100 units per second, 2 seconds cover 200, so f is
  // 0.4 and the head stands at (120, 160) from its start.
  const double f = travelled / distance;
  return {start_.x + std::lround(dx * f), start_.y + std::lround(dy * f)};
}

void KrelRobotSim::run() {
  uint8_t buffer[256];
  for (;;) {
    pollfd fds[2] = {{pty_.master(), POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    const int ready = ::poll(fds, pty_.master() >= 0 ? 2 : 1, -1);
    if (ready < 0) continue;
    if (fds[1].revents != 0 || (pty_.master() < 0 && fds[0].revents != 0)) return;
    if (pty_.master() < 0) return;
    // A closed slave makes poll return at once each time; the short wait on the stop pipe keeps
    // this loop from spinning and still notices a stop.
    if ((fds[0].revents & POLLIN) == 0) {
      // The port is closed (a hang-up of the slave): wait for the next opening.
      if (fds[0].revents != 0) ::poll(&fds[1], 1, 10);
      continue;
    }
    const ssize_t n = ::read(pty_.master(), buffer, sizeof buffer);
    if (n <= 0) continue;
    bool hung_up = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Bytes that follow the hang-up in the same read are dropped.
      for (ssize_t i = 0; i < n && !hung_up_; ++i) take(buffer[i]);
      if (hung_up_) pty_.closeMaster();
      hung_up = hung_up_;
    }
    if (hung_up) {
      // Only the stop request ends the thread now.
      pollfd stop = {stop_pipe_[0], POLLIN, 0};
      while (::poll(&stop, 1, -1) <= 0) {
      }
      return;
    }
  }
}

void KrelRobotSim::take(uint8_t byte) {
  // The prefix counts only between text commands; inside one, its first byte is ordinary text. For
  // A5 9E 80, prefix_ goes 0, 1, 2 and the third byte is the command.
  if (prefix_ > 0 || (text_.empty() && byte == kPrefix[0])) {
    if (prefix_ < kPrefixBytes) {
      if (byte != kPrefix[prefix_]) {
        errors_.push_back(std::string(reinterpret_cast<const char*>(kPrefix), std::size_t(prefix_)) + char(byte));
        prefix_ = 0;
        return;
      }
      ++prefix_;
      return;
    }
    prefix_ = 0;
    std::string command(reinterpret_cast<const char*>(kPrefix), sizeof kPrefix);
    command.push_back(char(byte));
    commands_.push_back(command);
    const Point here = positionNow();
    switch (byte) {
      case kEject: deposits_.push_back(here); break;
      case kSpinOn: spinning_ = true; break;
      case kSpinOff: spinning_ = false; break;
      case kLightOn: light_ = true; break;
      case kLightOff: light_ = false; break;
      case kClosing:
      case kOpening: break;
      // The command was recorded above before it was known, so it is moved to the errors.
      default: errors_.push_back(command); commands_.pop_back(); break;
    }
    return;
  }
  text_.push_back(char(byte));
  if (byte == ';') {
    std::string command;
    command.swap(text_);
    dispatch(command);
  } else if (text_.size() > kLongestCommand) {
    errors_.push_back(text_);
    text_.clear();
  }
}

void KrelRobotSim::reply(const std::string& text) {
  std::string sent = text;
  // A preset answer is used once and outranks the fault, even the one that gives no answer.
  if (has_next_reply_) {
    has_next_reply_ = false;
    sent = next_reply_;
  } else {
    switch (fault_) {
      case Fault::kNoAnswer: return;
      case Fault::kGarbledReply: sent = "1#5?,x" + std::string(1, kReplyEnd); break;
      // "12,34,0" and its CR make 8 bytes, so "12,3" goes out with no end mark.
      case Fault::kTruncatedReply: sent = text.substr(0, text.size() / 2); break;
      default: break;
    }
  }
  // An answer suppressed by a fault has returned already and does not start the hold. held_once_
  // stays set after release(), which keeps the hold from coming again.
  if (!held_once_ && deposits_.size() >= options_.hold_reply_after_deposits) held_once_ = holding_ = true;
  // Replies asked for while one is held queue behind it, in order.
  if (holding_) {
    held_ += sent;
    return;
  }
  pty_.send(sent);
}

// Only marks the hang-up; run() closes the master once take() has returned.
void KrelRobotSim::hangUp() { hung_up_ = true; }

void KrelRobotSim::dispatch(const std::string& command) {
  char line[64];
  long x = 0, y = 0;
  // Bypasses reply(), so faults and a hold do not touch the test's own request, and it is not
  // recorded as a command.
  if (command == "SY;") {
    pty_.send(std::string(1, kReplyEnd));
    return;
  }
  if (command == "PU;") {
    pen_down_ = false;
  } else if (command == "PD;") {
    pen_down_ = true;
    holes_.push_back(positionNow());
    if (fault_ == Fault::kHangUpAtPenDown) {
      // Recorded here because the return skips the common recording at the end.
      commands_.push_back(command);
      hangUp();
      return;
    }
  } else if (command == "OA;") {
    const Point p = positionNow();
    std::snprintf(line, sizeof line, "%ld,%ld,%d%c", p.x, p.y, pen_down_ ? 1 : 0, kReplyEnd);
    reply(line);
  } else if (command == "OH;") {
    const long left = fault_ == Fault::kOffsetOrigin ? kOffsetOriginX : 0;
    std::snprintf(line, sizeof line, "%ld,%d,%ld,%ld%c", left, 0, options_.units_x, options_.units_y, kReplyEnd);
    reply(line);
  } else if (parse_move(command, &x, &y)) {
    // The order matters: positionNow() needs the old start time and target. A move that arrives
    // during another one thus begins where the head is at that moment.
    start_ = positionNow();
    start_us_ = now();
    // Only one axis falls short, x if it changes, otherwise y: from x 0 to 1000 the head stops at
    // 995, and from 1000 to 0 at 5.
    if (fault_ == Fault::kStopShort) {
      if (x != start_.x)
        x -= x > start_.x ? kShortBy : -kShortBy;
      else if (y != start_.y)
        y -= y > start_.y ? kShortBy : -kShortBy;
    }
    target_ = {std::clamp(x, 0L, options_.units_x), std::clamp(y, 0L, options_.units_y)};
  } else {
    errors_.push_back(command);
    return;
  }
  commands_.push_back(command);
}

}  // namespace gvtest
