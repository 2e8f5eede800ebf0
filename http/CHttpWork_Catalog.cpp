// Catalog requests: the loader thread that fetches rooms, gift categories and gifts, levels, cars and themes one
// after another after login, and the member look-ups. Each step stores its catalog in the session context,
// writes the cache file and queues the pictures it names that are missing.
#include <algorithm>

#include "catalog/CBackLoadData.h"
#include "catalog/CatalogStore.h"
#include "context/Messages.h"
#include "context/SessionContext.h"
#include "net/CHttpClient.h"
#include "http/CHttpWork.h"
#include "net/FormBody.h"
#include "http/HttpEnvelope.h"
#include "http/JsonRead.h"
#include "log/Log.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "platform/thread.h"

using jsonread::Member;

namespace {

// The service's message text, used only in traces here.
std::string Msg(const Json::Value& root) { return jsonread::Text(root, "msg"); }

// Keeps the part after the last "/" or "\", for example "a/b\c.png" gives "c.png"; a text with no
// separator is returned whole.
std::string AfterLastSeparator(const std::string& address) {
    std::size_t cut = address.find_last_of("/\\");
    return cut == std::string::npos ? address : address.substr(cut + 1);
}

// Answers to a request that named the held version carry only what changed: replace those, keep the rest.
template <class Record, class SameKey>
void Merge(std::vector<Record>& held, const std::vector<Record>& changed, SameKey same) {
    // Records are matched by key with a linear search. For held [1:A, 2:B] and changed [2:B', 3:C]
    // the result is [1:A, 2:B', 3:C]. If a key appears twice in changed, the later record wins.
    for (const Record& r : changed) {
        auto it = std::find_if(held.begin(), held.end(), [&](const Record& h) { return same(h, r); });
        if (it != held.end())
            *it = r;
        else
            held.push_back(r);
    }
}

}  // namespace

void CHttpWork::Request_LoadResource(int /*type*/, const tagRequestData&) {
    // A new request waits here, blocking its worker, until the previous loader thread has
    // finished; only then is it replaced.
    std::lock_guard<std::mutex> lock(loaderLock_);
    if (loader_.joinable()) loader_.join();  // one loader at a time; the previous one ends by itself
    loader_ = platform::StartThread([this] { RunLoader(); });
}

void CHttpWork::JoinLoader() {
    std::lock_guard<std::mutex> lock(loaderLock_);
    if (loader_.joinable()) loader_.join();
}

// The steps run in a fixed order, and a failed step does not stop the later ones; only the theme
// step's result is used. Exceptions are caught because an exception leaving a thread function ends
// the process.
void CHttpWork::RunLoader() {
    try {
        tagRequestData none;
        Request_RoomGetBatchRoom();
        Request_Gift_CateGory(REQ_GIFT_CATEGORY, none);
        Request_LevelList();
        Request_RoomResourceCar(REQ_ROOM_RESOURCE_CAR, none);
        // The first theme is applied only when the themes arrived, chosen by the stored user's
        // gender.
        if (Request_ResourceTheme(REQ_RESOURCE_THEME, none)) ApplyFirstTheme(context_, context_->GetSelfUser().gender);
    } catch (const std::exception& e) {
        LogPrint("%s failed: %s", "CHttpWork::Request_LoadResource", e.what());
    }
}

bool CHttpWork::Request_RoomGetBatchRoom() {
    LogPrint("start get request room list.....");
    Json::Value root;
    // Either a failed exchange or a service error leaves the held room catalog unchanged.
    if (GetRequest(Url("/open/room/batch/wnd"), root) != 0 || ErrorOf(root) != 0) {
        LogPrint("get room list fail.........");
        return false;
    }
    CBackLoadData* loader = CBackLoadData::GetInstance();
    std::vector<RoomRecord> rooms;
    const Json::Value& list = Member(root, "data");
    for (Json::ArrayIndex i = 0; i < jsonread::Size(list); ++i) {
        const Json::Value& r = list[i];
        RoomRecord room;
        room.serial = jsonread::Int(r, "serial");
        room.name = jsonread::Text(r, "name");
        room.locked = jsonread::Bool(r, "lock");
        room.intro = jsonread::Text(r, "intro");
        room.notice = jsonread::Text(r, "notice");
        room.thumb = jsonread::Text(r, "thumb");
        room.settings = jsonread::Text(r, "settings");
        std::string local = loader->LocalPath(BACKLOAD_ROOM, room.thumb);
        // A thumbnail is queued only when the loader gives it a local path and that file is
        // missing.
        if (!local.empty() && !platform::FileExists(local)) loader->AddJob(BACKLOAD_ROOM, room.serial, room.thumb);
        rooms.push_back(room);
    }
    // The room list is replaced as a whole, never merged.
    context_->SetRoomCatalog(rooms);
    LogPrint("%s msg:success", "CHttpWork::Request_RoomGetBatchRoom");
    return true;
}

bool CHttpWork::Request_Gift_CateGory(int /*type*/, const tagRequestData&) {
    Json::Value root;
    if (PostRequest(Url("/open/gift/category"), FormBody().Add("uuid", Uuid()).str(), root) != 0) return false;
    if (ErrorOf(root) != 0) {
        LogPrint("@ERROR:%s msg:%s", "CHttpWork::Request_Gift_CateGory", Msg(root).c_str());
        return false;
    }
    std::vector<GiftCategory> categories;
    const Json::Value& list = Member(root, "data");
    for (Json::ArrayIndex i = 0; i < jsonread::Size(list); ++i) {
        GiftCategory category;
        category.id = jsonread::Int(list[i], "id");
        category.name = jsonread::Text(list[i], "name");
        category.visible = jsonread::Bool(list[i], "visible");
        categories.push_back(category);
    }
    context_->SetGiftCategories(categories);
    tagRequestData none;
    // The gift list runs only after the categories were stored, because gifts are matched to them
    // by name; this step's result is the gift list's result.
    return Request_Gift_List(REQ_GIFT_LIST, none);
}

bool CHttpWork::Request_Gift_List(int /*type*/, const tagRequestData&) {
    Json::Value root;
    // Version 0 asks for the full list, so the gift catalog is replaced as a whole rather than
    // merged.
    if (GetRequest(Url("/open/resource/gift/batch/wnd/0"), root) != 0) return false;
    if (ErrorOf(root) != 0) {
        LogPrint("ERRPR %s msg:%s", "CHttpWork::Request_Gift_List", Msg(root).c_str());
        return false;
    }
    std::vector<GiftCategory> categories = context_->GiftCategories();
    const Json::Value& d = Member(root, "data");
    Catalog<GiftRecord> gifts;
    gifts.version = jsonread::Int(d, "version");
    const Json::Value& list = Member(d, "gifts");
    for (Json::ArrayIndex i = 0; i < jsonread::Size(list); ++i) {
        const Json::Value& g = list[i];
        GiftRecord gift;
        gift.id = jsonread::Int(g, "id");
        gift.price = jsonread::Int(g, "price");
        gift.award = 0;
        std::string category = jsonread::Text(g, "category");
        // There is no break, so if two categories share a name, the later one's id is kept; the
        // name is then taken from the first category with that id.
        for (const GiftCategory& c : categories)
            if (c.name == category) gift.categoryId = c.id;
        for (const GiftCategory& c : categories)
            if (c.id == gift.categoryId) {
                gift.categoryName.Set(c.name);
                break;
            }
        gift.sort = jsonread::Int(g, "sort");
        gift.name.Set(jsonread::Text(g, "name"));
        gift.icon.Set(jsonread::Text(g, "icon"));
        gift.gif.Set(jsonread::Text(g, "gif"));
        gift.effect.Set(jsonread::Text(g, "effect"));
        gifts.records.push_back(gift);
    }
    context_->SetGiftCatalog(gifts);
    CBackLoadData* loader = CBackLoadData::GetInstance();
    // Missing pictures are queued for every gift before the cache file is written.
    for (const GiftRecord& gift : gifts.records) QueueMissingGiftFiles(gift, loader);
    WriteGiftCache(loader->SkinFolder(), gifts);
    return true;
}

bool CHttpWork::Request_LevelList() {
    Catalog<LevelRecord> levels = context_->LevelCatalog();
    Json::Value root;
    // The held version is sent, so the answer carries only changed levels. They are merged by role
    // and level, and the version becomes the answer's.
    if (GetRequest(Url("/open/resource/level/wnd/" + std::to_string(levels.version)), root) != 0) return false;
    if (ErrorOf(root) != 0) {
        LogPrint("%s msg:%s ", "CHttpWork::Request_LevelList", Msg(root).c_str());
        return false;
    }
    const Json::Value& d = Member(root, "data");
    std::vector<LevelRecord> changed;
    const Json::Value& list = Member(d, "list");
    for (Json::ArrayIndex i = 0; i < jsonread::Size(list); ++i) {
        const Json::Value& e = list[i];
        LevelRecord level;
        level.level = jsonread::Int(e, "level");
        level.role = jsonread::Int(e, "role");
        level.roomLimit = jsonread::Int(e, "room_limit");
        level.name.Set(jsonread::Text(e, "name"));
        level.icon.Set(jsonread::Text(e, "icon"));
        level.effect.Set(jsonread::Text(e, "effect"));
        changed.push_back(level);
    }
    levels.version = jsonread::Int(d, "version");
    Merge(levels.records, changed,
          [](const LevelRecord& a, const LevelRecord& b) { return a.role == b.role && a.level == b.level; });
    context_->SetLevelCatalog(levels);
    CBackLoadData* loader = CBackLoadData::GetInstance();
    // Files are checked for every held level, not only for the changed ones.
    for (const LevelRecord& level : levels.records) QueueMissingLevelFiles(level, loader);
    WriteLevelCache(loader->SkinFolder(), levels);
    return true;
}

bool CHttpWork::Request_RoomResourceCar(int /*type*/, const tagRequestData&) {
    Catalog<CarRecord> cars = context_->CarCatalog();
    Json::Value root;
    // Works like the level step: the held version is sent, the cars come under "gifts", and they
    // are merged by id.
    if (GetRequest(Url("/open/resource/garage/batch/" + std::to_string(cars.version)), root) != 0) return false;
    int error = ErrorOf(root);
    LogPrint("request car resource respon code:%d", error);
    if (error != 0) {
        LogPrint("%s msg:%s ", "CHttpWork::Request_RoomResourceCar", Msg(root).c_str());
        return false;
    }
    const Json::Value& d = Member(root, "data");
    std::vector<CarRecord> changed;
    const Json::Value& list = Member(d, "gifts");
    for (Json::ArrayIndex i = 0; i < jsonread::Size(list); ++i) {
        const Json::Value& e = list[i];
        CarRecord car;
        car.id = jsonread::Int(e, "id");
        car.name.Set(jsonread::Text(e, "name"));
        car.icon.Set(jsonread::Text(e, "icon"));
        std::string effect = jsonread::Text(e, "effect");
        car.effect.Set(effect);
        // Only the file name of the effect address is kept for local use; the full address stays
        // in effect.
        car.effectFile.Set(AfterLastSeparator(effect));
        changed.push_back(car);
    }
    cars.version = jsonread::Int(d, "version");
    Merge(cars.records, changed, [](const CarRecord& a, const CarRecord& b) { return a.id == b.id; });
    LogPrint("request car resource size:%d", static_cast<int>(changed.size()));
    context_->SetCarCatalog(cars);
    CBackLoadData* loader = CBackLoadData::GetInstance();
    for (const CarRecord& car : cars.records) QueueMissingCarFiles(car, loader);
    WriteCarCache(loader->SkinFolder(), cars);
    return true;
}

bool CHttpWork::Request_ResourceTheme(int /*type*/, const tagRequestData&) {
    Json::Value root;
    if (GetRequest(Url("/open/resource/theme"), root) != 0) return false;
    if (ErrorOf(root) != 0) {
        LogPrint("%s msg:%s ", "CHttpWork::Request_ResourceTheme", Msg(root).c_str());
        return false;
    }
    CBackLoadData* loader = CBackLoadData::GetInstance();
    const Json::Value& list = Member(root, "data");
    auto wide = [](const Json::Value& v) { return platform::Utf8ToUtf16(jsonread::ToText(v)); };
    for (Json::ArrayIndex i = 0; i < jsonread::Size(list); ++i) {
        const Json::Value& t = list[i];
        const Json::Value& colours = Member(t, "theme");
        const Json::Value& images = Member(t, "images");
        ThemeRecord theme;
        theme.index = jsonread::Int(t, "index");
        // The id is read with the index as its fallback.
        theme.id = jsonread::Int(t, "id", theme.index);
        if (theme.id == 0) continue;  // the built-in default is never replaced
        theme.name = wide(Member(t, "name"));
        theme.primary = wide(Member(colours, "primary"));
        theme.secondary = wide(Member(colours, "secondary"));
        // In the "button" and "list" arrays, element 1 is the normal colour and element 0 the hot
        // one.
        theme.button = wide(jsonread::Element(Member(colours, "button"), 1));
        theme.buttonHot = wide(jsonread::Element(Member(colours, "button"), 0));
        theme.list = wide(jsonread::Element(Member(colours, "list"), 1));
        theme.listHot = wide(jsonread::Element(Member(colours, "list"), 0));
        theme.gradient0 = wide(jsonread::Element(Member(colours, "gradient"), 0));
        theme.gradient1 = wide(jsonread::Element(Member(colours, "gradient"), 1));
        theme.gradient2 = wide(jsonread::Element(Member(colours, "gradient"), 2));
        // images[0] is the main picture and images[1] the picker. Only their file names are stored
        // in the theme, while the full addresses are queued for download.
        std::string main = jsonread::ToText(jsonread::Element(images, 0));
        std::string picker = jsonread::ToText(jsonread::Element(images, 1));
        theme.mainImage = platform::Utf8ToUtf16(AfterLastSeparator(main));
        theme.pickerImage = platform::Utf8ToUtf16(AfterLastSeparator(picker));
        // Each theme is stored on its own, so themes the answer leaves out stay in the table.
        context_->PutTheme(theme);
        for (const std::string& image : {main, picker}) {
            std::string local = loader->LocalPath(BACKLOAD_THEME, image);
            if (!local.empty() && !platform::FileExists(local)) loader->AddJob(BACKLOAD_THEME, theme.id, image);
        }
    }
    // The whole theme table is written, including themes held before this answer.
    WriteThemeCache(loader->SkinFolder(), context_->ThemeTable());
    return true;
}

void CHttpWork::Request_RoomResourceGift(int /*type*/, const tagRequestData&) {
    // The held gift version is sent, but the answer is only traced; nothing is stored.
    std::string body =
        FormBody().Add("platform", "wnd").Add("uuid", Uuid()).Add("version", context_->GiftCatalog().version).str();
    Json::Value root;
    if (PostRequest(Url("/open/resource/gift"), body, root) != 0) return;
    int error = ErrorOf(root);
    LogPrint("request gift resource respon success.code:%d", error);
    if (error != 0) {
        LogPrint("%s msg:%s ", "CHttpWork::Request_RoomResourceGift", Msg(root).c_str());
        return;
    }
    LogPrint("request gift resource size:%d", static_cast<int>(jsonread::Size(Member(Member(root, "data"), "gifts"))));
}

void CHttpWork::Request_GiftCatalog(int /*type*/, const tagRequestData& data) {
    Json::Value root;
    if (GetRequest(Url("/open/resource/gift/wnd/" + std::to_string(data.nValue1)), root) != 0) return;
    if (ErrorOf(root) != 0) {
        LogPrint("%s msg:%s ", "CHttpWork::Request_GiftCatalog", Msg(root).c_str());
        return;
    }
    Json::Value list;
    // The list request runs only when the window request succeeded; both answers are only traced.
    if (GetRequest(Url("/open/resource/gift/list/" + CHttpClient::Escape(data.szText.str())), list) != 0) return;
    if (ErrorOf(list) != 0) LogPrint("%s msg:%s ", "CHttpWork::Request_GiftCatalog", Msg(list).c_str());
}

void CHttpWork::Request_GiftWindow(int /*type*/, const tagRequestData& data) {
    Json::Value root;
    if (GetRequest(Url("/open/resource/gift/wnd/" + std::to_string(data.nValue1)), root) != 0) return;
    if (ErrorOf(root) != 0) LogPrint("%s msg:%s ", "CHttpWork::Request_GiftWindow", Msg(root).c_str());
}

// The member look-ups store nothing; they only trace a refusal.
void CHttpWork::Request_GetBatchMember(int /*type*/, const tagRequestData& data) {
    Json::Value root;
    if (GetRequest(Url("/open/member/batch/" + CHttpClient::Escape(data.szText.str())), root) != 0) return;
    if (ErrorOf(root) != 0) LogPrint("%s msg:%s ", "CHttpWork::Request_GetBatchMember", Msg(root).c_str());
}

void CHttpWork::Request_GetMember(int /*type*/, const tagRequestData& data) {
    Json::Value root;
    if (GetRequest(Url("/open/member/" + CHttpClient::Escape(data.szText.str())), root) != 0) return;
    if (ErrorOf(root) != 0) LogPrint("%s msg:%s ", "CHttpWork::Request_GetMember", Msg(root).c_str());
}
