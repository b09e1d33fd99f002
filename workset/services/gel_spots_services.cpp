/*
 * Keeps the slot that holds the current gel spots services and gives their default image, which is
 * all zeros.
 */
#include "workset/services/gel_spots_services.h"

#include <algorithm>

#include "window/services/service_slot.h"

namespace {

ServiceSlot<WsGelSpotsServices>& ws_gel_spots_slot() {
  static ServiceSlot<WsGelSpotsServices> slot;
  return slot;
}

}  // namespace

void WsGelSpotsServices::mRenderImage(GelSpots*, uint16_t* pixels, int nx, int ny) {
  // Widening before the product keeps it from overflowing int, as 50000 x 50000 would.
  if (pixels && nx > 0 && ny > 0) std::fill(pixels, pixels + std::size_t(nx) * std::size_t(ny), uint16_t(0));
}

WsGelSpotsServices& ws_gel_spots_services() { return ws_gel_spots_slot().get(); }
void ws_set_gel_spots_services(WsGelSpotsServices* services) { ws_gel_spots_slot().set(services); }
