#pragma once
// The account and mode of the current login, kept for the life of the session: a session the service forgot is
// logged in again with them. UI thread only.

#include <string>

struct LoginIdentity {
    std::string account;  // as typed: user name or mobile number; empty for a WeChat login
    int mode = 0;         // 0 password, 1 SMS code, 2 WeChat
};

inline LoginIdentity& CurrentLoginIdentity() {
    static LoginIdentity identity;
    return identity;
}
