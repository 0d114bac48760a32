// SPDX-License-Identifier: MIT
// synthetic_model.cpp - see synthetic_model.h.
#include "synthetic_model.h"

#include <array>
#include <cstdio>
#include <random>
#include <sstream>

#include "drv/dispatch.h"
#include "engine/data_bases.h"

namespace kvzbench {
namespace {

// The paper sizes of the model's filter, in its order.
constexpr std::array<int32_t, 24> kPaperSizes = {11,  78,  9,  77,  8,  13,  80,  12,
                                                 1,   75,  5,  43,  81, 270, 271, 272,
                                                 273, 275, 66, 257, 3,  24,  274, 256};

// Drv keys that the Drv export answers through its queries rather than by a
// plain read; generated images leave them out.
bool IsDrvQueryKey(uint32_t key) { return kvz::DrvQueryOf(key) != kvz::DRV_PLAIN_READ; }

// mt19937's sequence is fixed by the standard; the distributions are not, so
// the generator reduces raw draws itself.
class Draw {
  public:
    explicit Draw(uint32_t seed) : engine_(seed) {}
    uint32_t Below(uint32_t n) { return static_cast<uint32_t>(engine_() % n); }
    uint32_t Between(uint32_t low, uint32_t high) { return low + Below(high - low + 1); }

  private:
    std::mt19937 engine_;
};

std::string Hex(uint32_t key) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", key);
    return text;
}

// A leaf value of one of several kinds and sizes; `salt` keeps the leaves of
// one tree distinct so that the compiler cannot fold them together.
std::string LeafValue(Draw& draw, uint32_t salt) {
    std::ostringstream out;
    switch (draw.Below(5)) {
        case 0:  // small numbers (NK_SBYTE)
            out << static_cast<int32_t>(salt % 100);
            for (uint32_t i = 0, n = draw.Below(3); i < n; ++i) out << ", " << draw.Below(100);
            break;
        case 1:  // 16-bit numbers
            out << 1000 + salt % 30000 << ", " << 1000 + draw.Below(30000);
            break;
        case 2:  // 32-bit numbers
            out << 100000 + salt << ", " << 100000 + draw.Below(1000000);
            break;
        case 3: {  // text
            out << "\"T" << salt;
            for (uint32_t i = 0, n = draw.Between(4, 16); i < n; ++i)
                out << static_cast<char>('a' + draw.Below(26));
            out << "\"";
            break;
        }
        default: {  // printer command bytes
            out << "bytes <1B 28 ";
            char pair[4];
            std::snprintf(pair, sizeof pair, "%02X", salt & 0xFF);
            out << pair;
            for (uint32_t i = 0, n = draw.Between(3, 20); i < n; ++i) {
                std::snprintf(pair, sizeof pair, "%02X", draw.Below(256));
                out << " " << pair;
            }
            out << ">";
            break;
        }
    }
    return out.str();
}

void WriteSwitch(std::ostringstream& out, Draw& draw, uint32_t setting, uint32_t cases,
                 uint32_t salt, Probe& probe, uint32_t chosen) {
    out << "switch setting " << setting << " {\n";
    for (uint32_t c = 0; c < cases; ++c) {
        out << "    case " << c * 3 + 1 << ": " << LeafValue(draw, salt * 64 + c) << "\n";
    }
    out << "}\n";
    probe.settings.emplace_back(setting, static_cast<int32_t>(chosen * 3 + 1));
}

}  // namespace

SyntheticModel GenerateModel(uint32_t scale, uint32_t seed) {
    SyntheticModel model;
    Draw draw(seed);
    const uint32_t keyCount = 192 * scale;
    std::ostringstream sections[6];
    uint32_t next[6];
    for (int i = 0; i < kvz::kDataBaseCount; ++i) {
        next[i] = kvz::kDataBases[i].keys.first + 1;
        sections[i] << "database " << kvz::kDataBases[i].keyword << "\n\n";
    }
    for (uint32_t k = 0; k < keyCount; ++k) {
        int32_t db = static_cast<int32_t>(k % 6);
        while (db == 1 && IsDrvQueryKey(next[1])) ++next[1];
        if (next[db] > kvz::kDataBases[db].keys.last) continue;  // the range is full at this scale
        const uint32_t key = next[db]++;
        Probe probe{key, db, TreeShape::Leaf, {}};
        std::ostringstream& out = sections[db];
        uint32_t pick = draw.Below(192);
        // A tree reads only settings that its data base's working copy
        // holds (the compiler refuses others): switches read settings 1 to
        // 10, the paper trees 28 and 52.
        const uint32_t held = kvz::kDataBases[db].settingCount;
        if ((pick >= 110 && pick < 186 && held <= 10) || (pick >= 186 && held <= 52)) pick = 0;
        out << "key " << Hex(key) << " = ";
        if (pick < 110) {
            out << LeafValue(draw, key) << "\n";
        } else if (pick < 160) {
            probe.shape = TreeShape::Switch;
            const uint32_t cases = draw.Between(4, 30);
            WriteSwitch(out, draw, draw.Between(1, 10), cases, key, probe, draw.Below(cases));
        } else if (pick < 186) {
            probe.shape = TreeShape::Nested;
            const uint32_t s1 = draw.Between(1, 4), s2 = draw.Between(5, 8), s3 = 9;
            const uint32_t c1 = draw.Below(3), c2 = draw.Below(3), c3 = draw.Below(2);
            out << "switch setting " << s1 << " {\n";
            for (uint32_t a = 0; a < 3; ++a) {
                out << "  case " << a * 3 + 1 << ": switch setting " << s2 << " {\n";
                for (uint32_t b = 0; b < 3; ++b) {
                    out << "    case " << b * 3 + 1 << ": switch setting " << s3 << " {\n";
                    for (uint32_t c = 0; c < 2; ++c) {
                        out << "      case " << c * 3 + 1 << ": "
                            << LeafValue(draw, key * 64 + a * 9 + b * 3 + c) << "\n";
                    }
                    out << "    }\n";
                }
                out << "  }\n";
            }
            out << "}\n";
            probe.settings = {{s1, static_cast<int32_t>(c1 * 3 + 1)},
                              {s2, static_cast<int32_t>(c2 * 3 + 1)},
                              {s3, static_cast<int32_t>(c3 * 3 + 1)}};
        } else {
            probe.shape = TreeShape::Paper;
            out << "filter setting 28 {\n";
            for (uint32_t i = 0; i < kPaperSizes.size(); ++i) {
                const uint32_t w = 10000 + (key * 7 + i * 911) % 30000;
                const uint32_t l = 14000 + (key * 13 + i * 577) % 40000;
                out << "  when " << kPaperSizes[i] << " { switch setting 52 {\n"
                    << "    case 5: " << w << ", " << l << "\n"
                    << "    default: " << w << ", " << l - 800 << "\n  } }\n";
            }
            out << "}\n";
            probe.settings = {{28, kPaperSizes[draw.Below(kPaperSizes.size())]}, {52, 0}};
        }
        model.probes.push_back(probe);
    }
    std::ostringstream all;
    all << "# Generated: " << scale << " x the model's keys and nodes, seed " << seed << ".\n\n";
    for (auto& s : sections) all << s.str() << "\n";
    model.text = all.str();
    return model;
}

}  // namespace kvzbench
