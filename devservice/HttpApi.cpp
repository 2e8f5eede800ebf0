/*
 * Serves the "/open/" API, files from a directory, HTML pages, and a second listener with a JSON
 * control interface for tests. Each API route is wrapped by Api(), which turns a Service call or a
 * thrown ApiError into one {"error","msg","data"} envelope. Both listeners share one Faults table:
 * the control server fills it, and the API server's pre-routing hook consumes an entry on every
 * request before any route runs. Routes are registered in the constructors, before Start() begins
 * serving. The catch-all routes are registered last, so every specific pattern is tried before
 * them.
 */
#include "HttpApi.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

#include "DevLog.h"

namespace lhdev {

namespace {

// Size of the API server's thread pool; a worker stays with its connection for up to the
// keep-alive count set below.
constexpr int kHttpWorkers = 64;
// Upper bound on the byte ranges one request may ask for, enforced in the pre-routing hook.
constexpr size_t kMaxRanges = 16;

// Parameter names whose values Describe never logs in full: the first three become "****", the
// others go through MaskSecret.
const std::set<std::string> kSecretFields = {"passwd", "password", "code", "token", "uuid", "client"};

// Every API answer has this shape; on success error is kOk and data holds the handler's result.
std::string Envelope(int error, const std::string& msg, const Json::Value& data) {
    Json::Value root;
    root["error"] = error;
    root["msg"] = msg;
    root["data"] = data;
    return CompactJson(root);
}

// True only for exactly 32 hex digits in either case; Describe masks path segments of that form.
bool IsHex32(const std::string& s) {
    if (s.size() != 32) return false;
    for (char c : s)
        if (!isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// Path and parameters for the log, with sessions, passwords and codes masked.
std::string Describe(const httplib::Request& req) {
    // Splits the path on '/' and masks each hex segment; the leading empty segment keeps the
    // leading slash, and "start <= size" keeps a trailing one: "/a/" yields "", "a", "" and comes
    // back as "/a/".
    std::string path;
    size_t start = 0;
    while (start <= req.path.size()) {
        size_t slash = req.path.find('/', start);
        std::string seg = req.path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        path += IsHex32(seg) ? MaskSecret(seg) : seg;
        if (slash == std::string::npos) break;
        path += '/';
        start = slash + 1;
    }
    std::string params;
    for (const auto& [k, v] : req.params) {
        params += ' ';
        params += k;
        params += '=';
        // A secret name hides its value entirely or through MaskSecret; any other value goes
        // through OneLine with a limit of 80.
        params += kSecretFields.count(k) ? (k == "passwd" || k == "password" || k == "code" ? "****" : MaskSecret(v))
                                         : OneLine(v, 80);
    }
    return path + params;
}

// Matches on the exact lower-case suffix, so "a.PNG" or "a.jpeg" are served as octet-stream.
const char* MimeOf(const std::string& path) {
    auto ends = [&](const char* ext) {
        size_t n = std::strlen(ext);
        return path.size() >= n && path.compare(path.size() - n, n, ext) == 0;
    };
    if (ends(".png")) return "image/png";
    if (ends(".jpg")) return "image/jpeg";
    if (ends(".gif")) return "image/gif";
    if (ends(".html")) return "text/html; charset=utf-8";
    return "application/octet-stream";
}

// Accepts only relative paths of at most 200 characters made of letters, digits, '/', '_', '-' and
// '.', with no ".." anywhere: "img/a.png" passes, while "../x", "/x", "a b" and even "a..b" fail.
bool SafeRelativePath(const std::string& p) {
    if (p.empty() || p.size() > 200 || p[0] == '/' || p.find("..") != std::string::npos) return false;
    for (char c : p)
        if (!isalnum(static_cast<unsigned char>(c)) && c != '/' && c != '_' && c != '-' && c != '.') return false;
    return true;
}

// Reads a whole regular file into *out; missing paths and directories return false before the file
// is opened.
bool ReadFile(const std::string& path, std::string* out) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    *out = ss.str();
    // Success when the stream is still good or stopped only at end of file.
    return static_cast<bool>(in) || in.eof();
}

// An error envelope for answers no handler gave.
void ErrorReply(httplib::Response& res, int code, const std::string& msg) {
    // The logger reads this header back to add "error=" to the access line.
    res.set_header("X-Lh-Error", std::to_string(code));
    res.set_content(Envelope(code, msg, Json::Value(Json::objectValue)), "application/json");
}

}  // namespace

void Faults::Set(const std::string& path, const Fault& f) {
    std::lock_guard<std::mutex> lock(mu_);
    // A second Set for the same path replaces the earlier fault.
    faults_[path] = f;
}

void Faults::Clear(const std::string& path) {
    std::lock_guard<std::mutex> lock(mu_);
    if (path.empty())
        faults_.clear();
    else
        faults_.erase(path);
}

bool Faults::Take(const std::string& path, Fault* out) {
    std::lock_guard<std::mutex> lock(mu_);
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        const std::string& key = it->first;
        bool match = key == path || (!key.empty() && key.back() == '*' &&
                                     path.compare(0, key.size() - 1, key, 0, key.size() - 1) == 0);
        if (!match) continue;
        *out = it->second;
        // The fault is already copied out. With a count of 2, the first match leaves 1 and the
        // second removes the entry. A count of -1 is never decremented.
        if (it->second.remaining > 0 && --it->second.remaining == 0) faults_.erase(it);
        return true;
    }
    return false;
}

bool HttpListener::Start(const std::string& bindAddress, int port, std::string* error) {
    // Port 0 lets the library choose a port and report it. Otherwise the given port is kept when
    // binding succeeds, and -1 marks a failure, so port_ <= 0 always means failure.
    port_ = port == 0 ? server_.bind_to_any_port(bindAddress) : (server_.bind_to_port(bindAddress, port) ? port : -1);
    if (port_ <= 0) {
        if (error) *error = "cannot listen on " + what_ + " port " + std::to_string(port);
        return false;
    }
    // The queue is lengthened after bind and before the accept loop starts on the thread.
    server_.WidenBacklog();
    // listen_after_bind runs the accept loop on thread_ until Stop().
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    return true;
}

void HttpListener::Stop() {
    // StopAll first wakes every connection's waits, so the join below finishes within about one
    // wait slice.
    server_.StopAll();
    if (thread_.joinable()) thread_.join();
}

HttpApi::HttpApi(Service& service, Faults& faults, const std::string& filesDir)
    : HttpListener("HTTP"), service_(service), faults_(faults), filesDir_(filesDir) {
    // Workers serve one connection each; enough that a few slow clients leave plenty for the rest.
    server_.new_task_queue = [] { return new httplib::ThreadPool(kHttpWorkers); };
    // Each connection serves at most 100 requests, bodies are limited to 12 MiB (image uploads
    // included), a single read wait lasts up to 10 s, and an idle keep-alive connection is kept
    // for 5 s between requests.
    server_.set_tcp_nodelay(true);
    server_.set_keep_alive_max_count(100);
    server_.set_payload_max_length(12 * 1024 * 1024);
    server_.set_read_timeout(10, 0);
    server_.set_keep_alive_timeout(5);
    // Logs the masked path and parameters, the status, and the envelope error when a handler set
    // one.
    server_.set_logger([](const httplib::Request& req, const httplib::Response& res) {
        std::string err = res.get_header_value("X-Lh-Error");
        Logf("http", "%s %s -> %d%s%s", req.method.c_str(), Describe(req).c_str(), res.status,
             err.empty() ? "" : " error=", err.c_str());
    });
    // Any exception escaping a handler becomes a 500 with an error envelope. Exceptions not
    // derived from std::exception are logged as "unknown".
    server_.set_exception_handler([](const httplib::Request& req, httplib::Response& res, std::exception_ptr ep) {
        std::string what = "unknown";
        try {
            // Rethrowing is the only way to reach the message inside an exception_ptr.
            if (ep) std::rethrow_exception(ep);
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
        }
        Logf("http", "%s %s failed: %s", req.method.c_str(), req.path.c_str(), what.c_str());
        res.status = 500;
        ErrorReply(res, kServerError, "服务器内部错误");
    });
    // Runs before route matching on every request, so the range cap also covers faulted, file and
    // page paths.
    server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        // Each range costs a part of the answer: a long list would turn a small file into a huge reply.
        if (req.ranges.size() > kMaxRanges) {
            Logf("http", "%s %s: %zu ranges asked, at most %zu served", req.method.c_str(), req.path.c_str(),
                 req.ranges.size(), kMaxRanges);
            res.status = 416;
            ErrorReply(res, kBadRequest, "too many ranges: at most " + std::to_string(kMaxRanges));
            // The library cuts every answer it routed into the asked ranges, this refusal too; the request
            // is its own non-const object, handed to this hook as const.
            const_cast<httplib::Request&>(req).ranges.clear();
            return httplib::Server::HandlerResponse::Handled;
        }
        Faults::Fault f;
        // Paths without a fault go on to normal routing.
        if (!faults_.Take(req.path, &f)) return httplib::Server::HandlerResponse::Unhandled;
        Logf("http", "%s %s: injected fault (delay %d ms, status %d, error %d)", req.method.c_str(), req.path.c_str(),
             f.delayMs, f.httpStatus, f.apiError);
        // The sleep holds this worker and ends early when the server stops. A fault with only a
        // delay then falls through to the real handler.
        if (f.delayMs > 0) server_.SleepUnlessStopping(std::chrono::milliseconds(f.delayMs));
        // An answer given here leaves the request body unread on the connection: close it, or the client's
        // next request on it would be read from the middle of that body.
        if (f.httpStatus || f.apiError) res.set_header("Connection", "close");
        // When both are set, httpStatus wins, and its answer has an empty body.
        if (f.httpStatus) {
            res.status = f.httpStatus;
            return httplib::Server::HandlerResponse::Handled;
        }
        if (f.apiError) {
            ErrorReply(res, f.apiError, f.msg.empty() ? "injected error" : f.msg);
            return httplib::Server::HandlerResponse::Handled;
        }
        // Delay-only fault: the request is answered normally once the sleep is done.
        return httplib::Server::HandlerResponse::Unhandled;
    });
    Routes();
}

// Adapts a Handler to the library. Query and form parameters become a Form that keeps repeated
// names, and regex groups 1..n become pathArgs: "/open/member/([0-9]+)" on "/open/member/42" gives
// {"42"}. An ApiError sets code and msg and leaves data as an empty object. Other exceptions reach
// the exception handler.
void HttpApi::Api(const char* method, const std::string& pattern, Handler h) {
    auto handler = [h](const httplib::Request& req, httplib::Response& res) {
        ApiRequest ar;
        ar.form = Form(std::multimap<std::string, std::string>(req.params.begin(), req.params.end()));
        for (size_t i = 1; i < req.matches.size(); ++i) ar.pathArgs.push_back(req.matches[i]);
        int code = kOk;
        std::string msg;
        Json::Value data(Json::objectValue);
        try {
            ApiResult r = h(ar);
            msg = r.msg;
            data = r.data;
        } catch (const ApiError& e) {
            code = e.code;
            msg = e.msg;
        }
        // Lets pages from other origins read the answer; their preflight OPTIONS requests are
        // answered by the catch-all at the end of Routes().
        res.set_header("Access-Control-Allow-Origin", "*");
        res.set_header("X-Lh-Error", std::to_string(code));
        res.set_content(Envelope(code, msg, data), "application/json; charset=utf-8");
    };
    // Any method other than "GET" is registered as POST.
    if (std::string(method) == "GET")
        server_.Get(pattern, handler);
    else
        server_.Post(pattern, handler);
}

// Each pattern is matched against the whole path. Where one Service method serves several paths, a
// lambda passes the fixed mode for that path, e.g. RoomManagement gets 0, 1 or -1 and
// RoomBlacklist 0, 1 or 2.
void HttpApi::Routes() {
    Service& s = service_;
    using R = const ApiRequest&;
    // Account.
    Api("POST", "/open/login", &Service::Login);
    Api("POST", "/open/sms/([A-Za-z]+)", &Service::SmsCode);
    Api("POST", "/open/reconnect", &Service::Reconnect);
    Api("POST", "/open/resource/base", &Service::ServiceConfig_);
    Api("POST", "/open/logout", &Service::Logout);
    Api("POST", "/open/destroy", &Service::Destroy);
    Api("POST", "/open/member/profile/([0-9]+)", &Service::MemberProfile);
    Api("POST", "/open/member/update/?", &Service::MemberUpdate);
    Api("POST", "/open/member/reset", &Service::MemberReset);
    Api("POST", "/open/certificate/progress", &Service::CertificateProgress);
    Api("POST", "/open/certificate/apply", &Service::CertificateApply);
    Api("POST", "/open/member/be/anchor", &Service::BeAnchor);
    Api("GET", "/open/member/batch/?([0-9,]*)", &Service::MemberBatch);
    Api("GET", "/open/member/([0-9]+)", &Service::Member);
    // Rooms.
    Api("POST", "/open/room/wnd/join", &Service::RoomJoin);
    Api("POST", "/open/room/wnd/leave", &Service::RoomLeave);
    Api("GET", "/open/room/summary/([0-9]+)/([^/]+)", &Service::RoomSummary);
    Api("POST", "/open/room/welcome", &Service::RoomWelcome);
    Api("POST", "/open/room/device/find", &Service::DeviceFind);
    Api("POST", "/open/room/device/status", &Service::DeviceStatus);
    Api("POST", "/open/room/wnd/kickout", &Service::RoomKickout);
    Api("POST", "/open/room/say", &Service::RoomSay);
    Api("POST", "/open/room/ban/set", [&s](R r) { return s.RoomBan(r, true); });
    Api("POST", "/open/room/ban/delete", [&s](R r) { return s.RoomBan(r, false); });
    Api("POST", "/open/room/management/list", [&s](R r) { return s.RoomManagement(r, 0); });
    Api("POST", "/open/room/management/set", [&s](R r) { return s.RoomManagement(r, 1); });
    Api("POST", "/open/room/management/delete", [&s](R r) { return s.RoomManagement(r, -1); });
    Api("POST", "/open/room/wnd/seal", &Service::RoomSeal);
    Api("POST", "/open/room/wnd/info", &Service::RoomInfo);
    Api("POST", "/open/room/greetings", &Service::RoomGreetings);
    Api("POST", "/open/room/notice", &Service::RoomNotice);
    Api("POST", "/open/room/blacklist/list", [&s](R r) { return s.RoomBlacklist(r, 0); });
    Api("POST", "/open/room/blacklist/save", [&s](R r) { return s.RoomBlacklist(r, 1); });
    Api("POST", "/open/room/blacklist/del", [&s](R r) { return s.RoomBlacklist(r, 2); });
    // Seats.
    Api("POST", "/open/room/wnd/takeseat", &Service::TakeSeat);
    Api("POST", "/open/room/wnd/leaveseat", &Service::LeaveSeat);
    Api("POST", "/open/room/wnd/force", &Service::ForceSeat);
    Api("POST", "/open/room/wnd/link", &Service::LinkMic);
    Api("POST", "/open/room/wnd/secretSeat", &Service::SecretSeat);
    // Consumption.
    Api("POST", "/open/resource/packets", &Service::Backpack);
    Api("POST", "/open/consume/packet", &Service::SendFromBackpack);
    Api("POST", "/open/consume/giving", &Service::Giving);
    Api("POST", "/open/consume/batch", &Service::BatchGiving);
    Api("POST", "/open/consume/redpacket", &Service::RedPacket);
    Api("POST", "/open/room/horn", [&s](R r) { return s.Horn(r, false); });
    Api("POST", "/open/broadcast/horn", [&s](R r) { return s.Horn(r, true); });
    Api("POST", "/open/room/dice", &Service::Dice);
    Api("POST", "/open/reports/giving", [&s](R r) { return s.Reports(r, true); });
    Api("POST", "/open/reports/receive", [&s](R r) { return s.Reports(r, false); });
    // Catalogs.
    Api("GET", "/open/room/batch/wnd", &Service::RoomCatalog);
    Api("POST", "/open/gift/category", &Service::GiftCategories);
    Api("GET", "/open/resource/gift/batch/wnd/([0-9]+)", &Service::GiftList);
    Api("GET", "/open/resource/gift/wnd/([0-9]+)", &Service::GiftList);
    Api("GET", "/open/resource/gift/list/([^/]*)", &Service::GiftListByCategory);
    Api("POST", "/open/resource/gift", &Service::GiftResource);
    Api("GET", "/open/resource/level/wnd/([0-9]+)", &Service::Levels);
    Api("GET", "/open/resource/garage/batch/([0-9]+)", &Service::Cars);
    Api("GET", "/open/resource/theme", &Service::Themes);

    // Files.
    server_.Get("/files/(.+)", [this](const httplib::Request& req, httplib::Response& res) {
        std::string rel = req.matches[1];
        std::string content;
        if (!SafeRelativePath(rel) || !ReadFile(filesDir_ + "/" + rel, &content)) {
            res.status = 404;
            res.set_content("not found", "text/plain");
            return;
        }
        // The whole file is held in memory; any asked ranges (at most kMaxRanges) are cut from it
        // by the library.
        res.set_content(content, MimeOf(rel));
    });
    // Expects a multipart field "file" plus "uuid" and "folder" parameters; the path word is not
    // used here. The answer is not the standard envelope: error, msg and url sit at the top level.
    // Success means UploadImage returned a non-empty url.
    server_.Post("/files/image/([a-z]*)", [this](const httplib::Request& req, httplib::Response& res) {
        Json::Value out;
        std::string error;
        std::string url;
        if (!req.has_file("file")) {
            error = "missing file";
        } else {
            auto file = req.get_file_value("file");
            url = service_.UploadImage(req.get_param_value("uuid"), req.get_param_value("folder"), file.filename,
                                       file.content, &error);
        }
        out["error"] = url.empty() ? kBadRequest : kOk;
        out["msg"] = url.empty() ? error : "success";
        out["url"] = url;
        res.set_header("X-Lh-Error", std::to_string(out["error"].asInt()));
        res.set_content(CompactJson(out), "application/json");
    });

    // Pages.
    auto lobby = [this](const httplib::Request&, httplib::Response& res) {
        res.set_content(service_.LobbyHtml(), "text/html; charset=utf-8");
    };
    server_.Get("/", lobby);
    server_.Get("/home/wnd/lobby/?", lobby);
    server_.Get("/home/wnd/wxlogin/callback/?", [this](const httplib::Request& req, httplib::Response& res) {
        std::string body = service_.WechatCallback(req.get_param_value("code"));
        // An empty body from the service means the code was not accepted, and the answer is an
        // empty 404.
        if (body.empty()) res.status = 404;
        res.set_content(body, "text/plain; charset=utf-8");
    });
    server_.Get("/home/wnd/wxlogin/scan/([A-Za-z0-9_]+)/?",
                [this](const httplib::Request& req, httplib::Response& res) {
                    res.set_content(service_.WechatPageHtml("scan", req.matches[1]), "text/html; charset=utf-8");
                });
    server_.Get("/home/wnd/wxlogin/?", [this](const httplib::Request&, httplib::Response& res) {
        res.set_content(service_.WechatPageHtml("", ""), "text/html; charset=utf-8");
    });
    // Registered after the wxlogin routes, so those keep their own handlers. The tail is split on
    // '/' with empty parts dropped: "/home/wnd/profile/12//x/" gives name "profile" and rest
    // {"12","x"}. An absent tail gives an empty list.
    server_.Get("/home/wnd/([A-Za-z0-9_-]+)(/.*)?", [this](const httplib::Request& req, httplib::Response& res) {
        std::vector<std::string> rest;
        std::string tail = req.matches.size() > 2 ? std::string(req.matches[2]) : "";
        std::stringstream ss(tail);
        std::string part;
        while (std::getline(ss, part, '/'))
            if (!part.empty()) rest.push_back(part);
        res.set_content(service_.AccountPageHtml(req.matches[1], rest), "text/html; charset=utf-8");
    });

    // Anything else: an error envelope, never a crash.
    auto unknown = [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        ErrorReply(res, kNotFound, "unknown path or method");
    };
    server_.Get(".*", unknown);
    server_.Post(".*", unknown);
    server_.Put(".*", unknown);
    server_.Delete(".*", unknown);
    // Answers CORS preflight for any path with 204, allowing GET and POST with a Content-Type
    // header.
    server_.Options(".*", [](const httplib::Request&, httplib::Response& res) {
        res.status = 204;
        res.set_header("Access-Control-Allow-Origin", "*");
        res.set_header("Access-Control-Allow-Methods", "GET, POST");
        res.set_header("Access-Control-Allow-Headers", "Content-Type");
    });
}

// ---- control interface ----------------------------------------------------------------------------

ControlApi::ControlApi(Service& service, Faults& faults) : HttpListener("control"), service_(service), faults_(faults) {
    // Logs the raw request body, up to 200 characters, without masking.
    server_.set_logger([](const httplib::Request& req, const httplib::Response& res) {
        Logf("control", "%s %s -> %d %s", req.method.c_str(), req.path.c_str(), res.status,
             OneLine(req.body, 200).c_str());
    });
    Routes();
}

void ControlApi::Routes() {
    auto reply = [](httplib::Response& res, int status, const Json::Value& body) {
        res.status = status;
        res.set_content(CompactJson(body), "application/json");
    };
    // Accepts only a body that parses as a JSON object; arrays, scalars and empty bodies are
    // refused.
    auto parse = [](const httplib::Request& req, Json::Value* out) {
        Json::CharReaderBuilder b;
        std::string err;
        std::unique_ptr<Json::CharReader> r(b.newCharReader());
        return r->parse(req.body.data(), req.body.data() + req.body.size(), out, &err) && out->isObject();
    };
    // Every control refusal is a 400 carrying {"ok":false,"error":why}.
    auto failure = [reply](httplib::Response& res, const std::string& why) {
        Json::Value v;
        v["ok"] = false;
        v["error"] = why;
        reply(res, 400, v);
    };
    server_.Get("/control/state", [this, reply](const httplib::Request&, httplib::Response& res) {
        reply(res, 200, service_.ControlState());
    });
    server_.Get("/control/user", [this, reply](const httplib::Request& req, httplib::Response& res) {
        // A missing or non-numeric account parses as 0.
        int64_t account = std::atoll(req.get_param_value("account").c_str());
        Json::Value v = service_.ControlUser(account);
        // A null answer from the service means no such user and gives 404.
        reply(res, v.isNull() ? 404 : 200, v);
    });
    server_.Get("/control/sms", [this, reply](const httplib::Request& req, httplib::Response& res) {
        Json::Value v;
        v["code"] = service_.ControlSmsCode(req.get_param_value("mobile"));
        // An empty code means none was found for the mobile number and gives 404.
        reply(res, v["code"].asString().empty() ? 404 : 200, v);
    });
    // Calls that hand a JSON object to the service and answer with the number it returns, or its error.
    using Counting = int (Service::*)(const Json::Value&, std::string*);
    // Builds a handler around a Service member that returns a count and reports failure through a
    // string. A non-empty error gives 400. Otherwise "ok" is true when okWhenZero is set or the
    // count is positive, and the count is stored under `key`.
    auto counting = [=](Counting op, const char* key, bool okWhenZero) {
        return [=](const httplib::Request& req, httplib::Response& res) {
            Json::Value body, v;
            std::string error;
            if (!parse(req, &body)) return failure(res, "body must be a JSON object");
            int n = (service_.*op)(body, &error);
            if (!error.empty()) return failure(res, error);
            v["ok"] = okWhenZero || n > 0;
            v[key] = n;
            reply(res, 200, v);
        };
    };
    server_.Post("/control/push", counting(&Service::ControlPush, "sent", true));
    server_.Post("/control/drop", counting(&Service::ControlDrop, "dropped", true));
    server_.Post("/control/accept", [=](const httplib::Request& req, httplib::Response& res) {
        Json::Value body, v;
        // Only a real JSON boolean is accepted, not 0/1 or "true".
        if (!parse(req, &body) || !body["accept"].isBool()) return failure(res, "name \"accept\": true or false");
        service_.SetAccepting(body["accept"].asBool());
        v["ok"] = true;
        reply(res, 200, v);
    });
    // {"path":P,"clear":true} removes P's fault, or every fault when P is empty; any other body
    // sets one. For example {"path":"/open/login","status":503,"count":2} makes the next two
    // logins answer 503 with an empty body.
    server_.Post("/control/fault", [=](const httplib::Request& req, httplib::Response& res) {
        Json::Value body, v;
        if (!parse(req, &body) || !body["path"].isString()) return failure(res, "name \"path\"");
        // Any value convertible to a boolean and true, such as 1, counts as a clear request.
        if (body["clear"].isConvertibleTo(Json::booleanValue) && body["clear"].asBool()) {
            faults_.Clear(body["path"].asString());
        } else {
            Faults::Fault f;
            int64_t delay = 0, status = 0, apiError = 0, count = -1;
            // An absent key keeps its default; a present one must pass TryJsonInt within [low,
            // high].
            auto number = [&](const char* key, int64_t low, int64_t high, int64_t* out) {
                return !body.isMember(key) || TryJsonInt(body, key, low, high, out);
            };
            if (!number("delay_ms", 0, 60000, &delay)) return failure(res, "delay_ms must be 0..60000");
            if (!number("status", 0, 999, &status) || !number("error", INT32_MIN, INT32_MAX, &apiError) ||
                !number("count", -1, INT32_MAX, &count))
                return failure(res, "status, error and count must be integers");
            if (body.isMember("msg") && !body["msg"].isString()) return failure(res, "msg must be text");
            f.delayMs = static_cast<int>(delay);
            f.httpStatus = static_cast<int>(status);
            f.apiError = static_cast<int>(apiError);
            // An absent msg becomes empty, and the injected envelope then falls back to "injected
            // error".
            f.msg = body.get("msg", "").asString();
            f.remaining = static_cast<int>(count);
            faults_.Set(body["path"].asString(), f);
        }
        v["ok"] = true;
        reply(res, 200, v);
    });
    // Answers with the version number; ok is false when the service returns 0 or less.
    server_.Post("/control/catalog/touch", counting(&Service::ControlTouchCatalog, "version", false));
    auto unknown = [=](const httplib::Request&, httplib::Response& res) { failure(res, "unknown control path"); };
    server_.Get(".*", unknown);
    server_.Post(".*", unknown);
}

}  // namespace lhdev
