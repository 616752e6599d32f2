#pragma once

#include "wire/WireJson.h"

// The decrypted payload of a web-service answer envelope: `data` is the Base64 of the
// `_aesCryptophp` ciphertext of the Base64 of the payload's JSON text. Never fails: anything that
// cannot be decrypted or parsed gives an empty object (trace "解密接口数据失败").
JsonValue get_ajax_data(const JsonValue &res);

// The web service's side of it: the envelope's `data` for a payload, under the given key and IV.
QString encrypt_ajax_data(const JsonValue &payload, const QByteArray &key, const QByteArray &iv);

// What a web-service answer envelope (its `data` already decrypted) says: a `code` of 0 or none is a
// failed request, 1003 a refusal whose `msg` tells the user why, and any other code an accepted
// answer. Where the request expects a payload, an empty one (null, false, 0, "", [] or {}) is a
// refusal too; an answer that carries none by design (the feedback's) is read without it.
enum class AnswerOutcome { Failed, Refused, Accepted };
enum class AnswerPayload { Expected, None };
AnswerOutcome answerOutcome(const JsonValue &envelope, AnswerPayload payload = AnswerPayload::Expected);
// A value that counts as set, as the web service's flags and payloads are read: not null, false,
// 0, "", [] or {}.
bool isSetValue(const JsonValue &value);
