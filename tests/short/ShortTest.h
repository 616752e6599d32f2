#pragma once

// Helpers of the short-video page tests: the start-up data of the web stand-in, a main-window
// stand-in whose stack holds a home placeholder, the short-video page and the records tab (so
// that switchTab(2) shows the records), the stand-in web service (started on demand, TLS) and
// the stand-in local service (support/ServiceStandIn.h), the kit's question boxes answered in
// turn, the notices shown, and screenshots.

#include "support/ButtonText.h"
#include "support/ServiceStandIn.h"
#include "support/TestParts.h"
#include "workpage/WorkPageTest.h"

#include "config/JobOptions.h"
#include "kit/common/style_sheet.h"
#include "kit/components/widgets/info_bar.h"
#include "kit/components/widgets/label.h"
#include "kit/components/widgets/teaching_tip.h"
#include "log/Guard.h"
#include "net/NetConfig.h"
#include "platform/Platform.h"
#include "records/VideoSqliteStore.h"
#include "resources/resources_rc.h"
#include "settings/AppSettings.h"
#include "standin/StandinProcess.h"
#include "startup/StartupData.h"
#include "views/mylist/myListView.h"
#include "views/mylist/pages/doneListView.h"
#include "views/short/pages/shortJobPage.h"
#include "views/short/pages/shortViewWidget.h"
#include "views/short/shortView.h"
#include "widgets/barnavWidget.h"
#include "widgets/updataWidget.h"
#include "widgets/videoviewWidget.h"

#include <QApplication>
#include <QClipboard>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTextDocument>

#include <functional>

// A driver tool that prints `version` `delayMs` after it starts, the one the driver check finds
// while this lives, and a limit on its run long enough for it.
class LateNvidiaSmi
{
public:
    bool install(const QString &version, int delayMs)
    {
        QFile smi(m_bin.filePath(QStringLiteral("nvidia-smi")));
        if (!smi.open(QIODevice::WriteOnly))
            return false;
        smi.write(QStringLiteral("#!/bin/sh\nsleep %1\necho %2\n").arg(delayMs / 1000.0).arg(version).toUtf8());
        smi.close();
        platform::setSystemProgramFolders({m_bin.path()});
        qputenv("ZELVARO_NVIDIA_SMI_TIMEOUT_MS", "10000");
        return smi.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    ~LateNvidiaSmi() { qputenv("ZELVARO_NVIDIA_SMI_TIMEOUT_MS", m_limit); }

    static QString notice() { return QStringLiteral("当前显卡驱动不支持NVENC(GPU加速)，输出编码已改为H.264(通用)"); }

private:
    QTemporaryDir m_bin;
    QByteArray m_limit = qgetenv("ZELVARO_NVIDIA_SMI_TIMEOUT_MS");
};

// Answers the kit's question boxes as they come, one answer each (yes when the list has run out),
// and keeps what each showed.
class Boxes : public QObject
{
public:
    struct Shown
    {
        QString title, text, yes, cancel;
        bool cancelShown = true;
        bool asWritten = true; // title and text drawn as written, not as markup
    };

    explicit Boxes(QList<bool> answers = {}) : m_answers(std::move(answers))
    {
        m_timer.setInterval(5);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (!appglobal.app_self)
                return;
            for (MessageBox *box : appglobal.app_self->findChildren<MessageBox *>()) {
                if (!box->isVisible() || m_done.contains(box))
                    continue;
                m_done << box;
                // The box breaks long texts into lines at blanks.
                const auto asWritten = [](const QLabel *l) {
                    return l->textFormat() == Qt::PlainText || (l->textFormat() == Qt::AutoText && !Qt::mightBeRichText(l->text()));
                };
                shown.append({box->titleLabel->text(), box->contentLabel->text().replace(QLatin1Char('\n'), QLatin1Char(' ')),
                              shownText(box->yesButton), shownText(box->cancelButton), !box->cancelButton->isHidden(),
                              asWritten(box->titleLabel) && asWritten(box->contentLabel)});
                if (beforeAnswer)
                    beforeAnswer();
                const bool yes = m_answers.isEmpty() ? true : m_answers.takeFirst();
                (yes ? static_cast<QAbstractButton *>(box->yesButton) : box->cancelButton)->click();
            }
        });
        m_timer.start();
    }

    QStringList texts() const
    {
        QStringList t;
        for (const Shown &s : shown)
            t << s.text;
        return t;
    }

    QList<Shown> shown;
    std::function<void()> beforeAnswer; // e.g. a picture of the box

private:
    QList<bool> m_answers;
    QList<QPointer<MessageBox>> m_done;
    QTimer m_timer;
};

class ShortFixture : public ServiceStandIn
{
public:
    standin::StandinProcess web;
    std::unique_ptr<QWidget> window;
    QStackedWidget *stack = nullptr;
    shortView *page = nullptr;
    myListView *records = nullptr;
    DesktopRecorder desk;
    // Hand-over signals in the order they came: "add <id>", "detail <id>", "tab <n>".
    QStringList handOver;
    QList<QJsonObject> added;

    // The environment, a signed-in user with the service package installed and a DeepSeek key,
    // and the start-up data of the web stand-in's file.
    bool setUp()
    {
        if (!setUpEnvironment())
            return false;
        qInitResources();
        const QString marker = appglobal.servicecore + QStringLiteral("/zelvaroversion.ini");
        QFile m(marker);
        if (!m.open(QIODevice::WriteOnly))
            return false;
        m.write("[version]\ncode=1400\n");
        m.close();
        appglobal.servicedone = marker;
        appglobal.gpusize = 8;
        appglobal.UiReady = true;
        appsettings::setDeepseekKey(QStringLiteral("sk-test-0123456789abcdef"));
        useStartup(startupJson());
        setThemeColor(QColor(appglobal.color));
        desk.install();
        QObject::connect(&signalBus, &MainSignalBus::addMyListItemBus, &signalBus, [this](const QJsonObject &r) {
            handOver << QStringLiteral("add ") + r.value(QStringLiteral("id")).toString();
            added << r;
        });
        QObject::connect(&signalBus, &MainSignalBus::shortNewDetailBus, &signalBus,
                         [this](const QString &id) { handOver << QStringLiteral("detail ") + id; });
        QObject::connect(&signalBus, &MainSignalBus::switchTab, &signalBus,
                         [this](int index) { handOver << QStringLiteral("tab %1").arg(index); });
        return true;
    }

    // Back to the state after setUp: settings, job options, lock, GPU, the stand-ins' data.
    void resetState()
    {
        RegWindowSettings.clearSettings();
        appsettings::setDeepseekKey(QStringLiteral("sk-test-0123456789abcdef"));
        RegWindowSettings.setValue(QStringLiteral("outputs"), appglobal.outputs);
        _shortJson = AppJianying();
        appglobal.runjobtitle = QString();
        appglobal.gpusize = 8;
        appglobal.token = QStringLiteral("tok-tools");
        useStartup(startupJson());
        handOver.clear();
        added.clear();
        shortJobPage::clock = nullptr;
    }

    // For the job tests: both stand-ins, and the 2-minute video `talk` imported on a built page.
    QString talk;
    bool setUpJobs()
    {
        if (!setUp() || !startWeb() || !ensureService())
            return false;
        talk = makeVideo(QStringLiteral("讲座.mp4"), 120, QStringLiteral("320x240"), 30);
        return !talk.isEmpty() && buildPage() && importVideo(talk);
    }
    // Before each job case: the service up and doing its jobs, the stand-ins' logs and answers
    // cleared, a signed-in user with a key and a GPU, no notices, the page at rest in front; the
    // job id is made at the fixed time `t`.
    bool resetForJob(double t)
    {
        if (!ensureService())
            return false;
        doJobs();
        clearJobs();
        resetWeb();
        clearWebChecks();
        clearToasts();
        handOver.clear();
        added.clear();
        appglobal.runjobtitle = QString();
        appglobal.gpusize = 8;
        appglobal.token = QStringLiteral("tok-tools");
        appglobal.servicestatus = true;
        _shortJson.deepseekApikey = QStringLiteral("sk-test-0123456789abcdef");
        shortJobPage::clock = [t] { return t; };
        job()->start_tips = true;
        attachRecords();
        stack->setCurrentWidget(page);
        return atRest();
    }

    // The web stand-in over TLS, the client's requests pointed at it.
    bool startWeb()
    {
        if (!web.start(standin::StandinProcess::toolPath(QStringLiteral("webstub")),
                       {QStringLiteral("--tls-dir"), TestEnv::buildDir() + QStringLiteral("/testca")}))
            return false;
        installNetworkDefaults();
        appglobal.host = web.url().toString(QUrl::StripTrailingSlash);
        return true;
    }

    // tools/webstub/startup.json, the data the page is built from.
    static JsonValue startupJson()
    {
        QFile in(TestEnv::sourceDir() + QStringLiteral("/tools/webstub/startup.json"));
        in.open(QIODevice::ReadOnly);
        return JsonValue::parse(in.readAll()).value_or(JsonValue::object());
    }
    static void useStartup(const JsonValue &data) { appglobal.app_data = StartupData::parse(data); }

    // A fresh main-window stand-in with the page built from the start-up data (and, when
    // `nvidia` is set, its driver check ended).
    bool buildPage(bool waitForDriverCheck = true)
    {
        destroyPage();
        window = makeMainWindow();
        window->resize(1280, 860);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        stack = new QStackedWidget(window.get());
        layout->addWidget(stack);
        stack->addWidget(new QWidget(stack));
        page = new shortView(stack);
        stack->addWidget(page);
        records = new myListView(stack);
        stack->addWidget(records);
        stack->setCurrentWidget(page);
        QObject::connect(&signalBus, &MainSignalBus::switchTab, stack, &QStackedWidget::setCurrentIndex);
        auto checked = std::make_shared<bool>(false);
        QObject::connect(page, &shortView::nvencChecked, page, [checked] { *checked = true; });
        // Data the page cannot be built from fail as in the main window: through the error hook.
        bool built = false;
        runGuarded([&] {
            page->updata();
            built = true;
        });
        return built && (!waitForDriverCheck || QTest::qWaitFor([&] { return *checked; }, 20000));
    }

    void destroyPage()
    {
        page = nullptr;
        records = nullptr;
        stack = nullptr;
        window.reset();
        QApplication::processEvents();
    }

    shortJobPage *job() const { return page->shortviewFace; }

    // The records tab stops (or starts again) taking the hand-over of a job, for tests whose jobs
    // are answered without a record in the task database.
    void detachRecords()
    {
        QObject::disconnect(&signalBus, &MainSignalBus::shortNewDetailBus, records, nullptr);
        QObject::disconnect(&signalBus, &MainSignalBus::addMyListItemBus, records->_doneListView, nullptr);
    }
    void attachRecords()
    {
        detachRecords();
        QObject::connect(&signalBus, &MainSignalBus::shortNewDetailBus, records, &myListView::on_open_new_view);
        QObject::connect(&signalBus, &MainSignalBus::addMyListItemBus, records->_doneListView, &doneListView::new_add_item);
    }

    // Imports `file` through the drop zone's file dialog; true once the content area shows it.
    bool importVideo(const QString &file, shortJobPage *on = nullptr)
    {
        shortJobPage *p = on ? on : job();
        desk.openFilesAnswer = {file};
        if (page->widget_content->isVisible())
            page->_videoviewWidget->PrimaryPushButton->click();
        else
            page->updateWidget->_open_file_dialog();
        return QTest::qWaitFor([&] { return page->widget_content->isVisible() && p->videoinfo[QStringLiteral("path")].toString() == file; },
                               15000);
    }

    // Presses the start button of `p` and waits until the job has ended (or the press did).
    void press(shortJobPage *p = nullptr)
    {
        p = p ? p : job();
        p->_barnav->PrimaryPushButton->click();
        QTest::qWait(10);
        if (!QTest::qWaitFor([] { return appglobal.runjobtitle.isEmpty(); }, 30000))
            qWarning("the job did not end within 30 s");
        QApplication::processEvents();
    }

    // The page back at rest: the lock free, the content usable, the bar not running.
    bool atRest(shortJobPage *p = nullptr) const
    {
        p = p ? p : job();
        return appglobal.runjobtitle.isEmpty() && page->widget_content->isEnabled() && p->_barnav->widget_runing->isHidden()
            && p->_barnav->PrimaryPushButton->isEnabled();
    }

    // ---- the web stand-in

    QJsonArray webChecks(const QString &path = QString())
    {
        QJsonArray picked;
        for (const QJsonValue &c : web.control("GET", QStringLiteral("/_stub/checks")).array())
            if (path.isEmpty() || c.toObject().value(QStringLiteral("path")).toString() == path)
                picked.append(c);
        return picked;
    }
    void clearWebChecks() { web.control("DELETE", QStringLiteral("/_stub/checks")); }
    void setRunInfo(const QJsonObject &data) { web.control("POST", QStringLiteral("/_stub/runinfo"), {{QStringLiteral("data"), data}}); }
    void resetWeb()
    {
        web.control("DELETE", QStringLiteral("/_stub/runinfo"));
        web.control("DELETE", QStringLiteral("/_stub/mode"));
    }
    void webMode(const QString &endpoint, const QString &mode)
    {
        web.control("POST", QStringLiteral("/_stub/mode"), {{QStringLiteral("endpoint"), endpoint}, {QStringLiteral("mode"), mode}});
    }

    // ---- what the user was told

    QStringList toastTexts() const
    {
        QStringList texts;
        for (InfoBar *bar : window->findChildren<InfoBar *>())
            texts << bar->content();
        return texts;
    }
    void clearToasts() { qDeleteAll(window->findChildren<InfoBar *>()); }

    // ---- pictures

    static QString shots()
    {
        const QString dir = TestEnv::buildDir() + QStringLiteral("/screenshots");
        QDir().mkpath(dir);
        return dir;
    }
    void applyTheme(bool dark)
    {
        setTheme(dark ? Theme::DARK : Theme::LIGHT);
        QPalette pal = window->palette();
        pal.setColor(QPalette::Window, dark ? QColor(32, 32, 32) : QColor(243, 243, 243));
        window->setPalette(pal);
        window->setAutoFillBackground(true);
        QApplication::processEvents();
    }
    // The window as the user sees it, with the tips that float over it (windows of their own).
    QImage picture() const
    {
        QImage image = window->grab().toImage();
        QPainter painter(&image);
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top != window.get() && top->isVisible() && qobject_cast<TeachingTip *>(top))
                painter.drawPixmap(top->mapToGlobal(QPoint()) - window->mapToGlobal(QPoint()), top->grab());
        return image;
    }
    // build/screenshots/<name>_<theme>.png in both themes, the dark one last, once the boxes and
    // dialogs have finished fading.
    void shoot(const QString &name)
    {
        QTest::qWait(250);
        for (bool dark : {false, true}) {
            applyTheme(dark);
            picture().save(QStringLiteral("%1/%2_%3.png").arg(shots(), name, dark ? QStringLiteral("dark") : QStringLiteral("light")));
        }
    }
};

// The stand-ins' way of showing a secret: "sha256:" and 16 hex digits.
inline QString masked(const QString &value)
{
    return QStringLiteral("sha256:") + QString::fromLatin1(QCryptographicHash::hash(value.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
}

// `text` as the body of a JSON string literal (quotes and backslashes escaped).
inline QString quoted(QString text)
{
    return QLatin1Char('"') + text.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\"")) + QLatin1Char('"');
}
