#pragma once

// Stand-in of the product's web service (see docs/DEVELOPING.md): signed form requests in, answer
// envelopes with encrypted `data` out, the QR login pair, the start-up data, the pre-run check,
// the download list, feedback, and the files those answers point at.

#include "standin/HttpServer.h"
#include "wire/WireJson.h"

#include <QHash>
#include <QJsonArray>
#include <QMutex>
#include <QString>

#include <atomic>

class WebStub
{
public:
    // How an endpoint answers.
    // RefuseSilent: code 1003 without msg; NoToken: start-up data whose userInfo has no token;
    // NoLoginUrl: a QR answer whose data has no loginurl.
    enum class Mode { Ok, Refuse, Garbage, Html502, Stall, Code0, Code1, Empty, NoData, Code1NoData, NoCode, Status500, RefuseSilent, NoToken, NoLoginUrl, Oversize };
    static bool parseMode(const QString &text, Mode *mode);
    static QStringList endpointNames();

    struct Options
    {
        JsonValue startup;          // start-up data template (${BASE} and ${APP_SHA256} replaced)
        JsonValue downlist;         // the download list
        int scanAfterPolls = 3;     // polls of a QR code before the scan is simulated (0: never)
        QString upserviceDir;       // files offered as a hot update
        bool upserviceShow = false;
        bool upserviceRestart = false;
        qint64 servicecode = 1400;
        QByteArray appInstaller;    // the installer of the update offer; empty: a script that does nothing
    };

    explicit WebStub(standin::HttpServer &server, Options options);

    // Sets the answer mode of one endpoint (a name of endpointNames(), or "*" for all).
    bool setMode(const QString &endpoint, Mode mode);
    void stopping() { m_stopping = true; }

private:
    struct Check
    {
        bool ok = true;
        QString reason;
        JsonValue record;     // the decoded device record
        QByteArray key, iv;   // web cipher of this request
    };
    struct Scene
    {
        int polls = 0;
        bool scanned = false;
        QString token;
    };

    void routes();
    standin::HttpResponse api(standin::HttpRequest &req, const QString &endpoint);
    standin::HttpResponse wechat(standin::HttpRequest &req, const QString &endpoint);
    standin::HttpResponse control(standin::HttpRequest &req);

    Check checkRequest(const QList<QPair<QString, QString>> &fields, const QString &path, bool wechat);
    void logCheck(const QString &path, const QList<QPair<QString, QString>> &fields, const Check &check);
    Mode modeOf(const QString &endpoint);
    bool stall();
    QString base() const;
    JsonValue expand(const JsonValue &v) const;
    JsonValue startupData(const QString &token);
    JsonValue defaultRunInfo() const;
    JsonValue upserviceRecord();
    void scanFiles();

    standin::HttpServer &m_server;
    Options m_opt;
    mutable QMutex m_mutex;
    QHash<QString, Mode> m_modes;
    QHash<QString, Scene> m_scenes;
    QString m_lastScene;
    JsonValue m_downlist; // set by POST /_stub/downlist; null: the options' list
    QJsonArray m_checks;
    JsonValue m_upservice;                  // set by a control request; null: built from the options
    JsonValue m_runInfo;                    // the pre-run answer's data, set by a control request; null: the default
    QHash<QString, QString> m_upFiles;      // relative name -> file
    QHash<QString, QByteArray> m_upMemory;  // relative name -> content (the default offer)
    QByteArray m_appInstaller;
    QByteArray m_kefuPicture;
    std::atomic_bool m_stopping{false};
    std::atomic_int m_release{0};
    std::atomic_int m_feedbacks{0};
    std::atomic<qint64> m_clockOffset{0}; // seconds the stand-in's clock runs ahead (/_stub/clock)
};
