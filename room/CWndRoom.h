#pragma once
// The page of one joined room, hosted by the hall as a tab. A page object is created once, joined, left, reset
// and handed back to the hall's pool for the next room. Worker threads reach it only through window messages:
// room events (WM_PUSH_EVENT), HTTP results (WM_HTTP_RESPONSE), page commands of its chat browser
// (WM_PAGE_COMMAND) and menu choices (WM_MENU_COMMAND), each routed through one table.
//
// The class is split by feature: CWndRoom.cpp is the lifecycle and the dispatch, CWndRoom_Members.cpp the
// membership, CWndRoom_Chat.cpp the chat output and input, CWndRoom_Seams.cpp the seats, media and gifts that
// are still to come. UI thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "context/FixedText.h"
#include "context/MemberInfo.h"
#include "hall/IRoomPage.h"
#include "http/RequestInfo.h"
#include "push/CDataWork.h"
#include "room/RoomMembers.h"
#include "roomdialogs/UIWndFace.h"
#include "ui/CWndSkin.h"
#include "ui/IMemberListOwner.h"

class CMemberList1;
struct MenuCommandPacket;
namespace browser {
class CCefBrowserUI;
}

// Window timers of the room page.
inline constexpr unsigned kRoomTimerMediaState = 1010;    // once: apply the seats' media state
inline constexpr unsigned kRoomTimerMarquee = 1018;       // once: marquee text and siege holders
inline constexpr unsigned kRoomTimerSelfWelcome = 1019;   // once: welcome line for the user himself
inline constexpr unsigned kRoomTimerNotice = 1020;        // once: the room notice
inline constexpr unsigned kRoomTimerSeatBars = 1023;      // refresh the bottom bars of the public seats
inline constexpr unsigned kRoomTimerInitVideo = 1026;     // once: start the room video
inline constexpr unsigned kRoomTimerLayoutSeats = 1027;   // once: re-layout the public seat windows
inline constexpr unsigned kRoomTimerLoadMembers = 1028;   // once: load the online members
inline constexpr unsigned kRoomTimerNoticeRepeat = 1030;  // the room notice again, session interval
inline constexpr unsigned kRoomTimerPeriodicHint = 1031;  // the session's periodic hint, session interval
inline constexpr unsigned kRoomTimerReloadGifts = 1033;   // once: reload the gift panel after a failure
inline constexpr unsigned kRoomTimerNetworkText = 1035;   // once: the header's re-join text clears

inline constexpr int kLoadMembersFreshMs = 800;
inline constexpr int kLoadMembersRejoinMs = 500;
inline constexpr int kRejoinTextMs = 5000;                       // how long the header says the room was re-joined

// The room record a join is applied with: the room's catalog and session entry plus the join answer.
struct RoomJoinRecord {
    std::int32_t roomId = 0;
    std::int16_t roomFlags = 0;
    std::string name;     // UTF-8
    std::string title2;   // second room text (the room's intro)
    std::string media;    // media server list, ";"-separated
    int joinKind = 0;     // 0 a freshly created page, 1 a pooled one
    std::string message;  // the service's answer to the join
    bool stealth = false;
};

// The room as the page keeps it. Fixed fields are cut at a character boundary to their size - 1 bytes.
struct RoomInfo {
    std::int32_t roomId = 0;
    std::int16_t roomFlags = 0;
    std::int32_t counter1 = 0;  // zeroed at every join
    std::int32_t counter2 = 0;
    FixedText<32> name;
    FixedText<64> title2;
    FixedText<128> media;
    struct MediaServer {
        std::string address;
        int port = 0;
    };
    MediaServer servers[4];
    std::string rtmpUrls[4];
    int mediaMode = 0;  // 1 RTP over UDP servers, 2 RTMP
};

class CWndRoom : public CWndSkin, public IRoomPage, public IMemberListOwner {
  public:
    explicit CWndRoom(std::string skinFile = "room_center.xml");
    ~CWndRoom() override;

    // ---- IRoomPage: what the hall calls ----
    bool CreatePage(platform::WindowHandle hall) override;
    platform::WindowHandle GetHWND() const override { return CWndSkin::GetHWND(); }
    int RoomId() const override { return roomId_; }
    void SetRoomId(int roomId) override { roomId_ = roomId; }
    void InitRoomState() override;
    void InitRoom(const tagRequestInfo& joinResult) override;
    void ResumeRoom() override;
    void RejoinFailed(const std::string& reason) override;
    void SetNetState(int state) override;
    void ShowRoomText(const std::string& text) override;
    void SetHighlight(bool on) override { highlight_ = on; }
    void ApplyTheme() override;
    void StopRoomTimers() override;
    void OnNotifyExitRoom() override { _OnNotifyExitRoom(); }
    void ReleaseRoom() override { ResetRoom(); }
    void ShowPage(bool show) override;
    void ActivatePage(bool active) override;
    void MovePage(const dui::Rect& rc) override;

    // ---- window ----
    std::string GetWindowClassName() const override { return "LANTERNLIVE"; }
    dui::CControlUI* CreateControl(const std::string& tag) override;
    void Notify(dui::TNotifyUI& msg) override;
    dui::LRESULT HandleMessage(dui::UINT msg, dui::WPARAM wParam, dui::LPARAM lParam) override;
    dui::LRESULT HandleCustomMessage(dui::UINT msg, dui::WPARAM wParam, dui::LPARAM lParam, bool& handled) override;
    void OnSize(int cx, int cy) override;
    void OnSkinInit(dui::TNotifyUI msg) override;

    // ---- lifecycle ----
    int OnJoinRoomResponse(const RoomJoinRecord& record);
    void OnInitRoomData();
    void _OnNotifyExitRoom();
    void ResetRoom();
    void CreateRoomBrowsers(bool create);
    // The header: name, id, owner, online count, member and manager counts. Membership calls it after the
    // counters changed.
    void RefreshHeader();

    // ---- state, for the hall and the tests ----
    bool InitDone() const { return initDone_; }
    bool Joined() const { return joined_; }
    int JoinedOnce() const { return joinedOnce_; }
    bool MicMuted() const { return micMuted_; }
    int MediaReady() const { return mediaReady_; }
    bool BrowserReady() const { return browserReady_; }
    int CefInitCount() const { return cefInitCount_; }
    bool VideoStarted() const { return videoStarted_; }
    void SetVideoStarted(bool started) { videoStarted_ = started; }
    int OnlineCount() const { return onlineCount_; }
    // The online count the header shows: the service's (event 11) once one came, the users present till then.
    int ShownOnlineCount() const;
    int NetState() const { return netState_; }
    int Rejoins() const { return rejoins_; }
    // The page is out of its room: a re-join was refused or never answered.
    bool OutOfRoom() const { return netState_ == kRoomNetOut; }
    // Why a chat line cannot go out now (the channel is down, the room is being re-joined or was left), or empty
    // when it can.
    std::string ChatBlockedReason() const;
    bool Stealth() const { return stealth_; }
    bool Highlighted() const { return highlight_; }
    bool Active() const { return active_; }
    const RoomInfo& Info() const { return info_; }
    CMemberList1* MemberList() const { return memberList_; }
    browser::CCefBrowserUI* ChatBrowser() const { return chatBrowser_; }
    browser::CCefBrowserUI* SpeakerBrowser() const { return speakerBrowser_; }
    // Period of an armed room timer in ms, -1 when it is not armed.
    int TimerPeriod(unsigned id) const;
    // Every room timer that fired, in order (tests of the timing).
    const std::vector<unsigned>& FiredTimers() const { return firedTimers_; }
    // Replaces the step that queues an HTTP request (tests record the requests instead).
    using RequestSink = std::function<void(int type, const tagRequestData& data)>;
    void SetRequestSink(RequestSink sink) { sink_ = std::move(sink); }
    // Opens an http(s) address in the user's browser; replaceable for tests.
    using UrlOpener = std::function<bool(const std::string& url)>;
    void SetUrlOpener(UrlOpener opener) { urlOpener_ = std::move(opener); }

    // ---- dispatch: one table each ----
    void OnRoomEvent(dui::WPARAM roomWord, dui::LPARAM slot);
    void OnHttpResult(dui::WPARAM wParam, dui::LPARAM slot);
    dui::LRESULT OnPageCommand(int code, const std::string& argument);
    void OnMenuCommand(const MenuCommandPacket& packet);
    // The handler the last routed event, result, page command or menu choice went to; cleared by the tests.
    const std::string& LastRoute() const { return lastRoute_; }
    void ClearLastRoute() { lastRoute_.clear(); }
    // The room event types and HTTP result codes the tables route (tests walk them).
    static std::vector<int> RoutedEventTypes();
    static std::vector<int> RoutedHttpCodes();

    // ================================================================================================
    // Membership — CWndRoom_Members.cpp
    // ================================================================================================
    // IMemberListOwner
    bool FindMember(std::int32_t userId, MemberInfo* out) const override;
    std::int32_t SelfUserId() const override;
    void SelectMember(std::int32_t userId) override;
    void ShowMemberRMeum(std::int32_t userId, dui::Point screen) override;
    void OpenPrivateVideo(const std::string& userId) override;
    void ShowMemberCard(std::int32_t userId, int top) override;
    void HideMemberCard() override;
    std::string LevelIcon(std::int32_t role, std::int32_t level) const override;
    std::string AvatarRoot() const override;

    // Adds or refreshes a user from the session's room list; false when he could not be added.
    bool AddMember(const MemberInfo& user);
    // A user entered the room: 0, or -1 when he could not be added.
    int OnJoinRoomNotify(const MemberInfo& user);
    // A user left or was removed by `by`: 0, or -1 when he is not in the room.
    int OnOtherUserExitRoomNotify(std::int32_t userId, std::int32_t by);
    // Brings a user's row up to date; for the user himself his object follows his profile first.
    void UpdateMember(std::int32_t userId, int kind);
    // The room's object of a user, or null.
    RoomUser* FindUser(std::int32_t userId);
    const RoomUser* FindUser(std::int32_t userId) const;
    // Timer 1028: the session's member list of this room into the room and its list, then the counters.
    void LoadOnlineMembers();
    // The counters of the member tabs (and the header).
    void UpdateMemberCounters();
    MemberCounters Counters() const;
    // Ids of the room's users, ascending.
    std::vector<std::int32_t> RoomUserIds() const;
    int RoomUserCount() const;
    // Gives every user object back and empties the room's users.
    void ReleaseRoomUsers();
    // Selects a user and scrolls the list to him (0: the user himself); "durryid" and "btngoto".
    void ShowMemberById(std::int32_t userId);
    void OnMemberSearch();      // "btnfind"
    void OnMemberGoto();        // "btngoto"
    void OnMemberFilterText();  // "textchanged" / Return in "edit_find"
    void OnMemberTabChange(const std::string& tab);
    void OnMemberMenuCommand(const std::string& item, const std::string& userData);
    // Room events.
    void OnUserJoinRoomEvent(const PushRecord& record);  // 100
    void OnRoomNoticeInfo(const PushRecord& record);     // 101
    void OnUserExitRoomEvent(const PushRecord& record);  // 107
    void OnUserKickoutRoom(const PushRecord& record);    // 108
    void OnRoomSealNotice(const PushRecord& record);     // 113
    // HTTP results.
    void OnManagerListResult(const tagRequestInfo& result);  // 126
    void OnBlacklistResult(const tagRequestInfo& result);    // 132
    void OnKickoutResult(const tagRequestInfo& result);      // 86

    // ---- membership state, for the tests ----
    std::int32_t SelectedMember() const { return selectedMember_; }
    // The enabled state of each item of the last member menu (the menu itself is a popup).
    const std::map<std::string, bool>& LastMemberMenu() const { return lastMenu_; }
    // Screen position the last member menu was opened at (left, bottom).
    dui::Point LastMemberMenuAt() const { return lastMenuAt_; }
    // Replaces the seal picker (tests answer it instead of a modal window); returns the picker's result.
    using SealPicker = std::function<unsigned(int roomId, const std::string& targetAccount)>;
    void SetSealPicker(SealPicker picker) { sealPicker_ = std::move(picker); }
    // When set, the member menu is not shown, only computed (tests without a window manager).
    void SetMemberMenuShown(bool shown) { showMemberMenu_ = shown; }

  private:
    // Adds the object (a fresh one or a refresh) and returns the room's object for the user.
    RoomUser* AddUserObject(std::unique_ptr<RoomUser> user);
    // Lists a user, or re-ranks his row when he is listed already (a repeated join, a manager change).
    void ListUser(std::int32_t userId);
    // Rows again for the current tab and search text (the user's own manager type changed).
    void RelistMembers();
    // The counters once the current burst of events is handled: at once after a quiet spell, else a frame after
    // the last count (longer when counting a large room takes long), so joins sent one by one count once a frame.
    void ScheduleMemberCounters();
    std::string FindText() const;
    // A user as the chat names him: "nickname(id)", or the id when he is not in the room.
    std::string UserLabel(std::int32_t userId) const;
    void AddTargetItem(const std::string& listName, std::int32_t userId, const std::string& text);
    void RemoveTargetItem(const std::string& listName, std::int32_t userId);
    bool ValidSeal(const std::string& name) const;

    RoomUsers users_;
    std::int32_t selectedMember_ = 0;
    std::map<std::string, bool> lastMenu_;
    dui::Point lastMenuAt_;
    SealPicker sealPicker_;
    bool showMemberMenu_ = true;
    bool countersPending_ = false;
    std::int64_t countedAtNs_ = 0;  // steady clock, when the last count ended
    std::int64_t countCostNs_ = 0;  // what it cost
                                    // ---- end of Membership ----

  public:
    // ================================================================================================
    // Chat — CWndRoom_Chat.cpp
    // ================================================================================================
    // The single output routine. type 20 hands the text over as it is, any other type wraps it in
    // "<div class=fqcstyle>"; kind: 1 public area, 2 own area (flag 1 for type 1), 3 and 7 the text is a script,
    // 4 the horn page, 5 the marquee strip. Lines for a page that is not loaded yet wait for it.
    void WriteChat(int type, const std::string& text, int kind);
    // A chat line (kind 1 or 2) as WriteChat(20, chat::WrapChatLine(prefix, content, timeSpan), kind) writes it,
    // handed to the page in its pieces: the page cleans a piece it has seen before (the sender's part) only once.
    void WriteChatLine(int kind, const std::string& prefix, const std::string& content, const std::string& timeSpan);
    // A hint in the own area through text-table entry 8; the text is shown as text.
    void WriteHint(const std::string& text);
    void OnRoomChatText(const PushRecord& record);    // 106
    void OnRoomWelcomInfo(const PushRecord& record);  // 102
    void OnRoomBroadcast(const PushRecord& record);   // 105
    // A chat line between sender and addressee (0: everybody), content as the sender's client sent it.
    void WriteChatText(std::int32_t sender, std::int32_t addressee, bool whisper, const std::string& content);
    void WriteColorWord(const std::string& content, std::int32_t sender, std::int32_t addressee);
    // Join line of a user (none for a hidden user, none while join lines are shielded).
    void _HintInMsg(const MemberInfo& user);
    // The file address of a user's level icon ("" when the level catalog has none for his role and level).
    std::string LevelPicture(const MemberInfo& user) const;
    // Sends the line of "chat_richedit".
    void SendChatLine();
    void SendColorWord(const std::string& name);
    void ShowSelfWelcome();   // timer 1019
    void ShowRoomNotice();    // timers 1020, 1030
    void ShowMarquee();       // timer 1018 (and the siege holders through the gift seam)
    void ShowPeriodicHint();  // timer 1031
    void OnChatOptionCommand(const std::string& item, const std::string& userData);
    void OnChatClick(const std::string& sender);  // chat tool buttons, font combos
    // The chat page finished loading (page command 2); lines written meanwhile have reached it.
    void OnChatPageReady(const std::string& url);
    // The page goes back to the pool: nothing of the old room's chat stays.
    void ResetChat();
    // Fills the font combos and applies the user's chat font to the input (once, at the page's set-up).
    void InitChatInput();
    // Font combos, style flags and colour to the input's default format and config.ini.
    void ApplyChatFont();
    // An opened room page types into its chat input.
    void FocusChatInput();
    // The emoticon panel for the chat input, opened above "btnToolFace".
    void ShowEmoticonPanel();
    UIWndFace* EmoticonPanel() const { return facePanel_.get(); }
    // Lines of the gift notices that arrive as chat (intent 1): handed over once their giver is checked.
    void ShowLuckyLine(const std::string& text, int fromChat);
    void ShowBlindBoxLine(const std::string& text, int fromChat);

    // Tests and benchmarks: what reaches the pages (kind, flag, line) instead of the browsers, and what the
    // input sends instead of the push channel.
    using ChatLineSink = std::function<void(int kind, int flag, const std::string& line)>;
    void SetChatLineSink(ChatLineSink sink) { chatLineSink_ = std::move(sink); }
    using ChatSendSink = std::function<void(const std::string& content, std::int32_t target, int whisper)>;
    void SetChatSendSink(ChatSendSink sink) { chatSendSink_ = std::move(sink); }

  private:
    void ShowGiftThanks(std::int32_t sender, const std::string& content);
    void ShowChatMenu(const std::string& section, const std::string& button);
    std::int32_t SelectedChatTarget();
    dui::Point ScreenPointOf(const std::string& control, bool top);

    ChatLineSink chatLineSink_;
    ChatSendSink chatSendSink_;
    std::int64_t lastThanksMs_ = -1;
    std::unique_ptr<UIWndFace> facePanel_;
    bool chatInputReady_ = false;
    // ---- end of Chat ----

  public:
    // ================================================================================================
    // Web pages and the game — CWndRoom_Web.cpp
    // ================================================================================================
    // Opens the page of a room button ("btnToolRank", "btnToolShop", "btnChatCharge", "blindbox_rule", …);
    // false when sender is not one of them.
    bool OpenRoomWebPage(const std::string& sender);
    // Starts the game for this room unless a game started by the client still runs (bridge 20, "btnToolGame").
    void LaunchGame();
    // ---- end of web pages ----

  public:
    // ================================================================================================
    // Seats, media, gifts — CWndRoom_Seams.cpp (they only log until their features land)
    // ================================================================================================
    void OnGiftEffectNotice(const PushRecord& record);      // 6
    void OnGiftNotice2(const PushRecord& record);           // 8
    void OnSiegeNotice(const PushRecord& record);           // 9
    void ShowSiegeHolders();                                // timer 1018
    void OnFortuneNotice(const PushRecord& record);         // 11 (after the online count)
    void OnRoomMicOnLine(const PushRecord& record);         // 103
    void OnRoomMediaChange(const PushRecord& record);       // 109
    void OnLinkRequest(const PushRecord& record);           // 110
    void OnLinkAnswer(const PushRecord& record);            // 111
    void OnDiceNotify(const PushRecord& record);            // 112
    void OnGiftListNotice(const PushRecord& record);        // 8007
    void InitVideo();                                       // 11012, timer 1026
    void OnGiftThanks(const std::string& argument);         // bridge 8
    void OnLuckyInfo(const std::string& argument);          // bridge 9
    void OnAcceptOpenVideo(std::int32_t userId);            // bridge 17
    void OnGrabRedPacket(const std::string& argument);      // bridge 18
    void OnBlindBox(const std::string& argument);           // bridge 21
    void OnLockPrivate(const std::string& argument);        // bridge 25
    void OnRedPacketRefused(const tagRequestInfo& result);  // result 122
    void OnBackpackList(const tagRequestInfo& result);      // result 137
    void ApplySeatMediaState();                             // timer 1010
    void RefreshSeatBars();                                 // timer 1023, 5164
    void LayoutPublicWindows();                             // timer 1027, OnInitRoomData
    void ReloadGiftPanel();                                 // timer 1033, re-join
    void BuildGiftPanel();
    void OnSeatCommand(int command, std::int32_t userId);  // 1267
    void OnSeatMenuCommand(const std::string& item, const std::string& userData);
    void OnGiftClick(const std::string& sender);
    void ParseMediaUrl();
    void StartMediaEngine();
    void _SendAVDevState();
    void _SubscribeMedia();
    void SetMediaStatus(int status);
    void CloseSeatVideos();  // seat windows left from a previous room
    void CloseAllVideo();
    void DestroyMicUserVideo();
    bool HasPrivateVideoWindow(std::int32_t userId) const;
    void _ClosePubMicUserVideo(std::int32_t userId, int micKind, bool notify);
    void _ClosePrivMicUserVideo(std::int32_t userId, bool notify);
    void CloseMicVideoRTM(std::int32_t userId, bool self);
    void UnsubscribeAllMedia();
    void SetMicMute(bool mute);
    void OnSoundSwitch(const std::string& sender, bool selected);
    // ---- end of seams ----

  private:
    struct RoomEventRoute {
        int type;
        void (CWndRoom::*handler)(const PushRecord&);
        const char* name;
    };
    struct HttpRoute {
        int code;
        void (CWndRoom::*handler)(const tagRequestInfo&);
        bool roomInSerial;  // the result names its room in szSerial, not in wParam
        const char* name;
    };
    struct PageRoute {
        int code;
        dui::LRESULT (CWndRoom::*handler)(const std::string&);
        const char* name;
    };
    static const RoomEventRoute kRoomEvents[];
    static const HttpRoute kHttpResults[];
    static const PageRoute kPageCommands[];

    // Routed handlers that live with the lifecycle.
    void OnRoomCount(const PushRecord& record);
    void OnVideoStartEvent(const PushRecord& record);
    void OnServerHint(const tagRequestInfo& result);
    void OnNothing(const tagRequestInfo& result);
    void OnNoticeSettingResult(const tagRequestInfo& result);
    dui::LRESULT OnChatPageLoaded(const std::string& argument);
    dui::LRESULT OnPageLoadFinished(const std::string& argument);
    dui::LRESULT OnPageMember(const std::string& argument);
    dui::LRESULT OnPageThanks(const std::string& argument);
    dui::LRESULT OnPageLuckyInfo(const std::string& argument);
    dui::LRESULT OnPageConnVideo(const std::string& argument);
    dui::LRESULT OnPageRedPacket(const std::string& argument);
    dui::LRESULT OnPageWelcome(const std::string& argument);
    dui::LRESULT OnPageGame(const std::string& argument);
    dui::LRESULT OnPageBlindBox(const std::string& argument);
    dui::LRESULT OnPageDownload(const std::string& argument);
    dui::LRESULT OnPageLockPrivate(const std::string& argument);
    // A result for another room is dropped, but what it holds in the text ring is freed.
    void DropHttpResult(const tagRequestInfo& result);

    void OnTimer(unsigned id);
    void ArmTimer(unsigned id, int ms);
    void StopTimer(unsigned id);
    void OnRoomClick(dui::TNotifyUI& msg);
    void CacheControls();
    void LayoutMemberList();
    void SetLabel(const std::string& name, const std::string& text);
    void ResetChatTargets();
    // Timer 1028 after a re-join: the members and their list again, one line in the own area, no greeting.
    void ResumeRoomData();
    void Queue(int type, const tagRequestData& data);
    RoomJoinRecord MakeJoinRecord(const tagRequestInfo& joinResult) const;
    double Scale() const;

    int roomId_ = 0;
    int cefInitCount_ = 0;
    int joinedOnce_ = 0;
    bool joined_ = false;
    bool micMuted_ = false;
    int mediaReady_ = 0;
    RoomInfo info_;
    browser::CCefBrowserUI* chatBrowser_ = nullptr;     // owned by the "top" container
    browser::CCefBrowserUI* speakerBrowser_ = nullptr;  // owned by "layoutspeak"
    CMemberList1* memberList_ = nullptr;                // a child widget of the page
    bool browserReady_ = false;
    bool initDone_ = false;
    bool videoStarted_ = false;
    bool pendingJoin_ = false;

    // Cached controls.
    std::map<std::string, dui::CControlUI*> controls_;

    // Header and state the hall drives.
    int onlineCount_ = 0;
    bool onlineCountKnown_ = false;  // an event 11 came for this join
    int netState_ = 0;
    int rejoins_ = 0;
    bool resuming_ = false;  // a re-join was accepted: the next member load refreshes quietly
    bool stealth_ = false;
    bool highlight_ = false;
    bool active_ = false;
    std::string joinMessage_;

    std::map<unsigned, int> timers_;  // armed room timers and their periods
    std::string lastRoute_;
    std::vector<unsigned> firedTimers_;
    RequestSink sink_;
    UrlOpener urlOpener_;
};
