// The audit trails of the workset's file items: what the workset asks of
// them (WsAuditServices), answered by this subsystem's trails.
#pragma once

void audit_install_services();
