// The HTTP side of the service: the "/open/" API with its answer envelope, the files under "/files/",
// the web pages under "/home/wnd/", and a separate control interface for tests.
#pragma once

#include <httplib.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "HttpServer.h"
#include "Service.h"

namespace lhdev {

// Injected misbehaviour of API paths, set through the control interface.
class Faults {
  public:
    struct Fault {
        int delayMs = 0;
        int httpStatus = 0;  // answer with this status and an empty body
        int apiError = 0;    // answer with this envelope error
        std::string msg;
        int remaining = -1;  // requests left to affect; -1 = until cleared
    };
    void Set(const std::string& path, const Fault& f);
    void Clear(const std::string& path);  // empty path clears all
    // Takes the fault for `path` (exact, or a pattern ending in "*"), counting it down.
    bool Take(const std::string& path, Fault* out);

  private:
    std::mutex mu_;
    std::map<std::string, Fault> faults_;
};

// One HTTP server on a thread of its own.
class HttpListener {
  public:
    // Binds and starts serving; port 0 picks a free port (see Port()).
    bool Start(const std::string& bindAddress, int port, std::string* error);
    void Stop();
    int Port() const { return port_; }

  protected:
    explicit HttpListener(std::string what) : what_(std::move(what)) {}
    HttpServer server_;

  private:
    std::string what_;  // for the error text
    std::thread thread_;
    int port_ = 0;
};

class HttpApi : public HttpListener {
  public:
    HttpApi(Service& service, Faults& faults, const std::string& filesDir);

  private:
    using Handler = std::function<ApiResult(const ApiRequest&)>;
    void Api(const char* method, const std::string& pattern, Handler h);
    void Api(const char* method, const std::string& pattern, ApiResult (Service::*op)(const ApiRequest&)) {
        Api(method, pattern, [this, op](const ApiRequest& r) { return (service_.*op)(r); });
    }
    void Routes();

    Service& service_;
    Faults& faults_;
    std::string filesDir_;
};

class ControlApi : public HttpListener {
  public:
    ControlApi(Service& service, Faults& faults);

  private:
    void Routes();

    Service& service_;
    Faults& faults_;
};

}  // namespace lhdev
