// A stored cut request read from a stable file: whatever the file holds, a
// request read from it has finite positions within the stage's limit, no
// more cuts than a plan makes, plans again into cuts inside its box, and
// writes back to a file that reads as the same request.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "excision/excision_request.h"
#include "excision/excision_tool_options.h"
#include "foundation/exceptions.h"
#include "fuzz/support/fuzz_support.h"
#include "testing/excision_records.h"

namespace {

bool on_stage(const CRealPoint& p) {
  return std::isfinite(p.m_x) && std::isfinite(p.m_y) && std::fabs(p.m_x) <= kExcisionCoordinateLimit &&
         std::fabs(p.m_y) <= kExcisionCoordinateLimit;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string path = fuzz::writeInput("request.sf", data, size);
  CExcisionRequest request;
  try {
    request = excision_records::read_request_file(path);
  } catch (const CTLException&) {
    return 0;
  }
  if (!on_stage(request.mGetPoint()) || !on_stage(request.mGetCentre())) fuzz::fail("a position off the stage");
  if (request.mGetExcisionCount() > CExcisionToolOptions::kMaxCuts) fuzz::fail("more cuts than a plan makes");
  for (const CExcision& e : request.mExcisions())
    if (!on_stage(e.m_point)) fuzz::fail("a cut off the stage");

  const std::string again = fuzz::scratchDir() + "/again.sf";
  excision_records::write_request_file(again, request);
  const CExcisionRequest back = excision_records::read_request_file(again);
  if (back.mExcisions() != request.mExcisions() || !(back.mGetRect() == request.mGetRect()) ||
      back.mGetSpotNumber() != request.mGetSpotNumber() || back.mGetSerial() != request.mGetSerial())
    fuzz::fail("a request written back reads otherwise");

  // Planned afresh with every count a user could ask for and some beyond.
  const int counts[] = {1, 2, 4, 5, 10, CExcisionToolOptions::kMaxCuts, 25, 65535};
  for (int m : counts) {
    const CExcisionRequest planned(request, true, m);
    if (planned.mGetExcisionCount() > CExcisionToolOptions::kMaxCuts) fuzz::fail("a plan above the largest count");
    if (!request.mIsBoxRequest()) continue;
    for (const CExcision& e : planned.mExcisions())
      if (!request.mGetRect().mContains(e.m_point)) fuzz::fail("a planned cut outside its box");
  }
  return 0;
}
