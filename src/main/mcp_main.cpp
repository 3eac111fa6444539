#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
            std::puts("cindervale-mcp: read-only health data tools for AI assistants over stdio.\n"
                      "The server is not built yet; this binary only answers --help.");
            return 0;
        }
    }
    std::fputs("cindervale-mcp: the server is not built yet (try --help)\n", stderr);
    return 1;
}
