// cpp-httplib's server with the connection handling a public service needs: the request head must
// arrive within a deadline (so clients that trickle bytes cannot hold workers), answers go out without
// Nagle's delay, the listen queue is as long as the system allows, and Stop() ends every connection
// within a fraction of a second, whatever its client is doing.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>

namespace lhdev {

class HttpServer : public httplib::Server {
  public:
    static constexpr auto kHeadDeadline = std::chrono::seconds(5);
    static constexpr auto kBodyDeadline = std::chrono::seconds(120);

    // After bind: lengthens the listen queue the library made.
    void WidenBacklog();
    // Makes every connection end at its next read or wait, then stops the server.
    void StopAll();
    bool Stopping() const { return stopping_; }
    // Sleeps for `duration`, or less when the server stops meanwhile.
    void SleepUnlessStopping(std::chrono::milliseconds duration) const;

  private:
    bool process_and_close_socket(socket_t sock) override;
    // Waits up to the keep-alive time for the next request; false when there is none or the server stops.
    bool WaitForRequest(socket_t sock, bool buffered) const;

    std::atomic<bool> stopping_{false};
};

}  // namespace lhdev
