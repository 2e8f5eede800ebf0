#pragma once
// Waits in tests are limits for something that must happen, never the measure of success. Slower builds (the
// sanitizer lanes) set LH_TEST_TIMEOUT_FACTOR in each test's environment, and every such limit grows with it.

#include <chrono>
#include <cstdlib>

namespace lhtest {

inline int TimeoutFactor() {
    static const int factor = [] {
        const char* value = std::getenv("LH_TEST_TIMEOUT_FACTOR");
        const int n = value ? std::atoi(value) : 1;
        return n > 0 ? n : 1;
    }();
    return factor;
}

// A limit for something that must happen, grown for slower builds.
template <class Rep, class Period>
std::chrono::duration<Rep, Period> Scaled(std::chrono::duration<Rep, Period> limit) {
    return limit * TimeoutFactor();
}

}  // namespace lhtest
