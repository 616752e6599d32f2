// The model hub's answers: a model's file listing and a page of a dataset's file tree. Any body
// is read or refused with the hub's error, and the entries' paths go through the file patterns.

#include "FuzzCheck.h"
#include "hub/HubApi.h"
#include "hub/HubError.h"
#include "hub/snapshot_download.h"

#include <QUrl>

#include <cstddef>
#include <cstdint>

using namespace modelhub;

static void walk(const QJsonArray &files)
{
    static const QStringList patterns{QStringLiteral("*.bin"), QStringLiteral("a/*/[bc]?.json"), QStringLiteral("[!x]*")};
    for (const QJsonValue &v : files) {
        const QJsonObject entry = v.toObject();
        const QString path = entry.value(QStringLiteral("Path")).toString();
        for (const QString &p : patterns)
            globMatch(path, p);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    QJsonObject answer;
    try {
        answer = answerObject(body, QUrl(QStringLiteral("https://hub.invalid/api")));
    } catch (const HubError &e) {
        FUZZ_CHECK(e.kind() == HubError::Request);
        return 0;
    }
    try {
        walk(modelListingFiles(answer, QStringLiteral("owner/name")));
    } catch (const HubError &e) {
        FUZZ_CHECK(e.kind() == HubError::Request);
    }
    try {
        checkTreeAnswer(answer, QStringLiteral("owner"), QStringLiteral("name"));
        walk(answer.value(QStringLiteral("Data")).toObject().value(QStringLiteral("Files")).toArray());
    } catch (const HubError &e) {
        FUZZ_CHECK(e.kind() == HubError::Request);
    }
    return 0;
}
