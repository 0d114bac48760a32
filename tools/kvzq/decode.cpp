// SPDX-License-Identifier: MIT
// decode.cpp - an answer's bytes in the form they mean.
//
//   numbers        leaves of kinds NK_INT32, NK_SBYTE, NK_INT16, NK_UBYTE,
//                  NK_UINT16: little-endian 32-bit numbers
//   text           NK_TEXT: UTF-16 code units, the last one NUL
//   byte strings   NK_BYTES, computed commands, component sets: hex, and the
//                  printer commands in them (ESC, introducer, letter, 16-bit
//                  parameter count low byte first, parameters; control-mode
//                  blocks as their LF-ended lines)
//   item records   Drv item-list and paired-value keys: five 32-bit words each
//   print mode     Drv key 0x101E: the 192-byte record field by field
#include <cstdio>

#include "drv/dispatch.h"
#include "engine/byte_order.h"
#include "engine/computed_values.h"
#include "engine/node_format.h"
#include "kvzq.h"

namespace kvzq {

namespace {

uint32_t Word32(const std::vector<uint8_t>& b, size_t at) { return kvz::GetLittleEndian32(&b[at]); }
uint32_t Word16(const std::vector<uint8_t>& b, size_t at) { return kvz::GetLittleEndian16(&b[at]); }

enum class Layout { Leaf, Records, Commands, PrintMode };

// The router's own table says which query answers a Drv key.
Layout DrvLayout(uint32_t key) {
    switch (kvz::DrvQueryOf(key)) {
        case kvz::DRV_ITEM_LIST:
        case kvz::DRV_PAIRED_LIST:
            return Layout::Records;
        case kvz::DRV_COMPONENT_SET:
            return Layout::Commands;
        case kvz::DRV_PRINT_MODE:
            return Layout::PrintMode;
        default:
            return Layout::Leaf;
    }
}

Json Numbers(const std::vector<uint8_t>& bytes, bool isUnsigned) {
    Json list = Json::array();
    for (size_t at = 0; at + 4 <= bytes.size(); at += 4) {
        const uint32_t w = Word32(bytes, at);
        if (isUnsigned)
            list.push_back(w);
        else
            list.push_back(static_cast<int32_t>(w));
    }
    return list;
}

std::string Text(const std::vector<uint8_t>& bytes, bool* clean) {
    std::string s;
    *clean = true;
    for (size_t at = 0; at + 2 <= bytes.size(); at += 2) {
        const uint32_t unit = Word16(bytes, at);
        if (unit == 0 && at + 2 == bytes.size()) break;  // the terminating NUL
        if (unit >= 0x20 && unit < 0x7F) {
            s.push_back(static_cast<char>(unit));
        } else {
            char esc[12];
            std::snprintf(esc, sizeof esc, "\\u%04X", unit);
            s += esc;
            *clean = false;
        }
    }
    return s;
}

Json Records(const std::vector<uint8_t>& bytes) {
    Json list = Json::array();
    for (size_t at = 0; at + 20 <= bytes.size(); at += 20)
        list.push_back({{"item", Word32(bytes, at)},
                        {"value1", Word32(bytes, at + 4)},
                        {"value2", Word32(bytes, at + 8)},
                        {"value3", Word32(bytes, at + 12)},
                        {"mark", Word32(bytes, at + 16)}});
    return list;
}

Json Field(const char* block, uint32_t offset, uint32_t width, Json value) {
    return {{"block", block}, {"offset", offset}, {"width", width}, {"value", std::move(value)}};
}

bool AllZero(const std::vector<uint8_t>& b, size_t from, size_t count) {
    for (size_t i = from; i < from + count; ++i)
        if (b[i] != 0) return false;
    return true;
}

// The record field by field, as kPrintModeFields lays it out.
Json PrintMode(const std::vector<uint8_t>& b) {
    static const char* const kPartLabel[kvz::kPrintModePartCount] = {"A", "B", "C", "D", "tail"};
    Json fields = Json::array();
    if (b.size() < kvz::kPrintModeRecordSize) return fields;
    for (const kvz::PrintModeField& f : kvz::kPrintModeFields) {
        const char* label = kPartLabel[f.part];
        const size_t at = kvz::kPrintModeParts[f.part].offset + f.offset;
        switch (f.form) {
            case kvz::PMF_NUMBER:
                fields.push_back(Field(label, f.offset, 8u * f.width,
                                       f.width == 2 ? Word16(b, at) : Word32(b, at)));
                break;
            case kvz::PMF_TEXT: {
                std::string text;
                for (size_t i = at; i < at + f.width && b[i] != 0; ++i)
                    text.push_back(static_cast<char>(b[i]));
                fields.push_back(Field(label, f.offset, 8u * f.width, text));
                break;
            }
            case kvz::PMF_BYTES:
            case kvz::PMF_ZERO:
                fields.push_back(Field(label, f.offset, 8u * f.width,
                                       AllZero(b, at, f.width)
                                           ? Json(std::to_string(f.width) + " zero bytes")
                                           : Json(HexBytes(b.data() + at, f.width))));
                break;
        }
    }
    return fields;
}

std::string Printable(uint8_t c) {
    if (c >= 0x21 && c < 0x7F) return std::string(1, static_cast<char>(c));
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02X", c);
    return hex;
}

}  // namespace

std::string HexBytes(const uint8_t* bytes, size_t count) {
    std::string s;
    for (size_t i = 0; i < count; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, i ? " %02X" : "%02X", bytes[i]);
        s += hex;
    }
    return s;
}

Json DecodeCommands(const std::vector<uint8_t>& b) {
    Json parts = Json::array();
    size_t i = 0;
    std::string text;
    auto flushText = [&]() {
        if (!text.empty()) parts.push_back({{"text", text}});
        text.clear();
    };
    while (i < b.size()) {
        if (b[i] != 0x1B) {
            if (b[i] >= 0x20 && b[i] < 0x7F) {
                text.push_back(static_cast<char>(b[i]));
            } else {
                flushText();
                parts.push_back({{"data", HexBytes(&b[i], 1)}});
            }
            ++i;
            continue;
        }
        flushText();
        const bool introducer = i + 1 < b.size() && (b[i + 1] == '(' || b[i + 1] == '[' ||
                                                     b[i + 1] == '|' || b[i + 1] == '$');
        if (introducer && i + 4 < b.size()) {
            const uint32_t count = Word16(b, i + 3);
            const size_t params = i + 5;
            const size_t end = std::min(b.size(), params + count);
            Json cmd = {{"command", "ESC " + Printable(b[i + 1]) + " " + Printable(b[i + 2])},
                        {"count", count},
                        {"parameters", HexBytes(b.data() + params, end - params)}};
            if (end - params < count) cmd["truncated"] = true;
            i = end;
            // A control-mode block: ESC [ K with the parameters 00 1F, then
            // LF-ended lines up to and including XKWEND.
            if (b[params - 4] == '[' && b[params - 3] == 'K' && count == 2 && end == params + 2 &&
                b[params] == 0x00 && b[params + 1] == 0x1F) {
                Json lines = Json::array();
                while (i < b.size()) {
                    size_t lf = i;
                    while (lf < b.size() && b[lf] != '\n') ++lf;
                    const std::string line(b.begin() + static_cast<ptrdiff_t>(i),
                                           b.begin() + static_cast<ptrdiff_t>(lf));
                    lines.push_back(line);
                    i = lf < b.size() ? lf + 1 : lf;
                    if (line == "XKWEND") break;
                }
                cmd["controlMode"] = lines;
            }
            parts.push_back(cmd);
        } else if (i + 1 < b.size()) {
            parts.push_back({{"command", "ESC " + Printable(b[i + 1])}});
            i += 2;
        } else {
            parts.push_back({{"data", "1B"}});
            ++i;
        }
    }
    flushText();
    return parts;
}

Json DecodeAnswer(const kvz::DataImage& image, uint32_t db, uint32_t key,
                  const std::vector<uint8_t>& bytes, const TraceLog& trace) {
    Json out;
    const Layout layout = db == 1 ? DrvLayout(key) : Layout::Leaf;
    if (layout == Layout::Records) {
        out["form"] = "item records";
        out["records"] = Records(bytes);
        return out;
    }
    if (layout == Layout::PrintMode) {
        out["form"] = "print-mode record";
        out["fields"] = PrintMode(bytes);
        return out;
    }
    if (layout == Layout::Commands) {
        out["form"] = "component set";
        out["hex"] = HexBytes(bytes.data(), bytes.size());
        out["commands"] = DecodeCommands(bytes);
        return out;
    }
    // The plain read: the kind of the leaf that the traced walk answered at.
    const kvz::TraceEvent* leaf = nullptr;
    for (const kvz::TraceEvent& e : trace.events)
        if (e.step == kvz::TRACE_LEAF_ANSWERED) leaf = &e;
    if (leaf == nullptr || leaf->node >= image.nodeCount) {
        out["form"] = "bytes";
        out["hex"] = HexBytes(bytes.data(), bytes.size());
        return out;
    }
    const kvz::DbNode node = image.nodes[leaf->node];
    const uint32_t kind = kvz::NodeKindOf(node);
    out["node"] = leaf->node;
    out["kind"] = KindName(kind);
    switch (kind) {
        case kvz::NK_INT32:
        case kvz::NK_SBYTE:
        case kvz::NK_INT16:
            out["form"] = "numbers";
            out["numbers"] = Numbers(bytes, false);
            break;
        case kvz::NK_UBYTE:
        case kvz::NK_UINT16:
            out["form"] = "numbers";
            out["numbers"] = Numbers(bytes, true);
            break;
        case kvz::NK_TEXT: {
            bool clean = true;
            out["form"] = "text";
            out["text"] = Text(bytes, &clean);
            break;
        }
        case kvz::NK_COMPUTED: {
            const uint32_t id = kvz::ComputedId(node);
            out["computed"] = id;
            if (id == kvz::CV_PRINT_AREA || id == kvz::CV_PRINT_AREA_CAPPED) {
                out["form"] = "print area";
                const Json n = Numbers(bytes, false);
                if (n.size() == 4)
                    out["area"] = {
                        {"left", n[0]}, {"width", n[1]}, {"top", n[2]}, {"length", n[3]}};
                out["numbers"] = n;
            } else if (id == kvz::CV_PAGE_LENGTH) {
                out["form"] = "numbers";
                out["numbers"] = Numbers(bytes, true);
            } else {
                out["form"] = "bytes";
                out["hex"] = HexBytes(bytes.data(), bytes.size());
                out["commands"] = DecodeCommands(bytes);
            }
            break;
        }
        default:
            out["form"] = "bytes";
            out["hex"] = HexBytes(bytes.data(), bytes.size());
            out["commands"] = DecodeCommands(bytes);
            break;
    }
    return out;
}

}  // namespace kvzq
