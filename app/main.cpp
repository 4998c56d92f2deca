/*
 * Passes the arguments to exe_main and returns its exit code.
 */
#include "shell/exemain.h"

int main(int argc, char** argv) {
    return exe_main(argc, argv);
}
