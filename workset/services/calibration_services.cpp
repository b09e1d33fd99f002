/*
 * Keeps the calibration service in one function-local static slot, built on first use, which the
 * getter and the setter share.
 */
#include "workset/services/calibration_services.h"

#include "window/services/service_slot.h"

namespace {

ServiceSlot<WsCalibrationServices>& calibration_slot() {
  static ServiceSlot<WsCalibrationServices> slot;
  return slot;
}

}  // namespace

WsCalibrationServices& ws_calibration_services() { return calibration_slot().get(); }
void ws_set_calibration_services(WsCalibrationServices* services) { calibration_slot().set(services); }
