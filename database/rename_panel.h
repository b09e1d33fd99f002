// The panel of Save As to the laboratory server: the image's name and
// description, the project, experiment and sample/gel pair the image goes
// to, and the picture stored beside it. It writes nothing to the server:
// the choices go back to the item, and the project and experiment chosen
// are remembered in the adapter options for the next time, also after
// Cancel.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "panels/panel_base.h"
#include "workset/services/database_adapter.h"

class CSelectExperimentComponent;
class CSelectProjectComponent;
class CSelectSampleGelPairComponent;
class DBAdapterImageOptionsPanelComponent;

class DBAdapterRenamePanel : public CPanel {
 public:
  enum : int32_t {
    kNameFrame = 101,
    kNameLabel = 102,
    kNameInput = 103,
    kDescriptionLabel = 104,
    kDescriptionEditor = 105,
    kLocationFrame = 106,
    kOptionsFrame = 116,
    kSave = 117,
    kCancel = 118,
    kFirstComponentIdent = 119,
  };
  static constexpr int kPairRows = 10;

  DBAdapterRenamePanel();
  // Remembers the chosen project and experiment, then lets the components go.
  ~DBAdapterRenamePanel() override;

  // Before the panel is built: the name (cut to its 260 characters) and
  // whether it stays as it is.
  void mSetImageName(const std::string& name, bool fixed);
  void mSetDescription(const std::string& text) { m_description = text; }
  void mSetPanelTitle(const std::string& title) { m_title = title; }
  std::string mGetImageName() const { return m_name.data(); }
  const std::string& mGetDescription() const { return m_description; }
  std::string mGetExperimentKey() const;
  std::string mGetSampleKey() const;
  std::string mGetGelKey() const;
  // The document of the image the chosen pair already has; "" for none.
  std::string mGetImageDocumentKey() const;
  bool mHasExistingImage() const { return !mGetImageDocumentKey().empty(); }
  // The pairs of the chosen experiment; an empty list without one.
  void mLoadPairs(const PlacementDesc* placement);

  CSelectProjectComponent* mProjectChooser() const { return m_project.get(); }
  CSelectExperimentComponent* mExperimentChooser() const { return m_experiment.get(); }
  CSelectSampleGelPairComponent* mPairChooser() const { return m_pairs.get(); }

  // Runs the panel over the choices of the item; false after Cancel.
  static bool sRun(DBRenameChoices& choices, const PlacementDesc* placement);

  void mBuildControls() override;
  void mUpdateControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnTextEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnEvent14(ControlEvent& event, PlacementDesc& placement) override;

 private:
  bool mNameAllowed() const;

  std::unique_ptr<CSelectProjectComponent> m_project;
  std::unique_ptr<CSelectExperimentComponent> m_experiment;
  std::unique_ptr<CSelectSampleGelPairComponent> m_pairs;
  std::unique_ptr<DBAdapterImageOptionsPanelComponent> m_options;
  std::array<char, DBRenameChoices::kNameChars + 1> m_name{};
  std::string m_description;
  std::string m_title;
  bool m_nameFixed = false;
};
