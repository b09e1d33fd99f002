// What the detection parameter sets ask of experiments: where an
// experiment keeps its sets, and the set another experiment was detected
// with, picked by the user from its experiment file.
#include <memory>
#include <string>

#include "detection/detection_parameters.h"
#include "experiment/experiment_install.h"
#include "experiment/match_set.h"
#include "experiment/match_set_data_dir.h"
#include "foundation/exceptions.h"
#include "panels/alert_panel.h"
#include "shell/file_select.h"
#include "window/dialogs/file_dialogs.h"

namespace {

constexpr const char* kPickTitle = "Select Experiment";
constexpr const char* kNoSetTitle = "The Experiment has no spot detection parameters.";

// Keeps no state; the one installed instance can serve any number of requests.
class ExperimentDetectionServices : public DetExperimentServices {
 public:
  std::string mDataDirectory(MatchSet* experiment) override {
    return experiment ? experiment->m_dataDirectory : std::string();
  }

  // Loads the picked experiment only to learn the name of its default set, then reads that set
  // from the data directory beside the file. The name is handed out only on success.
  bool mPickExperimentParameters(const PlacementDesc* placement, DetectionParameters* set,
                                 std::string* name) override {
    FileFilterList filters;
    filters.filters = {{"Experiment (*.ms)", "*.ms"}, {"All files (*.*)", "*"}};
    std::unique_ptr<OpenRequestList> chosen(file_select_with_filters(kPickTitle, "", 0, 0, 0, &filters));
    // Leaves without an alert, unlike the failures below.
    if (!chosen || chosen->status == 1 || chosen->requests.empty()) return false;
    const OpenRequest& r = chosen->requests.front();
    // A request's own directory wins over the list's common one. Folder "/data" and file "a.ms"
    // give "/data/a.ms".
    const std::string folder = r.directory.empty() ? chosen->directory : r.directory;
    const std::string path = folder + "/" + r.file_name;
    std::unique_ptr<MatchSet> other;
    try {
      other = mset_load_file(path.c_str(), false);
    } catch (const CTLException& e) {
      alert_error(("Unable to open '" + path + "'.").c_str(), e.text(), placement);
      return false;
    }
    // A null experiment ends up like one without a set name, in the alert below.
    const std::string set_name = other ? other->mGetDefaultDetectionName() : std::string();
    if (set_name.empty()) {
      alert_show(kNoSetTitle, path.c_str(), placement);
      return false;
    }
    std::string error;
    const std::string set_path = det_params_path(folder + "/" + mset_data_dir_name(r.file_name), set_name, &error);
    // An empty path stops the test before mLoadFile is called. Both failures share one alert, with
    // the detail taken from error.
    if (set_path.empty() || set->mLoadFile(set_path, &error) != DET_PARAMS_LOADED) {
      alert_error(("Unable to read the spot detection parameters '" + set_name + "'.").c_str(), error.c_str(),
                  placement);
      return false;
    }
    *name = set_name;
    return true;
  }
};

}  // namespace

void experiment_install_detection_services() {
  // Static because its address stays registered after this function returns.
  static ExperimentDetectionServices services;
  det_set_experiment_services(&services);
}
