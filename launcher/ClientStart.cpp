#include "ClientStart.h"

#include "platform/Posix.h"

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
    if (pid <= 0)
        return {-1, "启动 ZelvaroApp.exe 失败。"};
    return {pid, {}};
}
