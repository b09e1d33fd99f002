// The experiment's spot annotations as the analysis set tools write them:
// categories of entries, one entry a master spot (found by the spot's
// annotation key), each with a text. The tools reach the store through
// AnnotationStoreServices; the default takes the experiment's own store
// when it can be written.
//
// Until the annotations subsystem brings its store, every experiment gets a
// session store (SessionAnnotationStore): its categories and entries live
// with the experiment and go with it; nothing is written to a file, so
// nothing counts as an unsaved change.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "experiment/experiment_services.h"

class MatchSet;
struct PlacementDesc;

inline constexpr const char* kAnnotChooseTitle = "Select annotation category to %s";
inline constexpr const char* kAnnotNoCategories = "No annotations to %s";
inline constexpr const char* kAnnotNewCategoryLabel = "New annotation category:";
inline constexpr const char* kAnnotCategoryExists = "An annotation category of that name exists.";
// A category name keeps at most this many characters.
constexpr int kAnnotCategoryNameChars = 40;
constexpr int kAnnotChooseRows = 6;

// One entry: the text written for one spot.
class EditableAnnotation {
 public:
  virtual ~EditableAnnotation() = default;
  virtual std::string mGetText() const = 0;
  // Replaces the text and marks the entry changed.
  virtual void mSetText(const std::string& text) = 0;
};

class EditableAnnotationCategory : public ExperimentAnnotationCategory {
 public:
  virtual int mGetEntryCount() const = 0;
  // The entry for a spot key, or null.
  virtual EditableAnnotation* mFindAnnotation(int64_t spotKey) = 0;
  // Creates the spot's entry with a copy of the text, or sets the text of
  // the one there.
  virtual void mSetAnnotation(int64_t spotKey, int32_t spotIndex, const std::string& text) = 0;
  // Removes and deletes every entry.
  virtual void mRemoveAllAnnotations() = 0;
  // The spot keys of the entries.
  virtual std::vector<int64_t> mGetEntryKeys() const = 0;
};

class EditableAnnotationStore : public ExperimentAnnotationStore {
 public:
  // Lets the user pick a category; null when cancelled, or after saying
  // that there is none.
  virtual EditableAnnotationCategory* mChooseCategory(const char* action, const PlacementDesc* placement) = 0;
  // Asks for the name of a new category and adds it; null when cancelled
  // or refused.
  virtual EditableAnnotationCategory* mAddCategoryDialog(const PlacementDesc* placement) = 0;
};

// How a tool reaches the store of an experiment.
class AnnotationStoreServices {
 public:
  virtual ~AnnotationStoreServices() = default;
  // The experiment's store when it can be written, else null.
  virtual EditableAnnotationStore* mStoreOf(MatchSet* experiment);
};

AnnotationStoreServices& annotation_store_services();
// Null brings the default back; the caller keeps ownership.
void annotation_set_store_services(AnnotationStoreServices* services);

// ---- the session store ----

class SessionAnnotationCategory : public EditableAnnotationCategory {
 public:
  explicit SessionAnnotationCategory(std::string name) : m_name(std::move(name)) {}

  std::string mName() const override { return m_name; }
  bool mEntryText(int64_t spotKey, std::string* text) const override;
  std::string mLongestEntryText() const override;
  int mGetEntryCount() const override { return int(m_entries.size()); }
  EditableAnnotation* mFindAnnotation(int64_t spotKey) override;
  void mSetAnnotation(int64_t spotKey, int32_t spotIndex, const std::string& text) override;
  void mRemoveAllAnnotations() override;
  std::vector<int64_t> mGetEntryKeys() const override;
  bool mChanged() const;
  // The master spot index an entry was made for; -1 without an entry.
  int32_t mSpotIndexOf(int64_t spotKey) const;

 private:
  struct Entry final : EditableAnnotation {
    Entry(SessionAnnotationCategory* owner, int32_t spot, std::string text)
        : m_owner(owner), m_spot(spot), m_text(std::move(text)) {}
    std::string mGetText() const override { return m_text; }
    void mSetText(const std::string& text) override;
    SessionAnnotationCategory* m_owner;
    int32_t m_spot;
    std::string m_text;
  };

  std::string m_name;
  std::map<int64_t, std::unique_ptr<Entry>> m_entries;
  bool m_changed = false;
};

class SessionAnnotationStore : public EditableAnnotationStore {
 public:
  bool mHasCategories() const override { return !m_categories.empty(); }
  std::vector<std::string> mCategoryNames() const override;
  const ExperimentAnnotationCategory* mFindCategory(const std::string& name) const override;
  bool mHasAnnotationFor(int64_t spotKey) const override;
  EditableAnnotationCategory* mChooseCategory(const char* action, const PlacementDesc* placement) override;
  EditableAnnotationCategory* mAddCategoryDialog(const PlacementDesc* placement) override;

  // Adds a category of the name; null when the name is empty or taken (the
  // case not minded).
  SessionAnnotationCategory* mAddCategory(const std::string& name);
  SessionAnnotationCategory* mFindSessionCategory(const std::string& name) const;
  int mCategoryCount() const { return int(m_categories.size()); }

 private:
  std::vector<std::unique_ptr<SessionAnnotationCategory>> m_categories;
};

// Gives every experiment made from then on a session store where the
// services installed before would give the store that holds nothing.
void annotation_store_install();
void annotation_store_uninstall();
