// The questions opening and saving an experiment ask the user. The default
// asks with the toolkit's Yes/No alert; tests put in their own answers.
// Alerts that only inform go through the window layer's alert service.
#pragma once

struct PlacementDesc;

class MsetPrompts {
 public:
  virtual ~MsetPrompts() = default;
  // True for Yes.
  virtual bool mAskYesNo(const char* message, const char* detail, const PlacementDesc* placement);
};

MsetPrompts& mset_prompts();
// Null returns to the default; the caller keeps ownership.
void mset_set_prompts(MsetPrompts* prompts);
