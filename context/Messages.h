#pragma once
// Every number the windows and worker threads exchange: window messages, their sub-commands, HTTP request kinds
// and pushed record kinds. Defined once here; all message numbers are plain constants above WM_USER (1024).

#include <cstdint>

#include "platform/message.h"

using platform::UINT;

// ---------------------------------------------------------------------------------------------------------------
// Window messages

inline constexpr UINT WM_TRAY_NOTIFY = 1025;           // 0x401  notification-area icon -> hall
inline constexpr UINT WM_MENU_COMMAND = 1027;          // 0x403  popup menus and page windows -> owner
inline constexpr UINT WM_DESTROY_ROOM_PAGES = 1174;    // 0x496  -> hall; wParam room id, below 1 = all rooms
inline constexpr UINT WM_ROOM_COMMAND = 1267;          // 0x4F3  media and video code -> room; wParam ROOM_CMD_*
inline constexpr UINT WM_SNAPSHOT_SAVED = 4424;        // 0x1148 snapshot writer -> its video window
inline constexpr UINT WM_PAGE_COMMAND = 4524;          // 0x11AC browser handler -> hosting window, sent
inline constexpr UINT WM_HTTP_RESPONSE = 5124;         // 0x1404 HTTP worker -> window; wParam REQ_*, lParam slot
inline constexpr UINT WM_HALL_COMMAND = 5134;          // 0x140E -> hall (some also login); wParam HALL_CMD_*
inline constexpr UINT WM_PUSH_EVENT = 5135;            // 0x140F push dispatch -> room/hall/login; lParam slot
inline constexpr UINT WM_VIDEO_BOTTOM_REFRESH = 5164;  // 0x142C user video windows -> room
inline constexpr UINT WM_CTRL_NOTIFY = 8164;           // 0x1FE4 custom controls
inline constexpr UINT WM_THEME_NOTIFY = 8726;          // 0x2216 themed windows -> child window, sent
inline constexpr UINT WM_WECHAT_URL = 11271;           // 0x2C07 -> WeChat web window; lParam the URL text (no sender)
inline constexpr UINT WM_LIST_NOTIFY = 46235;          // 0xB49B member list controls

// ---------------------------------------------------------------------------------------------------------------
// Sub-commands of WM_HALL_COMMAND (wParam)

inline constexpr int HALL_CMD_PONG = 0;             // heartbeat reply, sent; lParam the "pong" value
inline constexpr int HALL_CMD_NETWORK = 1;          // lParam NET_STATUS_*
inline constexpr int HALL_CMD_SYSTEM_EXIT = 4;      // sent; lParam record slot
inline constexpr int HALL_CMD_ELSEWHERE_LOGIN = 5;  // lParam 2
inline constexpr int HALL_CMD_JOIN_ROOM = 6;        // lParam room id
inline constexpr int HALL_CMD_JOIN_ROOM_EX = 7;     // sent; lParam room id (stealth join)
inline constexpr int HALL_CMD_FLASH = 8;            // lParam 0
inline constexpr int HALL_CMD_HIDE_FLOATING = 9;
inline constexpr int HALL_CMD_ROOM_RENAME = 10;  // sent; lParam record slot
inline constexpr int HALL_CMD_LOGIN_TEXT = 11;   // sent; login window only
inline constexpr int HALL_CMD_CLOSE_LOGIN = 12;  // login window only; lParam 0: close the login dialog
inline constexpr int HALL_CMD_THEME = 13;        // lParam 0
inline constexpr int HALL_CMD_CLOSE_ALL_ROOMS = 17;
inline constexpr int HALL_CMD_CLOSE_ROOM = 20;     // lParam room
inline constexpr int HALL_CMD_CLOSE_ALL = 21;      // lParam CLOSE_MODE_*
inline constexpr int HALL_CMD_WAIT_PROGRESS = 25;  // lParam value (100)
inline constexpr int HALL_CMD_STORE_LAYOUT = 28;   // sent; lParam 0
inline constexpr int HALL_CMD_CORNER_ACTION = 29;  // lParam CORNER_ACTION_*
inline constexpr int HALL_CMD_DELAYED = 34;
inline constexpr int HALL_CMD_KICKED = 40;           // lParam room id
inline constexpr int HALL_CMD_HISTORY_DELETED = 51;  // login window only; lParam item
inline constexpr int HALL_CMD_ROOM_STATE = 62;       // lParam 1 or 0

// lParam of HALL_CMD_NETWORK
inline constexpr int NET_STATUS_LOST = -1;
inline constexpr int NET_STATUS_RECONNECT_FAILED = -2;  // connect failed during a reconnect
inline constexpr int NET_STATUS_CONNECT_FAILED = 0;     // the connect run failed
inline constexpr int NET_STATUS_BOUND = 2;              // bound again

// lParam of HALL_CMD_ELSEWHERE_LOGIN
inline constexpr int ELSEWHERE_LOGIN_VALUE = 2;

// lParam of HALL_CMD_CLOSE_ALL (close modes)
inline constexpr int CLOSE_MODE_EXIT = 0;
inline constexpr int CLOSE_MODE_TRAY = 1;
inline constexpr int CLOSE_MODE_ELSEWHERE = 2;

// lParam of HALL_CMD_CORNER_ACTION
inline constexpr int CORNER_ACTION_CENTER = 41;    // open the personal centre page
inline constexpr int CORNER_ACTION_MESSAGES = 42;  // open the message page

// ---------------------------------------------------------------------------------------------------------------
// Sub-commands of WM_ROOM_COMMAND (wParam); lParam is the user id (the seat index for ROOM_CMD_SHOW_PUBLIC)

inline constexpr int ROOM_CMD_SHOW_PUBLIC = 6;           // move a public video window onto its place and show it
inline constexpr int ROOM_CMD_DOWN_MIC = 7;              // the user himself leaves his seat
inline constexpr int ROOM_CMD_UPDATE_MEMBER = 8;         // refresh the member row
inline constexpr int ROOM_CMD_CLOSE_PRIVATE = 10;        // close a private video (user 0: all of them)
inline constexpr int ROOM_CMD_DELETE_PRIVATE_WND = 11;   // delete a private video window
inline constexpr int ROOM_CMD_REMOVE_LINK = 12;          // remove the link user
inline constexpr int ROOM_CMD_CLOSE_PUBLIC = 13;         // close a public video
inline constexpr int ROOM_CMD_CLOSE_PUBLIC_NOTICE = 14;  // close a public video, logged
inline constexpr int ROOM_CMD_CLOSE_LINK = 15;           // close the link mic, logged

// ---------------------------------------------------------------------------------------------------------------
// Codes of WM_PAGE_COMMAND (wParam); lParam points at the argument, a NUL-terminated UTF-8 text valid during the send

inline constexpr int PAGE_CMD_NAVIGATE = 0;       // an ordinary navigation; the whole URL (empty for browser 9021)
inline constexpr int PAGE_CMD_LOAD_URL = 1;       // the control was asked to load the URL
inline constexpr int PAGE_CMD_PAGE_LOADED = 2;    // a main-frame load finished; the URL
inline constexpr int PAGE_CMD_TRY_ROOM = 6;       // "tryroom://<room id>"
inline constexpr int PAGE_CMD_MEMBER = 7;         // "durryid://<user id>"
inline constexpr int PAGE_CMD_THANKS = 8;         // "thanks://<text>"
inline constexpr int PAGE_CMD_LUCKY_INFO = 9;     // "luckyinfo://<text>"
inline constexpr int PAGE_CMD_CONN_VIDEO = 17;    // "connvideo://<user id>"
inline constexpr int PAGE_CMD_RED_PACKET = 18;    // "redpacket://<red packet id>"
inline constexpr int PAGE_CMD_WELCOME = 19;       // "welcome://<member account>"
inline constexpr int PAGE_CMD_GAME = 20;          // "game://"
inline constexpr int PAGE_CMD_BLIND_BOX = 21;     // "blindbox://<text>"
inline constexpr int PAGE_CMD_TRY_HIDE = 22;      // "tryhide://<room id>"
inline constexpr int PAGE_CMD_FETCHED = 23;       // browser 9021: the body fetched for its third and later navigations
inline constexpr int PAGE_CMD_DOWNLOAD = 24;      // "download://<address>"
inline constexpr int PAGE_CMD_LOCK_PRIVATE = 25;  // "lockprivate://<user id>"

// The browser control whose navigations from the third on are fetched by the client (code 23).
inline constexpr int BROWSER_ID_FETCHED = 9021;

// ---------------------------------------------------------------------------------------------------------------
// HTTP request kinds (the nType of a queued request; the result carries the same code unless stated)

inline constexpr int REQ_RECONNECT = 5;
inline constexpr int REQ_USER_DESTROY = 8;
inline constexpr int REQ_USER_LOGIN = 11;
inline constexpr int REQ_USER_LOGOUT = 12;
inline constexpr int REQ_REGISTER = 13;
inline constexpr int REQ_RESOURCE_THEME = 14;
inline constexpr int REQ_LOAD_USER_INFO = 21;
inline constexpr int REQ_UPDATE_USER_INFO = 22;
inline constexpr int REQ_UPLOAD_2AL = 23;
inline constexpr int REQ_GET_SMS_CODE = 24;
inline constexpr int REQ_USER_PWD_RESET = 25;
inline constexpr int REQ_CERTIFICATE_PROGRESS = 26;
inline constexpr int REQ_CERTIFICATE = 27;
inline constexpr int REQ_ACCOUNT_BIND = 28;
inline constexpr int REQ_DROPPED = 29;  // has no handler: the request is dropped
inline constexpr int REQ_GIFT_CATEGORY = 30;
inline constexpr int REQ_GIFT_LIST = 31;
inline constexpr int REQ_ROOM_SUMMARY = 33;
inline constexpr int REQ_LOAD_RESOURCE = 34;
inline constexpr int REQ_GIFT_CATALOG = 35;
inline constexpr int REQ_GIFT_WINDOW = 36;
inline constexpr int REQ_GET_BATCH_MEMBER = 37;
inline constexpr int REQ_GET_MEMBER = 38;
inline constexpr int REQ_ROOM_JOIN = 80;
inline constexpr int REQ_WELCOME = 82;
inline constexpr int REQ_FIN_DEVICE = 83;
inline constexpr int REQ_AV_DEV_STATE = 84;
inline constexpr int REQ_ROOM_LEAVE = 85;
inline constexpr int REQ_ROOM_KICKOUT = 86;
inline constexpr int REQ_SEND_CHAT_TEXT = 110;
inline constexpr int REQ_ROOM_HORN = 111;
inline constexpr int REQ_ROOM_MIC_SECRET = 112;
inline constexpr int REQ_ROOM_UP_VIDEO = 113;
inline constexpr int REQ_ROOM_DOWN_VIDEO = 114;
inline constexpr int REQ_ROOM_FORCE = 115;
inline constexpr int REQ_ROOM_LINK_MIC = 116;
inline constexpr int REQ_LINK_MIC_RESPONSE = 117;
inline constexpr int REQ_ROOM_SEND_GIFT = 119;
inline constexpr int REQ_ROOM_BATCH_GIFT = 120;
inline constexpr int REQ_SEND_RED_PACKET = 121;
inline constexpr int REQ_ROB_RED_PACKET = 122;
inline constexpr int REQ_SYSTEM_HORN = 123;
inline constexpr int REQ_ROOM_DICE = 124;
inline constexpr int REQ_ROOM_SET_BANNED = 125;
inline constexpr int REQ_ROOM_MANAGEMENT = 126;
inline constexpr int REQ_ROOM_SEAL = 127;
inline constexpr int REQ_ROOM_INFO_SETTING = 129;
inline constexpr int REQ_ROOM_GREETINGS = 130;
inline constexpr int REQ_ROOM_NOTICE_SETTING = 131;
inline constexpr int REQ_ROOM_BLACKLIST = 132;
inline constexpr int REQ_ROOM_GET_GIVING = 133;
inline constexpr int REQ_ROOM_GET_RECEIVE = 134;
inline constexpr int REQ_ROOM_RESOURCE_CAR = 135;
inline constexpr int REQ_ROOM_RESOURCE_GIFT = 136;
inline constexpr int REQ_ROOM_GET_BACKPACKED = 137;
inline constexpr int REQ_ROOM_SEND_BACKPACKED = 138;

// Result code of a tip: a text the hall or the login window shows as a notice.
inline constexpr int RESULT_TIP = 600;
// Result code of a WeChat token, stored by the WeChat web window for the login window.
inline constexpr int RESULT_WECHAT_TOKEN = 10;

// ---------------------------------------------------------------------------------------------------------------
// Pushed events: msgType values of the envelope, which are also the record kinds

inline constexpr int MSG_PONG = 0;
inline constexpr int MSG_CLIENT_TOKEN = 1;
inline constexpr int MSG_SYSTEM_NOTICE = 2;
inline constexpr int MSG_MEMBER_ONLINE = 3;
inline constexpr int MSG_SYSTEM_CLOSE = 4;
inline constexpr int MSG_USER_LIST = 5;
inline constexpr int MSG_ROOM_GIFT = 6;
inline constexpr int MSG_RED_PACKET = 7;
inline constexpr int MSG_GIFT_BROADCAST = 8;
inline constexpr int MSG_ROOM_SIEGE = 9;
inline constexpr int MSG_ROOM_RUN_AWAY = 10;
inline constexpr int MSG_ROOM_COUNT = 11;
inline constexpr int MSG_MEMBER_PROFILE = 30;
inline constexpr int MSG_USER_JOIN_ROOM = 100;
inline constexpr int MSG_ROOM_NOTICE = 101;
inline constexpr int MSG_ROOM_WELCOME = 102;
inline constexpr int MSG_MIC_ON_LINE = 103;
inline constexpr int MSG_CAMERA = 104;
inline constexpr int MSG_ROOM_MESSAGE = 105;
inline constexpr int MSG_CHAT_TEXT = 106;
inline constexpr int MSG_USER_EXIT_ROOM = 107;
inline constexpr int MSG_ROOM_KICKOUT = 108;
inline constexpr int MSG_ROOM_MEDIA = 109;
inline constexpr int MSG_LINK_MIC_INVITE = 110;
inline constexpr int MSG_SECRET_MIC = 111;
inline constexpr int MSG_ROOM_DICE = 112;
inline constexpr int MSG_ROOM_SEAL = 113;
inline constexpr int MSG_IGNORED = 114;         // listed, no handler
inline constexpr int MSG_PARSED_IGNORED = 300;  // parsed and ignored

// Record kinds of system notices (msgType 2), which do not use the msgType as their kind.
inline constexpr int RECORD_SYSTEM_NOTICE_1 = 10001;  // subType 1
inline constexpr int RECORD_SYSTEM_NOTICE_2 = 10002;  // subType 2

// Word 0 of msgType 6 records, by subType.
inline constexpr int GIFT_RECORD_ROOM_GIFT = 61;    // subType 1: a gift in the room
inline constexpr int GIFT_RECORD_DRAW_RESULT = 62;  // subType 2: lucky-draw results
inline constexpr int GIFT_RECORD_GIFT_ITEMS = 63;   // subType 3: gift items of a user

// Word 0 of seat payloads (msgType 103 subType 0) and the seat subTypes of msgType 103.
inline constexpr int SEAT_PUBLIC = 1;
inline constexpr int SEAT_PRIVATE = 2;
inline constexpr int SEAT_SECRET = 3;
inline constexpr int SEAT_LINK = 6;

// State of a red packet (msgType 7).
inline constexpr int RED_PACKET_ANNOUNCED = 1;
inline constexpr int RED_PACKET_GRABBED = 2;
inline constexpr int RED_PACKET_REFUSED = 3;
