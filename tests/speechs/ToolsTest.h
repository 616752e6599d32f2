#pragma once

// Helpers of the media tool tests: the stand-in local service (support/ServiceStandIn.h) and the
// tools tab inside a main window, with the notices the pages show.

#include "workpage/WorkPageTest.h"

#include "config/AppConstants.h"
#include "config/AppGlobal.h"
#include "config/SignalBus.h"
#include "crypto/AesCrypto.h"
#include "kit/common/style_sheet.h"
#include "kit/components/media/media_play_bar.h"
#include "kit/components/navigation/segmented_widget.h"
#include "kit/components/widgets/info_bar.h"
#include "service/FrontendListener.h"
#include "service/LocalService.h"
#include "service/ServiceObject.h"
#include "settings/RegSettings.h"
#include "support/ServiceStandIn.h"
#include "support/TestEnv.h"
#include "views/speechs/pages/speechsbase.h"
#include "views/speechs/speechsView.h"
#include "widgets/barnavWidget.h"
#include "widgets/updataWidget.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QStackedWidget>
#include <QTest>

#include <memory>

class ToolsFixture : public ServiceStandIn
{
public:
    std::unique_ptr<QWidget> window;
    speechsView *tab = nullptr;
    DesktopRecorder desk;

    // The environment, the shared state of a signed-in user with the service up, and the tab in
    // a shown main window.
    bool setUp()
    {
        if (!setUpEnvironment())
            return false;
        appglobal.gpusize = 8;
        appglobal.serviceisdown = true; // the drop zones take files
        setThemeColor(QColor(appglobal.color)); // as the main window does
        window = makeMainWindow();
        window->resize(1180, 860);
        tab = new speechsView(window.get());
        tab->resize(window->size());
        tab->show();
        desk.install();
        return true;
    }

    void tearDown()
    {
        stopService();
        delete tab;
        tab = nullptr;
        window.reset();
    }

    speechsBaseView *page(int index) const
    {
        return static_cast<speechsBaseView *>(tab->stackedWidget->widget(index));
    }

    // ---- files

    // Loads `file` on `p` through its drop zone's file dialog and waits until the page shows it.
    bool load(speechsBaseView *p, const QString &file)
    {
        desk.openFilesAnswer = {file};
        p->loaded = JsonValue(); // set again when the page shows the file
        // A name outside the drop zone's character set is taken after its question.
        std::unique_ptr<BoxAnswerer> ignore;
        if (!updataWidget::is_valid_filename(fileStem(fileTitle(file))))
            ignore = std::make_unique<BoxAnswerer>(true);
        p->updateWidget->_open_file_dialog();
        return QTest::qWaitFor([&] { return !p->widget_content->isHidden() && p->loaded[QStringLiteral("path")].toString() == file; },
                               15000);
    }

    // Loads files.at(i) on page i (none where it is empty), all at once, and waits until every
    // page shows its file.
    bool loadAll(const QStringList &files)
    {
        for (int i = 0; i < files.size(); ++i) {
            if (files.at(i).isEmpty())
                continue;
            page(i)->loaded = JsonValue();
            page(i)->get_video_fengmian(files.at(i));
        }
        return QTest::qWaitFor(
            [&] {
                for (int i = 0; i < files.size(); ++i)
                    if (!files.at(i).isEmpty()
                        && (page(i)->widget_content->isHidden() || page(i)->loaded[QStringLiteral("path")].toString() != files.at(i)))
                        return false;
                return true;
            },
            20000);
    }

    // `file` on every page that shows no file yet.
    bool loadWhereEmpty(const QString &file)
    {
        QStringList files;
        for (int i = 0; i < 6; ++i)
            files << (page(i)->widget_content->isHidden() ? file : QString());
        return loadAll(files);
    }

    // ---- what the user was told

    QList<InfoBar *> toasts() const { return window->findChildren<InfoBar *>(); }
    QStringList toastTexts() const
    {
        QStringList texts;
        for (InfoBar *bar : toasts())
            texts << bar->content();
        return texts;
    }
    void clearToasts()
    {
        qDeleteAll(toasts());
    }
};

// The look of a page at rest after a job: the lock free and the page usable.
inline bool pageAtRest(speechsBaseView *p)
{
    return appglobal.runjobtitle.isEmpty() && p->widget_content->isEnabled() && p->_barnav->PrimaryPushButton->isEnabled()
        && p->_barnav->widget_runing->isHidden();
}
