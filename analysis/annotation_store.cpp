#include "analysis/annotation_store.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <typeinfo>
#include <utility>

#include "experiment/match_set.h"
#include "panels/alert_panel.h"
#include "window/windows/placement.h"

namespace {

bool same_name(const std::string& a, const std::string& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

std::string with_action(const char* format, const char* action) {
  char text[256];
  std::snprintf(text, sizeof text, format, action ? action : "");
  return text;
}

// Hands out a session store where the services before would give the store
// that holds nothing; a store of a subsystem of its own is left alone.
class SessionStoreCompanions : public ExperimentCompanionServices {
 public:
  explicit SessionStoreCompanions(ExperimentCompanionServices* next) : m_next(next) {}

  std::unique_ptr<ExperimentAnnotationStore> mNewAnnotationStore(MatchSet* set) override {
    std::unique_ptr<ExperimentAnnotationStore> store = m_next->mNewAnnotationStore(set);
    if (store) {
      const ExperimentAnnotationStore& made = *store;
      if (typeid(made) != typeid(ExperimentAnnotationStore)) return store;
    }
    return std::make_unique<SessionAnnotationStore>();
  }
  std::unique_ptr<ExperimentAnalysisSets> mNewAnalysisSets(MatchSet* set) override {
    return m_next->mNewAnalysisSets(set);
  }
  std::unique_ptr<ExperimentSampleDatabase> mNewSampleDatabase(MatchSet* set) override {
    return m_next->mNewSampleDatabase(set);
  }

  ExperimentCompanionServices* m_next;
};

struct AnnotationStoreState {
  AnnotationStoreServices defaults;
  AnnotationStoreServices* services = nullptr;
  std::unique_ptr<SessionStoreCompanions> companions;
};

AnnotationStoreState& store_state() {
  static AnnotationStoreState state;
  return state;
}

}  // namespace

EditableAnnotationStore* AnnotationStoreServices::mStoreOf(MatchSet* experiment) {
  if (!experiment) return nullptr;
  return dynamic_cast<EditableAnnotationStore*>(experiment->mGetAnnotationStore());
}

AnnotationStoreServices& annotation_store_services() {
  AnnotationStoreState& state = store_state();
  return state.services ? *state.services : state.defaults;
}

void annotation_set_store_services(AnnotationStoreServices* services) { store_state().services = services; }

// ---------------------------------------------------------------------------
// The session category.

void SessionAnnotationCategory::Entry::mSetText(const std::string& text) {
  m_text = text;
  m_owner->m_changed = true;
}

bool SessionAnnotationCategory::mEntryText(int64_t spotKey, std::string* text) const {
  auto it = m_entries.find(spotKey);
  if (it == m_entries.end()) return false;
  if (text) *text = it->second->m_text;
  return true;
}

std::string SessionAnnotationCategory::mLongestEntryText() const {
  std::string longest;
  for (const auto& [key, entry] : m_entries)
    if (entry->m_text.size() > longest.size()) longest = entry->m_text;
  return longest;
}

EditableAnnotation* SessionAnnotationCategory::mFindAnnotation(int64_t spotKey) {
  auto it = m_entries.find(spotKey);
  return it == m_entries.end() ? nullptr : it->second.get();
}

void SessionAnnotationCategory::mSetAnnotation(int64_t spotKey, int32_t spotIndex, const std::string& text) {
  std::unique_ptr<Entry>& entry = m_entries[spotKey];
  if (entry) {
    entry->m_spot = spotIndex;
    entry->m_text = text;
  } else {
    entry = std::make_unique<Entry>(this, spotIndex, text);
  }
  m_changed = true;
}

void SessionAnnotationCategory::mRemoveAllAnnotations() {
  m_entries.clear();
  m_changed = true;
}

std::vector<int64_t> SessionAnnotationCategory::mGetEntryKeys() const {
  std::vector<int64_t> keys;
  keys.reserve(m_entries.size());
  for (const auto& [key, entry] : m_entries) keys.push_back(key);
  return keys;
}

bool SessionAnnotationCategory::mChanged() const { return m_changed; }

int32_t SessionAnnotationCategory::mSpotIndexOf(int64_t spotKey) const {
  auto it = m_entries.find(spotKey);
  return it == m_entries.end() ? -1 : it->second->m_spot;
}

// ---------------------------------------------------------------------------
// The session store.

std::vector<std::string> SessionAnnotationStore::mCategoryNames() const {
  std::vector<std::string> names;
  for (const auto& c : m_categories) names.push_back(c->mName());
  return names;
}

SessionAnnotationCategory* SessionAnnotationStore::mFindSessionCategory(const std::string& name) const {
  for (const auto& c : m_categories)
    if (same_name(c->mName(), name)) return c.get();
  return nullptr;
}

const ExperimentAnnotationCategory* SessionAnnotationStore::mFindCategory(const std::string& name) const {
  return mFindSessionCategory(name);
}

bool SessionAnnotationStore::mHasAnnotationFor(int64_t spotKey) const {
  return std::any_of(m_categories.begin(), m_categories.end(),
                     [spotKey](const auto& c) { return c->mEntryText(spotKey, nullptr); });
}

SessionAnnotationCategory* SessionAnnotationStore::mAddCategory(const std::string& name) {
  if (name.empty() || mFindSessionCategory(name)) return nullptr;
  m_categories.push_back(std::make_unique<SessionAnnotationCategory>(name));
  return m_categories.back().get();
}

EditableAnnotationCategory* SessionAnnotationStore::mChooseCategory(const char* action,
                                                                    const PlacementDesc* placement) {
  if (m_categories.empty()) {
    alert_kind(ALERT_KIND_ALERT, with_action(kAnnotNoCategories, action).c_str(), nullptr, placement);
    return nullptr;
  }
  CAlertPanel alert(with_action(kAnnotChooseTitle, action).c_str(), ALERT_ICON_QUERY, placement);
  alert.mSetChoiceList(mCategoryNames(), kAnnotChooseRows, kAnnotCategoryNameChars);
  const int chosen = alert.mRun();
  if (chosen < 0 || chosen >= int(m_categories.size())) return nullptr;
  return m_categories[std::size_t(chosen)].get();
}

EditableAnnotationCategory* SessionAnnotationStore::mAddCategoryDialog(const PlacementDesc* placement) {
  char name[kAnnotCategoryNameChars + 1] = {};
  if (alert_prompt_text(kAnnotNewCategoryLabel, "", name, kAnnotCategoryNameChars, placement) != 0) return nullptr;
  std::string text = name;
  // Blanks around the name are not part of it.
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return nullptr;
  text = text.substr(first, text.find_last_not_of(" \t") - first + 1);
  if (mFindSessionCategory(text)) {
    alert_kind(ALERT_KIND_ALERT, kAnnotCategoryExists, text.c_str(), placement);
    return nullptr;
  }
  return mAddCategory(text);
}

// ---------------------------------------------------------------------------
// Installation.

void annotation_store_install() {
  AnnotationStoreState& state = store_state();
  if (state.companions) return;
  state.companions = std::make_unique<SessionStoreCompanions>(&experiment_companion_services());
  experiment_set_companion_services(state.companions.get());
}

void annotation_store_uninstall() {
  AnnotationStoreState& state = store_state();
  if (state.companions && &experiment_companion_services() == state.companions.get()) {
    ExperimentCompanionServices* before = state.companions->m_next;
    experiment_set_companion_services(nullptr);
    if (before != &experiment_companion_services()) experiment_set_companion_services(before);
    state.companions.reset();
  }
  // Services wrapped around ours still call it: it stays until they go.
  state.services = nullptr;
}
