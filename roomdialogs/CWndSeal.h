#pragma once
// The seal picker: a modal window with one tile per seal picture of the skin's "Seal" folder. A double click on a
// tile asks the service to put that seal on the member and closes the picker with 1; closing it otherwise sends
// nothing and returns 0. It is the only place the seal request is sent from.

#include <functional>
#include <string>
#include <vector>

#include "http/RequestInfo.h"
#include "ui/CDialogBase.h"

class CWndSeal : public CDialogBase {
  public:
    // Where the request goes; the HTTP worker of the session when not set.
    using RequestSink = std::function<void(int type, const tagRequestData& data)>;

    CWndSeal(int roomId, std::string targetAccount, RequestSink sink = {});
    // Creates the picker owned by `owner`, centres it and runs it modally; the Close result.
    static unsigned Pick(dui::WindowHandle owner, int roomId, const std::string& targetAccount, RequestSink sink = {});

    void OnDialogInit() override;
    void Notify(dui::TNotifyUI& msg) override;
    std::vector<std::string> DefaultButtonNames() const override { return {}; }
    std::vector<std::string> CancelButtonNames() const override { return {"btnclose"}; }

    // The seal pictures offered: ".bmp" files of the folder, by name.
    static std::vector<std::string> SealFiles(const std::string& folder);
    // Names of the tiles, in order, and the one selected ("" when none).
    std::vector<std::string> TileNames() const;
    std::string SelectedTile() const;
    const std::string& TargetAccount() const { return target_; }

  private:
    void SelectTile(dui::CControlUI* tile);
    void Confirm(dui::CControlUI* tile);

    int roomId_ = 0;
    std::string target_;
    RequestSink sink_;
    dui::CContainerUI* grid_ = nullptr;
};
