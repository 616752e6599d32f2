#pragma once

// What the records page tests share: a private APPDATA whose task database the test seeds as the
// local service would, cover pictures on disk, a host window standing in for the main window (the
// parent of boxes and toasts), answers to the next message box, and a recorder of the failures
// that reach the error hook.

#include "config/AppGlobal.h"
#include "kit/components/dialog_box/message_box.h"
#include "kit/components/widgets/button.h"
#include "kit/components/widgets/info_bar.h"
#include "records/VideoSqliteStore.h"
#include "resources/resources_rc.h"
#include "support/TestEnv.h"
#include "log/Guard.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>

#include <sqlite3.h>

class RecordsFixture
{
public:
    RecordsFixture()
    {
        env.apply();
        qInitResources();
        host = std::make_unique<QWidget>();
        host->resize(1280, 800);
        appglobal.app_self = host.get();
        appglobal.UiReady = true;
        appglobal.showExiting = false;
        setUncaughtHandler([this](const QString &kind, const QString &message, const QString &) {
            failures << kind + QStringLiteral(": ") + message;
        });
        QDir().mkpath(env.path(QStringLiteral("media")));
    }
    ~RecordsFixture()
    {
        setUncaughtHandler(nullptr);
        appglobal.app_self = nullptr;
        appglobal.UiReady = false;
    }

    // The database the pages open, as the local service writes it.
    VideoSqliteStore &service()
    {
        if (!m_service)
            m_service = std::make_unique<VideoSqliteStore>();
        return *m_service;
    }

    // The tables as a service may have made them, without NOT NULL, so that any column can hold
    // NULL; before the first store opens the file.
    void looseTables()
    {
        sqlite3 *db = nullptr;
        sqlite3_open(VideoSqliteStore::default_db_path().toUtf8().constData(), &db);
        sqlite3_exec(db,
                     "CREATE TABLE long_videos (id TEXT PRIMARY KEY, title TEXT DEFAULT '', path TEXT, time TEXT,"
                     " status INTEGER DEFAULT 1, shortsum INTEGER DEFAULT 0, errmsg TEXT DEFAULT '', picurl TEXT DEFAULT '',"
                     " info TEXT DEFAULT '{}');"
                     "CREATE TABLE short_videos (id TEXT PRIMARY KEY, cid TEXT REFERENCES long_videos(id) ON DELETE CASCADE,"
                     " title TEXT DEFAULT '', path TEXT, vpath TEXT, picpath TEXT, vpicpath TEXT, time TEXT, info TEXT DEFAULT '{}');",
                     nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }

    // Runs SQL on the database through a connection of its own, as the service would.
    bool sql(const QString &text)
    {
        sqlite3 *db = nullptr;
        sqlite3_open(VideoSqliteStore::default_db_path().toUtf8().constData(), &db);
        const bool ok = sqlite3_exec(db, text.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(db);
        return ok;
    }

    // A picture file: a colour falling off to darker, with a white square around 70 % of its
    // width and height.
    QString picture(const QString &name, const QSize &size, const QColor &color = QColor(QStringLiteral("#3b82f6")))
    {
        const QString path = env.path(QStringLiteral("media/") + name);
        if (QFileInfo::exists(path))
            return path;
        QImage img(size, QImage::Format_RGB32);
        QPainter p(&img);
        QLinearGradient fall(0, 0, size.width(), size.height());
        fall.setColorAt(0, color.lighter(115));
        fall.setColorAt(1, color.darker(170));
        p.fillRect(img.rect(), fall);
        p.fillRect(QRect(size.width() * 6 / 10, size.height() * 6 / 10, size.width() / 5, size.height() / 5), Qt::white);
        p.end();
        img.save(path, "JPEG", 85);
        return path;
    }
    QString garbageFile(const QString &name)
    {
        const QString path = env.path(QStringLiteral("media/") + name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray("\xff\xd8\xff this is not a picture", 24));
        return path;
    }
    QString folder(const QString &name)
    {
        const QString path = env.path(QStringLiteral("media/") + name);
        QDir().mkpath(path);
        return path;
    }

    // The texts of the toasts shown so far on the host window.
    QStringList toasts() const
    {
        QStringList out;
        for (InfoBar *bar : host->findChildren<InfoBar *>())
            out << bar->content();
        return out;
    }
    void clearToasts()
    {
        for (InfoBar *bar : host->findChildren<InfoBar *>())
            delete bar;
    }

    // Answers the next message box with its yes (true) or cancel button and keeps its text.
    void answerNextBox(bool yes)
    {
        auto *poll = new QTimer(host.get());
        poll->setInterval(10);
        QObject::connect(poll, &QTimer::timeout, host.get(), [this, poll, yes] {
            for (MessageBox *box : host->findChildren<MessageBox *>()) {
                if (!box->isVisible() || box->property("answered").toBool())
                    continue;
                box->setProperty("answered", true);
                boxTexts << box->contentLabel->text();
                (yes ? static_cast<QPushButton *>(box->yesButton) : box->cancelButton)->click();
                poll->deleteLater();
                return;
            }
        });
        poll->start();
    }

    TestEnv env;
    std::unique_ptr<QWidget> host;
    QStringList failures;
    QStringList boxTexts;

private:
    std::unique_ptr<VideoSqliteStore> m_service;
};
