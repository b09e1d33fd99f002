#include "shell/product_identity.h"

#include <cstdio>

#include "window/startup/module_state.h"

#ifndef GELVARA_BUILD_DATE
#define GELVARA_BUILD_DATE __DATE__
#endif

namespace {

constexpr const char* kProductName = "Gelvara";
constexpr const char* kVersion = "8.0.1";
constexpr const char* kShortName = "gelvara";
constexpr const char* kBuildNumber = "055";
constexpr const char* kTitleSeparator = " - ";

struct IdentityState {
  ProductIdentity identity;
  bool set = false;
};
IdentityState g_identity;

// Answers for an identity not set yet, so that nothing reads empty names.
const ProductIdentity& settled() {
  if (!g_identity.set) app_set_identity();
  return g_identity.identity;
}

}  // namespace

std::string app_build_text(const char* build, const char* date) {
  char text[IDENTITY_BUILD_TEXT_MAX + 1];
  std::snprintf(text, sizeof text, "%s (%s)", build ? build : "", date ? date : "");
  return text;
}

void app_set_identity() {
  ProductIdentity& id = g_identity.identity;
  id = ProductIdentity{};
  id.product_name = kProductName;
  id.version = kVersion;
  id.short_name = kShortName;
  id.build_text = app_build_text(kBuildNumber, GELVARA_BUILD_DATE);
  id.database_server = false;
  g_identity.set = true;
}

void app_make_title_base() {
  ProductIdentity& id = g_identity.identity;
  if (!g_identity.set) app_set_identity();
  id.title_base = id.product_name + kTitleSeparator + id.version;
}

const ProductIdentity& app_identity() { return settled(); }

void app_identity_reset() { reset_module_state(g_identity); }

std::string IdentityShellServices::mProductTitle() { return settled().product_name; }
std::string IdentityShellServices::mProductVersion() { return settled().version; }
std::string IdentityShellServices::mBuildText() { return settled().build_text; }
std::string IdentityShellServices::mTitleBase() {
  if (settled().title_base.empty()) app_make_title_base();
  return g_identity.identity.title_base;
}
