// Over every conformance vector that is a plain read: the path that
// `kvzq --explain` shows ends at the very leaf that the engine's untraced
// lookup answers with, and the tool reports the vector's result.
//
// The vectors (tests/vectors/*.vec) are read here only as far as this check
// needs: db, key, s<N>, settings, t<N>, strings and expect.  Vectors that
// set up a printer, the clock or the locale, or pass null string entries,
// are left to the conformance suite.
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <vector>

#include "api/access.h"
#include "drv/dispatch.h"
#include "engine/engine.h"
#include "kvzq_run.h"

namespace kvzq::test {
namespace {

using Json = nlohmann::json;

struct Vector {
    std::string where;
    std::vector<std::pair<std::string, std::string>> fields;  // name, raw value
};

// Lines joined over trailing backslashes, comments dropped, split into
// name=value tokens (values in double quotes may hold blanks and #).
std::vector<Vector> ReadVectors(const std::filesystem::path& file) {
    std::vector<Vector> out;
    std::istringstream in(Slurp(file.string()));
    std::string line, joined;
    int number = 0, first = 0;
    while (std::getline(in, line)) {
        ++number;
        if (joined.empty()) first = number;
        if (!line.empty() && line.back() == '\\') {
            joined += line.substr(0, line.size() - 1) + " ";
            continue;
        }
        joined += line;
        Vector v{file.filename().string() + ":" + std::to_string(first), {}};
        std::string token;
        bool quoted = false;
        auto flush = [&]() {
            if (token.empty()) return;
            const size_t eq = token.find('=');
            v.fields.emplace_back(token.substr(0, eq),
                                  eq == std::string::npos ? "" : token.substr(eq + 1));
            token.clear();
        };
        for (size_t i = 0; i < joined.size(); ++i) {
            const char c = joined[i];
            if (quoted && c == '\\' && i + 1 < joined.size()) {
                token += c;
                token += joined[++i];
            } else if (c == '"') {
                quoted = !quoted;
                token += c;
            } else if (!quoted && c == '#') {
                break;
            } else if (!quoted && (c == ' ' || c == '\t')) {
                flush();
            } else {
                token += c;
            }
        }
        flush();
        if (!v.fields.empty()) out.push_back(v);
        joined.clear();
    }
    return out;
}

// A quoted value with the escapes \" \\ \n \r \t \0 \xHH resolved.
std::string Unquote(const std::string& raw) {
    std::string s;
    for (size_t i = 1; i + 1 < raw.size(); ++i) {
        if (raw[i] != '\\') {
            s += raw[i];
            continue;
        }
        const char e = raw[++i];
        switch (e) {
            case 'n':
                s += '\n';
                break;
            case 'r':
                s += '\r';
                break;
            case 't':
                s += '\t';
                break;
            case '0':
                s += '\0';
                break;
            case 'x':
                s += static_cast<char>(std::stoi(raw.substr(i + 1, 2), nullptr, 16));
                i += 2;
                break;
            default:
                s += e;
                break;
        }
    }
    return s;
}

// A decimal or 0x-hex number, possibly negative, as 32 bits.
int32_t Number(const std::string& text) {
    const bool negative = !text.empty() && text[0] == '-';
    const std::string digits = negative ? text.substr(1) : text;
    const bool hex = digits.rfind("0x", 0) == 0 || digits.rfind("0X", 0) == 0;
    const long long v = std::stoll(hex ? digits.substr(2) : digits, nullptr, hex ? 16 : 10);
    return static_cast<int32_t>(static_cast<uint32_t>(negative ? -v : v));
}

bool IsAggregateDrvKey(uint32_t key) { return kvz::DrvQueryOf(key) != kvz::DRV_PLAIN_READ; }

int32_t ResultCode(const std::string& name) {
    const std::pair<const char*, int32_t> names[] = {
        {"DB_OK", DB_OK},
        {"DB_NOT_FOUND", DB_NOT_FOUND},
        {"DB_MORE_DATA", DB_MORE_DATA},
        {"DB_UNDEFINED_KEY", DB_UNDEFINED_KEY},
        {"DB_ERROR", DB_ERROR},
        {"DB_NO_STRING_SETTING", DB_NO_STRING_SETTING},
        {"DB_NO_SETTING", DB_NO_SETTING},
        {"DB_BAD_CONTEXT", DB_BAD_CONTEXT},
    };
    for (const auto& [n, code] : names)
        if (name == n) return code;
    return 99;
}

struct Plain {
    std::string db, args, expect;
    uint32_t key = 0;
    std::vector<int32_t> settings;
    std::vector<std::string> strings;
    bool settingsNull = false, stringsNull = false;
};

// The vector as kvzq arguments and as an engine context; false when it is
// not a plain read that these fields describe.
bool AsPlainRead(const Vector& v, Plain* p) {
    const std::map<std::string, std::pair<uint32_t, uint32_t>> shapes = {
        {"root", {1, 1}}, {"drv", {106, 0}}, {"lm", {14, 5}},
        {"mnt", {1, 0}},  {"pa", {4, 0}},    {"sm", {17, 9}}};
    std::map<uint32_t, int32_t> s;
    std::map<uint32_t, std::string> t;
    std::optional<uint32_t> settingCount, stringCount;
    for (const auto& [name, value] : v.fields) {
        if (name == "db") {
            p->db = value;
        } else if (name == "key") {
            p->key = static_cast<uint32_t>(Number(value));
        } else if (name == "expect") {
            p->expect = value;
        } else if (name == "settings") {
            if (value == "none")
                p->settingsNull = true;
            else
                settingCount = static_cast<uint32_t>(std::stoul(value));
        } else if (name == "strings") {
            if (value == "none")
                p->stringsNull = true;
            else
                stringCount = static_cast<uint32_t>(std::stoul(value));
        } else if (name.size() > 1 && name[0] == 's' && std::isdigit(name[1])) {
            s[std::stoul(name.substr(1))] = Number(value);
        } else if (name.size() > 1 && name[0] == 't' && std::isdigit(name[1])) {
            if (value == "null") return false;
            t[std::stoul(name.substr(1))] = Unquote(value);
        } else if (name == "size" || name == "text" || name == "hex" || name == "bytes" ||
                   name == "i32") {
            // the answer's form: the conformance suite's business
        } else {
            return false;  // printer, open, data, time, country
        }
    }
    if (!shapes.count(p->db) || p->expect.empty()) return false;
    if (p->db == "drv" && IsAggregateDrvKey(p->key)) return false;
    uint32_t sc = settingCount.value_or(shapes.at(p->db).first);
    uint32_t tc = stringCount.value_or(shapes.at(p->db).second);
    if (p->settingsNull) sc = 0;
    if (p->stringsNull) tc = 0;
    p->settings.assign(sc, 0);
    p->strings.assign(tc, "");
    p->args = p->db + " " + std::to_string(p->key) + " --settings " + std::to_string(sc) +
              " --strings " + std::to_string(tc);
    for (const auto& [i, value] : s) {
        if (i >= sc) return false;  // a setting beyond the count reaches nobody
        p->settings[i] = value;
        p->args += " -s " + std::to_string(i) + "=" + std::to_string(value);
    }
    for (const auto& [i, text] : t) {
        if (i >= tc || text.find_first_of(std::string("'\0", 2)) != std::string::npos) return false;
        p->strings[i] = text;
        p->args += " -t '" + std::to_string(i) + "=" + text + "'";
    }
    return true;
}

TEST(KvzqVectors, ExplainedPathEndsAtTheAnsweringLeaf) {
    // KVZQ_VECTORS may name another folder of vectors (to try a file out).
    const char* other = std::getenv("KVZQ_VECTORS");
    const std::filesystem::path dir =
        other ? std::filesystem::path(other)
              : std::filesystem::path(KVZQ_SOURCE_DIR) / "tests/vectors";
    std::vector<std::filesystem::path> files;
    if (std::filesystem::is_directory(dir))
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            if (entry.path().extension() == ".vec") files.push_back(entry.path());
    if (files.empty()) GTEST_SKIP() << "no conformance vectors yet";
    std::sort(files.begin(), files.end());
    const kvz::DataImage* image = kvz::BuiltinImage();
    int checked = 0;
    for (const auto& file : files) {
        for (const Vector& v : ReadVectors(file)) {
            Plain p;
            if (!AsPlainRead(v, &p)) continue;
            SCOPED_TRACE(v.where + ": kvzq " + p.args);
            std::vector<const char*> pointers;
            for (const std::string& s : p.strings) pointers.push_back(s.c_str());
            AccessContext context{};
            context.settingCount = p.settings.size();
            context.settings = p.settings.empty() ? nullptr : p.settings.data();
            context.stringCount = pointers.size();
            context.strings = pointers.empty() ? nullptr : pointers.data();
            kvz::ValueRef ref{};
            const int32_t found = kvz::LookupKey(image, p.key, &context, &ref);

            const ToolRun run = Kvzq(p.args + " --explain --json");
            const Json doc = Json::parse(run.out, nullptr, false);
            ASSERT_FALSE(doc.is_discarded()) << run.out << run.err;
            EXPECT_EQ(doc["code"], ResultCode(p.expect)) << doc["result"];
            const Json& path = doc["explain"];
            // A key outside the export's range is never looked up.
            if (found == DB_OK && !path.empty()) {
                ++checked;
                const Json& last = path.back();
                ASSERT_EQ(last["step"], "leaf answered");
                const kvz::DbNode leaf = image->nodes[last["node"].get<uint32_t>()];
                EXPECT_EQ(leaf.head, ref.head);
                EXPECT_EQ(leaf.arg, ref.arg);
            } else {
                for (const Json& step : path) EXPECT_NE(step["step"], "leaf answered");
            }
        }
    }
    if (checked == 0) GTEST_SKIP() << "no vector of a plain read answers DB_OK";
}

}  // namespace
}  // namespace kvzq::test
