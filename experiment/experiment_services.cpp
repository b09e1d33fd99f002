/*
 * Holds the one process-wide table through which experiment code reaches services implemented
 * elsewhere. Each of the nine kinds has a built-in default object and a pointer that a setter
 * fills; the getter returns the pointed-to object, or the default while the pointer is null.
 * Callers therefore get a usable reference whether or not anything was installed. Nothing here
 * locks the pointers.
 */
#include "experiment/experiment_services.h"

namespace {

// The installed services of the experiment's neighbours, with the defaults
// that stand in until they are installed.
struct ExperimentServiceSlots {
  ExperimentCompanionServices companionDefault;
  ExperimentLogServices logDefault;
  ExperimentDatabaseServices databaseDefault;
  ExperimentExcisionServices excisionDefault;
  ExperimentMatchingToolsServices matchingToolsDefault;
  ExperimentMultichannelServices multichannelDefault;
  ExperimentCreationServices creationDefault;
  ExperimentSpotSetServices spotSetDefault;
  ExperimentReviewServices reviewDefault;
  // Not owned: nothing here deletes what these point to, so an installed object must stay alive
  // until its slot is replaced or set to null.
  ExperimentCompanionServices* companion = nullptr;
  ExperimentLogServices* log = nullptr;
  ExperimentDatabaseServices* database = nullptr;
  ExperimentExcisionServices* excision = nullptr;
  ExperimentMatchingToolsServices* matchingTools = nullptr;
  ExperimentMultichannelServices* multichannel = nullptr;
  ExperimentCreationServices* creation = nullptr;
  ExperimentSpotSetServices* spotSet = nullptr;
  ExperimentReviewServices* review = nullptr;
};

// A function-local static is built on first use, so getters and setters also work when called
// during the start-up of other static objects.
ExperimentServiceSlots& experiment_slots() {
  static ExperimentServiceSlots slots;
  return slots;
}

}  // namespace

// The choice is made on each call, so a reference kept from before an installation still names the
// earlier object.
ExperimentCompanionServices& experiment_companion_services() {
  ExperimentServiceSlots& s = experiment_slots();
  return s.companion ? *s.companion : s.companionDefault;
}
void experiment_set_companion_services(ExperimentCompanionServices* services) {
  experiment_slots().companion = services;
}
ExperimentLogServices& experiment_log_services() {
  ExperimentServiceSlots& s = experiment_slots();
  return s.log ? *s.log : s.logDefault;
}
void experiment_set_log_services(ExperimentLogServices* services) { experiment_slots().log = services; }
// The default returns empty text and does not throw, but an installed service may, so callers have
// to be ready for both.
ExperimentDatabaseServices& experiment_database_services() {
  ExperimentServiceSlots& s = experiment_slots();
  return s.database ? *s.database : s.databaseDefault;
}
void experiment_set_database_services(ExperimentDatabaseServices* services) {
  experiment_slots().database = services;
}
ExperimentExcisionServices& experiment_excision_services() {
  ExperimentServiceSlots& s = experiment_slots();
  return s.excision ? *s.excision : s.excisionDefault;
}
void experiment_set_excision_services(ExperimentExcisionServices* services) {
  experiment_slots().excision = services;
}
ExperimentMatchingToolsServices& experiment_matching_tools_services() {
  ExperimentServiceSlots& s = experiment_slots();
  return s.matchingTools ? *s.matchingTools : s.matchingToolsDefault;
}
void experiment_set_matching_tools_services(ExperimentMatchingToolsServices* services) {
  experiment_slots().matchingTools = services;
}
// Unlike the companion defaults, which make empty objects, this default's mNewSetup returns null.
ExperimentMultichannelServices& experiment_multichannel_services() {
  ExperimentServiceSlots& s = experiment_slots();
  return s.multichannel ? *s.multichannel : s.multichannelDefault;
}
void experiment_set_multichannel_services(ExperimentMultichannelServices* services) {
  experiment_slots().multichannel = services;
}
ExperimentCreationServices& experiment_creation_services() {
  ExperimentServiceSlots& s = experiment_slots();
  return s.creation ? *s.creation : s.creationDefault;
}
void experiment_set_creation_services(ExperimentCreationServices* services) {
  experiment_slots().creation = services;
}
// With the default in place saving returns null, the same result as a cancelled dialog.
ExperimentSpotSetServices& experiment_spot_set_services() {
  ExperimentServiceSlots& s = experiment_slots();
  return s.spotSet ? *s.spotSet : s.spotSetDefault;
}
void experiment_set_spot_set_services(ExperimentSpotSetServices* services) {
  experiment_slots().spotSet = services;
}
ExperimentReviewServices& experiment_review_services() {
  ExperimentServiceSlots& s = experiment_slots();
  return s.review ? *s.review : s.reviewDefault;
}
void experiment_set_review_services(ExperimentReviewServices* services) { experiment_slots().review = services; }
