#pragma once

// The start-up data: the answer of the web service's /api/info/getdata, read once into typed
// records (readStartupAnswer) that the program keeps as appglobal.app_data (and its userInfo as
// appglobal.userinfo). Nothing else reads the answer by key.
//
// The members the start-up itself needs (appInfo's switches and name, aboutInfo.qrurl) are
// checked when the answer arrives. Members that are read later without a default (the notice,
// the service offer, the links, the panels' texts) are `Required`: reading one the answer lacks
// throws MissingKey where it is read, which the error hook reports, so that a broken part of the
// data stops only what needs it.
//
// Flags follow the web service's rule: yes unless false, null, 0 or an empty text. Texts take a
// number's decimal form.

#include "json/JsonValue.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

// A member of the start-up data that is missing, or not of its kind.
struct MissingKey : std::runtime_error
{
    explicit MissingKey(const QString &what);
};

template<typename T>
class Required
{
public:
    Required() = default;

    // The value; throws MissingKey when the answer did not carry it.
    const T &operator()() const
    {
        if (!m_value)
            throw MissingKey(m_problem);
        return *m_value;
    }
    T &operator()()
    {
        if (!m_value)
            throw MissingKey(m_problem);
        return *m_value;
    }
    bool has() const { return m_value.has_value(); }
    T value_or(const T &fallback) const { return m_value.value_or(fallback); }
    void set(T value) { m_value = std::move(value); }
    void setMissing(const QString &problem)
    {
        m_value.reset();
        m_problem = problem;
    }

private:
    std::optional<T> m_value;
    QString m_problem;
};

// `userInfo`: the signed-in user. Present only when the answer carried a non-empty record.
struct UserInfo
{
    bool present = false;
    QString token;               // empty when the record has none
    std::optional<QString> nick; // nullopt: no `nick` entry (a null one is an empty text)
    std::optional<QString> mobile; // nullopt: no `mobile` entry
};

// `appInfo`: the window's name, its switches and links.
struct AppInfo
{
    QString appname;
    bool showqun = false;
    bool showurl = false;
    bool hideprivacy = false;
    bool showKefu = false;
    std::optional<QString> theme;
    Required<bool> reloadinstall; // the service package must be installed again
    Required<QString> topjumpUrl;
    Required<QString> qunjumpUrl;
};

// `aboutInfo`: the about, contact and customer-service panels.
struct AboutInfo
{
    QString qrurl; // the customer-service picture's address; empty when none
    Required<QString> text;
    Required<QString> terms;
    Required<QString> privacy;
    Required<QString> email;
    // The contact channels: empty when the value does not count as set (startupFlag); `qun` may
    // come as a number.
    Required<QString> www;
    Required<QString> mp;
    Required<QString> qun;
    Required<QString> qunurl;
    QString qrtitle; // empty when missing
};

// One feature card of the home page.
struct HomeCard
{
    QString icon;
    QString title;
    QString desc;
    QString openurl; // empty when missing or not a text
};

// `homeInfo`: the home page fills itself in this order and stops at the first member that is
// missing or not of its kind.
struct HomeInfo
{
    std::optional<QString> title;
    std::optional<QString> desc;
    std::optional<QList<HomeCard>> list; // nullopt when not a list
    bool listComplete = true;            // false: `list` holds the cards before a broken entry
};

// `homeMessage`: the notice shown after the start.
struct HomeMessage
{
    Required<bool> show;
    Required<QString> title;
    Required<QString> content;
    Required<QString> openurl;
    Required<bool> isexit;
};

// `appUpdate`: the application update offer. `title`, `desc` and `btnname` must be texts.
struct AppUpdate
{
    bool empty = true;
    bool show = false; // no when missing
    Required<qint64> upvercode;
    Required<QString> title;
    Required<QString> desc;
    Required<QString> btnname;
    Required<bool> isclose;
    Required<QString> exename;
    Required<QString> downurl;
    Required<bool> isauto;
    Required<QString> openurl;
    QString sha256; // of the installer; empty when missing
};

// One file of the service hot update.
struct UpServiceFile
{
    QString url;
    QString filename;
    QString sha256;
};

// `upService`: the service hot update.
struct UpService
{
    Required<qint64> servicecode; // a whole number, or a text holding one
    Required<bool> show;
    Required<bool> restartapp;
    Required<QList<UpServiceFile>> list;
};

struct BannerLogs
{
    Required<bool> show;
    Required<QStringList> list;
};

// `shortInfo`: the short-video pages. The option lists stay JSON rows: they become the option
// tables of the job pages as they are.
struct ShortInfo
{
    Required<JsonValue> videoType;
    Required<JsonValue> videoBatch;
    struct PageInfo
    {
        Required<QString> uptips;
        Required<QString> videotips;
    };
    Required<PageInfo> pageinfo;
    struct Inner
    {
        Required<BannerLogs> bannerLogs;
    };
    Required<Inner> shortinfo;
    struct DeepseekInfo
    {
        Required<QString> message;
        Required<QString> title;
        Required<QString> yesButton;
        Required<QString> url;
    };
    Required<DeepseekInfo> deepseekinfo;
    struct ProInfo
    {
        Required<JsonValue> videoShichang;
        Required<JsonValue> videoChicun;
        Required<JsonValue> videoZimu;
        Required<BannerLogs> bannerLogs;
    };
    Required<ProInfo> proinfo;
};

struct StartupData
{
    UserInfo userInfo;
    AppInfo appInfo;
    AboutInfo aboutInfo;
    Required<HomeInfo> homeInfo;
    Required<HomeMessage> homeMessage;
    Required<AppUpdate> appUpdate;
    Required<UpService> upService;
    Required<ShortInfo> shortInfo;

    // Reads a `data` object. `missing` names the first member the start-up needs that is absent
    // (empty when all are there).
    static StartupData parse(const JsonValue &data, QString *missing = nullptr);
};

// The answer envelope {code, msg, data}, `data` already decrypted.
struct StartupAnswer
{
    enum class Outcome {
        Failed,   // `code` 0, missing or empty
        Refused,  // `code` 1003, or `data` empty or unreadable: `msg` is for the user
        Accepted,
    };
    Outcome outcome = Outcome::Failed;
    QString msg;
    StartupData data;
    QString missing; // Accepted, but a member the start-up needs is absent
};
StartupAnswer readStartupAnswer(const JsonValue &envelope);

// A web service's flag: yes unless false, null, 0 or an empty text (an empty list or record too).
bool startupFlag(const JsonValue &value);
