/*
 * Keeps the two replaceable service objects for scans in one function-local static, built on first
 * use, so that other files' start-up code can install services whatever the order in which static
 * objects are initialised.
 */
#include "workset/services/scan_services.h"

#include "window/services/command_services.h"
#include "window/services/service_slot.h"

namespace {

struct Slots {
  ServiceSlot<WsImagingServices> imaging;
  ServiceSlot<WsScanServices> scan;
};

Slots& slots() {
  static Slots s;
  return s;
}

}  // namespace

std::string WsScanServices::mShortName() { return app_commands().mProductName(); }

WsImagingServices& ws_imaging_services() { return slots().imaging.get(); }
void ws_set_imaging_services(WsImagingServices* services) { slots().imaging.set(services); }
WsScanServices& ws_scan_services() { return slots().scan.get(); }
void ws_set_scan_services(WsScanServices* services) { slots().scan.set(services); }
