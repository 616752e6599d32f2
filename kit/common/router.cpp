/*
 * Keeps one history shared by every stacked widget, so pop() acts on whichever widget was pushed
 * last. Pushing only records an entry; pop() is what switches the page. The signal fires only when
 * the history becomes empty or stops being empty.
 */
#include "kit/common/router.h"

RouteKeyError::RouteKeyError(const QString &routeKey)
    : std::runtime_error(QStringLiteral("`%1` is illegal.").arg(routeKey).toStdString()), m_key(routeKey)
{
}

Router::Router(QObject *parent) : QObject(parent) {}

void Router::setDefaultRouteKey(QStackedWidget *stacked, const QString &routeKey)
{
    for (Item &item : m_defaults) {
        if (item.stacked == stacked) {
            item.routeKey = routeKey;
            return;
        }
    }
    m_defaults.append({stacked, routeKey});
}

void Router::push(QStackedWidget *stacked, const QString &routeKey)
{
    if (!m_history.isEmpty() && m_history.last().stacked == stacked && m_history.last().routeKey == routeKey)
        return;
    m_history.append({stacked, routeKey});
    if (m_history.size() == 1)
        emit emptyChanged(false);
}

void Router::pop()
{
    if (m_history.isEmpty())
        return;
    const Item last = m_history.takeLast();
    QString target;
    // Entries of other widgets are skipped: after first/home, second/list, first/info, popping
    // info shows home in the first widget.
    for (qsizetype i = m_history.size() - 1; i >= 0; --i) {
        if (m_history.at(i).stacked == last.stacked) {
            target = m_history.at(i).routeKey;
            break;
        }
    }
    if (target.isNull()) {
        for (const Item &d : m_defaults)
            if (d.stacked == last.stacked)
                target = d.routeKey;
    }
    // The QPointer is null once its widget is destroyed; the entry is then dropped without
    // switching a page. A key that matches no child leaves the current page.
    if (last.stacked && !target.isNull()) {
        if (QWidget *page = last.stacked->findChild<QWidget *>(target))
            last.stacked->setCurrentWidget(page);
    }
    if (m_history.isEmpty())
        emit emptyChanged(true);
}

void Router::remove(const QString &routeKey)
{
    const bool wasEmpty = m_history.isEmpty();
    m_history.removeIf([&](const Item &item) { return item.routeKey == routeKey; });
    // Neighbours that became equal count once.
    for (qsizetype i = m_history.size() - 1; i > 0; --i) {
        // Removing b from a, b, a leaves a, a, which shrinks to one. Walking backwards keeps the
        // indexes still to visit valid.
        if (m_history.at(i).stacked == m_history.at(i - 1).stacked
            && m_history.at(i).routeKey == m_history.at(i - 1).routeKey)
            m_history.removeAt(i);
    }
    if (!wasEmpty && m_history.isEmpty())
        emit emptyChanged(true);
}

Router *qrouter()
{
    static auto *router = new Router;
    return router;
}
