#include "matching/tools/member_warper.h"

#include "experiment/match_set.h"

MemberWarper::MemberWarper(MatchSet* experiment)
    : m_experiment(experiment), m_experimentItem(experiment ? experiment->m_item : nullptr) {}
MemberWarper::~MemberWarper() = default;

bool MemberWarper::mSelectControlPoints(int /*member*/) { return false; }
void MemberWarper::mBuildSpline(int /*member*/) {}
void MemberWarper::mBuildMesh(int /*member*/) {}
void MemberWarper::mWarpImages(int /*member*/, Wsitem* /*targetScan*/, Wsitem* /*targetImage*/) {}
void MemberWarper::mWarpSpots(Wsitem* /*gelSpotsItem*/) {}
bool MemberWarper::mWarpMember(int /*member*/, const PlacementDesc* /*placement*/, Wsitem* /*targetSpots*/,
                               Wsitem* /*targetImage*/, Wsitem* /*targetScan*/) {
  return false;
}
Wsitem* MemberWarper::mWarpForMatching(int /*member*/, const PlacementDesc* /*placement*/,
                                       Wsitem* /*targetSpots*/) {
  return nullptr;
}
