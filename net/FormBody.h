#pragma once
// A form body: key=value pairs joined by "&", keys in the order added, every value percent-encoded so that a
// value can never add or change a key.

#include <cstdint>
#include <string>

#include "net/CHttpClient.h"

class FormBody {
  public:
    FormBody& Add(const char* key, const std::string& value) {
        if (!body_.empty()) body_ += '&';
        body_ += key;
        body_ += '=';
        body_ += CHttpClient::Escape(value);
        return *this;
    }
    FormBody& Add(const char* key, const char* value) { return Add(key, std::string(value ? value : "")); }
    FormBody& Add(const char* key, std::int64_t value) { return Add(key, std::to_string(value)); }
    FormBody& Add(const char* key, int value) { return Add(key, std::to_string(value)); }
    const std::string& str() const { return body_; }

  private:
    std::string body_;
};
