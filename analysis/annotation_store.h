// The experiment's spot annotations as the analysis set tools write them:
// categories of entries, one entry a master spot (found by the spot's
// annotation key), each with a text. The tools reach the store through
// AnnotationStoreServices; the default takes the experiment's own store
// when it can be written. The annotations subsystem provides the store.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "experiment/experiment_services.h"

class MatchSet;
struct PlacementDesc;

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
  // Appends an entry for the spot with a copy of the text; callers that
  // replace an entry find it first.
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
