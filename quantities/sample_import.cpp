// Samples, their gels and attribute values from a delimited text file: a
// header that names the layout and the attribute columns, then one line per
// sample or per gel of a sample.
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/date_time.h"
#include "foundation/exceptions.h"
#include "panels/alert_panel.h"
#include "quantities/sample_database.h"
#include "workset/items/wsitem.h"

namespace {

// The date a new sample takes: now, to the minute ("dd-mmm-yyyy hh:mm").
constexpr unsigned kSdbImportDateFlags = 0x201;
constexpr std::size_t kSdbImportReadChunk = 65536;

bool sdb_import_separator(char c, bool tabsOnly) {
  return c == '\t' || (c == ',' && !tabsOnly) || c == '\n' || c == '\r';
}

// The lines of a file, ended by LF, CR or CR LF, numbered from 1.
class SdbImportFile {
 public:
  explicit SdbImportFile(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) throw CTLException(kSdbImportOpenFailed);
    char chunk[kSdbImportReadChunk];
    std::size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) m_text.append(chunk, n);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) throw CTLException(kSdbImportOpenFailed);
  }

  // The next line without its end; false at the end of the file.
  bool mNext(std::string& line) {
    if (m_at >= m_text.size()) return false;
    std::size_t end = m_at;
    while (end < m_text.size() && m_text[end] != '\n' && m_text[end] != '\r') ++end;
    line.assign(m_text, m_at, end - m_at);
    if (end < m_text.size() && m_text[end] == '\r' && end + 1 < m_text.size() && m_text[end + 1] == '\n') ++end;
    m_at = end + 1;
    ++m_number;
    return true;
  }
  int mNumber() const { return m_number; }

 private:
  std::string m_text;
  std::size_t m_at = 0;
  int m_number = 0;
};

struct SdbImportHeader {
  std::vector<std::string> cells;
  bool has_image_column = false;
  // A header with a tab: the file is tab-delimited, and commas belong to
  // the values.
  bool tabs_only = false;
};

// Steps of every import and of the header preview: the first line, its
// layout and its cells (trailing empty cells dropped).
SdbImportHeader sdb_import_header(SdbImportFile& file) {
  std::string line;
  if (!file.mNext(line) || line.size() > kSdbImportLineChars) throw CTLException(kSdbImportWrongFormat);
  SdbImportHeader header;
  header.tabs_only = line.find('\t') != std::string::npos;
  header.cells = SampleDatabase::mSplitLine(line, header.tabs_only);
  while (!header.cells.empty() && header.cells.back().empty()) header.cells.pop_back();
  if (header.cells.empty()) throw CTLException(kSdbImportWrongFormat);
  const std::string& first = header.cells.front();
  if (first == "image" || first == "Image") {
    header.has_image_column = true;
    if (header.cells.size() < 2) throw CTLException(kSdbImportNoSamples);
  } else if (first != "sample" && first != "Sample") {
    throw CTLException(kSdbImportWrongFormat);
  }
  return header;
}

// Lookups an import makes on every line, kept for the whole file so a large
// file costs no search of every sample and value per line.
class SdbImportIndex {
 public:
  SdbImportIndex(SampleDatabase& database, const std::vector<Wsitem*>& items) : m_database(database), m_items(items) {
    for (AnalysisSample* s : *database.m_sampleList)
      if (s) m_samples.emplace(s->mGetName(), s);
  }

  AnalysisSample* mFindSample(const std::string& name) const {
    auto it = m_samples.find(name);
    return it == m_samples.end() ? nullptr : it->second;
  }
  AnalysisSample* mCreateSample(const std::string& name) {
    AnalysisSample* s = m_database.mCreateSample(name);
    if (m_haveDate) {
      s->m_acqDate = m_date;
    } else {
      s->mSetDate(tm_format_now(kSdbImportDateFlags));
      m_date = s->m_acqDate;
      m_haveDate = true;
    }
    m_samples.emplace(name, s);
    return s;
  }

  // The first item whose display name ("name vN") is the text.
  Wsitem* mFindItem(const std::string& text) {
    if (!m_itemsNamed) {
      for (Wsitem* item : m_items)
        if (item) m_itemNames.emplace(item->mName() + " v" + std::to_string(item->mVersion()), item);
      m_itemsNamed = true;
    }
    auto it = m_itemNames.find(text);
    return it == m_itemNames.end() ? nullptr : it->second;
  }

  uint64_t mValueId(SampleAttribute& attribute, const std::string& text) {
    auto [values, made] = m_values.try_emplace(attribute.m_ID);
    if (made)
      for (uint32_t i = 0; i < attribute.mValueCount(); ++i)
        if (const AttributeValue* v = attribute.mValueAt(i)) values->second.emplace(v->mGetText(), v->m_ID);
    auto it = values->second.find(text);
    if (it != values->second.end()) return it->second;
    const uint64_t id = attribute.mAppendValue(text);
    values->second.emplace(text, id);
    return id;
  }

 private:
  SampleDatabase& m_database;
  const std::vector<Wsitem*>& m_items;
  std::unordered_map<std::string, AnalysisSample*> m_samples;
  std::unordered_map<std::string, Wsitem*> m_itemNames;
  bool m_itemsNamed = false;
  std::unordered_map<uint64_t, std::unordered_map<std::string, uint64_t>> m_values;
  tm_time m_date = 0;
  bool m_haveDate = false;
};

bool sdb_import_line(SampleDatabase& db, SdbImportIndex& index, const std::vector<std::string>& cells,
                 const std::vector<uint64_t>& attribute_ids, bool has_image_column, const std::vector<Wsitem*>& items,
                 int* new_samples) {
  if (cells.empty()) return true;
  if (has_image_column && cells.size() < 2) return false;
  const std::size_t name_cell = has_image_column ? 1 : 0;
  const std::string name = cells[name_cell].substr(0, kSdbSampleNameChars);
  if (name.empty()) return false;
  // Every value cell is checked before anything changes: a refused line
  // leaves no part of itself behind.
  std::vector<SampleAttribute*> attributes(cells.size() - name_cell - 1, nullptr);
  for (std::size_t k = 0; k < attributes.size(); ++k) {
    const std::string& cell = cells[name_cell + 1 + k];
    if (k >= attribute_ids.size()) {
      if (!cell.empty()) return false;
      continue;
    }
    if (cell.empty() || attribute_ids[k] == 0) continue;
    attributes[k] = db.mFindAttribute(attribute_ids[k]);
    if (!attributes[k]) return false;
  }

  AnalysisImage* image = nullptr;
  if (has_image_column && !items.empty()) {
    if (Wsitem* item = index.mFindItem(cells[0])) {
      image = db.mGetImageOfItem(item);
      if (image) {
        for (AnalysisSample* s : *db.m_sampleList)
          if (s) s->mRemoveImageId(image->m_ID);
      } else {
        image = db.mCreateImage(item->mName(), false);
        image->mBindItem(item);
      }
    }
  }
  AnalysisSample* sample = index.mFindSample(name);
  if (!sample) {
    sample = index.mCreateSample(name);
    if (new_samples) ++*new_samples;
  }
  if (image) {
    sample->mAddReference(image->m_ID);
    db.mSetModified();
  }
  for (std::size_t k = 0; k < attributes.size(); ++k) {
    if (!attributes[k]) continue;
    const uint64_t value = index.mValueId(*attributes[k], cells[name_cell + 1 + k]);
    sample->mAddReference(attributes[k]->m_ID);
    db.mSetModified();
    sample->mSetValue(attributes[k]->m_ID, value);
  }
  return true;
}

}  // namespace

std::vector<std::string> SampleDatabase::mSplitLine(const std::string& text, bool tabsOnly) {
  std::vector<std::string> cells;
  bool any = false;
  std::size_t at = 0;
  while (true) {
    while (at < text.size() && text[at] == ' ') ++at;
    std::size_t end = at;
    while (end < text.size() && !sdb_import_separator(text[end], tabsOnly)) ++end;
    cells.emplace_back(text, at, end - at);
    any = any || end > at;
    if (end >= text.size()) break;
    at = end + 1;
  }
  if (!any) cells.clear();
  return cells;
}

bool SampleDatabase::mImportLine(const std::string& line, const std::vector<uint64_t>& attribute_ids,
                                 bool has_image_column, const std::vector<Wsitem*>& items, int* new_samples) {
  SdbImportIndex index(*this, items);
  return sdb_import_line(*this, index, mSplitLine(line), attribute_ids, has_image_column, items, new_samples);
}

std::vector<std::string> SampleDatabase::mReadImportHeader(const std::string& path) const {
  SdbImportFile file(path);
  return sdb_import_header(file).cells;
}

SampleImportCounts SampleDatabase::mImportLines(const std::string& path, const std::vector<Wsitem*>& items) {
  SdbImportFile file(path);
  const SdbImportHeader header = sdb_import_header(file);
  SampleImportCounts counts;
  std::vector<uint64_t> ids;
  for (std::size_t i = header.has_image_column ? 2 : 1; i < header.cells.size(); ++i) {
    const std::string& name = header.cells[i];
    // A column without a name holds nothing to import.
    if (name.empty()) {
      ids.push_back(0);
      continue;
    }
    SampleAttribute* attribute = mFindAttributeByName(name);
    if (!attribute) attribute = mCreateAttribute(name);
    ids.push_back(attribute->m_ID);
    ++counts.attributes;
  }
  SdbImportIndex index(*this, items);
  std::string line;
  while (file.mNext(line)) {
    // A longer line is refused whole: read in pieces, its tail would be
    // taken for a sample of its own.
    if (line.size() > kSdbImportLineChars ||
        !sdb_import_line(*this, index, mSplitLine(line, header.tabs_only), ids, header.has_image_column, items,
                         &counts.samples))
      throw CTLException((kSdbImportLineFailed + std::to_string(file.mNumber())).c_str());
  }
  return counts;
}

void SampleDatabase::mImportFile(const std::string& path, const std::vector<Wsitem*>& items,
                                 const PlacementDesc* placement) {
  const SampleImportCounts counts = mImportLines(path, items);
  alert_show(sdb_import_message(counts).c_str(), kSdbImportCountDetail, placement);
}

std::string sdb_import_message(const SampleImportCounts& counts) {
  return std::to_string(counts.samples) + " Sample" + (counts.samples == 1 ? "" : "s") + " and " +
         std::to_string(counts.attributes) + " attribute" + (counts.attributes == 1 ? "" : "s") + " were imported.";
}

std::unique_ptr<SampleDatabase> sdb_import_file(const SampleDatabase& database, const std::string& path,
                                                const std::vector<Wsitem*>& items, const PlacementDesc* placement) {
  auto copy = std::make_unique<SampleDatabase>(database);
  copy->mImportFile(path, items, placement);
  return copy;
}
