#pragma once

// One job on the local service, seen from the page that runs it. Only one job runs in the whole
// program: the lock appglobal.runjobtitle holds the title of the page whose job runs. A LocalJob
// takes that lock under its title, posts the job's request, passes the progress messages that
// arrive while it holds the lock through its filter, and ends in exactly one of `answered` or
// `failed`, the lock already given back:
//
//   job = new LocalJob(QStringLiteral("视频压缩工具"), page);
//   job->rawProgressIds = {QStringLiteral("yasuo")};
//   connect(job, &LocalJob::progress, page, &Page::showProgress);
//   connect(job, &LocalJob::answered, page, &Page::onAnswer);   // {status, data}
//   connect(job, &LocalJob::failed, page, &Page::onFailure);    // transport failure text
//   ...
//   if (const QString why = LocalJob::startRefusal(); !why.isEmpty()) return Toast(why);
//   job->take();                 // the page shows its running state
//   job->post(QStringLiteral("/v1/getaudio"), fields, JobOutput::file(outputFile));   // or job->abandon()
//   ...
//   void Page::onAnswer(...) { if (the answer says it failed, or what it names is not there:
//                               job->missingOutput()) job->discardOutput(); ... }
//
// The request has no time-out: it ends when the service answers, when the connection fails, or
// when the supervised service program ends (ServiceObject::service_down), whichever comes first;
// what comes after that is ignored. A failure because the program ended the service itself (its
// exit, log-out or restart) is no news to the user: the page ends the job without a notice
// (endedByProgram()). GUI thread only, except discardUnfinishedOutputs().
//
// A job that failed leaves nothing it wrote: what the request makes the service write (a
// JobOutput: a file, the parts of a folder, a short-video job's clips) is removed when the job
// fails without an answer, when the page calls discardOutput() for a failure answer, and when the
// service is ended on purpose while the job runs (kill_service_exe: exit, log-out, restart; a
// short-video record is then marked failed with interruptedText()). What was there before the
// job is never touched.

#include "service/JobOutput.h"
#include "wire/WireJson.h"

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>

class asynHttpAjax;

class LocalJob : public QObject
{
    Q_OBJECT
public:
    explicit LocalJob(const QString &title, QObject *parent = nullptr);
    // Gives the lock back when it still holds it.
    ~LocalJob() override;

    // The lock's value while this job runs; unique among the program's jobs.
    QString title;
    // Messages with these ids reach `progress` with their text unchanged, a number as its text
    // (null when missing); used by the default filter.
    QStringList rawProgressIds;
    // Turns one pipe message into a progress value, or nothing. Default: `defaultFilter`.
    std::function<std::optional<QVariant>(const QJsonObject &)> filter;

    // Why a start is refused now, as the text to show; empty when a job may start: nobody is
    // signed in, the service is not up (starting, or its supervision gave up), or a job holds
    // the lock.
    static QString startRefusal();

    // True while the lock holds this job's title.
    bool holdsLock() const;
    // True from take() to the end signal.
    bool running() const { return m_running; }
    // True when the last request failed because the program ended its service on purpose.
    bool endedByProgram() const { return m_endedByProgram; }

    // Takes the lock. The caller has checked startRefusal().
    void take();
    // Ends a taken job that will not be sent (its output cannot be prepared): the lock is free.
    void abandon();
    // Posts the job's fields to `path`; the request helper adds the token. Without a port the
    // failure arrives before post returns. `output`: what the fields make the service write.
    void post(const QString &path, const JsonValue &fields, const JobOutput &output = JobOutput());
    // Removes what the latest request made the service write (JobOutput::discard); for an answer
    // that says the job failed. Once only.
    void discardOutput();
    // What of the latest request's output is not there (JobOutput::missing), as the failure's text;
    // empty when all is. An answer that says the job is done is shown as done only when this is
    // empty.
    QString missingOutput(const QString &answered = QString()) const { return m_output.missing(answered); }
    // Removes what the jobs still waiting for their end have written: they can no longer be
    // finished once the service has been ended. Their short-video records still in progress are
    // marked failed with interruptedText(). Any thread.
    static void discardUnfinishedOutputs();
    // The failure of a job that the program ended as it left (exit, log-out, restart).
    static QString interruptedText();

    // A message is read as text (pipeMessageText). Ids in `rawIds` give that text (null when the
    // message is neither a text nor a number); any other message gives the number before the
    // first "%" in it ("识别 12%" gives 12.0), or nothing.
    static std::optional<QVariant> defaultFilter(const QJsonObject &message, const QStringList &rawIds);

Q_SIGNALS:
    void progress(const QVariant &value);
    // The service answered, whatever the status: {status, data}.
    void answered(const JsonValue &result);
    // No answer: the service could not be reached or the connection broke; the helper's text.
    void failed(const QString &text);

private:
    void onPipe(const QJsonObject &message);
    void end();

    // Ends the open request `request` (false when it was ended already).
    bool settle(quint64 request);
    // Takes the output of the latest request out of the unfinished ones; forgets it when it was
    // discarded already.
    void releaseOutput();

    asynHttpAjax *m_http = nullptr;
    bool m_running = false;
    bool m_endedByProgram = false;
    quint64 m_requests = 0;
    quint64 m_open = 0;          // the request whose outcome is awaited; 0 for none
    QMetaObject::Connection m_serviceWatch;
    JobOutput m_output;          // of the latest request, not removed yet
    quint64 m_outputKey = 0;     // its entry among the unfinished outputs while the request is open
};


// The answer of a media tool job ({status, data} with data {error, data}), sorted.
struct MediaAnswer
{
    enum Kind { Done, Failed, Malformed };
    Kind kind = Malformed;
    JsonValue data;   // Done: the service's result
    QString error;    // Failed: the service's error text (empty when it gave an empty one, or no text)

    // Status 200 with an object holding `error`: null is Done, anything else Failed. Any other
    // status is Failed, with the body's `error` when it has one.
    static MediaAnswer from(const JsonValue &result);
};

// A value as the user reads it: texts unchanged, numbers in shortest form ("12.0"), anything
// else as JSON text, null as empty.
QString displayText(const JsonValue &value);

// The `message` of a progress pipe message as text: a text unchanged, a number written out ("3",
// "37.5"), anything else (missing, null, a list) empty.
QString pipeMessageText(const QJsonValue &message);
