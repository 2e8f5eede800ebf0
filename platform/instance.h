#pragma once
// Named instance slots: several client processes run at once, each holding one slot 0..count-1 for its
// lifetime (the browser profile of a process is chosen by its slot). A slot is an advisory file lock in
// the user's runtime folder, so a crashed process frees its slot with it.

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

    // Takes the lowest free slot of name in [0, count). Returns the slot, or -1 when all are taken.
    // folder defaults to GetRuntimeFolder().
    int Acquire(const std::string& name, int count = kInstanceSlotCount, const std::string& folder = {});
    void Release();
    int slot() const { return slot_; }

private:
    int slot_ = -1;
    int fd_ = -1;
};

}  // namespace platform
