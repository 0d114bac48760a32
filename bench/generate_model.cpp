// SPDX-License-Identifier: MIT
// generate_model.cpp - writes a generated model description (see
// synthetic_model.h) for the build to compile with kvzc.
//
//   kvz_generate_model SCALE OUT.kvz
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>

#include "synthetic_model.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: kvz_generate_model SCALE OUT.kvz\n";
        return 2;
    }
    const long scale = std::strtol(argv[1], nullptr, 10);
    if (scale < 1 || scale > 100) {
        std::cerr << "kvz_generate_model: scale must be 1 to 100\n";
        return 2;
    }
    const kvzbench::SyntheticModel model = kvzbench::GenerateModel(static_cast<uint32_t>(scale));
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << model.text;
    return out.flush() ? 0 : 1;
}
