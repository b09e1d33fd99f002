/*
 * Routes access to an experiment's editable annotation store through one shared services object,
 * which callers can swap at run time.
 */
#include "analysis/annotation_store.h"

#include "experiment/match_set.h"

namespace {

struct AnnotationStoreState {
  AnnotationStoreServices defaults;
  // Held unowned, so a replacement must outlive its installation; null selects defaults.
  AnnotationStoreServices* services = nullptr;
};

AnnotationStoreState& store_state() {
  static AnnotationStoreState state;
  return state;
}

}  // namespace

EditableAnnotationStore* AnnotationStoreServices::mStoreOf(MatchSet* experiment) {
  if (!experiment) return nullptr;
  // The cast yields null both for a missing store and for one that is not editable.
  return dynamic_cast<EditableAnnotationStore*>(experiment->mGetAnnotationStore());
}

AnnotationStoreServices& annotation_store_services() {
  AnnotationStoreState& state = store_state();
  return state.services ? *state.services : state.defaults;
}

void annotation_set_store_services(AnnotationStoreServices* services) { store_state().services = services; }
