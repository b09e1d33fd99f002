/*
 * Multiplies the cutters' waits and durations by a factor read from the environment at every call,
 * while the clock reading itself stays unscaled.
 */
#include "cutters/cutter_clock.h"

#include <cmath>
#include <cstdlib>

#include "platform/message_queue.h"
#include "window/windows/event_polling.h"

double cutter_time_scale() {
  const char* text = std::getenv("GELVARA_CUTTER_TIME_SCALE");
  if (!text || !*text) return 1.0;
  char* end = nullptr;
  const double scale = std::strtod(text, &end);
  // The whole text must parse as a number: "0.5" halves the waits, while "0.5x", "inf" and "-1"
  // give 1.
  return (end && *end == '\0' && std::isfinite(scale) && scale > 0) ? scale : 1.0;
}

uint64_t cutter_scaled_ms(double milliseconds) {
  const double scaled = milliseconds * cutter_time_scale();
  return scaled > 0 ? uint64_t(std::llround(scaled)) : 0;
}

uint64_t cutter_now_ms() { return plat::tickCount(); }

void cutter_sleep_us(long microseconds) {
  const double scaled = double(microseconds) * cutter_time_scale();
  skel_usleep(scaled > 0 ? long(std::llround(scaled)) : 0);
}
