#pragma once
// Named instance slots: several client processes run at once, each holding one slot 0..count-1 for its
// lifetime (the browser profile of a process is chosen by its slot). A slot is an advisory file lock
// ("<name><slot>.lock" in the folder) held by an open descriptor, so a crashed process frees its slot with it.
// The descriptor is not inherited by programs the process starts.

#include <string>

namespace platform {

constexpr int kInstanceSlotCount = 102;

class InstanceSlot {
  public:
    InstanceSlot() = default;
    ~InstanceSlot();
    InstanceSlot(const InstanceSlot&) = delete;
    InstanceSlot& operator=(const InstanceSlot&) = delete;
    InstanceSlot(InstanceSlot&& other) noexcept;
    InstanceSlot& operator=(InstanceSlot&& other) noexcept;

    // Takes the lowest free slot of name in [0, count), releasing any slot held before. Returns the slot, or
    // -1 when all are taken (or name holds a "/"). folder defaults to GetRuntimeFolder().
    int Acquire(const std::string& name, int count = kInstanceSlotCount, const std::string& folder = {});
    void Release();
    int slot() const { return slot_; }

  private:
    int slot_ = -1;
    int fd_ = -1;
};

}  // namespace platform
