// SPDX-License-Identifier: MIT
// Prints the words of the description language as the compiler knows them,
// one to a line with its class: "keyword WORD" for every word that no name
// may be (kvzc::Keywords(), the parser's one list) and "computed NAME" for
// every computed value a leaf may name.  The editors' syntax files are
// checked against this list.
#include <cstdint>
#include <iostream>

#include "keyspace.h"
#include "parser.h"

int main() {
    for (const std::string& word : kvzc::Keywords()) std::cout << "keyword " << word << '\n';
    for (uint32_t id = 0; id <= 0xFF; ++id)
        if (const char* name = kvzc::ComputedName(id)) std::cout << "computed " << name << '\n';
    return 0;
}
