#pragma once
// A blocking TCP client socket. Connect can be abandoned from another thread through its stop flag; Shutdown from
// another thread wakes a blocked Send or Recv, which then fail. The descriptor is closed by the destructor only,
// so a thread that still holds the object never sees a reused descriptor.

#include <atomic>
#include <cstddef>
#include <string>

namespace platform {

class TcpSocket {
  public:
    TcpSocket() = default;
    ~TcpSocket();
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    enum class ConnectResult { kConnected, kUnresolved, kFailed, kStopped };
    // Resolves host (name or address) at this call and connects to the first address that accepts. Waits without
    // a time limit of its own, but gives up within about 100 ms once *stop becomes true. error receives errno.
    ConnectResult Connect(const std::string& host, int port, const std::atomic<bool>* stop, int* error = nullptr);
    // Writes every byte; returns the count written (less than size only when the connection failed).
    std::size_t SendAll(const char* data, std::size_t size);
    // One read of at most size bytes: > 0 bytes read, 0 the peer closed, < 0 an error.
    long Recv(char* buffer, std::size_t size);
    // Ends both directions; blocked calls on other threads return.
    void Shutdown();
    bool IsOpen() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

}  // namespace platform
