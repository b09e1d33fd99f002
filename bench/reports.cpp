// A table report of 3,000 rows by 12 columns: formatted for Letter paper at
// 300 dots per inch (the layout measures every cell, pagination splits the
// rows and columns), and exported as tab-delimited text to a file, the
// whole of the report window's "Export To Spreadsheet" (formatting in the
// export mode, every cell made and written, the file synced and put in
// place, the window's formatting again). Python's csv.writer writing the
// same cells with tabs to a file it syncs too (Debian's python3, best of
// five, measured once at start) runs beside it: the counter
// "ratio_csv_writer" is our export's wall time over its (0 when python3 is
// missing).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/report_bench.h"
#include "platform/dialogs.h"
#include "reports/table_reports.h"
#include "window/windows/gvrwin.h"

namespace {

constexpr int kRows = 3000, kColumns = 12;
constexpr uint32_t kShown = 0x1;

using benchreports::scratch;
using benchreports::set_up;

std::unique_ptr<CTableReport> volumes() {
  auto t = std::make_unique<ReportTable>(kRows, kColumns);
  t->m_title = "Spot Volumes";
  for (int i = 0; i < kRows; ++i)
    for (int j = 0; j < kColumns; ++j) t->mSetCell(i, j, "r" + std::to_string(i + 1) + "c" + std::to_string(j + 1));
  return std::make_unique<CTableReport>(std::move(t), nullptr);
}

// csv.writer with tabs on the same cells, best of five; 0 without python3.
double time_csv_writer() {
  const std::string out = scratch("gv_bench_reports_python.txt");
  const std::string cmd =
      "/usr/bin/python3 -c \"import csv,os,sys,time\n"
      "rows=[['r%d' % (i+1) + 'c%d' % (j+1) for j in range(12)] for i in range(3000)]\n"
      "best=1e9\n"
      "for _ in range(5):\n"
      "  t=time.perf_counter()\n"
      "  with open(sys.argv[1],'w',newline='') as f:\n"
      "    csv.writer(f,delimiter='\\t').writerows(rows); f.flush(); os.fsync(f.fileno())\n"
      "  best=min(best,time.perf_counter()-t)\n"
      "print(best)\" '" + out + "' 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), &pclose);
  double seconds = 0;
  if (!p || std::fscanf(p.get(), "%lf", &seconds) != 1) seconds = 0;
  std::remove(out.c_str());
  return seconds;
}

void BM_FormatLetter300(benchmark::State& state) {
  set_up();
  std::unique_ptr<CTableReport> r = volumes();
  printer_selection().name = plat::kPdfPrinterName;
  printer_selection().settings = PrinterSettings{};
  if (!r->m_printer.mBeginWindowJob(nullptr)) std::abort();
  ReportModeScope printer(r.get(), REPORT_MODE_PRINTER);
  for (auto _ : state)
    if (r->mFormat() != 0) std::abort();
  state.counters["pages"] = double(r->mPageCount());
  r->m_printer.mAbortJob();
}
BENCHMARK(BM_FormatLetter300)->Unit(benchmark::kMillisecond);

void BM_TabExport(benchmark::State& state) {
  set_up();
  static const double python = time_csv_writer();
  std::unique_ptr<CTableReport> r = volumes();
  Imgbox box{{100, 50}, {699, 649}};
  auto w = std::make_unique<Gvrwin>("export", &box, kShown, 0);
  r->m_drawing_window = w.get();
  if (r->mFormat() != 0) std::abort();
  const std::string path = scratch("gv_bench_reports_export.txt");
  const plat::DialogAnswer answer = benchreports::save_answer(path);
  double wall = 0;
  for (auto _ : state) {
    r->m_exporter.m_requested = true;
    r->m_exporter.mSetSeparator(kExportTab);
    plat::scriptDialogAnswer(answer);
    const auto start = std::chrono::steady_clock::now();
    if (!r->mExport()) std::abort();
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  std::remove(path.c_str());
  r->m_drawing_window = nullptr;
  state.counters["python_csv_writer_ms"] = python * 1e3;
  state.counters["ratio_csv_writer"] = python > 0 ? wall / double(state.iterations()) / python : 0;
}
BENCHMARK(BM_TabExport)->Unit(benchmark::kMillisecond);

}  // namespace
