#pragma once
// The answer envelope of the service: one JSON object with "error" (0 = success), "msg" and "data".

#include <jsoncpp/json/json.h>

#include <string>

inline constexpr int kEnvelopeOk = 0;
inline constexpr int kEnvelopeEmpty = -1;    // no answer (transfer failed or empty body)
inline constexpr int kEnvelopeNotJson = -2;  // unparsable
inline constexpr int kEnvelopeNull = -3;     // the JSON value null
inline constexpr int kEnvelopeNoError = -4;  // no non-null "error" member
// The error value handlers use when "error" is present but is not an integer: the answer is a failure.
inline constexpr int kErrorNotInteger = -5;

// Parses response with a default reader and classifies it; root receives the parsed value. Never throws.
int ClassifyEnvelope(const std::string& response, Json::Value& root);

// "error" as an integer: a number or a text holding a whole decimal number. False (and *code =
// kErrorNotInteger) for anything else: the answer then counts as a failure.
bool ReadEnvelopeError(const Json::Value& root, int* code);
// "error" in its text form, for the handlers that compare it with "0".
std::string EnvelopeErrorText(const Json::Value& root);

// Texts for traces with the secrets masked: form bodies (values of uuid, passwd, code, token, client) and
// JSON answers (string and number members "uuid", "token", "client", "passwd", "code", wherever they are; keys
// may be written with escapes). Any text is accepted; a JSON text stays JSON.
std::string MaskFormSecrets(const std::string& body);
std::string MaskJsonSecrets(const std::string& text);
