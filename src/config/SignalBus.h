#pragma once

// The application bus and the short-video page's bus. Signals only; every emitter and receiver
// lives on the GUI thread.

#include "media/VideoInfo.h"

#include <QJsonObject>
#include <QObject>
#include <QString>

class MainSignalBus : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    void appexit();
    void homeBtn();
    void projectBus(const QString &value);
    void jianyingBus(const QString &value);
    void addMyListItemBus(const QJsonObject &videoinfo);
    void themeBus(bool dark);
    void shortDetailBus(const QString &id);
    void shortNewDetailBus(const QString &id);
    void switchTab(int index);
    void modeldowndone();
    void serviceBus();
    void mainSignal(const QString &command);
    void outputsBus();
    void pipeBus(const QJsonObject &message);
};

class ShortSignalBus : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    void updone(const VideoInfo &videoinfo); // the record of a freshly probed video
    void uperror(const QString &tabKey, const QString &error);
    void reloadup(const QString &value);
    void closeUpload();
    void showUpView();
    void checkNvenc();
    void ContentEnabled(bool enabled);
};

extern MainSignalBus &signalBus;
extern ShortSignalBus &shortBus;
