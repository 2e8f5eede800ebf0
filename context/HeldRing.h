#pragma once
// A ring of slots that stay reserved until their reader took them, named by handles that carry the slot's
// generation. A slot's generation moves on each time it is freed, so a handle names one use of a slot only: a
// second release, or a read after the release, finds a newer generation and does nothing, even when the slot has
// been handed to someone else meanwhile.
//
// A handle is (generation << kIndexBits) | index: never negative, fits an int32 (record words, window message
// parameters, decimal text fields). The first use of a slot has generation 0, so its handle is its index.
//
// When every slot is still held the ring grows (traced, so that a reader that stopped taking is found), up to
// kMaxSlots; past that Store refuses with -1.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "log/Log.h"

template <class T>
class HeldRing {
  public:
    static constexpr int kIndexBits = 16;
    static constexpr int kMaxSlots = 1 << kIndexBits;
    static constexpr std::uint32_t kGenerationMask = 0x7FFF;

    // what: the trace's name of the ring; size: slots at start; growBy: slots added when every slot is held.
    HeldRing(std::string what, int size, int growBy = 1)
        : what_(std::move(what)), growBy_(growBy < 1 ? 1 : growBy), slots_(static_cast<std::size_t>(size)) {}

    // Reserves a free slot for value and returns its handle; -1 when kMaxSlots slots are all held.
    int Store(T value) {
        std::lock_guard<std::mutex> lock(lock_);
        int size = static_cast<int>(slots_.size());
        int at = -1;
        for (int i = 0; i < size; ++i) {
            int k = (pos_ + i) % size;
            if (!slots_[static_cast<std::size_t>(k)].held) {
                at = k;
                break;
            }
        }
        if (at < 0) {
            if (size >= kMaxSlots) {
                LogPrint("%s ring full at %d slots, refused", what_.c_str(), size);
                return -1;
            }
            int grown = size + growBy_ > kMaxSlots ? kMaxSlots : size + growBy_;
            slots_.resize(static_cast<std::size_t>(grown));
            LogPrint("%s ring full, grown to %d slots", what_.c_str(), grown);
            at = size;
        }
        Slot& slot = slots_[static_cast<std::size_t>(at)];
        slot.held = true;
        slot.value = std::move(value);
        pos_ = (at + 1) % static_cast<int>(slots_.size());
        ++held_;
        return static_cast<int>(slot.generation << kIndexBits) | at;
    }

    // Copies the value the handle names; false when the handle names no held slot of its generation.
    bool Get(int handle, T* out) const {
        std::lock_guard<std::mutex> lock(lock_);
        const Slot* slot = Find(handle);
        if (!slot) return false;
        if (out) *out = slot->value;
        return true;
    }

    // Moves the value out and frees the slot; false (and nothing freed) for a stale or unknown handle.
    bool Take(int handle, T* out) {
        std::lock_guard<std::mutex> lock(lock_);
        Slot* slot = Find(handle);
        if (!slot) return false;
        if (out) *out = std::move(slot->value);
        Free(*slot);
        return true;
    }

    // Frees the slot; false (and nothing freed) for a stale or unknown handle.
    bool Release(int handle) {
        std::lock_guard<std::mutex> lock(lock_);
        Slot* slot = Find(handle);
        if (!slot) return false;
        Free(*slot);
        return true;
    }

    int Held() const {
        std::lock_guard<std::mutex> lock(lock_);
        return held_;
    }
    int Size() const {
        std::lock_guard<std::mutex> lock(lock_);
        return static_cast<int>(slots_.size());
    }

  private:
    struct Slot {
        T value{};
        std::uint32_t generation = 0;
        bool held = false;
    };

    const Slot* Find(int handle) const {
        if (handle < 0) return nullptr;
        std::size_t index = static_cast<std::size_t>(handle) & (kMaxSlots - 1);
        std::uint32_t generation = static_cast<std::uint32_t>(handle) >> kIndexBits;
        if (index >= slots_.size()) return nullptr;
        const Slot& slot = slots_[index];
        return slot.held && slot.generation == generation ? &slot : nullptr;
    }
    Slot* Find(int handle) { return const_cast<Slot*>(static_cast<const HeldRing*>(this)->Find(handle)); }
    void Free(Slot& slot) {
        slot.value = T{};
        slot.held = false;
        slot.generation = (slot.generation + 1) & kGenerationMask;
        --held_;
    }

    std::string what_;
    int growBy_;
    mutable std::mutex lock_;
    std::vector<Slot> slots_;
    int pos_ = 0;
    int held_ = 0;
};
