// SPDX-License-Identifier: MIT
// diff_timing.cpp - how long `kvzq diff` of the model against itself takes.
//
//   kvz_diff_timing [--runs N] [DIR]
//
// Each run compiles the descriptions of DIR (data/ of the sources unless
// told) twice in this process, as `kvzq diff DIR DIR` does, and compares
// the two models' answers in every context; it prints the time of each
// step, then the least and the median of the runs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "diff.h"
#include "model.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 5;
    std::string dir = std::string(KVZ_SOURCE_DIR) + "/data";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (!a.empty() && a[0] != '-') {
            dir = a;
        } else {
            std::cerr << "usage: kvz_diff_timing [--runs N] [DIR]\n";
            return 2;
        }
    }
    std::vector<double> totals;
    std::printf("%4s %10s %10s %10s %10s %6s %9s\n", "run", "compile", "compile", "diff", "total",
                "keys", "contexts");
    for (int run = 1; run <= runs; ++run) {
        try {
            const auto start = std::chrono::steady_clock::now();
            const auto oldModel = kvzq::ModelFromDirectory(dir);
            const double first = Seconds(start);
            const auto newModel = kvzq::ModelFromDirectory(dir);
            const double second = Seconds(start) - first;
            const kvzq::Json doc = kvzq::DiffDocument(*oldModel, *newModel);
            const double total = Seconds(start);
            totals.push_back(total);
            std::printf("%4d %10.3f %10.3f %10.3f %10.3f %6s %9s\n", run, first, second,
                        total - first - second, total, doc["keys"].dump().c_str(),
                        doc["contexts"].dump().c_str());
            if (doc["differing"] != 0) {
                std::cerr << "kvz_diff_timing: the model differs from itself\n";
                return 1;
            }
        } catch (const kvzq::ModelError& e) {
            std::cerr << "kvz_diff_timing: " << e.what() << "\n" << e.Diagnostics();
            return 2;
        }
    }
    std::sort(totals.begin(), totals.end());
    std::printf("least %.3f s, median %.3f s over %d runs\n", totals.front(),
                totals[totals.size() / 2], runs);
    return 0;
}
