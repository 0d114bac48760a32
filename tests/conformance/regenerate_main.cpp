// SPDX-License-Identifier: MIT
// kvz_vectors_regenerate - rewrites the expectations of conformance vectors
// from what the static library's exports answer over the host platform:
//
//   kvz_vectors_regenerate [--check] PATH...
//
// Each PATH is a .vec file or a folder of them.  The result, size and
// answer fields of every vector are written anew; every other byte stays.
// Nothing is written when any line does not parse or any vector cannot be
// regenerated.  With --check nothing is written and the files out of date
// are named.  Exit status: 0 done (checking: up to date), 1 faults
// (checking: out of date), 2 usage.
#include <iostream>
#include <string>
#include <vector>

#include "host_world.h"
#include "regenerate.h"

int main(int argc, char** argv) {
    std::vector<std::string> paths;
    bool check = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--check") {
            check = true;
        } else if (arg == "--help" || arg == "-h") {
            std::cout << "usage: kvz_vectors_regenerate [--check] PATH...\n"
                         "  rewrites the expectations (expect=, size=, the answer, sizeword=)\n"
                         "  of every vector in each .vec file or folder of them from the\n"
                         "  model's answers; --check writes nothing and names the files\n"
                         "  that are out of date\n";
            return 0;
        } else if (!arg.empty() && arg[0] == '-') {
            std::cerr << "kvz_vectors_regenerate: unknown option " << arg << "\n";
            return 2;
        } else {
            paths.push_back(arg);
        }
    }
    if (paths.empty()) {
        std::cerr << "usage: kvz_vectors_regenerate [--check] PATH...\n";
        return 2;
    }
    kvz::conformance::HostWorld world;
    return kvz::conformance::RegenerateFiles(paths, check, kvz::conformance::kHostExports, world,
                                             std::cout, std::cerr);
}
