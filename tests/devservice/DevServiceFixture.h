// Starts lh-devservice on free ports with a fresh data folder, and talks to it like a client would:
// a push-channel client that reads frames, and form posts to the HTTP API.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>
#include <jsoncpp/json/json.h>
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace lhdevtest {

using namespace std::chrono_literals;

struct Frame {
    std::string header;  // the 10 header bytes as received
    int kind = 0;
    std::string body;
    Json::Value json;
};

class PushClient {
  public:
    ~PushClient();
    bool Connect(int port);
    void Close();
    bool SendRaw(const std::string& bytes);
    // Waits for the next frame whose msgType (and subType, when >= 0) match; earlier frames that do not
    // match stay queued for later calls.
    std::optional<Frame> Wait(int msgType, int subType = -1, std::chrono::milliseconds timeout = 3s);
    // True when no frame of that msgType arrives within `window`.
    bool Silent(int msgType, std::chrono::milliseconds window = 400ms);
    bool Closed(std::chrono::milliseconds timeout = 3s);
    std::string client;    // from the greeting
    Json::Value greeting;  // the whole greeting (msgType 1)

  private:
    void ReadLoop();
    int fd_ = -1;
    std::thread reader_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<Frame> frames_;
    bool eof_ = false;
};

Json::Value ParseJson(const std::string& text);

// Polls `condition` for up to `timeout`: for state the service reaches a moment after the client sees it.
bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 3s);

class DevService : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Extra command-line arguments for the service; set before SetUp runs.
    std::vector<std::string> extraArgs_;
    // When set before SetUp, the service may start at most this many threads more than its user runs
    // already. Root is not bound by that limit, so under root the service runs as "nobody".
    int threadBudget_ = 0;

    Json::Value Post(const std::string& path, const httplib::Params& params);
    Json::Value Get(const std::string& path);
    Json::Value Control(const std::string& path, const Json::Value& body);
    Json::Value ControlGet(const std::string& path);

    // Connects a push client, waits for the greeting and logs in with the password "lantern".
    struct Session {
        std::unique_ptr<PushClient> push;
        std::string uuid;
        int64_t account = 0;
        Json::Value login;
    };
    Session Login(const std::string& user);
    // Posts to the API as `s`: its uuid is added to `params`.
    Json::Value Act(const Session& s, const std::string& path, httplib::Params params);
    void Join(Session& s, int serial, const std::string& password = "");
    Json::Value Balances(int64_t account);  // {"coins", "points", "bean", "level", "backpack": {id: qty}}
    std::string LogText();
    bool StopService(int* exitStatus);
    // Starts the service again on the same data folder (after StopService or KillService); new ports.
    void StartService();
    void KillService();  // SIGKILL: nothing is written on the way out

    int httpPort_ = 0, pushPort_ = 0, controlPort_ = 0;
    std::string dataDir_;
    pid_t pid_ = -1;
};

}  // namespace lhdevtest
