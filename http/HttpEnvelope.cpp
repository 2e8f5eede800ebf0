#include "http/HttpEnvelope.h"

#include <memory>

#include "http/JsonRead.h"
#include "log/Log.h"

int ClassifyEnvelope(const std::string& response, Json::Value& root) {
    root = Json::Value();
    if (response.empty()) return kEnvelopeEmpty;
    try {
        Json::CharReaderBuilder builder;
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        std::string errors;
        if (!reader->parse(response.data(), response.data() + response.size(), &root, &errors) || !errors.empty()) {
            root = Json::Value();
            return kEnvelopeNotJson;
        }
    } catch (const std::exception&) {
        // jsoncpp throws on nesting beyond its stack limit
        root = Json::Value();
        return kEnvelopeNotJson;
    }
    if (root.isNull()) return kEnvelopeNull;
    if (jsonread::Member(root, "error").isNull()) return kEnvelopeNoError;
    return kEnvelopeOk;
}

bool ReadEnvelopeError(const Json::Value& root, int* code) {
    const Json::Value& error = jsonread::Member(root, "error");
    std::int64_t value = 0;
    bool ok = false;
    if (error.isString()) {
        ok = jsonread::ParseDecimal(error.asString(), &value);
    } else if (error.isIntegral()) {
        value = jsonread::ToInt64(error);
        ok = true;
    }
    if (ok && (value < INT32_MIN || value > INT32_MAX)) ok = false;
    if (code) *code = ok ? static_cast<int>(value) : kErrorNotInteger;
    return ok;
}

std::string EnvelopeErrorText(const Json::Value& root) { return jsonread::ToText(jsonread::Member(root, "error")); }

namespace {

bool IsSecretKey(const std::string& key) {
    return key == "uuid" || key == "passwd" || key == "code" || key == "token" || key == "client";
}

}  // namespace

std::string MaskFormSecrets(const std::string& body) {
    std::string out;
    std::size_t start = 0;
    while (start <= body.size()) {
        std::size_t end = body.find('&', start);
        if (end == std::string::npos) end = body.size();
        std::string pair = body.substr(start, end - start);
        std::size_t eq = pair.find('=');
        if (eq != std::string::npos && IsSecretKey(pair.substr(0, eq)))
            pair = pair.substr(0, eq + 1) + MaskSecret(pair.substr(eq + 1));
        out += pair;
        if (end == body.size()) break;
        out += '&';
        start = end + 1;
    }
    return out;
}

std::string MaskJsonSecrets(const std::string& text) {
    // A plain scan: "key" : "value" with a secret key gets its value masked; escapes inside values are kept
    // as they are, so the text stays JSON.
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '"') {
            out += text[i++];
            continue;
        }
        std::size_t close = text.find('"', i + 1);
        if (close == std::string::npos) {
            out.append(text, i, std::string::npos);
            break;
        }
        std::string key = text.substr(i + 1, close - i - 1);
        out.append(text, i, close - i + 1);
        i = close + 1;
        if (!IsSecretKey(key)) continue;
        std::size_t j = i;
        while (j < text.size() && (text[j] == ' ' || text[j] == '\t' || text[j] == '\n' || text[j] == '\r')) ++j;
        if (j >= text.size() || text[j] != ':') continue;
        ++j;
        while (j < text.size() && (text[j] == ' ' || text[j] == '\t' || text[j] == '\n' || text[j] == '\r')) ++j;
        if (j >= text.size() || text[j] != '"') continue;
        std::size_t end = j + 1;
        while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
        if (end >= text.size()) {
            out.append(text, i, std::string::npos);
            break;
        }
        out.append(text, i, j + 1 - i);
        out += MaskSecret(text.substr(j + 1, end - j - 1));
        out += '"';
        i = end + 1;
    }
    return out;
}
