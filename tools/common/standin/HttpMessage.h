#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QRegularExpressionMatch>
#include <QString>

#include <functional>
#include <memory>

namespace standin {

// Header fields in arrival order; names compare without regard to case.
class Headers
{
public:
    QByteArray value(const QByteArray &name, const QByteArray &def = {}) const;
    bool contains(const QByteArray &name) const;
    void set(const QByteArray &name, const QByteArray &value); // replaces every field of that name
    void add(const QByteArray &name, const QByteArray &value);
    void remove(const QByteArray &name);
    const QList<QPair<QByteArray, QByteArray>> &list() const { return m_list; }
    QJsonObject toJson() const; // last value wins for repeated names

private:
    QList<QPair<QByteArray, QByteArray>> m_list;
};

// Percent-decoding; with plusAsSpace a "+" becomes a space (query strings and form bodies).
QByteArray percentDecode(const QByteArray &in, bool plusAsSpace);
// "a=1&b=x+y" -> [(a, 1), (b, "x y")], keys and values percent-decoded as UTF-8.
QList<QPair<QString, QString>> parseFormEncoded(const QByteArray &text);

struct HttpRequest
{
    QByteArray method;   // upper case as sent
    QByteArray target;   // request target as sent: path and query
    QByteArray rawPath;  // path part of the target, still encoded
    QString path;        // decoded path ("+" stays "+")
    QByteArray rawQuery; // text after "?", still encoded
    QList<QPair<QString, QString>> query;
    Headers headers;
    QByteArray body;
    QHostAddress peer;
    quint64 connectionId = 0;     // same value for every request of one connection
    int indexOnConnection = 0;    // 0 for the first request of a connection
    QRegularExpressionMatch match; // captures of a pattern route

    QString queryValue(const QString &key, const QString &def = {}) const;
    bool hasQuery(const QString &key) const;
    // Form fields of an application/x-www-form-urlencoded body.
    QList<QPair<QString, QString>> form() const;
    QString formValue(const QString &key, const QString &def = {}) const;
    // The body parsed as JSON (a null document when it is not JSON).
    QJsonDocument json() const;
    // Fields of a form or a JSON object body, whichever the body is, as texts.
    QString param(const QString &key, const QString &def = {}) const;
    QString arg(int capture) const { return match.captured(capture); }
};

// Where an answer's body comes from. Bodies are read block by block while they are sent, so a
// large file or a generated body is never held in memory.
class BodySource
{
public:
    virtual ~BodySource() = default;
    virtual qint64 size() const = 0;
    // Fills buf with up to len bytes starting at offset; returns the count, or -1 on failure.
    virtual qint64 read(qint64 offset, char *buf, qint64 len) = 0;
};

// Content generator for answers that need no disk: fills [offset, offset + len).
using Generator = std::function<void(qint64 offset, char *buf, qint64 len)>;

struct HttpResponse
{
    int status = 200;
    Headers headers;
    std::shared_ptr<BodySource> body; // none: empty body
    bool ranges = false;              // the server answers Range requests for this body

    static HttpResponse bytes(const QByteArray &data, const QByteArray &contentType = "application/octet-stream");
    static HttpResponse text(int status, const QString &text);
    static HttpResponse json(const QJsonDocument &doc, int status = 200);
    static HttpResponse json(const QJsonObject &obj, int status = 200);
    // Streams the file; ranges on. A file that cannot be opened gives 404.
    static HttpResponse file(const QString &path, const QByteArray &contentType = "application/octet-stream");
    static HttpResponse generated(qint64 size, Generator gen, const QByteArray &contentType = "application/octet-stream");
};

QByteArray reasonPhrase(int status);

} // namespace standin
