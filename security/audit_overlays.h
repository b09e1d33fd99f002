// The overlays in audit entries: what an entry's details say of an overlay
// (its kind, label, matrix and the area its window shows) answered from the
// overlay trees, and the entries the overlay operations add, with those
// details and the overlay's area.
#pragma once

class AuditOverlayServices;
class OverlayAuditServices;

void audit_install_overlay_services();
AuditOverlayServices& audit_tree_overlay_services();
OverlayAuditServices& audit_overlay_entries();
