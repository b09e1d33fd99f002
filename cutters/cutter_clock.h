// The cutters' clock: waits and time-outs count the window layer's
// milliseconds (plat::tickCount), which never jump with the time of day,
// stretched by GELVARA_CUTTER_TIME_SCALE (tests shorten them; 1 when unset
// or not a positive number).
#pragma once
#include <cstdint>

double cutter_time_scale();
// A duration of the cutters, scaled.
uint64_t cutter_scaled_ms(double milliseconds);
// Milliseconds of the layer's clock now.
uint64_t cutter_now_ms();
// Sleeps for the scaled microseconds.
void cutter_sleep_us(long microseconds);
