// The overlays' start-up: the window operations of the document-window
// tools, and the tools every new document window starts with.
#pragma once

class DocumentToolServices;

void overlays_install_services();
// The implementation that overlays_install_services registers.
DocumentToolServices& overlays_document_tool_services();
