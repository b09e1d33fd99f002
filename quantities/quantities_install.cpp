#include "quantities/quantities_install.h"

#include <memory>

#include "quantities/multiplex_gels.h"
#include "quantities/normalization_panel.h"
#include "quantities/quan_graph_commands.h"
#include "quantities/quan_graph_config_panel.h"
#include "quantities/sample_pairing_panel.h"
#include "quantities/sample_experiment.h"

namespace {

// The installed services, with those they stand in front of.
struct QuantitiesServices {
  ExperimentCompanionServices* previousCompanions = nullptr;
  ExperimentCompanionStorage* previousStorage = nullptr;
  ExperimentMultichannelServices* previousMultichannel = nullptr;
  std::unique_ptr<SampleCompanionServices> companions;
  std::unique_ptr<SampleCompanionStorage> storage;
  std::unique_ptr<MultiplexGelServices> multichannel;
};

QuantitiesServices& installed() {
  static QuantitiesServices s;
  return s;
}

}  // namespace

void quantities_install_services() {
  QuantitiesServices& s = installed();
  if (s.companions) return;
  s.previousCompanions = &experiment_companion_services();
  s.previousStorage = &experiment_companion_storage();
  s.companions = std::make_unique<SampleCompanionServices>(s.previousCompanions);
  s.storage = std::make_unique<SampleCompanionStorage>(s.previousStorage);
  experiment_set_companion_services(s.companions.get());
  experiment_set_companion_storage(s.storage.get());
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
  if (!s.companions) return;
  // A previous that was the default slot is restored as the default.
  experiment_set_companion_services(nullptr);
  experiment_set_companion_storage(nullptr);
  experiment_set_multichannel_services(nullptr);
  if (s.previousCompanions != &experiment_companion_services()) experiment_set_companion_services(s.previousCompanions);
  if (s.previousStorage != &experiment_companion_storage()) experiment_set_companion_storage(s.previousStorage);
  if (s.previousMultichannel != &experiment_multichannel_services())
    experiment_set_multichannel_services(s.previousMultichannel);
  quan_graph_pages_uninstall();
  s.companions.reset();
  s.storage.reset();
  s.multichannel.reset();
}
