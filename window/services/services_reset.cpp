/*
 * Puts the ten service registries back to their defaults by calling each one's own reset in turn.
 * What a reset does stays with its registry, so a new service interface is covered only once its
 * call is added here.
 */
#include "window/services/services_reset.h"

#include "window/services/app_services.h"
#include "window/services/command_services.h"
#include "window/services/image_render_services.h"
#include "window/services/image_services.h"
#include "window/services/panel_services.h"
#include "window/services/security_services.h"
#include "window/services/shell_services.h"
#include "window/services/startup_services.h"
#include "window/services/viewing_services.h"
#include "window/services/workset_services.h"

void skel_reset_services() {
  app_services_reset();
  command_services_reset();
  image_render_services_reset();
  image_services_reset();
  panel_services_reset();
  security_services_reset();
  shell_services_reset();
  startup_services_reset();
  viewing_services_reset();
  workset_services_reset();
}
