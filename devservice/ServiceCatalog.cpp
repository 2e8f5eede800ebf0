// Catalogs with versions: a client that names the version it holds receives only what changed since.
#include "DevLog.h"
#include "Service.h"

namespace lhdev {

namespace {

// Reads path argument index as a catalog version; throws a bad request when the argument is
// absent, is not an integer or is negative, so 0 is the lowest version a client can name.
int64_t PathVersion(const ApiRequest& r, size_t index) {
    int64_t v = 0;
    if (r.pathArgs.size() <= index || !ParseInt(r.pathArgs[index], &v) || v < 0)
        throw ApiError{kBadRequest, "bad version"};
    return v;
}

// Starts the answer {"version": current, <listKey>: []} and returns the version to send changes since:
// the one the client holds, or 0 (everything) for a version this service never issued.
int64_t OpenVersioned(Store& store, const char* catalog, int64_t held, const char* listKey, ApiResult& res) {
    // Example: the catalog stands at 7. A client holding 5 gets the rows stamped after 5, a client
    // holding 7 gets an empty list, and a client claiming 9 gets everything, because 9 was never
    // issued.
    int64_t current = store.CatalogVersion(catalog);
    res.data["version"] = static_cast<Json::Int64>(current);
    res.data[listKey] = Json::arrayValue;
    return held > current ? 0 : held;
}

}  // namespace

// Lists every stored room, not a delta. The member count comes from the live room map rooms_, so a
// room with no live entry reports 0.
ApiResult Service::RoomCatalog(const ApiRequest&) {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    ApiResult res;
    res.data = Json::arrayValue;
    for (const Room& room : store_.Rooms(0)) {
        Json::Value e;
        e["serial"] = static_cast<Json::Int64>(room.serial);
        e["name"] = room.name;
        e["lock"] = room.locked;
        e["intro"] = room.intro;
        e["notice"] = room.notice;
        e["thumb"] = FileUrl(room.thumb);
        e["settings"] = room.settings;
        // Looked up per room under mu_, the same lock that guards rooms_, so the count matches the
        // moment the list is built.
        auto it = rooms_.find(room.serial);
        e["count"] = it == rooms_.end() ? 0 : VisibleCount(it->second);
        res.data.append(e);
    }
    return res;
}

ApiResult Service::GiftCategories(const ApiRequest& r) {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    // Called only to reject callers who are not signed in; the account it yields is not used here.
    AuthForm(r);
    ApiResult res;
    res.data = Json::arrayValue;
    // Ordered by sort and then id, so categories with an equal sort value still come out in a
    // stable order.
    Stmt s(store_.db().Handle(), "SELECT id, name, visible, sort FROM gift_categories ORDER BY sort, id");
    while (s.Step()) {
        Json::Value e;
        e["id"] = static_cast<Json::Int64>(s.Int(0));
        e["name"] = s.Text(1);
        e["visible"] = static_cast<int>(s.Int(2));
        e["sort"] = static_cast<Json::Int64>(s.Int(3));
        res.data.append(e);
    }
    return res;
}

namespace {

// Shapes one gift the same way for every gift endpoint. Media paths go through FileUrl, and award
// is always sent as 0.
Json::Value GiftJson(const Gift& g, const Service& service) {
    Json::Value e;
    e["id"] = static_cast<Json::Int64>(g.id);
    e["name"] = g.name;
    e["category"] = g.categoryName;
    e["sort"] = static_cast<Json::Int64>(g.sort);
    e["price"] = static_cast<Json::Int64>(g.price);
    e["icon"] = service.FileUrl(g.icon);
    e["gif"] = service.FileUrl(g.gif);
    e["effect"] = service.FileUrl(g.effect);
    e["broadcast"] = g.broadcast;
    e["enable"] = g.enable;
    e["visible"] = g.visible;
    e["award"] = 0;
    return e;
}

}  // namespace

ApiResult Service::GiftList(const ApiRequest& r) {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    ApiResult res;
    // The version comes from the path; an absent or bad one ends the request with a bad request
    // before any gifts are read.
    int64_t since = OpenVersioned(store_, "gifts", PathVersion(r, 0), "gifts", res);
    for (const Gift& g : store_.Gifts(since)) res.data["gifts"].append(GiftJson(g, *this));
    return res;
}

ApiResult Service::GiftResource(const ApiRequest& r) {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    AuthForm(r);
    ApiResult res;
    // Unlike GiftList, this endpoint takes the held version from the form, clamped to 0..INT32_MAX
    // with 0 as the default, and requires a signed-in caller.
    int64_t since = OpenVersioned(store_, "gifts", r.form.Int("version", 0, 0, INT32_MAX), "gifts", res);
    for (const Gift& g : store_.Gifts(since)) {
        Json::Value e = GiftJson(g, *this);
        // Every entry carries an empty base64 field beside the usual gift fields.
        e["base64"] = "";
        res.data["gifts"].append(e);
    }
    return res;
}

ApiResult Service::GiftListByCategory(const ApiRequest& r) {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    ApiResult res;
    res.data = Json::arrayValue;
    // With no path argument the key is empty and every gift matches.
    std::string key = r.pathArgs.empty() ? "" : r.pathArgs[0];
    for (const Gift& g : store_.Gifts(0)) {
        int64_t id = 0;
        // The key matches a gift by category name or, when it parses as an integer, by category
        // id. Example: key "3" matches a gift in category 3 and also a gift whose category is
        // named "3".
        if (key.empty() || g.categoryName == key || (ParseInt(key, &id) && id == g.category))
            res.data.append(GiftJson(g, *this));
    }
    return res;
}

ApiResult Service::Levels(const ApiRequest& r) {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    ApiResult res;
    // Levels answer under "list", not "gifts", and use their own catalog version.
    int64_t since = OpenVersioned(store_, "levels", PathVersion(r, 0), "list", res);
    Stmt s(
        store_.db().Handle(),
        "SELECT level, role, room_limit, name, icon, effect, points FROM levels WHERE version>? ORDER BY role, level");
    s.Bind(1, since);
    while (s.Step()) {
        Json::Value e;
        e["level"] = static_cast<Json::Int64>(s.Int(0));
        e["role"] = static_cast<Json::Int64>(s.Int(1));
        e["room_limit"] = static_cast<Json::Int64>(s.Int(2));
        e["name"] = s.Text(3);
        e["icon"] = FileUrl(s.Text(4));
        e["effect"] = FileUrl(s.Text(5));
        e["points"] = static_cast<Json::Int64>(s.Int(6));
        res.data["list"].append(e);
    }
    return res;
}

ApiResult Service::Cars(const ApiRequest& r) {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    ApiResult res;
    int64_t since = OpenVersioned(store_, "cars", PathVersion(r, 0), "gifts", res);  // cars travel as "gifts"
    Stmt s(store_.db().Handle(), "SELECT id, name, price, icon, effect FROM cars WHERE version>? ORDER BY id");
    s.Bind(1, since);
    while (s.Step()) {
        Json::Value e;
        e["id"] = static_cast<Json::Int64>(s.Int(0));
        e["name"] = s.Text(1);
        e["price"] = static_cast<Json::Int64>(s.Int(2));
        e["icon"] = FileUrl(s.Text(3));
        e["effect"] = FileUrl(s.Text(4));
        res.data["gifts"].append(e);
    }
    return res;
}

ApiResult Service::Themes(const ApiRequest&) {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    ApiResult res;
    res.data = Json::arrayValue;
    // Each hot colour column is selected before its plain partner, so below, index 0 of "button"
    // and "list" is the hot colour.
    Stmt s(store_.db().Handle(),
           "SELECT id, idx, name, primary_c, secondary_c, button_hot, button, list_hot, list, gradient0, gradient1, "
           "gradient2, image_main, image_picker FROM themes ORDER BY idx, id");
    while (s.Step()) {
        Json::Value e;
        e["id"] = static_cast<Json::Int64>(s.Int(0));
        e["index"] = static_cast<Json::Int64>(s.Int(1));
        e["name"] = s.Text(2);
        e["theme"]["primary"] = s.Text(3);
        e["theme"]["secondary"] = s.Text(4);
        e["theme"]["button"].append(s.Text(5));
        e["theme"]["button"].append(s.Text(6));
        e["theme"]["list"].append(s.Text(7));
        e["theme"]["list"].append(s.Text(8));
        e["theme"]["gradient"].append(s.Text(9));
        e["theme"]["gradient"].append(s.Text(10));
        e["theme"]["gradient"].append(s.Text(11));
        // Theme pictures are relative: the client puts its icon address in front.
        e["images"].append(s.Text(12));
        e["images"].append(s.Text(13));
        res.data.append(e);
    }
    return res;
}

// Stamps one catalog row with a newly bumped catalog version, so delta clients see it again. It
// returns that version, or 0 with error set when the request is bad. For gifts, cars and rooms it
// also returns 0 when the last UPDATE touched no row.
int Service::ControlTouchCatalog(const Json::Value& request, std::string* error) {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    std::string catalog = request["catalog"].isString() ? request["catalog"].asString() : "";
    // price -1 marks "not given"; role defaults to 0, which is used when the levels catalog is
    // named without a role.
    int64_t id = 0, price = -1, role = 0;
    if (!TryJsonInt(request, "id", INT64_MIN, INT64_MAX, &id)) {
        *error = "name \"catalog\" (gifts, cars, levels, rooms) and an integer \"id\"";
        return 0;
    }
    // A negative price would let a gift credit its giver; a huge one overflows price x count.
    if (request.isMember("price") && !TryJsonInt(request, "price", 0, kMaxGiftPrice, &price)) {
        *error = "\"price\" must be an integer 0.." + std::to_string(kMaxGiftPrice);
        return 0;
    }
    if (request.isMember("role") && !TryJsonInt(request, "role", INT32_MIN, INT32_MAX, &role)) {
        *error = "\"role\" must be an integer";
        return 0;
    }
    // The catalog version is bumped before the row is looked up, so an id that matches nothing
    // still raises the catalog version.
    if (catalog == "gifts" || catalog == "cars" || catalog == "rooms") {
        int64_t v = store_.BumpCatalog(catalog);
        // Rooms are keyed by serial; gifts and cars are keyed by id.
        const char* sql = catalog == "gifts"  ? "UPDATE gifts SET version=? WHERE id=?"
                          : catalog == "cars" ? "UPDATE cars SET version=? WHERE id=?"
                                              : "UPDATE rooms SET version=? WHERE serial=?";
        store_.db().Run(sql, v, id);
        // A price is applied only to gifts, and then Changes() reports on this price UPDATE rather
        // than on the version UPDATE.
        if (catalog == "gifts" && price >= 0) store_.db().Run("UPDATE gifts SET price=? WHERE id=?", price, id);
        return store_.db().Changes() > 0 ? static_cast<int>(v) : 0;
    }
    // For levels, id names the level within the given role.
    if (catalog == "levels") {
        int64_t v = store_.BumpCatalog(catalog);
        store_.db().Run("UPDATE levels SET version=? WHERE role=? AND level=?", v, role, id);
        // This branch returns the new version whether or not a level row matched.
        return static_cast<int>(v);
    }
    *error = "unknown catalog";
    return 0;
}

}  // namespace lhdev
