/*
 * Puts the quantities services in place of the program's own and can take them out again. Both
 * functions work on one shared record, whose companion chain tells whether an install is in force,
 * so a repeated install or uninstall does nothing. Installing saves the multichannel services it
 * displaces, and uninstalling puts those back before freeing its own.
 */
#include "quantities/quantities_install.h"

#include <memory>

#include "experiment/companion_chain.h"
#include "quantities/multiplex_gels.h"
#include "quantities/normalization_panel.h"
#include "quantities/quan_graph_commands.h"
#include "quantities/quan_graph_config_panel.h"
#include "quantities/sample_pairing_panel.h"
#include "quantities/sample_experiment.h"

namespace {

// The installed services, with those they stand in front of.
struct QuantitiesServices {
  CompanionChain<SampleCompanionServices, SampleCompanionStorage> companions;
  ExperimentMultichannelServices* previousMultichannel = nullptr;
  std::unique_ptr<MultiplexGelServices> multichannel;
};

QuantitiesServices& installed() {
  static QuantitiesServices s;
  return s;
}

}  // namespace

void quantities_install_services() {
  QuantitiesServices& s = installed();
  if (s.companions.mInstalled()) return;
  s.companions.mInstall();
  // Read before the replacement below, otherwise the saved pointer would name the new object
  // itself.
  s.previousMultichannel = &experiment_multichannel_services();
  s.multichannel = std::make_unique<MultiplexGelServices>();
  experiment_set_multichannel_services(s.multichannel.get());
  normalization_panel_install();
  quan_graph_pages_install();
  // Analyze > "Configure Graphs...".
  quan_graph_config_install();
  // Analyze > "Pair Samples...".
  sample_pairing_install();
}

void quantities_uninstall_services() {
  QuantitiesServices& s = installed();
  if (!s.companions.mInstalled()) return;
  s.companions.mUninstall();
  // A previous that was the default slot is restored as the default.
  experiment_set_multichannel_services(nullptr);
  if (s.previousMultichannel != &experiment_multichannel_services())
    experiment_set_multichannel_services(s.previousMultichannel);
  quan_graph_pages_uninstall();
  // Freed last, once the global slot has stopped pointing at it.
  s.multichannel.reset();
}
