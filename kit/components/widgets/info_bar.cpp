/*
 * Shows short message bars, stacks them at one place of a parent widget or of the screen, and
 * fades them in and out. The constructor builds the icon, labels and close button; the first show
 * hands the bar to one shared manager, which moves it into place before the entry animation
 * starts. Fading out ends in close(), and the close event takes the bar off its stack so the
 * others close the gap. The manager's table, keyed by parent and position, is the state the bars
 * share; the destructor clears the entry of a bar that never closed.
 */
#include "kit/components/widgets/info_bar.h"

#include "kit/common/font.h"
#include "kit/common/icon.h"
#include "kit/common/screen.h"
#include "kit/common/style_sheet.h"
#include "kit/common/text_wrap.h"
#include "kit/components/widgets/button.h"
#include "kit/components/widgets/label.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHash>
#include <QSet>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QTimer>

namespace {

// The glyph colour per kind and theme. Information has no fixed colour: it takes a shade of the
// theme colour, a light one on dark and a dark one on light.
QColor kindColor(InfoBarIcon icon)
{
    const bool dark = isDarkTheme();
    switch (icon) {
    case InfoBarIcon::SUCCESS: return dark ? QColor(0x6c, 0xcb, 0x5f) : QColor(0x0f, 0x7b, 0x0f);
    case InfoBarIcon::WARNING: return dark ? QColor(0xfc, 0xe1, 0x00) : QColor(0x9d, 0x5d, 0x00);
    case InfoBarIcon::ERROR: return dark ? QColor(0xff, 0x99, 0xa4) : QColor(0xc4, 0x2b, 0x1c);
    case InfoBarIcon::INFORMATION:
        return themeColorShade(dark ? ThemeColorShade::LIGHT_2 : ThemeColorShade::DARK_1);
    }
    // Reached only by a value outside the enum; the result is then an invalid QColor.
    return {};
}

// The fill used by InfoBar::paintEvent when no valid custom colour is set for the current theme.
QColor kindBackground(InfoBarIcon icon)
{
    const bool dark = isDarkTheme();
    switch (icon) {
    case InfoBarIcon::SUCCESS: return dark ? QColor(0x39, 0x3d, 0x1b) : QColor(0xdf, 0xf6, 0xdd);
    case InfoBarIcon::WARNING: return dark ? QColor(0x43, 0x35, 0x19) : QColor(0xff, 0xf4, 0xce);
    case InfoBarIcon::ERROR: return dark ? QColor(0x44, 0x27, 0x26) : QColor(0xfd, 0xe7, 0xe9);
    case InfoBarIcon::INFORMATION: return dark ? QColor(0x27, 0x27, 0x27) : QColor(0xf4, 0xf4, 0xf4);
    }
    return {};
}

KitSvgIcon kindIcon(InfoBarIcon icon)
{
    switch (icon) {
    case InfoBarIcon::SUCCESS: return KitSvgIcon(QStringLiteral(":/kit/icons/checkmark_circle_20_filled.svg"));
    case InfoBarIcon::WARNING: return KitSvgIcon(QStringLiteral(":/kit/icons/warning_20_filled.svg"));
    case InfoBarIcon::ERROR: return KitSvgIcon(QStringLiteral(":/kit/icons/dismiss_circle_20_filled.svg"));
    // Breaks out to the return below, which also serves as the fallback for a value outside the
    // enum.
    case InfoBarIcon::INFORMATION: break;
    }
    return KitSvgIcon(QStringLiteral(":/kit/icons/info_20_filled.svg"));
}

class InfoBarIconWidget : public QWidget
{
public:
    InfoBarIconWidget(InfoBarIcon icon, QWidget *parent) : QWidget(parent), m_icon(icon) { setFixedSize(36, 36); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        // Centres a 16 px glyph in the fixed 36 px widget: (36 - 16) / 2 = 10 on each side.
        const QRectF r(10, 10, 16, 16);
        // A disc behind the glyph so the cut-out mark shows light on the coloured circle.
        p.setPen(Qt::NoPen);
        p.setBrush(isDarkTheme() ? QColor(0, 0, 0) : QColor(255, 255, 255));
        // Shrinks the disc to 11 px (16 - 2 * 2.5) so that it stays inside the outline of the
        // glyph and does not show around its edge.
        p.drawEllipse(r.adjusted(2.5, 2.5, -2.5, -2.5));
        kindIcon(m_icon).render(&p, r, Theme::AUTO, kindColor(m_icon));
    }

private:
    InfoBarIcon m_icon;
};

// Places and stacks the bars of one parent (or of the screen when there is none).
class InfoBarManager : public QObject
{
public:
    // Built on first use and not deleted here, so a bar destroyed late in the program can still
    // call forget().
    static InfoBarManager *instance()
    {
        static auto *m = new InfoBarManager;
        return m;
    }

    // Appends before laying out, because placeOf() finds a bar's offset by walking the list up to
    // it. A null parent is a valid key and stands for the screen stack.
    void add(InfoBar *bar)
    {
        QWidget *parent = bar->parentWidget();
        QList<QPointer<InfoBar>> &list = m_bars[key(parent, bar->position())];
        list.append(bar);
        // One event filter and one destroyed connection per parent, however many bars it shows.
        if (parent && !m_watched.contains(parent)) {
            m_watched.insert(parent);
            parent->installEventFilter(this);
            // The parent is already being torn down when this runs, so its pointer serves as a key
            // and is not dereferenced. Dropping it from both containers matters because a later
            // widget may get the same address and must be watched afresh.
            connect(parent, &QObject::destroyed, this, [this, parent] {
                m_watched.remove(parent);
                m_bars.removeIf([parent](const auto &entry) { return entry.key().first == parent; });
            });
        }
        // Not animated: showEvent() reads pos() right after this call and needs the final place.
        relayout(parent, bar->position(), false);
    }

    // A bar being destroyed without having closed (its window went with it): it leaves its
    // stack at once, and the others close up once the destruction is over, if their parent
    // is still there.
    void forget(InfoBar *bar, QWidget *parent, InfoBarPosition pos)
    {
        // Uses find() so that no empty stack is created. A bar that closed normally has already
        // been taken out by remove(), so removeIf() returns 0 and no new layout is queued.
        const auto it = m_bars.find(key(parent, pos));
        if (it == m_bars.end() || !it->removeIf([bar](const QPointer<InfoBar> &b) { return b.data() == bar; }))
            return;
        QMetaObject::invokeMethod(
            this, [this, parent, pos, alive = QPointer<QWidget>(parent)] {
                // A null parent means the screen stack, which still needs its layout; a parent
                // that was set but has since died does not.
                if (parent && !alive)
                    return;
                relayout(parent, pos, true);
            },
            Qt::QueuedConnection);
    }

    // Takes the bar out first, so that its height no longer counts when the others are placed. A
    // bar with position NONE was never added: its list is empty and nothing moves.
    void remove(InfoBar *bar)
    {
        QList<QPointer<InfoBar>> &list = m_bars[key(bar->parentWidget(), bar->position())];
        list.removeAll(bar);
        relayout(bar->parentWidget(), bar->position(), true);
    }

    // Sums height plus spacing of the bars ahead of this one. With two 50 px bars before it, the
    // offset is 2 * (50 + 16) = 132, so a top bar lands at y = 24 + 132 = 156. A bar that is
    // fading out still counts, so its gap closes only after it has gone.
    QPoint placeOf(InfoBar *bar)
    {
        QWidget *parent = bar->parentWidget();
        const QList<QPointer<InfoBar>> &list = m_bars[key(parent, bar->position())];
        // A child is moved in its parent's coordinates, a top-level bar in screen coordinates, so
        // the area starts at (0, 0) in the first case only.
        const QRect area = parent ? QRect(QPoint(0, 0), parent->size()) : getCurrentScreenGeometry();
        const int margin = 24, spacing = 16;
        int offset = 0;
        for (const auto &b : list) {
            if (!b)
                continue;
            if (b == bar)
                break;
            offset += b->height() + spacing;
        }
        const int w = bar->width(), h = bar->height();
        // Centred at the top by default; the cases below override just the axis that differs.
        int x = area.left() + (area.width() - w) / 2;
        int y = area.top() + margin + offset;
        switch (bar->position()) {
        case InfoBarPosition::TOP: break;
        // Bottom stacks grow upwards. In a parent 600 px high bottom() is 599, so a 50 px bar sits
        // at 599 - 24 - 50 = 525 and the next one, with offset 66, at 459.
        case InfoBarPosition::BOTTOM: y = area.bottom() - margin - h - offset; break;
        case InfoBarPosition::TOP_LEFT: x = area.left() + margin; break;
        case InfoBarPosition::TOP_RIGHT: x = area.right() - margin - w; break;
        case InfoBarPosition::BOTTOM_LEFT:
            x = area.left() + margin;
            y = area.bottom() - margin - h - offset;
            break;
        case InfoBarPosition::BOTTOM_RIGHT:
            x = area.right() - margin - w;
            y = area.bottom() - margin - h - offset;
            break;
        case InfoBarPosition::NONE: return bar->pos();
        }
        return QPoint(x, y);
    }

    // Moves each bar of one stack to the place placeOf() gives it. Animation is used when a bar
    // has left; adding a bar or resizing the parent moves them at once.
    void relayout(QWidget *parent, InfoBarPosition pos, bool animated)
    {
        auto it = m_bars.find(key(parent, pos));
        if (it == m_bars.end())
            return;
        // A QPointer turns null when its bar is destroyed; such entries are dropped before the
        // walk.
        it->removeAll(nullptr);
        for (const auto &b : *it) {
            // A bar that is fading out stays where it is. The flag is read as a property because
            // m_closing is private to InfoBar.
            if (!b || b->property("_closing").toBool())
                continue;
            const QPoint target = placeOf(b);
            if (animated && b->isVisible()) {
                auto *ani = new QPropertyAnimation(b, "pos", b);
                ani->setDuration(200);
                ani->setEasingCurve(QEasingCurve::OutQuad);
                // No start value is set, so the move begins wherever the bar is now.
                ani->setEndValue(target);
                ani->start(QAbstractAnimation::DeleteWhenStopped);
            } else {
                b->move(target);
            }
        }
    }

protected:
    // Keeps bars at their edges while the parent is resized. The cast holds because add() installs
    // this filter on widgets only, and the parent already has its new size when the event arrives.
    // Returning false lets the parent handle the event too.
    bool eventFilter(QObject *obj, QEvent *e) override
    {
        if (e->type() == QEvent::Resize) {
            auto *parent = static_cast<QWidget *>(obj);
            for (auto it = m_bars.begin(); it != m_bars.end(); ++it)
                if (it.key().first == parent)
                    relayout(parent, InfoBarPosition(it.key().second), false);
        }
        return false;
    }

private:
    static QPair<QWidget *, int> key(QWidget *parent, InfoBarPosition pos) { return {parent, int(pos)}; }
    QHash<QPair<QWidget *, int>, QList<QPointer<InfoBar>>> m_bars;
    QSet<QWidget *> m_watched;
};

} // namespace

// Builds the contents but gives the bar no place; that waits for the first showEvent().
InfoBar::InfoBar(InfoBarIcon icon, const QString &title, const QString &content, Qt::Orientation orient,
                 bool isClosable, int duration, InfoBarPosition position, QWidget *parent)
    : QFrame(parent), m_icon(icon), m_title(title), m_content(content), m_orient(orient), m_closable(isClosable),
      m_duration(duration), m_position(position)
{
    // Without a parent the bar is its own window: frameless, above others, and shown without
    // taking the focus from what the user is doing. The translucent background lets the rounded
    // corners show through.
    if (!parent) {
        setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_ShowWithoutActivating);
    }
    // close() also deletes the bar, so it must live on the heap, and a pointer to it must not be
    // used after closing.
    setAttribute(Qt::WA_DeleteOnClose);
    registerKitWidget(this);

    m_iconWidget = new InfoBarIconWidget(icon, this);
    m_titleLabel = new StrongBodyLabel(this);
    m_titleLabel->setObjectName(QStringLiteral("titleLabel"));
    m_contentLabel = new BodyLabel(this);
    m_contentLabel->setObjectName(QStringLiteral("contentLabel"));
    m_closeButton = new TransparentToolButton(KitIcon::CLOSE, this);
    m_closeButton->setFixedSize(36, 36);
    m_closeButton->setIconSize(QSize(12, 12));
    m_closeButton->setCursor(Qt::PointingHandCursor);
    m_closeButton->setVisible(isClosable);
    // Goes through fadeOut() rather than close(), so a click gets the same fade as the timer.
    connect(m_closeButton, &QToolButton::clicked, this, &InfoBar::fadeOut);

    m_titleLabel->setText(title);
    m_titleLabel->setVisible(!title.isEmpty());
    // Only the label gets the wrapped text; content() still returns the string as it was passed
    // in. The limit is wider for a horizontal bar, 100 against 60.
    m_contentLabel->setText(TextWrap::wrap(content, orient == Qt::Horizontal ? 100 : 60, false).first);
    m_contentLabel->setVisible(!content.isEmpty());

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(6, 6, 6, 6);
    row->setSpacing(0);
    row->addWidget(m_iconWidget, 0, Qt::AlignTop | Qt::AlignLeft);
    QBoxLayout *text = orient == Qt::Horizontal ? static_cast<QBoxLayout *>(new QHBoxLayout)
                                                : static_cast<QBoxLayout *>(new QVBoxLayout);
    text->setContentsMargins(1, 8, 0, 8);
    text->setSpacing(orient == Qt::Horizontal ? 12 : 6);
    text->addWidget(m_titleLabel, 0, Qt::AlignTop);
    text->addWidget(m_contentLabel, 1, Qt::AlignTop);
    // Empty until addWidget() is called; it follows the content and runs in the same direction as
    // the text.
    m_widgetLayout = orient == Qt::Horizontal ? static_cast<QBoxLayout *>(new QHBoxLayout)
                                              : static_cast<QBoxLayout *>(new QVBoxLayout);
    m_widgetLayout->setSpacing(10);
    text->addLayout(m_widgetLayout);
    row->addLayout(text, 1);
    row->addSpacing(12);
    row->addWidget(m_closeButton, 0, Qt::AlignTop | Qt::AlignLeft);

    // Colours are looked up at each paint, so a repaint is enough to follow the theme.
    connect(kitConfig(), &KitConfig::themeChanged, this, qOverload<>(&QWidget::update));
    adjustSize();
}

// show() leads to showEvent(), which places the bar and starts its timer. The bar deletes itself
// after closing, so the caller does not own the result.
InfoBar *InfoBar::create(InfoBarIcon icon, const QString &title, const QString &content, Qt::Orientation orient,
                         bool isClosable, int duration, InfoBarPosition position, QWidget *parent)
{
    auto *bar = new InfoBar(icon, title, content, orient, isClosable, duration, position, parent);
    bar->show();
    return bar;
}

InfoBar *InfoBar::success(const QString &title, const QString &content, Qt::Orientation orient, bool isClosable,
                          int duration, InfoBarPosition position, QWidget *parent)
{
    return create(InfoBarIcon::SUCCESS, title, content, orient, isClosable, duration, position, parent);
}

InfoBar *InfoBar::info(const QString &title, const QString &content, Qt::Orientation orient, bool isClosable,
                       int duration, InfoBarPosition position, QWidget *parent)
{
    return create(InfoBarIcon::INFORMATION, title, content, orient, isClosable, duration, position, parent);
}

InfoBar *InfoBar::warning(const QString &title, const QString &content, Qt::Orientation orient, bool isClosable,
                          int duration, InfoBarPosition position, QWidget *parent)
{
    return create(InfoBarIcon::WARNING, title, content, orient, isClosable, duration, position, parent);
}

// Its default duration in the header is -1, against 1000 for the other kinds, so an error stays
// until something closes it.
InfoBar *InfoBar::error(const QString &title, const QString &content, Qt::Orientation orient, bool isClosable,
                        int duration, InfoBarPosition position, QWidget *parent)
{
    return create(InfoBarIcon::ERROR, title, content, orient, isClosable, duration, position, parent);
}

void InfoBar::addWidget(QWidget *widget, int stretch)
{
    m_widgetLayout->addSpacing(6);
    m_widgetLayout->addWidget(widget, stretch, m_orient == Qt::Horizontal ? Qt::AlignVCenter : Qt::AlignLeft);
    adjustSize();
}

// Either colour may be invalid: paintEvent() then uses the background of the kind for that theme.
void InfoBar::setCustomBackgroundColor(const QColor &light, const QColor &dark)
{
    m_lightBackground = light;
    m_darkBackground = dark;
    update();
}

// Can be called by the close button, the timer or other code; the first call wins and later ones
// return at once.
void InfoBar::fadeOut()
{
    if (m_closing)
        return;
    m_closing = true;
    setProperty("_closing", true);
    auto *effect = new QGraphicsOpacityEffect(this);
    // Installing an effect deletes the previous one, so a fade-in that is still running loses its
    // target here.
    setGraphicsEffect(effect);
    auto *ani = new QPropertyAnimation(effect, "opacity", this);
    ani->setDuration(200);
    ani->setStartValue(1.0);
    ani->setEndValue(0.0);
    // Ends in close() so that closeEvent() emits the signal and updates the stack before the bar
    // is deleted.
    connect(ani, &QPropertyAnimation::finished, this, &QWidget::close);
    ani->start(QAbstractAnimation::DeleteWhenStopped);
}

void InfoBar::showEvent(QShowEvent *event)
{
    if (isWindow())
        m_backdrop.capture(this);
    QFrame::showEvent(event);
    // A widget gets a show event each time it reappears, for example with its parent. The flag
    // makes joining the stack, the animation and the timer happen once.
    if (property("_placed").toBool())
        return;
    setProperty("_placed", true);
    // Must come before add(), since the place depends on the final width and height.
    adjustSize();
    // Moves the bar to its place, which is then read as the end of the slide. A bar with NONE
    // joins no stack and slides to wherever it already was.
    if (m_position != InfoBarPosition::NONE)
        InfoBarManager::instance()->add(this);
    if (parentWidget())
        raise();
    // Slide a little and fade in.
    const QPoint end = pos();
    const bool fromBelow = m_position == InfoBarPosition::BOTTOM || m_position == InfoBarPosition::BOTTOM_LEFT
                           || m_position == InfoBarPosition::BOTTOM_RIGHT;
    auto *slide = new QPropertyAnimation(this, "pos", this);
    slide->setDuration(200);
    slide->setEasingCurve(QEasingCurve::OutQuad);
    // A bar ending at y = 24 starts at 8 and comes down; a bottom one ending at 525 starts at 541
    // and comes up.
    slide->setStartValue(end + QPoint(0, fromBelow ? 16 : -16));
    slide->setEndValue(end);
    slide->start(QAbstractAnimation::DeleteWhenStopped);
    // The effect lives only while fading: a widget under an effect is drawn through a cache.
    auto *effect = new QGraphicsOpacityEffect(this);
    setGraphicsEffect(effect);
    auto *fade = new QPropertyAnimation(effect, "opacity", this);
    fade->setDuration(200);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    connect(fade, &QPropertyAnimation::finished, this, [this] {
        // If fadeOut() has begun, the effect now installed is its own and must stay until the bar
        // closes.
        if (!m_closing)
            setGraphicsEffect(nullptr);
    });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
    // Counted from the first show, so the 200 ms fade-in is part of it. 0 starts closing on the
    // next pass of the event loop, a negative value never. With this as context, the timer does
    // nothing once the bar is gone.
    if (m_duration >= 0)
        QTimer::singleShot(m_duration, this, &InfoBar::fadeOut);
}

// Runs while the QPointer entries still point at this bar, so forget() can match it.
InfoBar::~InfoBar()
{
    if (m_position != InfoBarPosition::NONE)
        InfoBarManager::instance()->forget(this, parentWidget(), m_position);
}

// The signal goes out first, so its receivers still find the bar in its stack.
void InfoBar::closeEvent(QCloseEvent *event)
{
    emit closedSignal();
    InfoBarManager::instance()->remove(this);
    QFrame::closeEvent(event);
}

void InfoBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    m_backdrop.paint(painter, this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = isDarkTheme();
    QColor bg = dark ? m_darkBackground : m_lightBackground;
    if (!bg.isValid())
        bg = kindBackground(m_icon);
    painter.setBrush(bg);
    painter.setPen(dark ? QColor(0, 0, 0, 50) : QColor(0, 0, 0, 14));
    // The half-pixel inset centres the 1 px border on whole pixels, so it stays sharp and is not
    // cut off at the widget's edge.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}
