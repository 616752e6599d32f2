#include "widgets/modeldownWidget.h"

#include "config/AppGlobal.h"
#include "config/SignalBus.h"
#include "files/Paths.h"
#include "gui/Message.h"
#include "hub/DownProgress.h"
#include "install/InstallThreads.h"
#include "kit/common/icon.h"
#include "log/Guard.h"
#include "log/Trace.h"
#include "net/HttpAjax.h"
#include "service/Processes.h"
#include "service/ServiceRoot.h"
#include "settings/AppSettings.h"
#include "widgets/DesktopSeam.h"
#include "platform/Platform.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLayout>
#include <QTimer>

namespace {

QString megabytes(qint64 bytes)
{
    return QString::asprintf("%.2fMB", double(bytes) / 1048576.0);
}

QWidget *mainWindow()
{
    return qobject_cast<QWidget *>(appglobal.app_self.data());
}

} // namespace

// ---------------------------------------------------------------- install panel

downWidget::downWidget(QWidget *parent) : QWidget(parent)
{
    setupUi(this);
    // The bar jumps to each value: an animated step would repaint the dialog and its shadow
    // sixty times a second.
    ProgressBar->setUseAni(false);
    widget_6->hide();
    HyperlinkLabel->hide();
    CaptionLabel->setText(QStringLiteral("首次使用，请先下载推理模型，点击开始会自动完成下载"));
    PushButton->hide();
    PrimaryPushButton->hide();
    connect(PushButton, &QAbstractButton::clicked, this, &downWidget::on_stop);
    const QString servicedir = appglobal.servicedir;
    const qsizetype slash = servicedir.lastIndexOf(QLatin1Char('/'));
    installpath = slash < 0 ? QString() : servicedir.left(slash);
    LineEdit->setText(installpath);
    connect(PushButton_2, &QAbstractButton::clicked, this, &downWidget::on_PushButton_2);
    installTimerIndex = 0;
    installTimer = new QTimer(this);
    installTimer->setInterval(1000);
    connect(installTimer, &QTimer::timeout, this, &downWidget::updateInstallTimer);
    // The speed, the percent and the elapsed time look like links but are read-outs: Tab passes
    // them by.
    for (auto *readout : {HyperlinkLabel, HyperlinkLabel_2, HyperlinkLabel_3})
        readout->setFocusPolicy(Qt::NoFocus);
    // The percent has room for its longest text from the start, so that the bar keeps its length.
    HyperlinkLabel_2->ensurePolished();
    HyperlinkLabel_2->setMinimumWidth(HyperlinkLabel_2->fontMetrics().horizontalAdvance(QStringLiteral("100.00%")));
}

// The rows are boxes inside boxes: a text that grew would get its room one posted layout pass per
// level, and a paint in between would show it cut by the room of the text before. Laying the
// levels out at once, innermost first, gives it its room before anything paints.
void downWidget::layOutAround(QWidget *changed)
{
    for (QWidget *w = changed->parentWidget(); w; w = w->parentWidget()) {
        if (QLayout *l = w->layout())
            l->activate();
        if (w == this)
            break;
    }
}

void downWidget::on_PushButton_2()
{
    const QString folder = desktop::existingDirectory(this, QStringLiteral("请选择安装目录"), installpath);
    if (folder.isEmpty())
        return;
    installpath = QDir::cleanPath(QDir(folder).absoluteFilePath(QStringLiteral("ZelvaroAI")));
    LineEdit->setText(installpath);
}

void downWidget::updateInstallTimer()
{
    ++installTimerIndex;
    showText(HyperlinkLabel_3, QString::number(installTimerIndex) + QLatin1Char('s'));
}

void downWidget::on_stop()
{
    PushButton->hide();
    PrimaryPushButton->show();
}

void downWidget::closeEvent(QCloseEvent *event)
{
    event->ignore();
}

// ---------------------------------------------------------------- dialog

QPointer<modeldownWidget> modeldownWidget::s_open;

modeldownWidget *modeldownWidget::openDialog()
{
    if (s_open) {
        s_open->raise();
        return s_open;
    }
    if (!mainWindow())
        return nullptr;
    auto *dialog = new modeldownWidget();
    s_open = dialog;
    dialog->show();
    return dialog;
}

modeldownWidget::modeldownWidget() : MessageBoxBase(mainWindow())
{
    setObjectName(QStringLiteral("modeldownWidget"));
    Toast(QStringLiteral("请先下载离线推理模型"));
    escclose = true;

    down = new downWidget(widget);
    viewLayout->addWidget(down, 0, Qt::AlignCenter);
    viewLayout->addStretch(1);
    viewLayout->setContentsMargins(9, 9, 9, 9);

    connect(down->PrimaryPushButton_2, &QAbstractButton::clicked, this, [this] { runGuarded([this] { on_start(); }); });
    connect(down->PrimaryPushButton, &QAbstractButton::clicked, this, &modeldownWidget::on_stop);
    down->ToolButton->setIcon(KitIcon::CLOSE);
    connect(down->ToolButton, &QAbstractButton::clicked, this, &QWidget::close);

    progtimer = new QTimer(this);
    progtimer->setInterval(kTickMs);
    connect(progtimer, &QTimer::timeout, this, &modeldownWidget::updateProgress);

    threads = new DownloadThread(name, this);
    connect(threads, &DownloadThread::downfinished, this, &modeldownWidget::onDownloadFinished);
    _DownMoveFileThread = new DownMoveFileThread(this);
    connect(_DownMoveFileThread, &DownMoveFileThread::movefinished, this, &modeldownWidget::on_movefinished);

    setModal(true);
    buttonGroup->hide();
    _HttpAjax = new HttpAjax(this);
    downservicecode = 1000;

    down->setMinimumWidth(662);
    widget->setMinimumWidth(680);
    widget->setFixedSize(680, 260);
    setAttribute(Qt::WA_DeleteOnClose);
}

modeldownWidget::~modeldownWidget()
{
    // Quitting the program with a download under way: the transfer stops at its next poll and the
    // unpack ends 7zz; both runs are waited for before their objects go.
    if (DownJobPtr job = DownProgress.downList.value(name); job && threads->isRunning())
        job->stop = 1;
    threads->stop();
    threads->wait();
    _DownMoveFileThread->cancel();
    _DownMoveFileThread->wait();
}

bool modeldownWidget::workerRunning() const
{
    return threads->isRunning() || _DownMoveFileThread->isRunning();
}

void modeldownWidget::setPhase(Phase phase)
{
    m_phase = phase;
    // Esc does nothing while the dialog is Ready or a worker runs; the close button works whenever
    // nothing runs.
    const bool busy = phase == Phase::Downloading || phase == Phase::Unpacking || phase == Phase::Finished;
    escclose = phase == Phase::Ready || busy;
    down->ToolButton->setEnabled(phase == Phase::Ready || phase == Phase::Stopped || phase == Phase::Halted);
}

void modeldownWidget::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && workerRunning()) {
        event->accept();
        return;
    }
    MessageBoxBase::keyPressEvent(event);
}

void modeldownWidget::on_start()
{
    kill_service_exe();
    // A folder that cannot be used must not cost the root the program had.
    const QString previous = appsettings::servicePath();
    appsettings::setServicePath(down->LineEdit->text().trimmed());
    if (!up_service_path()) {
        if (!previous.isEmpty() && appsettings::setServicePath(previous))
            up_service_path();
        return;
    }
    down->PrimaryPushButton_2->hide();
    down->PrimaryPushButton->hide();
    down->PrimaryPushButton->setText(QStringLiteral("确定停止"));
    down->PrimaryPushButton->setEnabled(true);
    down->PushButton->show();
    down->CaptionLabel->setText(QStringLiteral("模型已在高速通道下载，请耐心等待，期间不要退出。"));
    ischunjing = down->SwitchButton->isChecked();
    down->SwitchButton->hide();
    down->widget_9->setEnabled(false);
    m_stopRequested = false;
    setPhase(Phase::Fetching);
    QTimer::singleShot(200, this, &modeldownWidget::_on_exehttp_ajax);
}

void modeldownWidget::_on_exehttp_ajax()
{
    _HttpAjax->post(QStringLiteral("/api/info/getdownservice"), JsonValue::object(),
                    [this](const JsonValue &res) { _on_exehttp_ok(res); },
                    [this](const QString &msg) { _on_exehttp_err(msg); });
}

void modeldownWidget::_on_exehttp_ok(const JsonValue &res)
{
    QString why;
    const std::optional<DownloadList> list = parseDownloadList(res, &why);
    if (!list) {
        trace(QStringLiteral("下载列表无效"), why);
        halt(QStringLiteral("获取软件信息失败，请检查网络或重试。"));
        return;
    }
    if (m_stopRequested) {
        // The stop came while the list was on its way: nothing starts.
        down->PrimaryPushButton->setText(QStringLiteral("已停止"));
        setPhase(Phase::Stopped);
        return;
    }
    downlist = list->items;
    downservicecode = list->servicecode;
    downindex = 0;
    progtimer->start();
    down->showText(down->CaptionLabel_7, QString::number(downlist.size()));
    setPhase(Phase::Downloading);
    _start_down();
}

void modeldownWidget::_on_exehttp_err(const QString &msg)
{
    trace(QStringLiteral("下载列表请求失败"), msg);
    halt(QStringLiteral("获取软件信息失败，请检查网络或重试。"));
}

// Nothing runs: the message, then the start look again, so that the user can retry or close.
void modeldownWidget::halt(const QString &message)
{
    setPhase(Phase::Halted);
    pageMessage(message);
    down->PushButton->hide();
    down->PrimaryPushButton->hide();
    down->PrimaryPushButton_2->show();
    down->SwitchButton->show();
    down->widget_9->setEnabled(true);
    down->CaptionLabel->setText(QStringLiteral("首次使用，请先下载推理模型，点击开始会自动完成下载"));
}

void modeldownWidget::_start_down()
{
    all_size = 0;
    down_size = 0;
    DownloadItem &item = downlist[downindex];
    const QString folder = item.isModel() ? appglobal.servicemodel
                                          : QDir(appglobal.APPDATA).filePath(QStringLiteral("temp/downservice"));
    item.cache_dir = folder;
    down->showText(down->CaptionLabel_5, QString::number(downindex + 1));
    // The new item starts from nothing: no percent or size of the last item stays beside its bar.
    down->ProgressBar->setValue(0);
    down->showText(down->HyperlinkLabel_2, QStringLiteral("0.00%"));
    down->showText(down->CaptionLabel_2, megabytes(0));
    threads->servicecore = appglobal.servicecore;
    threads->set_downItem(ischunjing, folder, item);
    threads->start();
}

void modeldownWidget::updateProgress()
{
    const DownJobPtr job = DownProgress.downList.value(name);
    if (!threads->isRunning() || !job)
        return;
    showProgress(*job, false);
}

void modeldownWidget::showProgress(const DownJob &job, bool always)
{
    const qint64 total = job.all_size.load();
    if (all_size == 0 && total > 10) {
        all_size = total;
        down->showText(down->CaptionLabel_4, megabytes(all_size));
        always = true; // the total and the counts that go with it change together
    }
    // The bytes the item has: received now, and held from before (cache, resumed parts).
    down_size = job.down_size.load() + job.held_size.load();
    // The labels change at most once per second of the clock: every change repaints the dialog
    // with its shadow.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    if (!always && now == last_time)
        return;
    last_time = now;
    const double percent = all_size != 0 ? double(down_size) / double(all_size) * 100.0 : 0.0;
    down->showText(down->HyperlinkLabel_2, QString::asprintf("%.2f%%", percent));
    down->showText(down->CaptionLabel_2, megabytes(down_size));
    down->ProgressBar->setValue(qBound(0, int(percent), 100));
}

void modeldownWidget::on_stop()
{
    m_stopRequested = true;
    if (DownJobPtr job = DownProgress.downList.value(name); job && threads->isRunning())
        job->stop = 1;
    down->PrimaryPushButton->setText(QStringLiteral("正在停止"));
    down->PrimaryPushButton->setEnabled(false);
}

void modeldownWidget::onDownloadFinished(bool status, const QString &message)
{
    threads->wait();
    const DownJobPtr job = DownProgress.downList.value(name);
    if ((job && job->stop.load() == 1) || m_stopRequested) {
        down->PrimaryPushButton->setText(QStringLiteral("已停止"));
        progtimer->stop();
        threads->stop();
        setPhase(Phase::Stopped);
        return;
    }
    if (status) {
        if (job)
            showProgress(*job, true); // the item's last counts
        downlist[downindex].localPath = threads->downloadedPath();
        ++downindex;
        if (downindex < downlist.size())
            _start_down();
        else
            on_download_complete();
        return;
    }
    trace(QStringLiteral("下载失败"), message);
    on_error_complete();
}

void modeldownWidget::on_error_complete()
{
    progtimer->stop();
    setPhase(Phase::Finished);
    hide();
    pageMessage(QStringLiteral("下载推理模型失败，请重试或联系客服！"));
    close();
}

void modeldownWidget::set_end_tips(const QString &text)
{
    down->SwitchButton->hide();
    down->showText(down->CaptionLabel_10, text);
    down->PushButton->hide();
    down->PrimaryPushButton->hide();
    down->CaptionLabel_10->show();
}

void modeldownWidget::on_download_complete()
{
    progtimer->stop();
    down->ProgressBar->setValue(100);
    down->showText(down->HyperlinkLabel_2, QStringLiteral("100%"));
    set_end_tips(QStringLiteral("下载已完成，正在解压模型，该过程较慢 请勿关闭···"));
    down->widget_6->show();
    down->installTimer->start();
    setPhase(Phase::Unpacking);
    _DownMoveFileThread->downlist = downlist;
    _DownMoveFileThread->target = appglobal.servicecore;
    _DownMoveFileThread->start();
}

void modeldownWidget::on_movefinished(bool state)
{
    _DownMoveFileThread->wait();
    down->installTimer->stop();
    setPhase(Phase::Finished);
    hide();
    if (!state) {
        pageMessage(QStringLiteral("解压失败，请检查文件是否完整或被拦截"));
        close();
        return;
    }
    Q_EMIT signalBus.modeldowndone();
    QString error;
    if (!appsettings::setServiceCode(downservicecode, &error))
        trace(QStringLiteral("保存服务版本失败"), error);
    QFile marker(appglobal.servicedone);
    if (!marker.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text, platform::privateFilePermissions)) {
        reportUncaught(QStringLiteral("OSError"), QStringLiteral("无法写入安装标记 %1：%2").arg(appglobal.servicedone, marker.errorString()));
        close();
        return;
    }
    marker.close();
    pageMessage(QStringLiteral("模型下载已完成"));
    close();
}
