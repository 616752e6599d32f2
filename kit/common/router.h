#pragma once

// Navigation history of the kit: `qrouter()` records which page of which QStackedWidget was shown
// (pages are found by their object name, the route key) so that pop() can go back.
// `RouteKeyError` is thrown by navigation widgets for a route key they do not know; its message
// is "`<key>` is illegal.".

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStackedWidget>

#include <stdexcept>

class RouteKeyError : public std::runtime_error
{
public:
    explicit RouteKeyError(const QString &routeKey);
    QString routeKey() const { return m_key; }

private:
    QString m_key;
};

class Router : public QObject
{
    Q_OBJECT
public:
    struct Item
    {
        QPointer<QStackedWidget> stacked;
        QString routeKey;
    };

    explicit Router(QObject *parent = nullptr);

    // The page a stacked widget goes back to when its history runs out.
    void setDefaultRouteKey(QStackedWidget *stacked, const QString &routeKey);
    // Records that the page `routeKey` of `stacked` is shown; a repeat of the last entry is not kept.
    void push(QStackedWidget *stacked, const QString &routeKey);
    // Drops the last entry and shows the page before it (or the default page) in its stacked widget.
    void pop();
    // Drops every entry of that route key.
    void remove(const QString &routeKey);
    bool isEmpty() const { return m_history.isEmpty(); }
    QList<Item> history() const { return m_history; }

signals:
    void emptyChanged(bool empty);

private:
    QList<Item> m_history;
    QList<Item> m_defaults;
};

Router *qrouter();
