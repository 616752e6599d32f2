/*
 * Builds small archives and configuration on disk, launches the two servers over them and
 * redirects the process-wide settings in appglobal and the environment to them. start() has to
 * succeed before anything else is used, since freshRoot(), temporaryFolder() and setList() rely on
 * the APPDATA path and the running web process it sets up. After that each test function takes a
 * fresh root and posts the list it wants, while the archives and servers are shared by all of
 * them. An archive is only found when a list item's id and filename match a repository name and
 * Path in the hub configuration.
 */
#pragma once

// The first-use install against both stand-ins: the web stand-in lists the packages, the hub
// stand-in serves them (a model repository and 7z archives made here with 7zz), and the client's
// folders point into a private test folder. Shared by the install tests and the road benchmark.

#include "ServicePackage.h"
#include "config/AppConstants.h"
#include "config/AppGlobal.h"
#include "crypto/AesCrypto.h"
#include "hub/HubCommon.h"
#include "net/NetConfig.h"
#include "service/ServiceRoot.h"
#include "settings/AppSettings.h"
#include "standin/StandinProcess.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

class InstallFixture
{
public:
    static constexpr char kPassword[] = "zlv-core-1400";
    // The size the hub is told to generate for model.onnx: 1048576 bytes, which the double used in
    // the JSON holds exactly.
    static constexpr qint64 kModelBytes = 1024 * 1024;

    // Builds the archives, starts both stand-ins and points the client at them.
    bool start(QString *error)
    {
        env.apply();
        qputenv("ZELVARO_EXTRA_CA", (TestEnv::buildDir() + QStringLiteral("/testca/ca.pem")).toLocal8Bit());
        // The ciphers are only tried once the constants have loaded. `error` is dereferenced here,
        // so callers must pass a valid pointer.
        if (!AppConstants::load(error) || !initDeviceCiphers()) {
            *error = QStringLiteral("constants or device ciphers: ") + *error;
            return false;
        }
        installNetworkDefaults();
        const QString fixtures = env.path(QStringLiteral("fixtures"));
        QDir().mkpath(fixtures + QStringLiteral("/w/inner"));
        QDir().mkpath(fixtures + QStringLiteral("/links"));
        write(fixtures + QStringLiteral("/hello.txt"), "hello\n");
        write(fixtures + QStringLiteral("/w/evil.txt"), "evil\n");
        write(fixtures + QStringLiteral("/links/real.txt"), "real\n");
        // A link whose target lies outside the folder being packed; link.7z carries it beside the
        // ordinary real.txt.
        QFile::link(QStringLiteral("/etc/hostname"), fixtures + QStringLiteral("/links/outside"));

        // The chain stops at the first archive that fails, so `error` keeps the message of that
        // one and no server is started.
        const QStringList service = servicepackage::serviceFiles(error);
        if (service.isEmpty()
            || !servicepackage::makeArchive(fixtures + QStringLiteral("/service.7z"), QLatin1String(kPassword), service, error)
            || !servicepackage::makeArchive(fixtures + QStringLiteral("/small.7z"), QStringLiteral("pw-small"),
                                            {fixtures + QStringLiteral("/hello.txt")}, error)
            // "../evil.txt" kept as given: the entry would land beside the target folder.
            || !servicepackage::makeArchive(fixtures + QStringLiteral("/evil.7z"), QStringLiteral("pw-small"),
                                            {QStringLiteral("../evil.txt")}, error, {QStringLiteral("-spf")},
                                            fixtures + QStringLiteral("/w/inner"))
            || !servicepackage::makeArchive(fixtures + QStringLiteral("/absolute.7z"), QStringLiteral("pw-small"),
                                            {fixtures + QStringLiteral("/hello.txt")}, error, {QStringLiteral("-spf")})
            || !servicepackage::makeArchive(fixtures + QStringLiteral("/link.7z"), QStringLiteral("pw-small"),
                                            {QStringLiteral("real.txt"), QStringLiteral("outside")}, error,
                                            {QStringLiteral("-snl")}, fixtures + QStringLiteral("/links")))
            return false;

        auto source = [&](const QString &path, const QString &file) {
            return QJsonObject{{QStringLiteral("Path"), path}, {QStringLiteral("source"), fixtures + QLatin1Char('/') + file}};
        };
        const QJsonObject hubConfig{
            {QStringLiteral("models"),
             QJsonObject{{QStringLiteral("zelvaro/asr-small-zh"),
                          QJsonObject{{QStringLiteral("files"),
                                       QJsonArray{QJsonObject{{QStringLiteral("Path"), QStringLiteral("configuration.json")},
                                                              {QStringLiteral("content"), QStringLiteral("{\"task\": \"asr\"}\n")}},
                                                  QJsonObject{{QStringLiteral("Path"), QStringLiteral("model.onnx")},
                                                              {QStringLiteral("generate"),
                                                               QJsonObject{{QStringLiteral("size"), double(kModelBytes)},
                                                                           {QStringLiteral("seed"), 7}}}}}}}}}},
            {QStringLiteral("datasets"),
             QJsonObject{{QStringLiteral("zelvaro/service-core"),
                          QJsonObject{{QStringLiteral("files"), QJsonArray{source(QStringLiteral("linux/ZelvaroService-1.4.0.7z"), QStringLiteral("service.7z"))}}}},
                         {QStringLiteral("zelvaro/fixtures"),
                          QJsonObject{{QStringLiteral("files"),
                                       QJsonArray{source(QStringLiteral("small.7z"), QStringLiteral("small.7z")),
                                                  source(QStringLiteral("evil.7z"), QStringLiteral("evil.7z")),
                                                  source(QStringLiteral("absolute.7z"), QStringLiteral("absolute.7z")),
                                                  source(QStringLiteral("link.7z"), QStringLiteral("link.7z"))}}}}}}};
        const QString hubFile = env.path(QStringLiteral("hub.json"));
        // The configuration goes to disk before the hub starts, because the process receives only
        // its path.
        write(hubFile, QJsonDocument(hubConfig).toJson());
        const QString tls = TestEnv::buildDir() + QStringLiteral("/testca");
        if (!hub.start(standin::StandinProcess::toolPath(QStringLiteral("hubstub")),
                       {QStringLiteral("--tls-dir"), tls, QStringLiteral("--config"), hubFile})) {
            *error = hub.errorString();
            return false;
        }
        if (!web.start(standin::StandinProcess::toolPath(QStringLiteral("webstub")), {QStringLiteral("--tls-dir"), tls})) {
            *error = web.errorString();
            return false;
        }
        qputenv("MODELHUB_DOMAIN", hub.hostAndPort().toLatin1());
        appglobal.host = web.url().toString();
        appglobal.APPDATA = env.path(QStringLiteral("appdata/ZelvaroAI"));
        QDir().mkpath(appglobal.APPDATA);
        appglobal.token = QStringLiteral("tok-install");
        // Returns at once whatever wait is asked for, so a retry costs a test no time.
        fast.pause = [](int, const std::function<bool()> &) { return false; };
        fast.transferRetries = 1;
        fast.requestRetries = 0;
        return true;
    }

    // A fresh service root, stored and set up as the main window does at start.
    QString freshRoot(const QString &name)
    {
        // The name becomes a folder of its own: "installRoad" gives roots/installRoad/ZelvaroAI.
        // Two callers using one name would share a root, and the second would wipe the first.
        const QString root = env.path(QStringLiteral("roots/") + name + QStringLiteral("/ZelvaroAI"));
        QDir(root).removeRecursively();
        // up_service_path() takes no argument, so the new root has to be stored before it is
        // called; the tests then expect appglobal.servicecore at <root>/service/core.
        appsettings::setServicePath(root);
        up_service_path();
        // This folder is under APPDATA, not under the root, so it outlives a change of root. Left
        // in place, a package cached by one test would spare the next its download.
        QDir(temporaryFolder()).removeRecursively();
        return root;
    }

    QString temporaryFolder() const { return appglobal.APPDATA + QStringLiteral("/temp/downservice"); }

    static QJsonObject item(const QString &type, const QString &id, const QString &file = {}, const QString &password = {})
    {
        QJsonObject o{{QStringLiteral("downtype"), type}, {QStringLiteral("id"), id}};
        // Null and empty differ here: a null string leaves the key out of the item, while an empty
        // but non-null one is sent as an empty value.
        if (!file.isNull())
            o.insert(QStringLiteral("filename"), file);
        if (!password.isNull())
            o.insert(QStringLiteral("password"), password);
        return o;
    }
    static QJsonObject modelItem() { return item(QStringLiteral("model"), QStringLiteral("zelvaro/asr-small-zh"), QString(), QString()); }
    // The list with the model first and `archive` (with the package code) second.
    static QJsonArray listWith(QJsonObject archive)
    {
        // `archive` is a copy, so the caller's object is unchanged, and a servicecode it already
        // had is replaced. The dialog tests store 1234 beforehand and expect 1400 after an
        // install.
        archive.insert(QStringLiteral("servicecode"), 1400);
        // The order matters to the tests: they wait for downindex 1 to know that the archive, not
        // the model, is being transferred.
        return QJsonArray{modelItem(), archive};
    }
    // The default matches the password service.7z was packed with; passing another gives a list
    // that disagrees with the archive.
    static QJsonArray serviceList(const QString &password = QLatin1String(kPassword))
    {
        return listWith(item(QStringLiteral("dates"), QStringLiteral("zelvaro/service-core"),
                             QStringLiteral("linux/ZelvaroService-1.4.0.7z"), password));
    }
    // Takes any JSON value rather than an array, so a test can also serve a list of the wrong
    // shape. It stays in force until the next call, which is why init() posts the normal list
    // again.
    void setList(const QJsonValue &list)
    {
        web.control("POST", QStringLiteral("/_stub/downlist"), QJsonObject{{QStringLiteral("list"), list}});
    }

    // Creates missing parent folders and replaces existing content. Being static, it also lets
    // tests plant files in a service root.
    static void write(const QString &path, const QByteArray &content)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(content);
    }

    TestEnv env;
    standin::StandinProcess web;
    standin::StandinProcess hub;
    // Dialogs are handed the address of this member, so the fixture must outlive their workers.
    modelhub::RetryPolicy fast; // no pauses, one retry
};
