/*
 * Implements the parts of an HTTP message: the header list, decoding of query and form text,
 * lookups in a request, and responses whose body is read on demand. Form and JSON lookups parse
 * the stored body again on each call. A response builder sets the content type and attaches a
 * BodySource, which reports a fixed size and delivers bytes by offset from memory, a file or a
 * generator. The file and generator builders also set `ranges`.
 */
#include "standin/HttpMessage.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonParseError>

namespace standin {

QByteArray Headers::value(const QByteArray &name, const QByteArray &def) const
{
    for (const auto &h : m_list)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return def;
}

bool Headers::contains(const QByteArray &name) const
{
    for (const auto &h : m_list)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Drops each header of that name, whatever its case, and puts the new one at the end of the list;
// add() leaves the earlier ones in place.
void Headers::set(const QByteArray &name, const QByteArray &value)
{
    remove(name);
    m_list.append({name, value});
}

void Headers::add(const QByteArray &name, const QByteArray &value)
{
    m_list.append({name, value});
}

void Headers::remove(const QByteArray &name)
{
    m_list.removeIf([&](const QPair<QByteArray, QByteArray> &h) {
        return h.first.compare(name, Qt::CaseInsensitive) == 0;
    });
}

QJsonObject Headers::toJson() const
{
    // Inserting replaces an equal key, so of repeated headers the last one remains here, while
    // value() returns the first.
    QJsonObject o;
    for (const auto &h : m_list)
        o.insert(QString::fromLatin1(h.first).toLower(), QString::fromLatin1(h.second));
    return o;
}

static int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Works in one pass, so its output is not decoded again: "%2541" gives "%41". A "%" without two
// hex digits after it stays as it is. An encoded plus survives plusAsSpace: "a%2Bb+c" gives "a+b
// c".
QByteArray percentDecode(const QByteArray &in, bool plusAsSpace)
{
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in.at(i);
        if (c == '%' && i + 2 < in.size()) {
            const int hi = hexValue(in.at(i + 1));
            const int lo = hexValue(in.at(i + 2));
            if (hi >= 0 && lo >= 0) {
                out.append(char(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.append(plusAsSpace && c == '+' ? ' ' : c);
    }
    return out;
}

QList<QPair<QString, QString>> parseFormEncoded(const QByteArray &text)
{
    QList<QPair<QString, QString>> out;
    // Split before decoding, so that an encoded "&" or "=" stays inside its value: "a=1%262" gives
    // "a" with "1&2".
    for (const QByteArray &part : text.split('&')) {
        if (part.isEmpty())
            continue;
        const qsizetype eq = part.indexOf('=');
        const QByteArray k = eq < 0 ? part : part.left(eq);
        const QByteArray v = eq < 0 ? QByteArray() : part.mid(eq + 1);
        out.append({QString::fromUtf8(percentDecode(k, true)), QString::fromUtf8(percentDecode(v, true))});
    }
    return out;
}

// The first match wins, compared with case. `def` is returned only for an absent key, not for one
// with an empty value; `found` tells the two apart.
static QString lookup(const QList<QPair<QString, QString>> &list, const QString &key, const QString &def, bool *found)
{
    for (const auto &kv : list)
        if (kv.first == key) {
            if (found)
                *found = true;
            return kv.second;
        }
    if (found)
        *found = false;
    return def;
}

QString HttpRequest::queryValue(const QString &key, const QString &def) const
{
    return lookup(query, key, def, nullptr);
}

bool HttpRequest::hasQuery(const QString &key) const
{
    bool found = false;
    lookup(query, key, {}, &found);
    return found;
}

QList<QPair<QString, QString>> HttpRequest::form() const
{
    return parseFormEncoded(body);
}

QString HttpRequest::formValue(const QString &key, const QString &def) const
{
    return lookup(form(), key, def, nullptr);
}

QJsonDocument HttpRequest::json() const
{
    QJsonParseError err;
    QJsonDocument doc = QJsonDocument::fromJson(body, &err);
    // A broken or empty body gives a null document, which is not an object, so param() then turns
    // to the form.
    return err.error == QJsonParseError::NoError ? doc : QJsonDocument();
}

QString HttpRequest::param(const QString &key, const QString &def) const
{
    const QJsonDocument doc = json();
    if (doc.isObject()) {
        const QJsonValue v = doc.object().value(key);
        // Once the body is a JSON object the form is not tried: a missing or null key gives `def`.
        if (v.isUndefined() || v.isNull())
            return def;
        if (v.isString())
            return v.toString();
        if (v.isBool())
            return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        // 17 significant digits bring back the same double: 5 gives "5", 0.1 gives
        // "0.10000000000000001".
        if (v.isDouble())
            return QString::number(v.toDouble(), 'g', 17);
        const QJsonDocument inner = v.isObject() ? QJsonDocument(v.toObject()) : QJsonDocument(v.toArray());
        return QString::fromUtf8(inner.toJson(QJsonDocument::Compact));
    }
    return formValue(key, def);
}

namespace {

class BytesSource : public BodySource
{
public:
    explicit BytesSource(QByteArray d) : data(std::move(d)) {}
    qint64 size() const override { return data.size(); }
    qint64 read(qint64 offset, char *buf, qint64 len) override
    {
        // Limited to what is left: of 10 bytes, offset 8 and len 5 give 2, and an offset past the
        // end gives 0.
        const qint64 n = qBound<qint64>(0, qMin<qint64>(len, data.size() - offset), len);
        memcpy(buf, data.constData() + offset, size_t(n));
        return n;
    }
    QByteArray data;
};

class FileSource : public BodySource
{
public:
    FileSource(const QString &path, qint64 sz) : file(path), fileSize(sz) {}
    qint64 size() const override { return fileSize; }
    qint64 read(qint64 offset, char *buf, qint64 len) override
    {
        // Opened at the first read and kept open; -1 reports a failure. Reads that follow on from
        // each other need no seek. The file position is state of this object, so two threads must
        // not read one source at once.
        if (!file.isOpen() && !file.open(QIODevice::ReadOnly))
            return -1;
        if (file.pos() != offset && !file.seek(offset))
            return -1;
        return file.read(buf, len);
    }
    QFile file;
    qint64 fileSize;
};

class GeneratedSource : public BodySource
{
public:
    GeneratedSource(qint64 sz, Generator g) : total(sz), gen(std::move(g)) {}
    qint64 size() const override { return total; }
    qint64 read(qint64 offset, char *buf, qint64 len) override
    {
        // The generator is called only with a positive length that ends within `total`, so it
        // needs no bounds check of its own.
        const qint64 n = qMax<qint64>(0, qMin(len, total - offset));
        if (n > 0)
            gen(offset, buf, n);
        return n;
    }
    qint64 total;
    Generator gen;
};

} // namespace

HttpResponse HttpResponse::bytes(const QByteArray &data, const QByteArray &contentType)
{
    HttpResponse r;
    r.headers.set("Content-Type", contentType);
    r.body = std::make_shared<BytesSource>(data);
    return r;
}

HttpResponse HttpResponse::text(int status, const QString &text)
{
    HttpResponse r = bytes(text.toUtf8(), "text/plain; charset=utf-8");
    r.status = status;
    return r;
}

HttpResponse HttpResponse::json(const QJsonDocument &doc, int status)
{
    HttpResponse r = bytes(doc.toJson(QJsonDocument::Compact), "application/json");
    r.status = status;
    return r;
}

HttpResponse HttpResponse::json(const QJsonObject &obj, int status)
{
    return json(QJsonDocument(obj), status);
}

HttpResponse HttpResponse::file(const QString &path, const QByteArray &contentType)
{
    QFile f(path);
    // Opened here to answer 404 at once and to take the size; FileSource opens the path again for
    // reading, and its size() stays at this value even if the file changes.
    if (!f.open(QIODevice::ReadOnly))
        return text(404, QStringLiteral("not found"));
    HttpResponse r;
    r.headers.set("Content-Type", contentType);
    r.body = std::make_shared<FileSource>(path, f.size());
    r.ranges = true;
    return r;
}

HttpResponse HttpResponse::generated(qint64 size, Generator gen, const QByteArray &contentType)
{
    HttpResponse r;
    r.headers.set("Content-Type", contentType);
    r.body = std::make_shared<GeneratedSource>(size, std::move(gen));
    r.ranges = true;
    return r;
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 416: return "Range Not Satisfiable";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    // An unlisted code still gets a phrase: 418 gives "Status".
    default: return "Status";
    }
}

} // namespace standin
