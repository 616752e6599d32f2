#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QString>

namespace standin {

// One fault-injection rule. A request matches when its method (if set) is equal, its decoded path
// glob-matches `path` ("*" matches any run, "?" one character; empty matches every path) and its
// target (path and query as sent) contains `contains` (if set). The first `skip` matching requests
// pass untouched; after that the rule applies to `times` requests (-1: every one).
//
// Text form (command line, control requests): comma-separated key=value pairs, e.g.
//   "path=/api/v1/models/*/repo,contains=FilePath=a.bin,cut=300,times=1"
// keys: method, path, contains, status, cut, ignore-range, chunked, stall, stall-after, rate, skip,
// times.
struct FaultRule
{
    int id = 0;
    QByteArray method;
    QString path;
    QByteArray contains;
    int status = 0;          // answer this status (with a short text body) instead of the route's
    qint64 cut = -1;         // close the connection after this many body bytes
    bool ignoreRange = false; // answer a Range request with the whole body and 200
    bool chunked = false;     // send the body with chunked transfer coding instead of a length
    int stallMs = 0;         // pause this long (-1: until the client goes away)
    qint64 stallAfter = 0;   // body bytes sent before the pause
    qint64 rate = 0;         // body bytes per second at most (0: as fast as possible)
    int skip = 0;
    int times = -1;

    static bool parse(const QString &text, FaultRule *out, QString *error);
    static bool fromJson(const QJsonObject &obj, FaultRule *out, QString *error);
    QJsonObject toJson() const;
    QString toText() const;
};

// The effect chosen for one request.
struct FaultEffect
{
    int ruleId = 0; // 0: no rule applied
    int status = 0;
    qint64 cut = -1;
    bool ignoreRange = false;
    bool chunked = false;
    int stallMs = 0;
    qint64 stallAfter = 0;
    qint64 rate = 0;
    bool active() const { return ruleId != 0; }
};

// Thread-safe list of rules, shared by every connection thread of a server.
class Faults
{
public:
    int add(FaultRule rule);
    bool add(const QString &text, QString *error);
    void clear();
    bool remove(int id);
    FaultEffect take(const QByteArray &method, const QString &path, const QByteArray &target);
    QJsonArray toJson() const;

    static bool globMatch(const QString &pattern, const QString &text);

private:
    mutable QMutex m_mutex;
    QList<FaultRule> m_rules;
    int m_nextId = 1;
};

} // namespace standin
