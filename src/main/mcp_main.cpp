/*
 * Command-line entry of the MCP server over standard input and output. It takes only `--data-root
 * <dir>` and `-h`/`--help`, loads the member roster from that directory, and picks Chinese or
 * English summaries from the environment's preferred languages. It then runs the server until
 * standard input ends.
 */
#include "control/ControlProtocol.h"
#include "mcp/MCPServer.h"
#include "platform/UserFolders.h"
#include "store/Logger.h"
#include "store/Roster.h"
#include "wire/AppLanguage.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace cindervale;

namespace
{

std::string usage()
{
    return "cindervale-mcp —— Cindervale 的 MCP server(stdio)\n"
           "\n"
           "  --data-root <dir>   数据目录(默认 " +
           UserFolders::abbreviated(ControlProtocol::defaultDataRoot()) +
           ")\n"
           "\n"
           "这个程序由支持 MCP 的 AI 客户端自动拉起,一般不需要手动运行。\n"
           "手动调试:在终端里跑起来,然后粘一行 JSON-RPC,比如\n"
           "  {\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/list\"}";
}

} // namespace

int main(int argc, char **argv)
{
    // Line buffering makes each line printed through stdio leave at once, even into a pipe; the
    // umask that follows makes the files it creates, such as the access log, owner-only.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    ::umask(077);
    // A client that goes away must not kill the server in the middle of a write.
    std::signal(SIGPIPE, SIG_IGN);

    std::string dataRoot = ControlProtocol::defaultDataRoot();
    // Exit codes: 2 for a missing value or an unknown argument, 0 after printing help, 1 when the
    // roster cannot be loaded.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--data-root") {
            if (i + 1 >= argc) {
                std::fputs("--data-root 少了一个值\n", stderr);
                return 2;
            }
            dataRoot = argv[++i];
        } else if (arg == "-h" || arg == "--help") {
            std::printf("%s\n", usage().c_str());
            return 0;
        } else {
            std::fprintf(stderr, "不认识的参数:%s\n", arg.c_str());
            return 2;
        }
    }

    // The diagnostic log gets no file path, while the access log goes to mcp-access.log under the
    // data root, the file the desktop app shows to the user.
    auto log = std::make_shared<Logger>(std::nullopt, Logger::Level::info, true);
    auto accessLog = std::make_shared<Logger>(std::filesystem::path(dataRoot) / "mcp-access.log",
                                              Logger::Level::info, false);
    auto roster = std::make_shared<Roster>(std::filesystem::path(dataRoot) / "members.json", log);
    // Any exception while loading the roster is logged, and the program ends with 1 before any
    // request is read.
    try {
        roster->load(true);
    } catch (const std::exception &e) {
        log->error(e.what());
        return 1;
    }
    const SummaryLang lang =
        AppLanguage::isChinese(AppLanguage::preferredLanguagesFromEnvironment()) ? SummaryLang::zh
                                                                                 : SummaryLang::en;
    MCPServer server(dataRoot, roster, log, accessLog, lang);
    // This call blocks until standard input ends; its return is the normal exit with 0.
    server.run(STDIN_FILENO, STDOUT_FILENO);
    return 0;
}
