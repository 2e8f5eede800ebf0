// Account requests: login in three modes, the SMS code, the service configuration, the re-binding of a new push
// connection and the profile and certification requests.
#include <algorithm>
#include <filesystem>

#include "catalog/CBackLoadData.h"
#include "context/Messages.h"
#include "context/SessionContext.h"
#include "context/WorkingPaths.h"
#include "http/CHttpWork.h"
#include "http/HttpEnvelope.h"
#include "http/JsonRead.h"
#include "log/Log.h"
#include "net/CHttpClient.h"
#include "net/FormBody.h"
#include "platform/fs.h"
#include "platform/machine.h"
#include "platform/text.h"

using jsonread::Member;

namespace {

std::string Msg(const Json::Value& root) { return jsonread::Text(root, "msg"); }

// The welcome effects of the configuration: {"id": positive number, "text": wording}. An entry without both, or
// with an id already listed, is left out with a trace; the others still count.
std::vector<WelcomeEffect> ReadWelcomes(const Json::Value& list) {
    std::vector<WelcomeEffect> welcomes;
    // A missing welcomes member gives an empty list without a trace; only a member that is present
    // but not a list is traced.
    if (list.isNull()) return welcomes;
    if (!list.isArray()) {
        LogPrint("%s welcomes is not a list, none kept", "CHttpWork::OnGetConfig_Request");
        return welcomes;
    }
    for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
        const Json::Value& entry = list[i];
        WelcomeEffect welcome;
        welcome.id = jsonread::Int(entry, "id");
        welcome.text = jsonread::Text(entry, "text");
        // Duplicates are checked only against entries already kept, so for [{id 5, no text}, {id
        // 5, "hi"}] the first is left out for its text and the second is still kept.
        bool listed =
            std::any_of(welcomes.begin(), welcomes.end(), [&](const WelcomeEffect& w) { return w.id == welcome.id; });
        if (welcome.id <= 0 || welcome.text.empty() || listed) {
            LogPrint("%s welcome %u (id:%d) left out: %s", "CHttpWork::OnGetConfig_Request", i, welcome.id,
                     listed ? "id listed twice" : "needs a positive id and a text");
            continue;
        }
        welcomes.push_back(std::move(welcome));
    }
    return welcomes;
}

}  // namespace

// The same string BuildLogin stores in szText and Request_Reconnect sends as "info".
std::string CHttpWork::MachineInfo() { return platform::GetDiskSerial() + "-" + platform::GetMacText(); }

// Packs the fields that OnUserLogin_Request reads back: nValue1 is the mode, szText the machine
// info, szParam the client token, szAccount the password, SMS code or WeChat token, and szSerial
// the user name or mobile.
tagRequestData CHttpWork::BuildLogin(const std::string& user, const std::string& secret, int mode) const {
    tagRequestData data;
    data.nValue1 = mode;
    data.szText.Set(MachineInfo());
    data.szParam.Set(context_->ClientToken());
    data.szAccount.Set(secret);
    // In mode 2 szSerial stays empty, so the login trace in OnUserLogin_Request prints an empty
    // user.
    if (mode != 2) data.szSerial.Set(user);
    // Any mode other than 0 or 1 logs the WeChat wording.
    LogPrint(mode == 0 ? "normal login to system" : mode == 1 ? "smscode login to system" : "wechat login to system");
    return data;
}

// szParam "login" becomes the path segment of Request_GetSmsCode (/open/sms/login), and szAccount,
// the client token, is sent there as "uuid".
tagRequestData CHttpWork::BuildSmsCode(const std::string& mobile) const {
    tagRequestData data;
    data.nValue1 = 1;
    data.szText.Set(mobile);
    data.szParam.Set("login");
    data.szAccount.Set(context_->ClientToken());
    return data;
}

// Static because it needs no context: szText carries the client id that Request_Reconnect sends as
// "client" and echoes back in its result.
tagRequestData CHttpWork::BuildReconnect(const std::string& clientId) {
    tagRequestData data;
    data.szText.Set(clientId);
    return data;
}

// Three outcomes reach the login window under REQ_USER_LOGIN: a transport or envelope failure with
// wParam -1, a service refusal with RESULT_TIP, and success with wParam 0. Only success goes on to
// fetch the configuration.
void CHttpWork::OnUserLogin_Request(int /*type*/, const tagRequestData& data) {
    // The hardware is read on every call, although only mode 0 sends these values.
    std::string disk = platform::GetDiskSerial();
    std::string mac = platform::GetMacText();
    FormBody body;
    switch (data.nValue1) {
        // Mode 0 builds "info" from a fresh hardware reading, not from szText.
        case 0:
            body.Add("username", data.szSerial.str())
                .Add("passwd", data.szAccount.str())
                .Add("action", "passwd")
                .Add("client", data.szParam.str())
                .Add("info", disk + "-" + mac);
            LogPrint("%s passworld login ", "CHttpWork::OnUserLogin_Request");
            break;
        case 1:
            body.Add("mobile", data.szSerial.str())
                .Add("code", data.szAccount.str())
                .Add("action", "sms")
                .Add("client", data.szParam.str());
            LogPrint("%s smscode login ", "CHttpWork::OnUserLogin_Request");
            break;
        // Mode 2 sends szText as "info", which BuildLogin filled with MachineInfo().
        case 2:
            body.Add("action", "wechat")
                .Add("client", data.szParam.str())
                .Add("token", data.szAccount.str())
                .Add("info", data.szText.str());
            LogPrint("%s passworld login ", "CHttpWork::OnUserLogin_Request");
            break;
        // An unknown mode leaves the body empty, and it is still posted.
        default:
            break;
    }
    LogPrint("user:%s login system login type:%d", data.szSerial.c_str(), data.nValue1);
    Json::Value root;
    int outcome = PostRequest(Url("/open/login"), body.str(), root);
    if (outcome != 0) {
        tagRequestData result;
        result.nValue1 = outcome;
        // nValue1 carries the negative outcome code; szText stays empty because there is no answer
        // text.
        PostResult(REQ_USER_LOGIN, result, Login(), static_cast<platform::WPARAM>(-1));
        return;
    }
    // The configuration request runs afterwards on the same worker, so it sends the uuid that
    // ProcessLoginAnswer has just stored.
    if (ProcessLoginAnswer(root)) OnGetConfig_Request();
}

// Shared by OnUserLogin_Request and Request_Register. On refusal it posts the error and msg with
// RESULT_TIP. On success it stores the uuid and the user, and posts the account text with wParam
// 0.
bool CHttpWork::ProcessLoginAnswer(const Json::Value& root) {
    int error = ErrorOf(root);
    LogPrint("join room response code:%d ", error);
    if (error != 0) {
        tagRequestData result;
        result.nValue1 = error;
        result.szText.Set(Msg(root));
        PostResult(REQ_USER_LOGIN, result, Login(), RESULT_TIP);
        return false;
    }
    const Json::Value& d = Member(root, "data");
    std::string account = jsonread::Text(d, "account");
    std::int64_t id = 0;
    // id starts at 0 and the return of ParseDecimal is ignored; the value is later narrowed to 32
    // bits for userId.
    jsonread::ParseDecimal(account, &id);
    // Stored before any later request: OnGetConfig_Request and every other builder read it through
    // Uuid().
    SetUuid(jsonread::Text(d, "uuid"));

    std::string skin = GetWorkingPaths().skinFolder;
    std::string avatar = jsonread::Text(d, "avatar");
    std::string avatarPath;
    // With no avatar address, or no file name derived from it, the user gets the skin's default
    // picture. Otherwise the local path is used at once, and a background download is queued if
    // that file does not exist yet.
    std::string fileName = CBackLoadData::FileNameOf(avatar);
    if (avatar.empty() || fileName.empty()) {
        avatarPath = skin + "/defaultavatar/4.jpg";
    } else {
        avatarPath = skin + "/avatars/" + fileName;
        if (!platform::FileExists(avatarPath)) CBackLoadData::GetInstance()->AddJob(BACKLOAD_AVATAR, 0, avatar);
    }
    // A copy taken inside the update, so the traces below read the values just stored without
    // asking the context again.
    SelfUser self;
    context_->UpdateSelfUser([&](SelfUser& u) {
        u.userId = static_cast<std::int32_t>(id);
        u.mobile = jsonread::Text(d, "mobile");
        u.alias = jsonread::Text(d, "alias");
        u.certified = jsonread::Bool(d, "certified");
        u.role = jsonread::Int(d, "role");
        u.level = jsonread::Int(d, "level");
        u.gender = jsonread::Int(d, "gender");
        u.nickname = jsonread::Text(d, "nickname");
        // A UTF-16 copy of the nickname is kept next to the UTF-8 one; Request_LoadUserInfo
        // updates both together.
        u.nicknameW = platform::Utf8ToUtf16(u.nickname);
        u.birthday = jsonread::Text(d, "birthday");
        u.city = jsonread::Text(d, "city");
        u.coins = jsonread::Int64(d, "coins");
        u.points = jsonread::Int64(d, "points");
        u.avatarPath = avatarPath;
        self = u;
    });
    LogPrint("login request role:%d account:%s mobile:%s", self.role, account.c_str(), self.mobile.c_str());
    LogPrint("userid:%d nk:%lld,nb:%lld", self.userId, static_cast<long long>(self.coins),
             static_cast<long long>(self.points));
    tagRequestData result;
    result.szText.Set(account);
    PostResult(REQ_USER_LOGIN, result, Login(), 0);
    return true;
}

// Every failure only returns or traces; nothing is posted to a window, so the previously held
// configuration stays in place.
void CHttpWork::OnGetConfig_Request() {
    LogPrint("get config request....");
    std::string body = FormBody().Add("uuid", Uuid()).str();
    // The body holds the uuid, so it is masked before it is traced.
    LogPrint("%s", MaskFormSecrets(body).c_str());
    Json::Value root;
    if (PostRequest(Url("/open/resource/base"), body, root) != 0) return;
    if (ErrorOf(root) != 0) {
        LogPrint("%s msg:%s ", "CHttpWork::OnGetConfig_Request", Msg(root).c_str());
        return;
    }
    const Json::Value& d = Member(root, "data");
    context_->UpdateServiceConfig([&](ServiceConfig& c) {
        c.roomHornPrice = jsonread::Int64(d, "room_horn_price");
        c.sysHornPrice = jsonread::Int64(d, "sys_horn_price");
        c.roomNoticeInterval = jsonread::Int(d, "room_notice_interval");
        c.sysNoticeInterval = jsonread::Int(d, "sys_notice_interval");
        std::int32_t luck = jsonread::Int(d, "luck_high_light ");  // the member's name ends in a space
        // Only a positive value replaces the held one, so a missing or zero member keeps the
        // previous setting.
        if (luck > 0) c.luckHighLight = luck;
        c.sysWarning = jsonread::Text(d, "sys_warning");
        c.roomMarquee = jsonread::Text(d, "room_marquee");
        // Welcomes are replaced as a whole list on each successful call.
        c.welcomes = ReadWelcomes(Member(d, "welcomes"));
    });
}

// szText is the mobile, szAccount goes out as "uuid", and szParam chooses the path segment.
void CHttpWork::Request_GetSmsCode(int /*type*/, const tagRequestData& data) {
    std::string body = FormBody().Add("mobile", data.szText.str()).Add("uuid", data.szAccount.str()).str();
    Json::Value root;
    tagRequestData result;
    // The login form waits for an answer either way: a refusal or a lost request is posted too, with the
    // outcome in nValue1, so the user sees why no code comes.
    int outcome = PostRequest(Url("/open/sms/" + data.szParam.str()), body, root);
    if (outcome != 0) {
        result.nValue1 = outcome;
        PostResult(REQ_GET_SMS_CODE, result, Login(), static_cast<platform::WPARAM>(-1));
        return;
    }
    result.szText.Set(Msg(root));
    // Success is judged by the text form of "error", not by ErrorOf, so an error that is not an
    // integer still counts as a refusal here.
    if (EnvelopeErrorText(root) == "0") {
        PostResult(REQ_GET_SMS_CODE, result, Login(), 0);
    } else {
        LogPrint("%s msg:%s ", "CHttpWork::Request_GetSmsCode", Msg(root).c_str());
        result.nValue1 = ErrorOf(root);
        if (result.nValue1 == 0) result.nValue1 = -1;  // "error" present but not zero as text
        PostResult(REQ_GET_SMS_CODE, result, Login(), RESULT_TIP);
    }
}

// A transport or envelope failure posts nothing. Otherwise the hall gets nValue1 = 1 on success or
// 0 on refusal, nValue2 = the error, and szText = the client id, always with wParam 0.
void CHttpWork::Request_Reconnect(int /*type*/, const tagRequestData& data) {
    std::string body = FormBody().Add("uuid", Uuid()).Add("client", data.szText.str()).Add("info", MachineInfo()).str();
    LogPrint("%s", MaskFormSecrets(body).c_str());
    Json::Value root;
    if (PostRequest(Url("/open/reconnect"), body, root) != 0) return;
    int error = ErrorOf(root);
    tagRequestData result;
    result.szText.Set(data.szText.str());
    if (error == 0) {
        result.nValue1 = 1;
        result.nValue2 = 0;
    } else {
        LogPrint("re binclientserver fail :%s ", Msg(root).c_str());
        result.nValue1 = 0;
        result.nValue2 = error;
        // The hall words the refusal with the service's own text where it gives one.
        result.szParam.Set(Msg(root));
    }
    PostResult(REQ_RECONNECT, result, Hall(), 0);
}

// Nothing is posted to any window. kEnvelopeNoError gets its own trace; every other failure
// returns silently.
void CHttpWork::OnUserLogOut_Request(int /*type*/, const tagRequestData&) {
    LogPrint("request logout system");
    Json::Value root;
    int outcome = PostRequest(Url("/open/logout"), FormBody().Add("uuid", Uuid()).str(), root);
    if (outcome == kEnvelopeNoError) {
        LogPrint("%s data is NULL ", "CHttpWork::OnUserLogOut_Request");
        return;
    }
    if (outcome != 0) return;
    if (EnvelopeErrorText(root) == "0")
        LogPrint("response logout system :0");
    else
        LogPrint("%s msg:%s ", "CHttpWork::OnUserLogOut_Request", Msg(root).c_str());
}

// szText is the confirmation code; the outcome is only traced.
void CHttpWork::OnUserDestroy_Request(int /*type*/, const tagRequestData& data) {
    Json::Value root;
    if (PostRequest(Url("/open/destroy"), FormBody().Add("uuid", Uuid()).Add("code", data.szText.str()).str(), root) !=
        0)
        return;
    if (EnvelopeErrorText(root) != "0") LogPrint("%s msg:%s ", "CHttpWork::OnUserDestroy_Request", Msg(root).c_str());
}

// Uses another field layout than BuildLogin's mode 1: szText is the mobile, szParam the code and
// szSerial the client. A transport failure posts nothing, and success does not fetch the
// configuration.
void CHttpWork::Request_Register(int /*type*/, const tagRequestData& data) {
    std::string body = FormBody()
                           .Add("mobile", data.szText.str())
                           .Add("code", data.szParam.str())
                           .Add("action", "sms")
                           .Add("client", data.szSerial.str())
                           .str();
    Json::Value root;
    if (PostRequest(Url("/open/login"), body, root) != 0) return;
    ProcessLoginAnswer(root);
}

void CHttpWork::Request_LoadUserInfo(int /*type*/, const tagRequestData& data) {
    Json::Value root;
    // The member key in szSerial is escaped into the path.
    if (PostRequest(Url("/open/member/profile/" + CHttpClient::Escape(data.szSerial.str())),
                    FormBody().Add("uuid", Uuid()).str(), root) != 0)
        return;
    if (EnvelopeErrorText(root) != "0") {
        LogPrint("%s msg:%s ", "CHttpWork::Request_LoadUserInfo", Msg(root).c_str());
        return;
    }
    const Json::Value& extra = Member(Member(root, "data"), "extra");
    std::string nickname = jsonread::Text(extra, "nickname");
    int gender = jsonread::Int(extra, "gender");
    (void)gender;  // read, not kept
    // Only the nickname is applied to the user; the rest of the profile is ignored.
    context_->UpdateSelfUser([&](SelfUser& u) {
        u.nickname = nickname;
        u.nicknameW = platform::Utf8ToUtf16(nickname);
    });
}

void CHttpWork::Request_UpdateUserInfo(int /*type*/, const tagRequestData& data) {
    std::string body = FormBody()
                           .Add("uuid", Uuid())
                           .Add("nickname", data.szAccount.str())
                           .Add("gender", data.nValue1)
                           .Add("birthday", data.szParam.str())
                           .Add("city", data.szText.str())
                           .str();
    Json::Value root;
    if (PostRequest(Url("/open/member/update/"), body, root) != 0) return;
    if (ErrorOf(root) != 0) LogPrint("%s msg:%s ", "CHttpWork::Request_UpdateUserInfo", Msg(root).c_str());
}

void CHttpWork::Request_UpLoad2al(int /*type*/, const tagRequestData& data) {
    // nValue2 is a text-ring handle naming the upload address. Taking it frees the slot, so a
    // second call with the same handle finds it empty and does nothing.
    std::string url = GetText(data.nValue2);
    if (url.empty()) return;
    CHttpClient client(debug_);
    // szText is the local file; the result is only traced.
    int result = client.Upload(url, data.szText.str());
    LogPrint("%s upload %s result:%d", "CHttpWork::Request_UpLoad2al", data.szText.c_str(), result);
}

void CHttpWork::Request_UserPwdReset(int /*type*/, const tagRequestData& data) {
    // szAccount is the new password and szSerial the code.
    std::string body =
        FormBody().Add("uuid", Uuid()).Add("passwd", data.szAccount.str()).Add("code", data.szSerial.str()).str();
    Json::Value root;
    if (PostRequest(Url("/open/member/reset"), body, root) != 0) return;
    if (ErrorOf(root) != 0) LogPrint("%s msg:%s ", "CHttpWork::Request_UserPwdReset", Msg(root).c_str());
}

void CHttpWork::Request_Certificate_Progress(int /*type*/, const tagRequestData& data) {
    Json::Value root;
    // The uuid comes from szAccount, not from Uuid().
    if (PostRequest(Url("/open/certificate/progress"), FormBody().Add("uuid", data.szAccount.str()).str(), root) != 0)
        return;
    if (ErrorOf(root) != 0) {
        LogPrint("%s msg:%s ", "CHttpWork::Request_Certificate_Progress", Msg(root).c_str());
        return;
    }
    std::string msg = Msg(root);
    // The service's msg becomes the certification wording in the configuration, and "status" is
    // posted to the hall.
    context_->UpdateServiceConfig([&](ServiceConfig& c) { c.certificationText = msg; });
    tagRequestData result;
    result.nValue1 = jsonread::Int(Member(root, "data"), "status");
    PostResult(REQ_CERTIFICATE_PROGRESS, result, Hall(), 0);
}

void CHttpWork::Request_Certificate(int /*type*/, const tagRequestData& data) {
    // szAccount name, szSerial identity number, szText and szParam the front and back images
    std::string front = Request_UploadFile(data.szText.str(), "avatar");
    std::string back = Request_UploadFile(data.szParam.str(), "avatar");
    std::string body = FormBody()
                           .Add("uuid", Uuid())
                           .Add("name", data.szAccount.str())
                           .Add("serial", data.szSerial.str())
                           .Add("front", front)
                           .Add("back", back)
                           .str();
    Json::Value root;
    if (PostRequest(Url("/open/certificate/apply"), body, root) != 0) return;
    int error = ErrorOf(root);
    if (error != 0) LogPrint("%s msg:%s ", "CHttpWork::Request_Certificate", Msg(root).c_str());
    tagRequestData result;
    result.nValue1 = error;
    result.szText.Set(Msg(root));
    // Posted with wParam 0 whether the service accepted or refused; nValue1 holds the error. A
    // transport failure posts nothing.
    PostResult(REQ_CERTIFICATE, result, Hall(), 0);
}

void CHttpWork::Request_AccountBind(int /*type*/, const tagRequestData&) {
    Json::Value root;
    if (PostRequest(Url("/open/member/be/anchor"), FormBody().Add("uuid", Uuid()).str(), root) != 0) return;
    if (ErrorOf(root) != 0) LogPrint("%s msg:%s ", "CHttpWork::Request_AccountBind", Msg(root).c_str());
}

// Upper bounds are inclusive, in bytes: 1048576 gives "small", 1048577 gives "medium", and
// anything above 10485760 gives empty, which leaves the address as ".../image/?uuid=...".
std::string CHttpWork::UploadTier(std::uintmax_t size) {
    if (size <= 1048576) return "small";
    if (size <= 2097152) return "medium";
    if (size <= 5242880) return "big";
    if (size <= 10485760) return "large";
    return "";
}

std::string CHttpWork::Request_UploadFile(const std::string& filePath, const std::string& folder) {
    std::error_code ec;
    std::uintmax_t size = std::filesystem::file_size(filePath, ec);
    // A size that cannot be read counts as 0, which selects "small".
    if (ec) size = 0;
    // The base address comes from the context's profile URL, not from the base URLs given to Init.
    std::string url = context_->UrlUtf8(ProfileUrl::RequestFileUrl) + "/image/" + UploadTier(size) +
                      "?uuid=" + CHttpClient::Escape(Uuid()) +
                      "&folder=" + CHttpClient::Escape(folder.empty() ? "avatar" : folder);
    std::string response;
    CHttpClient client(debug_);
    client.PostMultipart(url, filePath, response);
    LogPrint("%s response :%s", "CHttpWork::Request_UploadFile", MaskJsonSecrets(response).c_str());
    // An answer shorter than 10 bytes counts as none and is not parsed.
    if (response.size() < 10) return {};
    Json::Value root;
    // The upload goes through CHttpClient directly, not PostRequest, so the envelope is classified
    // here.
    int outcome = ClassifyEnvelope(response, root);
    if (outcome == kEnvelopeNotJson || outcome == kEnvelopeNull) {
        LogPrint("%s parse error", "CHttpWork::Request_UploadFile");
        return {};
    }
    if (outcome == kEnvelopeNoError) {
        LogPrint("%s data is NULL", "CHttpWork::Request_UploadFile");
        return {};
    }
    // The address is read from the top level of the answer, not from "data".
    if (EnvelopeErrorText(root) == "0") return jsonread::Text(root, "url");
    LogPrint("%s msg:%s ", "CHttpWork::Request_UploadFile", Msg(root).c_str());
    return {};
}
