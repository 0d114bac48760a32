// SPDX-License-Identifier: MIT
// compile_scaling.cpp - how the image compiler's time grows with its input.
//
//   kvz_compile_scaling [--max N] [--write DIR]
//
// For each shape and each size from 10^3 up to N (10^6 unless told), builds
// a description and times its compilation in this process; with --write,
// writes the descriptions to DIR instead, for timing a kvzc executable.
//
//   cases  N cases in switches of at most 50,000 cases, one key each
//   keys   N declarations of one key: N - 1 errors, of which 1000 are kept
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "compiler.h"

namespace {

std::string Cases(long n) {
    std::string text = "database drv\n";
    const long perSwitch = 50000;
    for (long first = 0, key = 0x1001; first < n; first += perSwitch, ++key) {
        text += "key " + std::to_string(key) + " = switch setting 0 {\n";
        for (long i = first; i < n && i < first + perSwitch; ++i)
            text += "  case " + std::to_string(i) + ": " + std::to_string(i % 1000) + "\n";
        text += "}\n";
    }
    return text;
}

std::string Keys(long n) {
    std::string text = "database root\n";
    for (long i = 0; i < n; ++i) text += "key 0x0002 = " + std::to_string(i % 1000) + "\n";
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    long max = 1000000;
    std::string dir;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--max" && i + 1 < argc) {
            max = std::strtol(argv[++i], nullptr, 10);
        } else if (a == "--write" && i + 1 < argc) {
            dir = argv[++i];
        } else {
            std::cerr << "usage: kvz_compile_scaling [--max N] [--write DIR]\n";
            return 2;
        }
    }
    struct Shape {
        const char* name;
        std::string (*text)(long);
    };
    const Shape shapes[] = {{"cases", Cases}, {"keys", Keys}};
    std::printf("%-6s %9s %10s %9s\n", "shape", "size", "bytes", "seconds");
    for (const Shape& s : shapes) {
        for (long n = 1000; n <= max; n *= 10) {
            const std::string text = s.text(n);
            if (!dir.empty()) {
                std::ofstream(dir + "/" + s.name + "_" + std::to_string(n) + ".kvz",
                              std::ios::binary)
                    << text;
                continue;
            }
            const auto start = std::chrono::steady_clock::now();
            auto c = kvzc::CompileText(text, "scaling.kvz");
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            std::printf(
                "%-6s %9ld %10zu %9.3f  %s\n", s.name, n, text.size(), took.count(),
                c->ok() ? "compiles" : (std::to_string(c->diags.ErrorCount()) + " errors").c_str());
        }
    }
    return 0;
}
