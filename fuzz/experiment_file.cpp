// The experiment file: the input gives the schema's dictionary block (kind
// 128) and the experiment's records (129), each behind its 32-bit
// little-endian length, and optionally the match lists' two blocks (130,
// 131) the same way, placed in a stable file with the experiment header.
// A read either fails, leaving the experiment without members, or gives an
// experiment that holds together: its member count is its list, every entry
// a member; written again it reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "experiment/match_set.h"
#include "experiment/match_set_io.h"
#include "foundation/exceptions.h"
#include "foundation/stable_file.h"
#include "fuzz/support/fuzz_support.h"
#include "matching/spot_match_io.h"
#include "matching/spot_match_list.h"

namespace {

// Builds an experiment file out of blocks cut from the input, reads it into a MatchSet and checks
// that the set survives being written and read again. take_part cuts the blocks in order, moving
// the caller's data and size forward, and put stores them unaltered, so the reader meets whatever
// bytes the input held. A set that was read first has its member count checked, then touch walks
// its contents, and only then is it written. same_experiment compares the result, with same_member
// for the master and each member.
bool take_part(const uint8_t*& data, std::size_t& size, std::vector<uint8_t>* part) {
  if (size < 4) return false;
  // The bytes are widened before the shift, since a byte promoted to int and shifted by 24 could
  // run into the sign bit. The bytes 5, 1, 0, 0 give 5 + 256 = 261.
  const uint32_t n = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
  data += 4;
  size -= 4;
  // The length is compared with what remains after its own four bytes, which keeps the copy inside
  // the input. A length of 0 is valid and gives an empty part.
  if (n > size) return false;
  part->assign(data, data + n);
  data += n;
  size -= n;
  return true;
}

void put(SFB_Handle* h, int kind, const std::vector<uint8_t>& bytes) {
  h->mWriteRawBlock(kind, 0, bytes.data(), uint32_t(bytes.size()), SFB_RESERVE_DISCARD);
}

// Every text and array of a read experiment is touched, so that the
// sanitizers see a read outside them.
std::size_t touch(const MatchSet& set) {
  std::size_t sum = set.m_description.size() + set.m_comments.size() + set.m_report_title.size() +
                    set.m_researcher.size() + set.m_institution.size() + set.m_matched_to_path.size() +
                    set.m_selectedCategory.size() + std::strlen(set.m_norm_units_text) +
                    std::strlen(set.m_norm_anlset_name) + std::strlen(set.m_quan_units_text) +
                    std::strlen(set.m_matched_to_name);
  for (uint32_t t : set.m_selectedDocTools) sum += t;
  if (set.m_subwinSave)
    for (const SubwinConfig& c : *set.m_subwinSave) sum += std::size_t(c.m_wn) + std::size_t(c.m_midx);
  // Members are numbered from 1 to m_memberCount, hence the inclusive bound. Index 0 is asked for
  // as well, and a null answer is skipped.
  for (int i = 0; i <= set.m_memberCount; ++i) {
    const MatchSetMember* m = set.mGetMember(i);
    if (!m) continue;
    sum += m->m_name.size() + m->m_SCNpathname.size() + m->m_GIMpathname.size() + m->m_GSPpathname.size() +
           m->m_childMsetPathname.size();
    // The length of m_x bounds the reads of both lists, so a curve whose m_y is shorter shows up
    // here as a read outside it. The comparison with 0 adds 0 or 1 to the sum; converting the
    // float itself to size_t would be undefined for a NaN or a large negative value.
    if (m->m_normCurve)
      for (std::size_t k = 0; k < m->m_normCurve->m_x.size(); ++k)
        sum += std::size_t(m->m_normCurve->m_x[k] + m->m_normCurve->m_y[k] != 0);
  }
  return sum;
}

bool same_member(const MatchSetMember* a, const MatchSetMember* b, bool master) {
  // Two absent members are equal; one absent and one present are not.
  if (!a || !b) return a == b;
  bool same = a->m_midx == b->m_midx && a->m_name == b->m_name && a->m_SCNpathname == b->m_SCNpathname &&
              a->m_GIMpathname == b->m_GIMpathname && a->m_GSPpathname == b->m_GSPpathname &&
              a->m_childMsetPathname == b->m_childMsetPathname && a->m_scnId == b->m_scnId &&
              a->m_gimId == b->m_gimId && a->m_gspId == b->m_gspId && a->m_childMsetId == b->m_childMsetId &&
              a->m_spotCount == b->m_spotCount;
  // For the master the comparison stops here, so its replicate group, matching method,
  // normalization and warp times are not looked at.
  if (master) return same;
  same = same && a->m_replGroup == b->m_replGroup && a->m_matchingMethod == b->m_matchingMethod &&
         std::memcmp(&a->m_normDenom, &b->m_normDenom, sizeof(float)) == 0 &&
         a->m_warpTimeMtl == b->m_warpTimeMtl && a->m_warpTimeGsp == b->m_warpTimeGsp;
  // Once both curves are known to be present or both absent, testing a alone is enough before
  // dereferencing the two.
  if ((a->m_normCurve == nullptr) != (b->m_normCurve == nullptr)) return false;
  if (a->m_normCurve) {
    const NormalizationCurve& x = *a->m_normCurve;
    const NormalizationCurve& y = *b->m_normCurve;
    // The order within this chain matters: the sizes are compared first, and && stops at a
    // difference, so memcmp never runs past the shorter list.
    same = same && x.m_maxSampleSize == y.m_maxSampleSize && x.m_x.size() == y.m_x.size() &&
           x.m_y.size() == y.m_y.size() &&
           std::memcmp(x.m_x.data(), y.m_x.data(), x.m_x.size() * sizeof(float)) == 0 &&
           std::memcmp(x.m_y.data(), y.m_y.data(), x.m_y.size() * sizeof(float)) == 0;
  }
  return same;
}

bool same_experiment(const MatchSet& a, const MatchSet& b) {
  // Equal member counts are settled here, before the loop below uses the count of a for both sets.
  // Of the saved subwindows only presence and number are compared.
  if (a.m_msetId != b.m_msetId || a.m_description != b.m_description || a.m_comments != b.m_comments ||
      a.m_treelevel != b.m_treelevel || a.m_memberCount != b.m_memberCount ||
      a.m_selectedDocTools != b.m_selectedDocTools || a.m_selectedCategory != b.m_selectedCategory ||
      a.m_matched_to_path != b.m_matched_to_path || std::strcmp(a.m_norm_units_text, b.m_norm_units_text) ||
      std::strcmp(a.m_norm_anlset_name, b.m_norm_anlset_name) ||
      std::strcmp(a.m_matched_to_name, b.m_matched_to_name) ||
      (a.m_subwinSave == nullptr) != (b.m_subwinSave == nullptr) ||
      (a.m_subwinSave && a.m_subwinSave->size() != b.m_subwinSave->size()))
    return false;
  if (!same_member(a.m_master.get(), b.m_master.get(), true)) return false;
  for (int i = 1; i <= a.m_memberCount; ++i)
    if (!same_member(a.mGetMember(i), b.mGetMember(i), false)) return false;
  // The match lists are compared by their number alone, not by their contents.
  return a.m_matchLists->mGetListCount() == b.m_matchLists->mGetListCount();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::setupLargeMemory();
  std::vector<uint8_t> dictionary, graph, listDictionary, lists;
  if (!take_part(data, size, &dictionary) || !take_part(data, size, &graph)) return 0;
  // The lists count only if both of their blocks are complete. With just one of them, the
  // experiment is still tried, but without match lists.
  const bool withLists = take_part(data, size, &listDictionary) && take_part(data, size, &lists);
  const std::string path = fuzz::scratchDir() + "/input.ms";
  const std::string again = fuzz::scratchDir() + "/again.ms";
  try {
    SFB_HandlePtr h = sfb_create(path.c_str(), 2 * kMsioBlockParameter + 1, mset_header_text(1).c_str(), false,
                                 false);
    put(h.get(), kMsioDictionaryBlock, dictionary);
    put(h.get(), kMsioDataBlock, graph);
    if (withLists) {
      put(h.get(), kSpotMatchDictionaryRecord, listDictionary);
      put(h.get(), kSpotMatchDataRecord, lists);
    }
    // The file is closed before MatchSetIO opens it by path.
    h->mClose();
  } catch (const CTLException&) {
    // Blocks that cannot be stored give no file to read, so the input is passed over.
    return 0;
  }

  MatchSet set(false);
  try {
    MatchSetIO io(&set);
    io.mRead(path);
  } catch (const CTLSFileException& e) {
    // A graph that does not hold together leaves nothing of itself.
    if (e.code == kMsioDamagedCode && (set.m_master || !set.m_members.empty() || set.m_memberCount))
      fuzz::fail("a damaged experiment was left half-read");
    return 0;
  } catch (const CTLException&) {
    return 0;
  }
  // touch and same_experiment both loop up to m_memberCount, so it has to agree with the list
  // before either is called.
  if (set.m_memberCount != int(set.m_members.size())) fuzz::fail("member count and member list differ");
  for (const auto& m : set.m_members)
    if (!m) fuzz::fail("a null member was read");
  (void)touch(set);

  MatchSet back(false);
  try {
    {
      // The inner braces end the writing MatchSetIO before another one reads the same file.
      MatchSetIO io(&set);
      io.mWriteTo(again);
    }
    MatchSetIO io(&back);
    io.mRead(again);
  } catch (const CTLException& e) {
    // Here an exception is a failure, unlike in the first read: the bytes no longer come from the
    // input but from the program's own writer.
    fuzz::fail("an experiment read from a file cannot be written and read again");
  }
  if (!same_experiment(set, back)) fuzz::fail("an experiment written again reads back different");
  return 0;
}
