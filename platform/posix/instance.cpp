#include "platform/instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/fs.h"

namespace platform {

InstanceSlot::~InstanceSlot() { Release(); }

InstanceSlot::InstanceSlot(InstanceSlot&& other) noexcept : slot_(other.slot_), fd_(other.fd_) {
    other.slot_ = -1;
    other.fd_ = -1;
}

InstanceSlot& InstanceSlot::operator=(InstanceSlot&& other) noexcept {
    if (this != &other) {
        Release();
        slot_ = other.slot_;
        fd_ = other.fd_;
        other.slot_ = -1;
        other.fd_ = -1;
    }
    return *this;
}

int InstanceSlot::Acquire(const std::string& name, int count, const std::string& folder) {
    Release();
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return -1;
    std::string dir = folder.empty() ? GetRuntimeFolder() : folder;
    if (dir.empty()) return -1;
    for (int n = 0; n < count; ++n) {
        std::string path = dir + "/" + name + std::to_string(n) + ".lock";
        // Close-on-exec: a started program (player, updater) must not inherit the lock and outlive us with it.
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) continue;
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            slot_ = n;
            fd_ = fd;
            return n;
        }
        close(fd);
    }
    return -1;
}

void InstanceSlot::Release() {
    // The lock files stay: removing one could let two processes lock two different files of the same name.
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    slot_ = -1;
}

}  // namespace platform
