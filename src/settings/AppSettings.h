#pragma once

// The program's settings, one accessor per value, over the settings store RegWindowSettings.
// Nothing else in the program names a settings key. The two secrets (the sign-in token and the
// user's DeepSeek key) are kept encrypted with the device-bound cipher `_aesCrypto` and are
// encrypted and decrypted here; neither is ever traced or logged. Every read goes to the store
// afresh (the local service writes its port from its own process). A value that cannot be what
// it stands for (a damaged store) reads as none; folders are absolute paths or none.

#include <QByteArray>
#include <QSize>
#include <QString>

#include <optional>

namespace appsettings {

// ---- sign-in
struct StoredToken
{
    enum class State {
        Absent,     // nothing usable stored: no value, an empty one, or one of another kind
        Unreadable, // does not decrypt on this machine (made on another one)
        Usable,
    };
    State state = State::Absent;
    QString text; // the token in clear while Usable
};
StoredToken token();
bool setToken(const QString &token, QString *error = nullptr);
// False, with the reason in `error`, when a stored token could not be removed.
bool removeToken(QString *error = nullptr);

// ---- local service
QString servicePath(); // root folder of the service's files; empty when none is stored
bool setServicePath(const QString &root, QString *error = nullptr);
void removeServicePath();
// The port the running local service wrote (value `servicecore`); 0 when absent, 0 or no port.
quint16 servicePort();
void setServicePort(quint16 port);
qint64 serviceCode(); // version code of the installed service files; 0 when none
bool setServiceCode(qint64 code, QString *error = nullptr);

// ---- device
QByteArray gpuInfo(); // the Base64 GPU record; empty when none
void setGpuInfo(const QByteArray &record);
qint64 gpuSize();     // whole gigabytes; 0 when none
void setGpuSize(qint64 gigabytes);

// ---- main window
std::optional<QString> theme(); // "DARK" or "LIGHT" as stored; nullopt before the first start
void setTheme(const QString &name);
// The stored window size, `fallback` for a part that is missing or no number; a stored width of
// "None" gives `fallback` whole. Not checked against any screen: the window clamps it.
QSize windowSize(const QSize &fallback);
void setWindowSize(const QSize &size);
QString outputs(); // root output folder; empty when none
void setOutputs(const QString &folder);

// ---- work pages
// The user's DeepSeek API key in clear; null when none is stored or it does not decrypt. A key
// that an earlier version stored as plain text is read as it is and stored encrypted at once.
QString deepseekKey();
bool setDeepseekKey(const QString &key, QString *error = nullptr);
bool videoCache(bool fallback = true); // pre-processing cache switch (stored 1 or 0)
void setVideoCache(bool on);
bool deepCache(bool fallback = true);  // creation cache switch
void setDeepCache(bool on);
int videoBatch();                      // index of the thread level; 0 when none
void setVideoBatch(int index);
bool videoTipsDismissed();             // the creation tip is not to be shown again
void setVideoTipsDismissed();
QString curTabsKey(const QString &fallback); // route key of the last job-page tab
void setCurTabsKey(const QString &key);
QString lastPath();                    // folder of the last imported file; empty when none
void setLastPath(const QString &folder);

} // namespace appsettings
