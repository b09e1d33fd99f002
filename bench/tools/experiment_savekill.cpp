// gv_experiment_savekill gels DIR | make DIR NAME IMAGE... | loop DIR NAME N |
// check DIR NAME: an experiment saved again and again with a generation
// number in every file, to be killed at any moment of its saves and checked
// after:
// whatever a kill interrupted, the experiment must open with every file of
// one save. The program runs on the headless screen with the services of
// its start-up list; the stamps are those of testing/experiment_savekill.h.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "testing/experiment_savekill.h"
#include "testing/program_run.h"
#include "workset/tiff/tiff_reader.h"

namespace {

// gels, make and loop end with these. check returns the status that savekill_check found instead,
// so that mixed generations and an experiment that does not open stay distinct.
constexpr int kExitDone = 0;
constexpr int kExitProblem = 1;
constexpr int kExitBadInput = 2;

const char* const kUsage =
    "usage: gv_experiment_savekill gels DIR\n"
    "       gv_experiment_savekill make DIR NAME MASTER.tif MEMBER.tif...\n"
    "       gv_experiment_savekill loop DIR NAME N\n"
    "       gv_experiment_savekill check DIR NAME\n"
    "\n"
    "gels   writes the seeded gels of the save test to DIR (master.tif, member1.tif\n"
    "       to member4.tif) and prints their paths, the master first.\n"
    "make   makes experiment NAME in DIR from the images as the new-experiment wizard\n"
    "       does (the first image the master), gives it analysis sets, graph\n"
    "       configurations, a sample database, a replicate group and a log, and saves\n"
    "       it as generation 0.\n"
    "loop   opens it and saves it N times; each save stamps the next generation into\n"
    "       every file (the experiment file, every gel's spots, each companion) and\n"
    "       prints \"saved N\" once it returned.\n"
    "check  opens it as the user does and prints every file with its generation\n"
    "       (-1: none); the program's messages go to standard error.\n"
    "\n"
    "Exit status: gels, make and loop 0 done, 1 failed (the reason on standard\n"
    "error); check 0 every file of one generation, 1 mixed or lost, 2 the experiment\n"
    "cannot be opened (or the program cannot start); 2 also for a wrong command line.\n";

int usage(bool asked) {
  std::fputs(kUsage, asked ? stdout : stderr);
  return asked ? kExitDone : kExitBadInput;
}

// Reports an argument that cannot be used, naming it, and returns status 2 for main to pass on.
int bad_input(const std::string& what, const std::string& why) {
  std::fprintf(stderr, "gv_experiment_savekill: %s: %s\n", what.c_str(), why.c_str());
  return kExitBadInput;
}

// The program's own folders, below the experiment's folder, kept apart
// from it.
std::string program_root(const std::string& dir) { return dir + "/.savekill-program"; }

// Runs work inside the program; false (told) when it did not start.
bool in_program(const std::string& dir, const std::function<int()>& work) {
  // The result of work is not handed back: the return value says only whether the program ran.
  // Callers therefore bring their outcome out through variables captured by reference. Alerts are
  // printed in both cases, since they may explain a failed start.
  const gvtest::ProgramRun run = gvtest::run_in_program(program_root(dir), work, "", gvtest::ProgramInput::None);
  for (const std::string& alert : run.alerts) std::fprintf(stderr, "gv_experiment_savekill: alert: %s\n", alert.c_str());
  if (!run.ran)
    std::fprintf(stderr, "gv_experiment_savekill: the program could not start (%d) %s\n", run.program_status,
                 run.error.c_str());
  return run.ran;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--help") == 0) return usage(true);
  if (argc < 3) return usage(false);
  const std::string command = argv[1];
  std::error_code error;
  // Made absolute and tidied before the program starts, so that it does not depend on the current
  // folder: "gels/../run" given in /data becomes "/data/run". The tidying works on the text alone
  // and does not follow symbolic links.
  const std::string dir = std::filesystem::absolute(argv[2], error).lexically_normal().string();
  if (error || !std::filesystem::is_directory(dir, error)) return bad_input(argv[2], "no such folder");

  if (command == "gels") {
    // gels needs neither an experiment name nor the running program, so it is dealt with before
    // the name is read.
    if (argc != 3) return usage(false);
    std::vector<std::string> images;
    if (!gvtest::savekill_write_gels(dir, &images)) {
      std::fprintf(stderr, "gv_experiment_savekill: the gels cannot be written to %s\n", dir.c_str());
      return kExitProblem;
    }
    for (const std::string& image : images) std::printf("%s\n", image.c_str());
    return kExitDone;
  }

  if (argc < 4) return usage(false);
  const std::string name = argv[3];
  // The name becomes part of a file name directly below dir; a slash in it would lead to another
  // folder.
  if (name.empty() || name.find('/') != std::string::npos) return bad_input(name, "not a name of an experiment");

  if (command == "make") {
    std::vector<std::string> images;
    for (int i = 4; i < argc; ++i) {
      const std::filesystem::path full = std::filesystem::absolute(argv[i], error);
      // Every image is checked before the program is started, so a wrong path ends with status 2
      // and leaves no half-made experiment behind.
      if (error || !std::filesystem::is_regular_file(full, error)) return bad_input(argv[i], "no such file");
      const std::string folder = full.parent_path().string(), file = full.filename().string();
      if (tiff_identify(folder.c_str(), file.c_str()) == TIFF_KIND_NONE)
        return bad_input(argv[i], "not an image file this program reads");
      images.push_back(full.string());
    }
    // A master and at least one more member.
    if (images.size() < 2) return usage(false);
    // An existing experiment is refused and not overwritten.
    if (std::filesystem::exists(dir + "/" + name + ".ms", error)) return bad_input(name, "the experiment exists already");
    std::string why;
    bool made = false;
    // Two failures are kept apart here. When in_program returns false the program did not start
    // and that has been reported already; when it ran but made stayed false, the reason is in why
    // and is printed below.
    if (!in_program(dir, [&] { return (made = gvtest::savekill_make(dir, name, images, &why)) ? 0 : 1; }))
      return kExitProblem;
    if (!made) std::fprintf(stderr, "gv_experiment_savekill: %s\n", why.c_str());
    return made ? kExitDone : kExitProblem;
  }

  if (command == "loop") {
    if (argc != 5) return usage(false);
    char* end = nullptr;
    const long saves = std::strtol(argv[4], &end, 10);
    // Refuses text without digits, text with something after the digits such as "12x", and
    // negative numbers. Zero is accepted.
    if (end == argv[4] || *end || saves < 0) return bad_input(argv[4], "not a number of saves");
    std::string why;
    // Starts below zero, the value that also stands for a failed loop, so it cannot pass for a
    // finished one before savekill_loop has returned.
    long done = -1;
    auto told = [](long generation) {
      std::printf("saved %ld\n", generation);
      // Standard output to a pipe or a file is buffered. Without the flush, a kill would lose
      // lines for saves that had already returned, and whoever checks afterwards would expect too
      // old a generation.
      std::fflush(stdout);
    };
    if (!in_program(dir, [&] { return (done = gvtest::savekill_loop(dir, name, saves, told, &why)) < 0 ? 1 : 0; }))
      return kExitProblem;
    if (done < 0) std::fprintf(stderr, "gv_experiment_savekill: %s\n", why.c_str());
    // Only the full count is success: with N = 10, a loop that returns 7 ends with status 1.
    return done == saves ? kExitDone : kExitProblem;
  }

  if (command == "check") {
    if (argc != 4) return usage(false);
    gvtest::SavekillCheck check;
    // A program that does not start gives the same status as an experiment that does not open,
    // since neither leaves any generations to compare.
    if (!in_program(dir, [&] {
          check = gvtest::savekill_check(dir, name);
          return check.status;
        }))
      return gvtest::kSavekillUnopened;
    // The files are listed whatever the status, so that a mixed experiment shows which file
    // carries which generation.
    for (const gvtest::SavekillFile& f : check.files) std::printf("%-40s %ld\n", f.file.c_str(), f.generation);
    if (check.status == gvtest::kSavekillUnopened) std::fprintf(stderr, "gv_experiment_savekill: %s\n", check.error.c_str());
    return check.status;
  }
  // Reached by an unknown command that came with a folder and a name; with the folder alone it has
  // already ended at the argument count above.
  return usage(false);
}
