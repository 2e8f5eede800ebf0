#pragma once
// The fixed-size request and result record of the HTTP client. A builder zeroes the whole block before filling
// it, so fields a request does not set are empty texts and zeros. Texts are UTF-8, cut where no character is
// split.

#include <cstdint>

#include "context/FixedText.h"

struct tagRequestData {
    std::int32_t nValue1 = 0;  // first number: login mode, room serial, position, notify value
    std::int32_t nValue2 = 0;  // second number: category, flag, page, text-ring slot
    FixedText<192> szText;     // long text: chat content, info string, account list, tip text
    FixedText<128> szParam;    // medium text: client id, gift, start date, device name
    FixedText<64> szAccount;   // account, password, SMS code or token
    FixedText<32> szSerial;    // room serial as text, user name or mobile number

    bool operator==(const tagRequestData& o) const {
        return nValue1 == o.nValue1 && nValue2 == o.nValue2 && szText == o.szText && szParam == o.szParam &&
               szAccount == o.szAccount && szSerial == o.szSerial;
    }
};

struct tagRequestInfo {
    std::int32_t nType = 0;  // request type code; in a result, the result code
    std::int32_t flag = 0;
    tagRequestData data;
};
