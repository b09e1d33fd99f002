// The laboratory database client's two heavy paths, each beside a Python
// reference measured in the same run (Debian's python3, best of five):
//
// - BM_ReadExperimentInfo: the text of a "Get Experiment Info" reply of 100
//   gels (each with its image), 400 documents and 100 samples (each with
//   three attributes, and its pair with a gel) parsed and read into a
//   DBExperiment, beside xml.etree.ElementTree.fromstring on the same text.
//   Target: at most 2x.
// - BM_FramedDocumentFetch: "Get Document" of a 100 MB body over the framed
//   socket from a loopback server of this process, written beside its path,
//   synced and moved in, beside a plain Python client that sends the same
//   request frame to the same server and reads the reply's frame and the
//   body's frame into a file the same way (reads of up to 1 MiB, the
//   system's socket buffers). Target: at most 1.5x. Its CPU times are the
//   client thread's and the Python process's: the server is neither.
//
// "ratio_*" counters are our time over Python's (0 when python3 is missing).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/python_timing.h"
#include "database/database_adapter.h"
#include "foundation/xml_document.h"
#include "workset/services/database_records.h"

namespace {

constexpr int kGels = 100;
constexpr int kDocuments = 400;
constexpr int kSamples = 100;
constexpr int kAttributesPerSample = 3;
constexpr std::size_t kBodyBytes = 100u * 1000u * 1000u;  // 100 MB
constexpr int kFrameDigits = 20;

// The calling thread's: the fetch's server thread is not the client's work.
double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Replaces every "CLOCK" of a Python script by the clock's name.
std::string with_clock(std::string script, const std::string& clock) {
  for (std::size_t at; (at = script.find("CLOCK")) != std::string::npos;) script.replace(at, 5, clock);
  return script;
}

// ---------------------------------------------------------------------------
// The experiment reply

std::string experiment_reply() {
  std::string t = "<?xml version=\"1.0\" standalone=\"yes\"?>\n<reply><result value=\"SUCCESS\">\n";
  t += "<experiment pk=\"E17\" name=\"Liver time course\" status=\"open\" locked_by=\"ann\" checked_out_on=\"ws1\">\n";
  t += "<samples>\n";
  for (int s = 0; s < kSamples; ++s) {
    t += "<sample pk=\"S" + std::to_string(s) + "\" name=\"patient " + std::to_string(1000 + s) + "\"><attributes>";
    for (int a = 0; a < kAttributesPerSample; ++a)
      t += "<attribute name=\"factor " + std::to_string(a) + "\" value=\"level " + std::to_string((s * 7 + a) % 5) +
           "\"/>";
    t += "</attributes></sample>\n";
  }
  t += "</samples>\n<documents>\n";
  static const char* const kTypes[] = {"gelvara/scn", "gelvara/gim", "gelvara/gsp", "image/tif"};
  for (int d = 0; d < kDocuments; ++d) {
    const char* type = kTypes[d % 4];
    t += "<document pk=\"D" + std::to_string(d) + "\" name=\"gel " + std::to_string(d / 4) + "." +
         std::string(type).substr(std::string(type).find('/') + 1) + "\" size=\"" +
         std::to_string(20000000 + d * 1000) + "\" type=\"" + type + "\" checked_out_by=\"" +
         (d % 10 ? "" : "ann") + "\" checked_out_on=\"" + (d % 10 ? "" : "ws1") + "\" gel_pk=\"G" +
         std::to_string(d / 4) + "\"><checksum>" + std::to_string(0x5a5a5a5au + unsigned(d)) +
         "</checksum></document>\n";
  }
  t += "</documents>\n<gels>\n";
  for (int g = 0; g < kGels; ++g)
    t += "<gel pk=\"G" + std::to_string(g) + "\" name=\"gel " + std::to_string(g) + "\" type=\"2D\"><images><image pk=\"I" +
         std::to_string(g) + "\" document_pk=\"D" + std::to_string(g * 4) + "\" sample_pk=\"S" + std::to_string(g) +
         "\"/></images></gel>\n";
  t += "</gels>\n<gel_samples>\n";
  for (int g = 0; g < kGels; ++g)
    t += "<gel_sample sample_pk=\"S" + std::to_string(g) + "\" gel_pk=\"G" + std::to_string(g) + "\"/>\n";
  t += "</gel_samples>\n</experiment>\n</result></reply>\n";
  return t;
}

constexpr const char* kFromstringScript = R"PY(
import sys, time
import xml.etree.ElementTree as ET
text = open(sys.argv[1], "rb").read()
best = 1e9
for _ in range(5):
    t = time.CLOCK()
    root = ET.fromstring(text)
    best = min(best, time.CLOCK() - t)
assert len(root.find("result/experiment/documents")) == 400
print(best)
)PY";

void BM_ReadExperimentInfo(benchmark::State& state) {
  const std::string text = experiment_reply();
  double wall = 0, cpu = 0;
  for (auto _ : state) {
    const double c = cpu_seconds();
    const auto w = std::chrono::steady_clock::now();
    XMLDocument reply;
    DBExperiment record;
    if (!reply.mParseText(text)) state.SkipWithError("the reply does not parse");
    const XMLDocNode* result = reply.mFindDescendant("result", true);
    const XMLDocNode* element = result ? result->mFindDescendant("experiment", true) : nullptr;
    if (element) record.mRead(*element);
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - w).count();
    cpu += cpu_seconds() - c;
    if (record.documents.size() != std::size_t(kDocuments) || record.gels.size() != std::size_t(kGels) ||
        record.samples.size() != std::size_t(kSamples))
      state.SkipWithError("the experiment was not read whole");
  }
  const auto write_text = [&](FILE* out) { return std::fwrite(text.data(), 1, text.size(), out) == text.size(); };
  const double python_wall = bench_python_seconds("expinfo_wall", with_clock(kFromstringScript, "perf_counter").c_str(),
                                                  write_text);
  const double python_cpu = bench_python_seconds("expinfo_cpu", with_clock(kFromstringScript, "process_time").c_str(),
                                                 write_text);
  const double runs = double(state.iterations());
  state.counters["reply_kB"] = double(text.size()) / 1e3;
  state.counters["cpu_ms"] = cpu / runs * 1e3;
  state.counters["python_fromstring_wall_ms"] = python_wall * 1e3;
  state.counters["python_fromstring_cpu_ms"] = python_cpu * 1e3;
  state.counters["ratio_fromstring_wall"] = python_wall > 0 ? wall / runs / python_wall : 0;
  state.counters["ratio_fromstring_cpu"] = python_cpu > 0 ? cpu / runs / python_cpu : 0;
}
BENCHMARK(BM_ReadExperimentInfo)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// The framed fetch

bool send_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= std::size_t(n);
  }
  return true;
}

bool recv_all(int fd, char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::recv(fd, data, size, 0);
    if (n <= 0) return false;
    data += n;
    size -= std::size_t(n);
  }
  return true;
}

std::string frame_length(std::size_t n) {
  char digits[kFrameDigits + 1];
  std::snprintf(digits, sizeof digits, "%020zu", n);
  return digits;
}

// Answers every framed request on its connection with a successful reply
// frame, then the body as a frame of its own, as the laboratory server
// answers "Get Document".
class BodyServer {
 public:
  explicit BodyServer(std::size_t bodyBytes) : m_body(bodyBytes) {
    uint32_t x = 12345;
    for (char& c : m_body) {
      x = x * 1664525u + 1013904223u;
      c = char(x >> 24);
    }
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(m_listener, 4) != 0 || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&a), &length) != 0)
      return;
    m_port = ntohs(a.sin_port);
    m_thread = std::thread([this] { mServe(); });
  }
  ~BodyServer() {
    m_stop = true;
    if (m_port) {
      // Wakes the accept.
      const int wake = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(m_port);
      (void)::connect(wake, reinterpret_cast<sockaddr*>(&a), sizeof a);
      ::close(wake);
      m_thread.join();
    }
    if (m_listener >= 0) ::close(m_listener);
  }
  uint16_t port() const { return m_port; }
  std::size_t bodyBytes() const { return m_body.size(); }

 private:
  void mServe() {
    const std::string reply =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<reply><result value=\"SUCCESS\"><document pk=\"D1\" "
        "name=\"gel.scn\" size=\"" +
        std::to_string(m_body.size()) + "\"/></result></reply>";
    const std::string head = frame_length(reply.size()) + reply + frame_length(m_body.size());
    while (!m_stop) {
      const int c = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      char digits[kFrameDigits + 1] = {};
      std::vector<char> request;
      if (!m_stop && recv_all(c, digits, kFrameDigits)) {
        request.resize(std::strtoull(digits, nullptr, 10));
        if (recv_all(c, request.data(), request.size()) && send_all(c, head.data(), head.size()))
          send_all(c, m_body.data(), m_body.size());
      }
      ::close(c);
    }
  }

  std::vector<char> m_body;
  int m_listener = -1;
  uint16_t m_port = 0;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

// The data file holds the request frame the client sends.
constexpr const char* kFramedClientScript = R"PY(
import os, socket, sys, time
import xml.etree.ElementTree as ET
PORT = @PORT@
request = open(sys.argv[1], "rb").read()
path = sys.argv[1] + ".body"
piece = bytearray(1 << 20)
view = memoryview(piece)

def read_exact(s, n):
    out = bytearray()
    while len(out) < n:
        got = s.recv(n - len(out))
        if not got:
            raise EOFError
        out += got
    return bytes(out)

best = 1e9
for _ in range(5):
    t = time.CLOCK()
    s = socket.socket()
    s.connect(("127.0.0.1", PORT))
    s.sendall(request)
    reply = ET.fromstring(read_exact(s, int(read_exact(s, 20))))
    assert reply.find("result").get("value") == "SUCCESS"
    left = int(read_exact(s, 20))
    with open(path + ".tmp", "wb") as f:
        while left:
            got = s.recv_into(view[:min(left, len(piece))])
            if not got:
                raise EOFError
            f.write(view[:got])
            left -= got
        f.flush()
        os.fsync(f.fileno())
    os.rename(path + ".tmp", path)
    s.close()
    best = min(best, time.CLOCK() - t)
os.remove(path)
print(best)
)PY";

std::string framed_script(uint16_t port, const std::string& clock) {
  std::string s = with_clock(kFramedClientScript, clock);
  s.replace(s.find("@PORT@"), 6, std::to_string(port));
  return s;
}

void BM_FramedDocumentFetch(benchmark::State& state) {
  BodyServer server(kBodyBytes);
  if (!server.port()) {
    state.SkipWithError("no loopback listener");
    return;
  }
  DatabaseAdapter::sSetLogin("bench", "bench", "BenchDB", "ws1");
  const std::string folder = bench_temp_path("fetch");
  std::filesystem::create_directories(folder);
  DBDocument document;
  document.pk = "D1";
  document.name = "gel.scn";
  // The best of the runs, as the Python clients give theirs.
  double wall = 1e9, cpu = 1e9;
  for (auto _ : state) {
    const double c = cpu_seconds();
    const auto w = std::chrono::steady_clock::now();
    DatabaseAdapter db;
    db.XMLServerAdapter::mConnect("127.0.0.1", server.port(), false, "");
    db.mGetDocument(folder, document, false);
    wall = std::min(wall, std::chrono::duration<double>(std::chrono::steady_clock::now() - w).count());
    cpu = std::min(cpu, cpu_seconds() - c);
    std::error_code ignored;
    if (std::filesystem::file_size(folder + "/" + document.name, ignored) != kBodyBytes)
      state.SkipWithError("the body did not arrive whole");
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);

  // The request frame of the same "Get Document", as the client sends it.
  XMLDocument request;
  DatabaseAdapter db;
  XMLDocNode* d = db.mNewRequest(&request, DB_CMD_GET_DOCUMENT)->mAddElement("document");
  d->mSetAttribute("pk", document.pk);
  d->mSetAttribute("checkOut", "no");
  const std::string text = request.mWriteText(XML_DECL_STANDALONE, XML_EOL_LF, true);
  const std::string frame = frame_length(text.size()) + text;
  const auto write_frame = [&](FILE* out) { return std::fwrite(frame.data(), 1, frame.size(), out) == frame.size(); };
  state.counters["MB"] = double(kBodyBytes) / 1e6;
  state.counters["best_wall_ms"] = wall * 1e3;
  state.counters["best_cpu_ms"] = cpu * 1e3;
  const double python_wall =
      bench_python_seconds("fetch_wall", framed_script(server.port(), "perf_counter").c_str(), write_frame);
  const double python_cpu =
      bench_python_seconds("fetch_cpu", framed_script(server.port(), "process_time").c_str(), write_frame);
  state.counters["python_client_wall_ms"] = python_wall * 1e3;
  state.counters["python_client_cpu_ms"] = python_cpu * 1e3;
  state.counters["ratio_client_wall"] = python_wall > 0 ? wall / python_wall : 0;
  state.counters["ratio_client_cpu"] = python_cpu > 0 ? cpu / python_cpu : 0;
}
BENCHMARK(BM_FramedDocumentFetch)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
