#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
            std::puts("cindervale-receiver: receives health uploads from paired phones.\n"
                      "The service is not built yet; this binary only answers --help.");
            return 0;
        }
    }
    std::fputs("cindervale-receiver: the service is not built yet (try --help)\n", stderr);
    return 1;
}
