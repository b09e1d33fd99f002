// Samples, their gels and attribute values from a delimited text file: a
// header that names the layout and the attribute columns, then one line per
// sample or per gel of a sample.
#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <memory_resource>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/date_time.h"
#include "foundation/exceptions.h"
#include "foundation/text_files.h"
#include "panels/alert_panel.h"
#include "quantities/sample_database.h"
#include "workset/items/wsitem.h"

namespace {

// The date a new sample takes: now, to the minute ("dd-mmm-yyyy hh:mm").
constexpr unsigned kSdbImportDateFlags = 0x201;

constexpr bool sdb_import_separator(char c, bool tabsOnly) {
  return c == '\t' || (c == ',' && !tabsOnly) || c == '\n' || c == '\r';
}

// What each byte is to a cell, as a table for each layout (index 1:
// tab-delimited), read once per byte of a line: the end of the cell, the
// end of its text (a NUL byte) or neither.
enum SdbByteKind : unsigned char { kSdbInCell, kSdbCellEnd, kSdbTextEnd };
using SdbByteTable = std::array<SdbByteKind, 256>;
constexpr std::array<SdbByteTable, 2> kSdbByteKinds = [] {
  std::array<SdbByteTable, 2> tables{};
  for (int tabs = 0; tabs < 2; ++tabs)
    for (int c = 0; c < 256; ++c)
      tables[std::size_t(tabs)][std::size_t(c)] =
          sdb_import_separator(char(c), tabs == 1) ? kSdbCellEnd : c == 0 ? kSdbTextEnd : kSdbInCell;
  return tables;
}();

// The lines of a file, ended by LF, CR or CR LF, numbered from 1, as
// program texts (a UTF-8 file converted).
class SdbImportFile {
 public:
  explicit SdbImportFile(const std::string& path) {
    TextFileRead read = text_file_read(path);
    switch (read.status) {
      case TextFileRead::kRead: m_text = std::move(read.text); break;
      case TextFileRead::kUnreadable: throw CTLException(kSdbImportOpenFailed);
      case TextFileRead::kTooLarge: throw CTLException(text_file_problem(read).c_str());
      // Read with a replacement, the name would no longer be the one typed.
      case TextFileRead::kUnmappable:
        throw CTLException((kSdbImportLineFailed + std::to_string(read.line)).c_str());
    }
  }

  // The next line without its end, in the file's text; false at the end
  // of the file.
  bool mNext(std::string_view& line) {
    if (m_at >= m_text.size()) return false;
    std::size_t end = std::min(mNextOf('\n', m_nextLf), mNextOf('\r', m_nextCr));
    line = std::string_view(m_text).substr(m_at, end - m_at);
    if (end < m_text.size() && m_text[end] == '\r' && end + 1 < m_text.size() && m_text[end + 1] == '\n') ++end;
    m_at = end + 1;
    ++m_number;
    return true;
  }
  int mNumber() const { return m_number; }

 private:
  // The first `c` at or after the line's start (the text's size when there
  // is none), kept in *next from line to line: each is looked for once.
  std::size_t mNextOf(char c, std::size_t& next) const {
    if (next < m_at || next == kUnsearched) {
      const void* found = std::memchr(m_text.data() + m_at, c, m_text.size() - m_at);
      next = found ? std::size_t(static_cast<const char*>(found) - m_text.data()) : m_text.size();
    }
    return next;
  }
  static constexpr std::size_t kUnsearched = std::size_t(-1);

  std::string m_text;
  std::size_t m_at = 0;
  std::size_t m_nextLf = kUnsearched, m_nextCr = kUnsearched;
  int m_number = 0;
};

// The cells of a line into `cells`, as parts of the line (see
// SampleDatabase::mSplitLine). A cell ends at a NUL byte, as the database's
// texts do: a name found in the file is then the name kept.
void sdb_split_into(std::string_view text, bool tabsOnly, std::vector<std::string_view>& cells) {
  const SdbByteTable& kind = kSdbByteKinds[tabsOnly ? 1 : 0];
  auto kind_at = [&](std::size_t i) { return kind[static_cast<unsigned char>(text[i])]; };
  const std::size_t size = text.size();
  cells.clear();
  bool any = false;
  std::size_t at = 0;
  while (true) {
    while (at < size && text[at] == ' ') ++at;
    std::size_t end = at;
    while (end < size && kind_at(end) == kSdbInCell) ++end;
    cells.push_back(text.substr(at, end - at));
    while (end < size && kind_at(end) != kSdbCellEnd) ++end;
    any = any || end > at;
    if (end >= size) break;
    at = end + 1;
  }
  if (!any) cells.clear();
}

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
  std::string_view line;
  if (!file.mNext(line) || line.size() > kSdbImportLineChars) throw CTLException(kSdbImportWrongFormat);
  SdbImportHeader header;
  header.tabs_only = line.find('\t') != std::string_view::npos;
  header.cells = SampleDatabase::mSplitLine(std::string(line), header.tabs_only);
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

// Texts as keys of the import's lookups, found by the cells of a line
// without a copy of each. Not declared noexcept, so that the tables keep
// each key's hash (as they do for std::string) instead of hashing their
// entries again on every search.
struct SdbTextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
};
template <typename T>
using SdbTextMap = std::pmr::unordered_map<std::string, T, SdbTextHash, std::equal_to<>>;

// Lookups an import makes on every line, kept for the whole file so a large
// file costs no search of every sample and value per line.
class SdbImportIndex {
 public:
  SdbImportIndex(SampleDatabase& database, const std::vector<Wsitem*>& items) : m_database(database), m_items(items) {
    for (AnalysisSample* s : *database.m_sampleList)
      if (s) m_samples.emplace(s->mGetName(), s);
  }

  // Files list the lines of a sample together: the sample of the line
  // before is asked first.
  AnalysisSample* mFindSample(std::string_view name) {
    if (m_lastSample.second && m_lastSample.first == name) return m_lastSample.second;
    auto it = m_samples.find(name);
    if (it == m_samples.end()) return nullptr;
    m_lastSample = {it->first, it->second};
    return it->second;
  }
  AnalysisSample* mCreateSample(std::string_view name) {
    AnalysisSample* s = m_database.mCreateSample(std::string(name));
    if (m_haveDate) {
      s->m_acqDate = m_date;
    } else {
      s->mSetDate(tm_format_now(kSdbImportDateFlags));
      m_date = s->m_acqDate;
      m_haveDate = true;
    }
    const auto made = m_samples.emplace(name, s).first;
    m_lastSample = {made->first, s};
    return s;
  }

  // An item of the experiment by its display name, and its image once
  // looked up.
  struct Item {
    Wsitem* item = nullptr;
    AnalysisImage* image = nullptr;
  };

  // The first item whose display name ("name vN") is the text.
  Item* mFindItem(std::string_view text) {
    if (!m_itemsNamed) {
      m_itemNames.reserve(m_items.size());
      for (Wsitem* item : m_items)
        if (item) m_itemNames.try_emplace(item->mName() + " v" + std::to_string(item->mVersion()), Item{item});
      m_itemsNamed = true;
    }
    auto it = m_itemNames.find(text);
    return it == m_itemNames.end() ? nullptr : &it->second;
  }

  // The image of an item, made and bound when the database has none.
  AnalysisImage* mImageOfItem(Item& named) {
    if (named.image) return named.image;
    Wsitem* item = named.item;
    const int kind = mKindIndex(item->mType());
    if (kind >= 0) {
      auto& images = m_imageByItemId[std::size_t(kind)];
      if (!m_kindIndexed[std::size_t(kind)]) {
        images.reserve(m_database.m_imageList->size() + m_items.size());
        for (AnalysisImage* image : *m_database.m_imageList)
          if (image) images.try_emplace(mItemIdOf(*image, kind), image);
        m_kindIndexed[std::size_t(kind)] = true;
      }
      if (const auto found = images.find(item->mGetImageId()); found != images.end())
        return named.image = found->second;
    }
    AnalysisImage* image = m_database.mCreateImage(item->mName(), false);
    image->mBindItem(item);
    // An item of another kind matches no image, its own neither: it is
    // given a new one on each of its lines, as the database's own search
    // would.
    if (kind < 0) return image;
    for (std::size_t k = 0; k < m_imageByItemId.size(); ++k)
      if (m_kindIndexed[k]) m_imageByItemId[k].try_emplace(mItemIdOf(*image, int(k)), image);
    return named.image = image;
  }

  // The image goes to the sample alone, from every sample that had it.
  void mMoveImage(AnalysisImage& image, AnalysisSample& sample) {
    if (!m_holdersIndexed) {
      std::vector<uint64_t> ids;
      for (AnalysisSample* s : *m_database.m_sampleList) {
        if (!s) continue;
        s->mGetImageIds(ids);
        for (uint64_t id : ids) m_heldBefore[id].push_back(s);
      }
      m_holdersIndexed = true;
    }
    AnalysisSample*& holder = mHolderOf(image.m_ID);
    if (!holder) {
      if (auto before = m_heldBefore.find(image.m_ID); before != m_heldBefore.end())
        for (AnalysisSample* s : before->second)
          if (s != &sample) s->mRemoveImageId(image.m_ID);
    } else if (holder != &sample) {
      holder->mRemoveImageId(image.m_ID);
    }
    holder = &sample;
    sample.mAddReference(image.m_ID);
  }

  // The attributes of a line's cells, kept from line to line.
  std::vector<SampleAttribute*>& mLineAttributes() { return m_lineAttributes; }

  uint64_t mValueId(SampleAttribute& attribute, std::string_view text) {
    // A file has a few attribute columns: a short search finds the column's
    // values.
    auto column = std::find_if(m_values.begin(), m_values.end(),
                               [&attribute](const Values& c) { return c.attribute == attribute.m_ID; });
    if (column == m_values.end()) {
      column = m_values.insert(m_values.end(), Values{attribute.m_ID, SdbTextMap<uint64_t>(&m_arena)});
      for (uint32_t i = 0; i < attribute.mValueCount(); ++i)
        if (const AttributeValue* v = attribute.mValueAt(i)) column->ids.emplace(v->mGetText(), v->m_ID);
    }
    // Values repeat from line to line: the column's value of the line
    // before is asked first.
    if (column->last && column->last->first == text) return column->last->second;
    auto it = column->ids.find(text);
    if (it == column->ids.end()) it = column->ids.emplace(text, attribute.mAppendValue(std::string(text))).first;
    column->last = &*it;
    return it->second;
  }

 private:
  SampleDatabase& m_database;
  const std::vector<Wsitem*>& m_items;
  // The lookups last as long as the import: their entries come from one
  // arena, given back at once when it ends.
  std::pmr::monotonic_buffer_resource m_arena;
  SdbTextMap<AnalysisSample*> m_samples{&m_arena};
  std::pair<std::string_view, AnalysisSample*> m_lastSample{};  // a key of m_samples
  SdbTextMap<Item> m_itemNames{&m_arena};
  bool m_itemsNamed = false;
  // The value ids of each attribute column by their texts, and the entry
  // of the line before.
  struct Values {
    uint64_t attribute = 0;
    SdbTextMap<uint64_t> ids;
    const std::pair<const std::string, uint64_t>* last = nullptr;
  };
  std::vector<Values> m_values;
  // Images by the identity an item of each kind matches (the first image
  // of the list, as the database's own search finds it), for the kinds the
  // file's items have; the samples that held each image before the
  // import, and the one it went to since.
  static int mKindIndex(int32_t kind) {
    return kind == WS_KIND_SCAN ? 0 : kind == WS_KIND_FILTERED ? 1 : kind == WS_KIND_GAUSSIAN ? 2 : -1;
  }
  static uint64_t mItemIdOf(const AnalysisImage& image, int kind) {
    return kind == 0 ? image.m_scnId64 : kind == 1 ? image.m_gimId64 : image.m_gspId64;
  }
  using ImagesById = std::pmr::unordered_map<uint64_t, AnalysisImage*>;
  std::array<ImagesById, 3> m_imageByItemId{ImagesById(&m_arena), ImagesById(&m_arena), ImagesById(&m_arena)};
  std::array<bool, 3> m_kindIndexed{};
  std::unordered_map<uint64_t, std::vector<AnalysisSample*>> m_heldBefore;
  // The sample an image went to in this import, by the image's number:
  // numbers are given in turn, so most fall in a table as long as the
  // images and the file's items; the rest are looked up.
  AnalysisSample*& mHolderOf(uint64_t id) {
    const uint64_t number = id & ~SDB_KIND_MASK;
    if (m_holderByNumber.empty()) m_holderByNumber.resize(m_database.m_imageList->size() + m_items.size() + 1, nullptr);
    if (number < m_holderByNumber.size()) return m_holderByNumber[std::size_t(number)];
    return m_holderOther[id];
  }
  std::vector<AnalysisSample*> m_holderByNumber;
  std::unordered_map<uint64_t, AnalysisSample*> m_holderOther;
  std::vector<SampleAttribute*> m_lineAttributes;
  bool m_holdersIndexed = false;
  tm_time m_date = 0;
  bool m_haveDate = false;
};

bool sdb_import_line(SampleDatabase& db, SdbImportIndex& index, const std::vector<std::string_view>& cells,
                 const std::vector<uint64_t>& attribute_ids, bool has_image_column, const std::vector<Wsitem*>& items,
                 int* new_samples) {
  if (cells.empty()) return true;
  if (has_image_column && cells.size() < 2) return false;
  const std::size_t name_cell = has_image_column ? 1 : 0;
  const std::string_view name = cells[name_cell].substr(0, kSdbSampleNameChars);
  if (name.empty()) return false;
  // Every value cell is checked before anything changes: a refused line
  // leaves no part of itself behind.
  std::vector<SampleAttribute*>& attributes = index.mLineAttributes();
  attributes.assign(cells.size() - name_cell - 1, nullptr);
  for (std::size_t k = 0; k < attributes.size(); ++k) {
    const std::string_view cell = cells[name_cell + 1 + k];
    if (k >= attribute_ids.size()) {
      if (!cell.empty()) return false;
      continue;
    }
    if (cell.empty() || attribute_ids[k] == 0) continue;
    attributes[k] = db.mFindAttribute(attribute_ids[k]);
    if (!attributes[k]) return false;
  }

  AnalysisImage* image = nullptr;
  if (has_image_column && !items.empty())
    if (SdbImportIndex::Item* item = index.mFindItem(cells[0])) image = index.mImageOfItem(*item);
  AnalysisSample* sample = index.mFindSample(name);
  if (!sample) {
    sample = index.mCreateSample(name);
    if (new_samples) ++*new_samples;
  }
  if (image) {
    index.mMoveImage(*image, *sample);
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
  std::vector<std::string_view> cells;
  sdb_split_into(text, tabsOnly, cells);
  return std::vector<std::string>(cells.begin(), cells.end());
}

bool SampleDatabase::mImportLine(const std::string& line, const std::vector<uint64_t>& attribute_ids,
                                 bool has_image_column, const std::vector<Wsitem*>& items, int* new_samples) {
  SdbImportIndex index(*this, items);
  std::vector<std::string_view> cells;
  sdb_split_into(line, false, cells);
  return sdb_import_line(*this, index, cells, attribute_ids, has_image_column, items, new_samples);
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
  std::string_view line;
  std::vector<std::string_view> cells;
  while (file.mNext(line)) {
    // A longer line is refused whole: read in pieces, its tail would be
    // taken for a sample of its own.
    if (line.size() <= kSdbImportLineChars) sdb_split_into(line, header.tabs_only, cells);
    if (line.size() > kSdbImportLineChars ||
        !sdb_import_line(*this, index, cells, ids, header.has_image_column, items, &counts.samples))
      throw CTLException((kSdbImportLineFailed + std::to_string(file.mNumber())).c_str());
  }
  return counts;
}

void SampleDatabase::mImportFile(const std::string& path, const std::vector<Wsitem*>& items,
                                 const PlacementDesc* placement) {
  const SampleImportCounts counts = mImportLines(path, items);
  alert_info(sdb_import_message(counts).c_str(), kSdbImportCountDetail, placement);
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
