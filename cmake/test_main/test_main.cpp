#include "cmake/test_main/test_main_registry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace zorva::testing {

namespace {

std::map<std::string, TestMain>& registry()
{
    static std::map<std::string, TestMain> tests;
    return tests;
}

}  // namespace

bool registerTestMain(const char* className, TestMain main)
{
    if (!registry().emplace(className, main).second) {
        std::fprintf(stderr, "two test classes named %s in one test program\n", className);
        std::abort();
    }
    return true;
}

}  // namespace zorva::testing

// <program> <TestClass> [QtTest arguments...]: runs one test class exactly as its own program
// would, with the program's name and the remaining arguments.
int main(int argc, char* argv[])
{
    const auto& tests = zorva::testing::registry();
    const auto found = argc >= 2 ? tests.find(argv[1]) : tests.end();
    if (found == tests.end()) {
        std::fprintf(stderr, "usage: %s <test class> [QtTest arguments]\ntest classes:\n", argv[0]);
        for (const auto& [name, main] : tests)
            std::fprintf(stderr, "  %s\n", name.c_str());
        return 2;
    }
    std::vector<char*> args{argv[0]};
    args.insert(args.end(), argv + 2, argv + argc);
    args.push_back(nullptr);
    return found->second(argc - 1, args.data());
}
