/*
 * Holds the claims service that panels ask in one file-wide slot; a reset is a registration of
 * null.
 */
#include "panels/panel_item_claims.h"

#include "window/services/service_slot.h"

namespace {
ServiceSlot<PanelItemClaims> g_item_claims;
}  // namespace

PanelItemClaims& panel_item_claims() { return g_item_claims.get(); }
void panel_set_item_claims(PanelItemClaims* claims) { g_item_claims.set(claims); }

void panel_item_claims_reset() { g_item_claims.set(nullptr); }
