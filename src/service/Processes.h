#pragma once

// Ending the program's own processes: the launcher, the local service and its ffmpeg.

#include <QString>
#include <QVariant>

// Ends processes of this user by program name. "ZelvaroAI" ends only the launcher whose pid the
// client got on its command line; "ZelvaroService" and "ffmpeg" only those below the service root.
void kill_by_name(const QString &name);
// Ends the local service on purpose: the services this client started with every process they
// started (also those their death left running), then ZelvaroService and ffmpeg below the service
// root; then removes what the jobs still running had begun to write (LocalJob). Any thread.
void kill_service_exe();
void on_kill_pid(const QVariant &pid);
