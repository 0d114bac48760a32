// SPDX-License-Identifier: MIT
// kvzq - asks the built-in printer model a question and shows the answer in
// the form it means, and why it was chosen.  See docs/kvzq.md.
//
//   kvzq DB KEY [request options] [--explain] [--json]
//   kvzq keys [DB] [--json]
//   kvzq tree KEY [--dot] [--json]
//   kvzq sweep DB KEY --over INDEX [request options] [--json]
//   kvzq check [--json]
//
// Exit status: 0 for DB_OK, 1 for any other result code (check: the image
// is damaged), 2 for a usage error.
#include <CLI/CLI.hpp>
#include <iostream>

#include "kvzmodel.h"
#include "kvzq.h"

namespace {

const char* const kExamples = R"(Examples:
  kvzq root 0x0002                          the version text
  kvzq drv 0x1001 -s 28=9                   printable area of A4 (setting 28: paper size)
  kvzq drv printable_area -s paper_size=A4  the same in the model's names
  kvzq drv 0x1001 -s 28=9,52=5 --explain    the same without allowances, and the path taken
  kvzq drv 0x1001 -s 28=9 --raw             numbers only, no names or units
  kvzq root 0x0012 -t 0=SSR                 a string setting
  kvzq root 0x0008 -s 0=154 --json          machine-readable output
  kvzq drv 0x1018 --printer P1 --data VtqUI_CustomECPMode=0 --time 2026-01-02T03:04:05
  kvzq keys drv                             Drv keys, their kinds and what each needs
  kvzq tree 0x0012 --dot | dot -Tpng -o tree.png
  kvzq sweep drv 0x1001 --over paper_size   one row for every paper size the image knows
  kvzq check                                whether the built-in image is well formed

Exit status: 0 for DB_OK, 1 for any other result code, 2 for a usage error.
)";

struct Options {
    std::string db, key;
    std::vector<std::string> settings, strings, data;
    std::string settingCount, stringCount;
    std::string printer, time, country;
    bool explain = false, json = false, dot = false, raw = false;
    std::string over;
};

// The request options but the key.  They are read for every command, so
// that a malformed setting, a name that is not declared, or a count or index
// beyond what a context can hold is a usage error wherever it is given.
// Names are those of db; a command without a data base takes the names of
// any.
kvzq::Request RequestOptions(const Options& o, const CLI::App& app, const kvzq::DataBaseInfo* db) {
    kvzq::Request r;
    r.db = db;
    for (const std::string& s : o.settings) kvzq::AddSettings(r, s);
    for (const std::string& s : o.strings) kvzq::AddString(r, s);
    for (const std::string& s : o.data) kvzq::AddPrinterData(r, s);
    if (app.count("--settings")) r.settingCount = kvzq::ParseCount(o.settingCount, "--settings");
    if (app.count("--strings")) r.stringCount = kvzq::ParseCount(o.stringCount, "--strings");
    if (app.count("--printer")) r.printer = o.printer;
    if (app.count("--time")) r.time = o.time;
    if (app.count("--country")) r.country = o.country;
    return r;
}

kvzq::Request MakeRequest(kvzq::Request r, const Options& o) {
    r.db = &kvzq::DataBaseByName(o.db);
    r.key = kvzq::ResolveKey(o.key, r.db);
    return r;
}

void Print(const kvzq::Json& doc, bool json, const std::string& text) {
    if (json)
        std::cout << doc.dump(2) << "\n";
    else
        std::cout << text;
}

int Run(int argc, char** argv) {
    Options o;
    const std::string countLimit = std::to_string(kvzq::kMaxCount);
    const std::string indexLimit = std::to_string(kvzq::kMaxIndex);
    CLI::App app{
        "kvzq asks the built-in printer model a question through the library's exports and\n"
        "shows the result code, the size and the answer decoded by its kind.\n\n"
        "  kvzq DB KEY [options]   DB: root, drv, lm, mnt, pa, sm; KEY: hex (0x1001), decimal\n"
        "                          or the key's name (printable_area)",
        "kvzq"};
    app.footer(kExamples);
    app.add_option("db", o.db, "data base: root, drv, lm, mnt, pa or sm");
    app.add_option("key", o.key, "key, hex (0x1001), decimal or its name");
    app.add_option("-s,--set", o.settings,
                   "numeric setting INDEX=VALUE[,INDEX=VALUE...]; each by number or name")
        ->type_name("I=V");
    app.add_option("-t,--text", o.strings, "string setting INDEX=TEXT; the index by number or name")
        ->type_name("I=TEXT");
    app.add_option("--settings", o.settingCount,
                   "number of numeric settings, 0 to " + countLimit +
                       " (default: the data base's working-copy shape)")
        ->type_name("N");
    app.add_option("--strings", o.stringCount,
                   "number of string settings, 0 to " + countLimit +
                       " (default: the data base's working-copy shape)")
        ->type_name("N");
    app.add_option("--printer", o.printer, "a printer of this name, opened by name for the call");
    app.add_option("--data", o.data, "a value stored for the printer: VALUE_NAME=NUMBER")
        ->type_name("NAME=N");
    app.add_option("--time", o.time, "fixed local time YYYY-MM-DDTHH:MM:SS");
    app.add_option("--country", o.country, "the locale's country code (or 'fail')");
    app.add_flag("--explain", o.explain, "print the evaluation path that the engine took");
    app.add_flag("--json", o.json, "machine-readable output");
    app.add_flag("--raw", o.raw, "text output without the model's names and units");

    CLI::App* keys = app.add_subcommand("keys", "list the keys, their kinds and what each needs");
    std::string keysDb;
    keys->add_option("db", keysDb, "only this data base");
    CLI::App* tree = app.add_subcommand("tree", "print a key's decision tree");
    std::string treeKey;
    tree->add_option("key", treeKey, "key")->required();
    tree->add_flag("--dot", o.dot, "as Graphviz");
    CLI::App* sweep = app.add_subcommand(
        "sweep", "answer a key for every value of one setting that the image tells apart");
    sweep->add_option("db", o.db, "data base")->required();
    sweep->add_option("key", o.key, "key")->required();
    sweep
        ->add_option("--over", o.over,
                     "the numeric setting to sweep, 0 to " + indexLimit + " or its name")
        ->type_name("INDEX")
        ->required();
    CLI::App* check = app.add_subcommand("check", "check that the built-in image is well formed");
    for (CLI::App* sub : {keys, tree, sweep, check}) sub->fallthrough();
    app.require_subcommand(0, 1);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) return app.exit(e);
        std::cerr << "kvzq: " << e.what() << "\nRun 'kvzq --help' for usage.\n";
        return 2;
    }

    // The data base whose names the options use.
    const kvzq::DataBaseInfo* db = nullptr;
    if (*keys && !keysDb.empty()) db = &kvzq::DataBaseByName(keysDb);
    if ((*sweep || (!*keys && !*tree && !*check)) && !o.db.empty())
        db = &kvzq::DataBaseByName(o.db);
    const kvzq::Request options = RequestOptions(o, app, db);
    const kvz::DataImage& image = *kvz::BuiltinImage();
    if (*check) {
        const kvzq::Json doc = kvzq::CheckDocument(image);
        Print(doc, o.json, o.json ? "" : kvzq::CheckText(doc));
        return doc["holds"].get<bool>() ? 0 : 1;
    }
    if (*keys) {
        const kvzq::DataBaseInfo* only = keysDb.empty() ? nullptr : &kvzq::DataBaseByName(keysDb);
        const kvzq::Json doc = kvzq::KeysDocument(image, only);
        Print(doc, o.json, o.json ? "" : kvzq::KeysText(doc, o.raw));
        return 0;
    }
    if (*tree) {
        const uint32_t key = kvzq::ResolveKey(treeKey, nullptr);
        const kvzq::Json doc = kvzq::TreeDocument(image, key);
        if (!doc.contains("roots")) {
            std::cerr << "kvzq: key " << kvzq::KeyText(key)
                      << " is not in the image (DB_UNDEFINED_KEY)\n";
            return 1;
        }
        if (o.dot) {
            const std::string dot = kvzq::TreeDot(image, key);
            Print({{"key", doc["key"]}, {"dot", dot}}, o.json, dot);
        } else {
            Print(doc, o.json, o.json ? "" : kvzq::TreeText(doc));
        }
        return 0;
    }
    if (*sweep) {
        const kvzq::Request request = MakeRequest(options, o);
        const uint32_t index = kvzq::ResolveSettingIndex(request, o.over, "--over");
        const kvzq::SweepValues values = kvzq::DistinguishedValues(image, request.key, index);
        std::vector<std::pair<int32_t, bool>> rows;
        for (int32_t v : values.values) rows.emplace_back(v, false);
        if (values.other) rows.emplace_back(*values.other, true);
        kvzq::Json doc = {{"db", request.db->keyword},
                          {"key", kvzq::KeyText(request.key)},
                          {"over", index},
                          {"rows", kvzq::Json::array()}};
        kvzq::NameSweep(doc, request);
        bool allOk = true;
        for (const auto& [value, other] : rows) {
            kvzq::Request r = request;
            std::erase_if(r.settings, [&](const auto& s) { return s.first == index; });
            r.settings.emplace_back(index, value);
            const kvzq::Answer answer = kvzq::Ask(r);
            const kvzq::Json one = kvzq::AskDocument(r, answer, false);
            kvzq::Json row = {{"value", value}, {"result", one["result"]}, {"code", one["code"]}};
            if (other) row["other"] = true;
            if (one.contains("size")) row["size"] = one["size"];
            if (one.contains("answer")) row["answer"] = one["answer"];
            kvzq::NameSweepRow(row, request, index);
            // The value that no case names is shown, not held against the key.
            allOk = allOk && (other || answer.result == DB_OK);
            doc["rows"].push_back(row);
        }
        Print(doc, o.json, o.json ? "" : kvzq::SweepText(doc, o.raw));
        return allOk ? 0 : 1;
    }
    if (o.db.empty() || o.key.empty()) {
        std::cerr << "kvzq: a data base and a key are needed (kvzq DB KEY)\n"
                     "Run 'kvzq --help' for usage.\n";
        return 2;
    }
    const kvzq::Request request = MakeRequest(options, o);
    const kvzq::Answer answer = kvzq::Ask(request);
    const kvzq::Json doc = kvzq::AskDocument(request, answer, o.explain);
    Print(doc, o.json, o.json ? "" : kvzq::AskText(doc, o.raw));
    return answer.result == DB_OK ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const kvzq::UsageError& e) {
        std::cerr << "kvzq: " << e.what() << "\n";
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "kvzq: " << e.what() << "\n";
        return 2;
    }
}
