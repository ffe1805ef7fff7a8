// The process entry: run the application, nothing else.
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "common/log.hpp"
#include "lib/run.hpp"

int main(int argc, char** argv) {
    int code = zt::lib::run(std::vector<std::string>(argv, argv + argc));
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    zt::log::shutdown();
    // Tasks of the runtime (the agent bridge) end with the process; nothing waits for them.
    std::_Exit(code);
}
