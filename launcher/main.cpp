// ZelvaroAI: the program the user starts. It links no Qt, so it is running within a millisecond
// or two and starts the client at once; the splash, the wait for an old client and the error box
// come from the splash module beside it, loaded after that. Without a usable module it still
// waits and starts the client, and the client program shows its error box.

#include "ClientStart.h"
#include "LaunchArgs.h"
#include "SplashMain.h"

#include "platform/Posix.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    const LaunchOptions options = parseLaunchArgs(std::vector<std::string>(argv + 1, argv + argc));
    const std::string installDir = platform::posix::executableDir();
    if (installDir.empty()) {
        std::fprintf(stderr, "ZelvaroAI: cannot find its own folder through /proc/self/exe\n");
        return EXIT_FAILURE;
    }

    SplashStart start;
    start.argc = argc;
    start.argv = argv;
    start.installDir = installDir.c_str();
    start.options = options;
    start.pauses = launchPausesFromEnvironment();

    // With nothing to wait for, the client starts now and comes up while Qt loads here.
    ClientStart client;
    if (!options.waitsForOldClient()) {
        client = startClient(installDir);
        start.clientPid = client.pid;
        if (client.pid < 0)
            start.startError = client.error.c_str();
    }

    // Only the module beside the program: not the working folder, not the library path.
    const std::string modulePath = platform::posix::childPath(installDir, SPLASH_MODULE_FILE);
    std::string error;
    void *module = platform::posix::loadModule(modulePath, &error);
    SplashEntry entry = nullptr;
    if (module)
        entry = reinterpret_cast<SplashEntry>(platform::posix::moduleSymbol(module, kSplashEntryName, &error));
    if (!entry) {
        std::fprintf(stderr, "ZelvaroAI: cannot %s the splash module %s: %s\n", module ? "use" : "load",
                     modulePath.c_str(), error.c_str());
        return runWithoutSplash(installDir, options, start.pauses, client,
                                "启动画面模块无法加载，请重新安装 ZelvaroAI。\n" + error);
    }
    return entry(&start);
}
