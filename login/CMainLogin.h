#pragma once
// The first window: the login form, and behind it the sequence every session starts with. The window connects
// the push channel, waits for the login server's greeting (client id and latest version), then logs in over
// HTTP naming that client id, which binds the channel to the user. On success it loads the user's settings,
// opens the session log, saves the account history, queues the catalog refresh and closes with true.
//
// Files: CMainLogin.cpp (form, clicks, keys), CMainLogin_Sequence.cpp (connect, greeting, results),
// CMainLogin_History.cpp (account history and its keyring).

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "context/CatalogRecords.h"
#include "context/Messages.h"
#include "ui/CDialogBase.h"

struct tagRequestInfo;

inline constexpr platform::UINT kTimerProgressDots = 1001;  // 300 ms
inline constexpr platform::UINT kTimerConnectWait = 1012;   // 30 s while the greeting is awaited
inline constexpr int kProgressDotsMs = 300;
inline constexpr int kConnectWaitMs = 30000;

// Result code of a WeChat token stored by the WeChat page; sub-command that closes the form as logged in.
inline constexpr int kResultWeChatToken = RESULT_WECHAT_TOKEN;
inline constexpr int kHallCmdCloseLogin = 12;

// Login modes, also the tag of "btncode".
inline constexpr int kLoginModePassword = 0;
inline constexpr int kLoginModeSms = 1;
inline constexpr int kLoginModeWeChat = 2;

// Progress of the login request.
inline constexpr int kProgressIdle = 0;
inline constexpr int kProgressSent = 1;
inline constexpr int kProgressLoggedIn = 2;

// Texts the form shows.
inline constexpr char kTextServerFault[] = "服务器异常.";
inline constexpr char kTextLoginFault[] = "登录失败,服务器异常";
inline constexpr char kTextOtherResult[] = "登录失败:-1";
inline constexpr char kTextLoggedIn[] = "登录成功......";
inline constexpr char kTextNewVersion[] = "发现有新的版本，需要升级。";
inline constexpr char kTextNoKeyring[] = "系统密钥环不可用，密码不会被记住";
inline constexpr char kColourError[] = "#FFFF0000";
inline constexpr char kColourSmsSent[] = "#FFF59DF5";
inline constexpr char kDefaultAvatarImage[] = "main/defaults.png";

// "1.2.10" > "1.2.9". False when either text is not dotted decimal numbers, so an unreadable announcement never
// counts as newer.
bool IsNewerVersion(const std::string& announced, const std::string& own);

class CMainLogin : public CDialogBase {
  public:
    CMainLogin();
    ~CMainLogin() override;

    void Notify(dui::TNotifyUI& msg) override;
    platform::LRESULT HandleCustomMessage(platform::UINT msg, platform::WPARAM wParam, platform::LPARAM lParam,
                                          bool& handled) override;
    std::vector<std::string> DefaultButtonNames() const override { return {"BtnLoginSubmit"}; }
    // Esc never ends the program: over the hall it only puts the form away (Dismissed), the first form stays.
    platform::LRESULT ResponseDefaultKeyEvent(platform::WPARAM key) override;

    // ---- set before the window is shown ----
    // Ends the process after an update notice or "btnclose" over the hall (TerminateSelf unless set).
    void SetTerminate(std::function<void()> terminate) { terminate_ = std::move(terminate); }
    // Shown again over the hidden hall (switch account): the channel is up, "btnclose" ends the process.
    void SetOverHall(bool overHall) { overHall_ = overHall; }
    void SetConnectWaitMs(int ms) { connectWaitMs_ = ms; }
    // Over the hall after the service forgot the session: the account filled in and the reason on the tip line.
    void SetPrefill(const std::string& account, const std::string& notice) {
        prefillAccount_ = account;
        notice_ = notice;
    }

    // True once a user logged in; what the modal run returns to start-up.
    bool LoggedIn() const { return loggedIn_; }
    // True when Esc put the form away over the hall: the hall comes back as it was.
    bool Dismissed() const { return dismissed_; }
    int Mode() const { return mode_; }
    int Progress() const { return progress_; }
    bool Busy() const { return busy_; }
    bool VersionConfirmed() const { return versionConfirmed_; }
    // The account history has been read (it is read off the UI thread, the keyring may take seconds).
    bool HistoryLoaded() const { return historyLoaded_; }
    bool KeyringAvailable() const { return keyringAvailable_; }

  private:
    // ---- form (CMainLogin.cpp) ----
    void OnWindowInit();
    void OnClick(dui::TNotifyUI& msg) override;
    bool OnEnter();
    void ToggleMode();
    void RequestSmsCode();
    void FocusFirstEmpty();
    void TakeBackFocus();
    // The agreement box "option_tip": the skin's check box, or a plain option in older layouts.
    bool AgreementChecked();
    void SetAgreementChecked(bool checked);
    void FocusSecret();
    // Shows text in red on "label_tip" (an empty text clears it).
    void ShowError(const std::string& text);
    void ShowTip(const std::string& text, const std::string& colour = {});
    // Form back after a failure: panel shown, animation hidden, button and Enter usable, secret field focused.
    void GiveFormBack();
    std::string ControlText(const char* name) const;
    void SetControlText(const char* name, const std::string& text);
    dui::CControlUI* Find(const char* name) const { return m_pm.FindControl(name); }

    // ---- sequence (CMainLogin_Sequence.cpp) ----
    static void SetUpProcessOnce();
    void LoginAction();
    void ConnectThenLogin();
    void StartLogin();
    void OnGreeting(int slot);
    void OnHttpResult(platform::WPARAM wParam, int slot);
    void OnLoginResult(const tagRequestInfo& result, platform::WPARAM wParam);
    void OnLoginSucceeded();
    void OnHallCommand(platform::WPARAM sub, platform::LPARAM value);
    void OnTimer(platform::UINT id);
    void OnToken(const std::string& token);

    // ---- history (CMainLogin_History.cpp) ----
    void LoadHistoryAsync();
    static bool IsHistoryMessage(platform::UINT msg);
    platform::LRESULT HandleHistoryMessage(platform::WPARAM wParam);
    void OnHistoryLoaded(const std::vector<HistoryEntry>& entries, bool keyring);
    void FillComboList();
    void SelectHistory(const std::string& account, bool fillAccount);
    void DeleteHistory(const std::string& account);
    void RemoveHistoryItem(const std::string& account);
    void SaveHistory();
    std::string AvatarImageOf(const HistoryEntry& entry) const;

    std::function<void()> terminate_;
    bool overHall_ = false;
    int connectWaitMs_ = kConnectWaitMs;
    std::string prefillAccount_;
    std::string notice_;  // kept on the tip line until the user acts

    int mode_ = kLoginModePassword;
    std::string token_;
    std::string account_;
    std::string secret_;  // of the request in flight; becomes the history password on success
    int focusMarker_ = 0;
    int progress_ = kProgressIdle;
    bool busy_ = false;  // from the login action to its outcome
    bool awaitingGreeting_ = false;
    bool versionConfirmed_ = false;
    std::string tipBase_;
    int dots_ = 0;
    bool loggedIn_ = false;
    bool dismissed_ = false;
    bool fillGuard_ = false;
    bool historyLoaded_ = false;
    bool keyringAvailable_ = false;
    bool userTyped_ = false;  // the account field changed before the history arrived
};

// What the form shows when it opens over the hall because the service forgot the session.
struct LoginPrefill {
    std::string account;
    std::string notice;
};

// What the form over the hall ended with.
enum LoginOverHallResult { kOverHallNoLogin = 0, kOverHallLoggedIn = 1, kOverHallDismissed = 2 };

// Switch of account from the hall: the form again, over the hall. The push channel stays up (no new
// connection), "btnclose" stops HTTP and ends the process; Esc puts the form away and gives the hall back.
LoginOverHallResult ShowLoginOverHall(std::function<void()> terminate = {}, const LoginPrefill& prefill = {});
