/*
 * Receiver executable's entry; arguments and exit status pass through receiverMain.
 */
#include "receiver/Startup.h"

int main(int argc, char **argv)
{
    return cindervale::receiverMain(argc, argv);
}
