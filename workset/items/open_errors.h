// Why the pixels of an image file could not be read. The readers of gel
// images and scans tell the user ("Unable to open file." and the reason)
// unless a caller that reports the file itself holds a capture: the reason
// is then kept for it, so that one message names the file and says why.
#pragma once
#include <string>

// "Unable to open file." with the reason, or into the capture held.
void ws_show_open_error(const char* reason);

class WsOpenErrorCapture {
 public:
  WsOpenErrorCapture();
  ~WsOpenErrorCapture();
  WsOpenErrorCapture(const WsOpenErrorCapture&) = delete;
  WsOpenErrorCapture& operator=(const WsOpenErrorCapture&) = delete;
  // The first reason told while the capture was held; empty when none.
  const std::string& reason() const { return reason_; }

 private:
  friend void ws_show_open_error(const char* reason);
  WsOpenErrorCapture* outer_;
  std::string reason_;
  bool told_ = false;
};
