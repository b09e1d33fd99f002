// gv_run_experiment [--out FILE.csv] [--experiment DIR/NAME.ms] [--params
// FILE.sdx] [--warp] MASTER.tif MEMBER.tif...: makes an experiment of the
// images as the new-experiment wizard does (the first image the master),
// runs the program's processing on it, saves it, opens the saved file again
// and writes, from the experiment as opened, every valid spot of every gel
// with its match to the master as CSV. The program runs on the headless
// screen with the services of its start-up list; the time of each stage
// goes to standard error.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "experiment/creation/experiment_processor.h"
#include "bench/tools/tool_output.h"
#include "experiment/creation/experiment_run.h"
#include "platform/session_end.h"
#include "testing/program_run.h"
#include "workset/tiff/tiff_reader.h"

namespace {

// kExitProblem does not mean that there is no CSV: when the processing reported a problem but the
// experiment could be opened again, the rows are written and the status is still 1.
constexpr int kExitDone = 0;
constexpr int kExitProblem = 1;
constexpr int kExitBadInput = 2;

// The experiment's name when the command line gives none.
constexpr const char* kRunDefaultName = "run_experiment";
// Required at the end of the --experiment path and cut off again to get the experiment's name.
constexpr const char* kRunSuffix = ".ms";

const char* const kUsage =
    "usage: gv_run_experiment [--out FILE.csv] [--experiment DIR/NAME.ms] [--params FILE.sdx]\n"
    "                         [--warp] MASTER.tif MEMBER.tif...\n"
    "\n"
    "Makes an experiment of the images as the new-experiment wizard does: one member\n"
    "per image in the order given, the master made from the first; no spots added to\n"
    "the master, no normalisation, no analysis sets. The program's processing detects\n"
    "every gel, makes the master, matches the members and saves the experiment; the\n"
    "saved file is opened again and its gels written as CSV after the header line\n"
    "    gel,file,spot,x,y,sigma_x,sigma_y,height,volume,master_spot,master_x,master_y,match_type\n"
    "  gel         0 the master, 1..n the members in the order of the images\n"
    "  file        the image as given (the master's is the first image)\n"
    "  spot        the spot's number in its gel's spots\n"
    "  x, y, sigma_x, sigma_y, height, volume\n"
    "              as gv_detect_spots prints them: pixels of the gel's image, pixel i\n"
    "              centred at i + 0.5, y from the top row\n"
    "  master_spot the master spot the spot is matched to, -1 when none (and on the\n"
    "              master's own rows); master_x and master_y its place in master\n"
    "              pixels, empty when there is none\n"
    "  match_type  0 none, 1 automatic, 2 manual, 3 landmark, 5 propagated,\n"
    "              6 point-pattern\n"
    "\n"
    "Options:\n"
    "  --out FILE.csv   write the CSV there instead of standard output\n"
    "  --experiment DIR/NAME.ms\n"
    "                   make and keep the experiment there; without it the experiment\n"
    "                   is made in a temporary folder that is removed at the end\n"
    "  --params FILE.sdx\n"
    "                   detect with a saved parameter set instead of the defaults\n"
    "  --warp           warp the members onto the master while matching\n"
    "  --help           this text\n"
    "\n"
    "A file the program would ask for (a member's data file it cannot find) is not\n"
    "asked for: the step fails and standard error names the file. SIGTERM ends the\n"
    "tool at once, its temporary folder removed.\n"
    "\n"
    "Exit status: 0 done, 1 a step of the processing reported a problem (standard\n"
    "error shows the experiment's log; the CSV is still written when an experiment\n"
    "was saved, and an experiment that was not saved leaves no data folder), 2 a\n"
    "wrong command line or a file that cannot be used (the message names it).\n";

int re_usage(bool asked) {
  std::fputs(kUsage, asked ? stdout : stderr);
  return asked ? kExitDone : kExitBadInput;
}

// Names the path in the message and returns status 2. main uses it for what it finds wrong before
// the processing starts.
int re_bad_input(const std::string& path, const std::string& why) {
  std::fprintf(stderr, "gv_run_experiment: %s: %s\n", path.c_str(), why.c_str());
  return kExitBadInput;
}

// A folder the tool made for itself, removed with everything in it.
class RunFolder {
 public:
  // mkdtemp replaces the X's in the pattern with a name of its own choosing, in place, and creates
  // the folder. path_ is set only when that worked, so an empty path() is the sign of failure that
  // main tests for.
  RunFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/gv_run_experiment.XXXXXX";
    if (::mkdtemp(pattern.data())) path_ = pattern;
    // Removed too when a signal ends the tool.
    if (!path_.empty()) plat::removeAtEnd(path_, true);
  }
  // Not copyable, because two objects with the same path would both remove the folder, the first
  // while the other still uses it.
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;
  ~RunFolder() {
    std::error_code ignored;
    if (path_.empty()) return;
    // The folder is removed first and struck from the list of things to remove at the end
    // afterwards, so a signal between the two steps still finds it listed. The error code form
    // keeps the destructor from throwing when something cannot be removed.
    std::filesystem::remove_all(path_, ignored);
    plat::keepAtEnd(path_);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

int main(int argc, char** argv) {
  const char* outPath = nullptr;
  const char* experimentPath = nullptr;
  const char* paramsPath = nullptr;
  bool warp = false;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    // An option that needs a value matches only when another argument follows. As the last word it
    // falls through to the test for unknown options and ends in the usage text; a lone "-" passes
    // that test and counts as an image.
    if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) outPath = argv[++i];
    else if (std::strcmp(argv[i], "--experiment") == 0 && i + 1 < argc) experimentPath = argv[++i];
    else if (std::strcmp(argv[i], "--params") == 0 && i + 1 < argc) paramsPath = argv[++i];
    else if (std::strcmp(argv[i], "--warp") == 0) warp = true;
    else if (std::strcmp(argv[i], "--help") == 0) return re_usage(true);
    else if (argv[i][0] == '-' && argv[i][1] != '\0') return re_usage(false);
    else files.push_back(argv[i]);
  }
  // A master and at least one more member.
  if (files.size() < 2) return re_usage(false);

  ExperimentRunRequest request;
  std::error_code error;
  for (const std::string& f : files) {
    // The paths are made absolute while the current folder is still the caller's.
    const std::filesystem::path full = std::filesystem::absolute(f, error);
    if (error || !std::filesystem::is_regular_file(full, error))
      return re_bad_input(f, "no such file");
    const std::string dir = full.parent_path().string(), name = full.filename().string();
    if (tiff_identify(dir.c_str(), name.c_str()) == TIFF_KIND_NONE)
      return re_bad_input(f, "not an image file this program reads");
    // The request gets the absolute path, while files keeps the names as they were typed. Both go
    // to experiment_run, and both must stay in the same order, the master's image first.
    request.images.push_back(full.string());
  }
  if (paramsPath) {
    std::string why;
    if (request.parameters.mLoadFile(paramsPath, &why) != DET_PARAMS_LOADED)
      return re_bad_input(paramsPath, "the parameter file is refused: " + why);
    // The set is named after its file without folder and last extension: "sets/faint.sdx" gives
    // "faint".
    request.parameter_name = std::filesystem::path(paramsPath).stem().string();
  }
  request.warp = warp;

  // Needed even with --experiment, because the program's own folders are placed in it too. Being a
  // local of main, it is removed on every return below.
  RunFolder work;
  if (work.path().empty()) return re_bad_input(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp",
                                               "no temporary folder can be made there");
  if (experimentPath) {
    const std::filesystem::path target = std::filesystem::absolute(experimentPath, error);
    const std::string fileName = target.filename().string();
    // The length must exceed the suffix's, so ".ms" alone is refused for having no name. "gel7.ms"
    // has 7 characters: the last 3 are compared with the suffix, and the first 4 become the name
    // "gel7".
    if (error || fileName.size() <= std::strlen(kRunSuffix) ||
        fileName.compare(fileName.size() - std::strlen(kRunSuffix), std::string::npos, kRunSuffix) != 0)
      return re_bad_input(experimentPath, "the experiment must be named DIR/NAME.ms");
    request.directory = target.parent_path().string();
    request.name = fileName.substr(0, fileName.size() - std::strlen(kRunSuffix));
    if (!std::filesystem::is_directory(request.directory, error))
      return re_bad_input(request.directory, "no such folder");
    // An existing experiment is refused before any processing, so this tool does not write over
    // one.
    if (std::filesystem::exists(target, error)) return re_bad_input(experimentPath, "the experiment exists already");
  } else {
    request.directory = work.path() + "/experiment";
    std::filesystem::create_directories(request.directory, error);
    request.name = kRunDefaultName;
  }
  // The file must be writable before the processing starts. The program
  // changes the current folder as it works: the path is fixed first.
  std::string outFull;
  if (outPath) {
    outFull = std::filesystem::absolute(outPath, error).string();
    if (error) return re_bad_input(outPath, "cannot be written");
    // outPath now points into outFull, which therefore has to stay alive and unchanged until the
    // end of main.
    outPath = outFull.c_str();
  }
  // Closes the file on the early returns. With no --out it stays null, and fclose is not called.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(nullptr, &std::fclose);
  if (outPath) {
    // The rows go to a ".part" file beside the target, which is renamed only once it is complete.
    // Until then an older file at outPath keeps its contents, and a failed run removes only the
    // part.
    out.reset(std::fopen((std::string(outPath) + ".part").c_str(), "wb"));
    if (!out) return re_bad_input(outPath, "cannot be written");
  }

  ExperimentRunResult result;
  // Nobody answers a panel or the end of the session here: a file the
  // program would ask for fails, naming it, and SIGTERM ends the tool.
  const gvtest::ProgramRun run = gvtest::run_in_program(
      work.path() + "/program",
      [&] {
        // result is filled through the capture, so all that the run found out is at hand after the
        // program has ended; the value returned here is only the status of the work.
        result = experiment_run(request, files);
        return result.processed;
      },
      "", gvtest::ProgramInput::None);
  for (const std::string& alert : run.alerts) std::fprintf(stderr, "gv_run_experiment: alert: %s\n", alert.c_str());
  // The stage times are printed even after a failure, as far as the run got; a program that did
  // not start leaves the list empty.
  for (const auto& [stage, seconds] : result.stages)
    std::fprintf(stderr, "gv_run_experiment: %-16s %8.3f s\n", stage.c_str(), seconds);
  if (!run.ran) {
    std::fprintf(stderr, "gv_run_experiment: the program could not start (%d) %s\n", run.program_status,
                 run.error.c_str());
    // The part file was opened before the run, so each failing return from here on has to remove
    // it, or it would be left beside the target.
    if (outPath) std::remove((std::string(outPath) + ".part").c_str());
    return kExitProblem;
  }
  // A reported problem does not end the tool: if the experiment was saved and opened again, its
  // rows are still written below, and only the exit status tells of the problem.
  if (result.processed != EXP_PROCESS_DONE) {
    // The log is the experiment's file's, and a run that fails saves none:
    // it is shown here.
    std::fprintf(stderr, "gv_run_experiment: the processing reported a problem (%d); the experiment's log:\n",
                 result.processed);
    std::istringstream log(result.log);
    for (std::string line; std::getline(log, line);) std::fprintf(stderr, "gv_run_experiment:   %s\n", line.c_str());
  }
  // The rows come from the experiment as opened again, so without that there is nothing to write,
  // whatever the processing reported.
  if (!result.reopened) {
    std::fprintf(stderr, "gv_run_experiment: %s\n", result.error.c_str());
    if (outPath) std::remove((std::string(outPath) + ".part").c_str());
    return kExitProblem;
  }
  const std::string csv = experiment_spot_rows_csv(result.reopened_rows);
  // Settled before the writing, which can only turn it into a failure.
  const int status = result.processed == EXP_PROCESS_DONE ? kExitDone : kExitProblem;
  if (!outPath) {
    std::fputs(csv.c_str(), stdout);
    if (tool_stdout_written()) return status;
    std::fprintf(stderr, "gv_run_experiment: the rows could not be written to standard output\n");
    return kExitProblem;
  }
  const std::string part = std::string(outPath) + ".part";
  const bool written = std::fwrite(csv.data(), 1, csv.size(), out.get()) == csv.size();
  // fclose writes out what is still buffered, so a full disk may show only here and its result
  // counts as much as that of fwrite. release() gives up ownership first; otherwise the unique_ptr
  // would close the file a second time.
  const bool closed = std::fclose(out.release()) == 0;
  // The conditions are tested from left to right, so the rename happens only after both the write
  // and the close succeeded. Part and target are in the same folder, which lets the rename put the
  // finished file in place in one step.
  if (!written || !closed || std::rename(part.c_str(), outPath) != 0) {
    std::remove(part.c_str());
    std::fprintf(stderr, "gv_run_experiment: %s: the rows could not be written\n", outPath);
    return kExitProblem;
  }
  return status;
}
