/*
 * Starts the client program from the drivers folder and, for a run without the splash, carries the
 * launcher through to its message box. A failure travels as pid -1 with the text to show. The wait
 * for an old client must come before the start.
 */
#include "ClientStart.h"

#include "platform/Posix.h"

#include <cstdio>

ClientStart startClient(const std::string &installDir)
{
    namespace px = platform::posix;
    const std::string drivers = px::childPath(installDir, "drivers");
    if (!px::isEnterableDir(drivers))
        return {-1, "Failed to change directory to drivers, application will now exit."};
    const std::string client = px::childPath(drivers, px::programFileName("ZelvaroApp"));
    if (!px::exists(client))
        return {-1, "在运行目录中找不到ZelvaroApp.exe，请检查是否被杀毒误报拦截。"};
    const long long pid = px::startDetached(client, {std::to_string(px::currentPid())}, drivers);
    // A pid of 0 is turned into -1 too, because callers take only a negative pid as failure.
    if (pid <= 0)
        return {-1, "启动 ZelvaroApp.exe 失败。"};
    return {pid, {}};
}

int runWithoutSplash(const std::string &installDir, const LaunchOptions &options, const LaunchPauses &pauses,
                     ClientStart client, const std::string &problem)
{
    namespace px = platform::posix;
    if (options.waitsForOldClient()) {
        px::waitForExit(options.waitPid);
        px::sleepMs(pauses.afterWaitMs);
        // Replaces the result passed in, which main leaves at pid -1 with an empty error in this
        // case.
        client = startClient(installDir);
    }
    const std::string text = client.pid < 0 ? client.error : problem;
    const std::string drivers = px::childPath(installDir, "drivers");
    const std::string program = px::childPath(drivers, px::programFileName("ZelvaroApp"));
    std::string error;
    if (px::runAndWait(program, {"--message-box", "Error", text}, drivers, &error) == 0)
        return 0;
    std::fprintf(stderr, "ZelvaroAI: %s\n", text.c_str());
    return 1;
}
