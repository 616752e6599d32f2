/*
 * Takes one local file by click or drop on the dashed frame and passes its path on through
 * Filefinished. Mouse and drag events of the frame arrive in eventFilter(), which looks first for
 * a refusal (m_refusal), then at gateOpen(), and only then lets handleFrameEvent() act. Click and
 * drop both end in upfile_done(), which checks the name, shows the busy dialog, remembers the
 * folder and emits the signal. The frame then stays hidden until the receiver calls hideLoading().
 */
#include "widgets/updataWidget.h"

#include "config/AppGlobal.h"
#include "gui/Message.h"
#include "kit/common/icon.h"
#include "kit/components/widgets/info_bar.h"
#include "media/VideoInfo.h"
#include "platform/Platform.h"
#include "settings/AppSettings.h"
#include "widgets/DesktopSeam.h"
#include "widgets/UpFileLoadWidget.h"
#include "widgets/modeldownWidget.h"

#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QTimer>

const QString updataWidget::_STYLE_NORMAL = QStringLiteral(R"(
    #qiwdget_biankuang {
        border: 2px dashed #dddddd;
        border-radius: 12px;
        background: rgba(0,0,0,0.02);
    }
    )");

const QString updataWidget::_STYLE_HOVER = QStringLiteral(R"(
    #qiwdget_biankuang {
        border: 2px dashed #10B981;
        border-radius: 12px;
        background: rgba(16, 185, 129, 0.06);
    }
    )");

namespace {

QWidget *mainWindow()
{
    // Null while app_self is unset or is no widget; callers use that to fall back to their own
    // window or to do nothing.
    return qobject_cast<QWidget *>(appglobal.app_self.data());
}

bool isDragEvent(QEvent::Type type)
{
    return type == QEvent::DragEnter || type == QEvent::DragMove || type == QEvent::DragLeave || type == QEvent::Drop;
}

// The file of `srcPath` as it is handed over: absolute and normalised; its folder becomes the
// start folder of the next import, also after a restart. Null when it is no regular file.
std::optional<QString> copy_and_rename_file(const QString &srcPath)
{
    // Nothing is copied or renamed: the file stays where it is and only its path is worked on.
    // "/a/b/../c.mp4" becomes "/a/c.mp4", with "/a" as the remembered folder. isFile() also turns
    // away folders and files that have vanished since they were chosen.
    const QFileInfo info(srcPath);
    if (!info.isFile())
        return std::nullopt;
    const QString path = QDir::cleanPath(info.absoluteFilePath());
    const QString folder = QFileInfo(path).path();
    appglobal.last_path = folder;
    appsettings::setLastPath(folder);
    return path;
}

} // namespace

updataWidget::updataWidget(QWidget *parent) : QWidget(parent)
{
    setupUi(this);
    IconWidget->setIcon(KitIcon::FOLDER_ADD.colored(QColor(QStringLiteral("#666666")), QColor(QStringLiteral("#f8f8f8"))));
    // Titles and requirement texts come from the web service: never read as markup.
    BodyLabel->setTextFormat(Qt::PlainText);
    CaptionLabel->setTextFormat(Qt::PlainText);
    // A requirement text wider than the frame wraps instead of being cut at the frame's edge.
    CaptionLabel->setWordWrap(true);

    // The folder stored by an earlier import comes first; the desktop serves when none is stored.
    appglobal.last_path = appsettings::lastPath();
    if (appglobal.last_path.isEmpty())
        appglobal.last_path = platform::desktopDir();

    CaptionLabel->hide();
    qiwdget_biankuang->setAcceptDrops(true);
    // The frame is a child widget, so its events reach this class only through the filter, and
    // drag events are sent to it only because it accepts drops.
    qiwdget_biankuang->installEventFilter(this);
    qiwdget_biankuang->setCursor(Qt::PointingHandCursor);
    qiwdget_biankuang->setStyleSheet(_STYLE_NORMAL);
    setObjectName(QStringLiteral("update"));
}

// Builds both the list that _filter_paths() checks and the pattern of the file dialog. "mp4",
// ".MOV" and " mp4 " give ".mp4" and ".mov", and the filter "选择文件 (*.mp4 *.mov)". Until it is
// called accept_exts is empty and every file is refused.
void updataWidget::_set_file_types(const QStringList &exts)
{
    accept_exts.clear();
    for (const QString &entry : exts) {
        QString ext = entry.trimmed().toLower();
        if (ext.isEmpty())
            continue;
        if (!ext.startsWith(QLatin1Char('.')))
            ext.prepend(QLatin1Char('.'));
        if (!accept_exts.contains(ext))
            accept_exts.append(ext);
    }
    QStringList patterns;
    for (const QString &ext : std::as_const(accept_exts))
        patterns.append(QLatin1Char('*') + ext);
    filters = QStringLiteral("选择文件 (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

void updataWidget::set_title(const QString &value)
{
    BodyLabel->setText(value);
}

void updataWidget::set_desc(const QString &value)
{
    CaptionLabel->setText(value);
    CaptionLabel->show();
}

bool updataWidget::is_valid_filename(const QString &name)
{
    // The pattern is anchored at both ends, so one foreign character fails the whole name:
    // "clip_01" passes, "my clip" does not. A dot fails too, which is why the caller passes the
    // name without its extension.
    static const QRegularExpression allowed(QStringLiteral("^[\\x{4e00}-\\x{9fa5}a-zA-Z0-9_-]+$"));
    return allowed.match(name).hasMatch();
}

QStringList updataWidget::_urls_to_local_files(const QList<QUrl> &urls)
{
    for (const QUrl &url : urls)
        if (url.isLocalFile())
            return {url.toLocalFile()};
    return {};
}

QStringList updataWidget::_filter_paths(const QStringList &paths) const
{
    if (paths.isEmpty())
        return {};
    const QString &first = paths.first();
    const QString component = first.mid(first.lastIndexOf(QLatin1Char('/')) + 1);
    // For "/v/Clip.MOV" the component is "Clip.MOV", the dot is at 4 and ".mov" is looked up. A
    // position of -1 (no dot), 0 (".mp4", a bare hidden name) or the last character ("clip.")
    // means no usable extension. Only the text is judged here; whether the file exists is checked
    // in copy_and_rename_file().
    const qsizetype dot = component.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || dot == component.size() - 1)
        return {};
    if (!accept_exts.contains(component.mid(dot).toLower()))
        return {};
    return {first};
}

void updataWidget::refuseImports(const QString &why)
{
    // A non-empty m_refusal is itself the flag that the other methods test, so `why` must not be
    // empty. Nothing clears it again.
    m_refusal = why;
    set_title(QStringLiteral("暂时无法导入文件"));
    set_desc(why);
    _set_hover(false);
    qiwdget_biankuang->setCursor(Qt::ArrowCursor);
}

QString updataWidget::refusedFileText() const
{
    QStringList exts;
    bool videos = false, audios = false, others = false;
    for (const QString &ext : accept_exts) {
        // Without the leading dot, as the format lists are compared and the notice is worded.
        const QString name = ext.mid(1);
        exts << name;
        videos |= appglobal.video_formats.contains(name);
        audios |= appglobal.audio_formats.contains(name);
        others |= !appglobal.video_formats.contains(name) && !appglobal.audio_formats.contains(name);
    }
    // One extension outside both lists, or an empty set, selects the general wording; "mp4" alone,
    // when listed as a video format, selects "视频文件".
    const QString kinds = others || (!videos && !audios) ? QStringLiteral("以下格式的文件")
                        : videos && audios               ? QStringLiteral("视频、音频文件")
                        : videos                         ? QStringLiteral("视频文件")
                                                         : QStringLiteral("音频文件");
    return QStringLiteral("不支持该文件类型，请选择") + kinds + QStringLiteral("（") + exts.join(QStringLiteral("、")) + QStringLiteral("）");
}

void updataWidget::refuseFile()
{
    // A drag that lingers sends many events: one notice at a time.
    if (m_refusedNotice)
        return;
    // m_refusedNotice turns null by itself when the bar is destroyed, which lets the next refusal
    // show again.
    m_refusedNotice = showImportFailure(refusedFileText(), 4000);
}

void updataWidget::_open_file_dialog()
{
    if (!m_refusal.isEmpty()) {
        showImportFailure(m_refusal);
        return;
    }
    // A cancelled dialog returns an empty list and ends here silently; only a choice that the
    // filter rejects gets the notice.
    const QStringList chosen = desktop::openFileNames(this, QStringLiteral("选择文件"), appglobal.last_path, filters);
    const QStringList paths = _filter_paths(chosen);
    if (!paths.isEmpty())
        upfile_done(paths);
    else if (!chosen.isEmpty())
        refuseFile(); // a name typed into the chooser's name field
}

QString updataWidget::_open_directory_dialog(const QString &last_path)
{
    const QString start = last_path.isEmpty() ? appglobal.last_path : last_path;
    const QString folder = desktop::existingDirectory(this, QStringLiteral("选择文件夹"), start);
    return folder.isEmpty() ? QString() : folder;
}

bool updataWidget::gateOpen()
{
    // True means that the service package is installed. The flag caches the answer: once the
    // marker file has been found, the disk is not asked again while the flag stays set.
    if (appglobal.serviceisdown)
        return true;
    if (!appglobal.servicedone.isEmpty() && QFileInfo::exists(appglobal.servicedone)) {
        appglobal.serviceisdown = true;
        return true;
    }
    return false;
}

void updataWidget::openModelDownload()
{
    // One download dialog at a time: a drag sends many events.
    if (!mainWindow())
        return;
    // Held in a QPointer, because the dialog destroys itself when it closes.
    model_down_widget = modeldownWidget::openDialog();
}

bool updataWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != qiwdget_biankuang)
        return QWidget::eventFilter(watched, event);
    const QEvent::Type type = event->type();
    // Other events, such as painting and resizing, must go through untouched or the frame would no
    // longer draw itself.
    const bool gated = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick
                       || type == QEvent::Enter || type == QEvent::Leave || isDragEvent(type);
    if (!gated)
        return QWidget::eventFilter(watched, event);
    // Tested before the gate, so that a refused zone does not offer the model download. The notice
    // is tied to the left press; hovering and drags would repeat it.
    if (!m_refusal.isEmpty()) {
        if (type == QEvent::MouseButtonPress && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
            showImportFailure(m_refusal);
        if (isDragEvent(type))
            event->ignore();
        return true;
    }
    if (gateOpen())
        return handleFrameEvent(event);
    // A pointer merely passing over the frame, or a drag leaving it, opens nothing; a press or a
    // drag coming in does.
    if (type != QEvent::Enter && type != QEvent::Leave && type != QEvent::DragLeave)
        openModelDownload();
    if (isDragEvent(type))
        event->ignore();
    return true;
}

QStringList updataWidget::dragPaths(const QEvent *event) const
{
    // Enter, move and drop events all derive from QDropEvent, so one cast serves them. DragLeave
    // does not and must not be passed in here or to draggedFile().
    const QMimeData *mime = static_cast<const QDropEvent *>(event)->mimeData();
    if (!mime || !mime->hasUrls())
        return {};
    return _filter_paths(_urls_to_local_files(mime->urls()));
}

bool updataWidget::draggedFile(const QEvent *event) const
{
    const QMimeData *mime = static_cast<const QDropEvent *>(event)->mimeData();
    // Separates a local file of the wrong kind, which earns a notice, from dragged text or web
    // links, which are ignored silently.
    return mime && mime->hasUrls() && !_urls_to_local_files(mime->urls()).isEmpty();
}

bool updataWidget::handleFrameEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        // Other buttons go to the base filter, which leaves the event to the frame.
        if (static_cast<QMouseEvent *>(event)->button() != Qt::LeftButton)
            return QWidget::eventFilter(qiwdget_biankuang, event);
        _open_file_dialog();
        return true;
    case QEvent::Enter:
        _set_hover(true);
        return true;
    case QEvent::Leave:
    case QEvent::DragLeave:
        _set_hover(false);
        return true;
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto *drag = static_cast<QDragMoveEvent *>(event);
        // Moves are answered one by one like the entry, but the notice and the hover style belong
        // to the entry alone.
        if (dragPaths(event).isEmpty()) {
            drag->ignore();
            // Refused as it enters (no drop follows a refused drag), with the reason.
            if (event->type() == QEvent::DragEnter && draggedFile(event))
                refuseFile();
        } else {
            drag->acceptProposedAction();
            if (event->type() == QEvent::DragEnter)
                _set_hover(true);
        }
        return true;
    }
    case QEvent::Drop: {
        // A drop ends the drag without a DragLeave, so the hover style is taken off here.
        _set_hover(false);
        auto *drop = static_cast<QDropEvent *>(event);
        // Read now, while the event and its MIME data exist; the delayed call works on its own
        // copy.
        const QStringList paths = dragPaths(event);
        if (paths.isEmpty()) {
            drop->ignore();
            if (draggedFile(event))
                refuseFile();
            return true;
        }
        drop->acceptProposedAction();
        // The hand-over asks questions and opens dialogs: not inside the drop.
        QTimer::singleShot(0, this, [this, paths] { upfile_done(paths); });
        return true;
    }
    default:
        return QWidget::eventFilter(qiwdget_biankuang, event);
    }
}

void updataWidget::_set_hover(bool on)
{
    qiwdget_biankuang->setStyleSheet(on ? _STYLE_HOVER : _STYLE_NORMAL);
}

void updataWidget::upfile_done(const QStringList &paths)
{
    // The refusal is tested again because a delayed drop or an open file dialog can deliver its
    // file after refuseImports().
    if (paths.isEmpty() || !m_refusal.isEmpty())
        return;
    const QString first = paths.first();
    if (!is_valid_filename(fileStem(fileTitle(first)))) {
        // "忽略" goes on with the name as it is. Otherwise the file is shown in its folder for
        // renaming and the import ends before anything is hidden or stored.
        if (!showMessage(QStringLiteral("检测到文件名包含特殊字符，可能会导致失败，请去掉文件名或路径中的特殊字符"),
                         QStringLiteral("提示"), QStringLiteral("忽略"), QStringLiteral("修改"))) {
            desktop::reveal(first, QStringLiteral("无法打开该文件夹"));
            return;
        }
    }
    showLoading();
    const std::optional<QString> path = copy_and_rename_file(first);
    if (!path) {
        // The frame is already hidden at this point and no signal will follow, so the busy state
        // has to be undone here.
        hideLoading();
        showImportFailure(QStringLiteral("文件不存在: ") + first);
        return;
    }
    emit Filefinished({*path});
}

void updataWidget::showLoading()
{
    qiwdget_biankuang->hide();
    if (!_upfileLoad) {
        auto *dialog = new UpFileLoadWidget(mainWindow() ? nullptr : window());
        // Esc closes and deletes the dialog by itself; never show that one again.
        connect(dialog, &QDialog::finished, this, [this, dialog] {
            // The comparison matters when an earlier dialog finishes late: it must not clear the
            // pointer to a newer one.
            if (_upfileLoad == dialog)
                _upfileLoad = nullptr;
        });
        _upfileLoad = dialog;
    }
    _upfileLoad->showDialog();
}

void updataWidget::hideLoading()
{
    // Works without a busy dialog too, for instance after Esc has closed it. The pointer is
    // dropped at once, so the next showLoading() builds a new dialog.
    qiwdget_biankuang->show();
    if (_upfileLoad) {
        _upfileLoad->close();
        _upfileLoad = nullptr;
    }
}

InfoBar *updataWidget::showImportFailure(const QString &text, int duration)
{
    QWidget *parent = mainWindow() ? mainWindow() : window();
    InfoBar *bar = InfoBar::error(QString(), text, Qt::Horizontal, true, duration, InfoBarPosition::TOP, parent);
    // The text can hold a file name or a message from elsewhere, so markup in it must stay plain
    // characters.
    if (auto *content = bar->findChild<QLabel *>(QStringLiteral("contentLabel")))
        content->setTextFormat(Qt::PlainText);
    return bar;
}
