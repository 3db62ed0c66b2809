// exit_code_probe.cpp: a plain Windows program (no test main) that ends as its argument asks:
//   exit N   returns N from main
//   crash    writes through a null pointer (an access violation no handler catches)
// check_wine_run.py reads scripts/wine-run's verdict on it.
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "crash") == 0) {
        volatile int* nowhere = nullptr;
        *nowhere = 1;
    }
    if (argc != 3 || std::strcmp(argv[1], "exit") != 0) {
        std::fprintf(stderr, "usage: exit_code_probe exit N | crash\n");
        return 2;
    }
    std::printf("exit_code_probe: exiting with %s\n", argv[2]);
    return std::atoi(argv[2]);
}
