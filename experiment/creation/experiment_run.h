// A new experiment made from image files as the new-experiment wizard makes
// it, without its later steps (no spots added to the master, no
// normalisation, no analysis sets), and the spots of every gel of an
// experiment as CSV rows with their matches to the master. The command-line
// tool and the tests that judge the pipeline build on these, so what the
// tests check is what the tool prints.
#pragma once
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "detection/detection_parameters.h"
#include "detection/spot_pixel_rows.h"

class ExperimentConfiguration;
class MatchSet;

// The header line of the rows.
inline constexpr const char* kExpSpotRowsHeader =
    "gel,file,spot,x,y,sigma_x,sigma_y,height,volume,master_spot,master_x,master_y,match_type\n";
// The gel number of the master in the rows; members are 1..n.
constexpr int kExpRowsMasterGel = 0;
// The member the master is made from: the first image.
constexpr int16_t kExpRunMasterMember = 1;

// The name the default detection parameters are kept under in the
// experiment's data directory when no saved set is given.
inline constexpr const char* kExpRunDefaultParameterName = "Default";

struct ExperimentRunRequest {
  // The member images in order; the first becomes the master too.
  std::vector<std::string> images;
  std::string directory;
  std::string name;
  DetectionParameters parameters;
  std::string parameter_name = kExpRunDefaultParameterName;
  bool warp = false;
};

// The configuration the wizard would finish with: one member per image
// (a scan path each, never detected), the master made from member 1, no
// spots added, no normalisation, no quantitative or t-test analysis sets.
std::unique_ptr<ExperimentConfiguration> experiment_run_configuration(const ExperimentRunRequest& request);

// One valid spot of one gel. The master_* fields describe the spot's valid
// partner on the master (master_spot -1 without one, and always for the
// master's own rows); match_type is the kind of that match (0 none).
struct ExperimentSpotRow {
  int gel = 0;
  std::string file;
  int spot = 0;
  SpotInPixels at;
  int master_spot = -1;
  double master_x = 0, master_y = 0;
  int match_type = 0;
};

// The rows of the master (gel 0, named by files[0]) and of each member k
// (files[k - 1]), in gel then spot order; a gel without gel spots has none.
std::vector<ExperimentSpotRow> experiment_spot_rows(const MatchSet& experiment, const std::vector<std::string>& files);
// The header and one line per row; the master position is empty for a
// spot without a partner.
std::string experiment_spot_rows_csv(const std::vector<ExperimentSpotRow>& rows);

// What a run of the pipeline on a request gave: the pipeline's result
// (EXP_PROCESS_*), the rows of the experiment as processed and as opened
// again from its saved file, and the seconds of each stage in order.
struct ExperimentRunResult {
  int processed = -1;
  bool saved = false;     // the experiment file exists after the pipeline
  bool reopened = false;  // and opened again with its members
  std::string error;      // why the run stopped short, naming the file
  std::string log;        // the experiment's log after the processing
  std::vector<ExperimentSpotRow> processed_rows, reopened_rows;
  std::vector<std::pair<std::string, double>> stages;
};

// Configures the experiment of the request, runs processNewExperiment on it
// as the wizard does (quietly: failures go to the log and the result),
// takes its rows, closes it, opens the saved file again and takes the rows
// of that. An experiment that was not saved is closed and the data folder
// the run made for it removed; its log stays in the result. Runs on the program's GUI thread with its services installed;
// every item it opened is closed again.
ExperimentRunResult experiment_run(const ExperimentRunRequest& request, const std::vector<std::string>& files);
