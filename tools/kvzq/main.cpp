// SPDX-License-Identifier: MIT
// kvzq - asks the built-in printer model a question and shows the answer in
// the form it means, and why it was chosen.  See docs/kvzq.md.
//
//   kvzq DB KEY [request options] [--explain] [--json]
//   kvzq keys [DB] [--json]
//   kvzq tree KEY [--dot] [--json]
//   kvzq sweep DB KEY --over INDEX [request options] [--json]
//   kvzq check [--json]
//   kvzq export ppd|ipp [-o FILE]   the model as a PPD file or IPP printer attributes
//   kvzq diff OLD NEW [--json]      OLD, NEW: builtin, a directory, @REV
//   kvzq diff --rev REV [--json]    @REV against the working tree's data/
//   kvzq report --html FILE         the model as one page (diff ... --html FILE: the changes)
//   kvzq --version                  the version and git revision
//
// Every command but diff asks the built-in model, or with --data DIR or
// --image SIDE a description compiled in-process.
//
// Exit status: 0 for DB_OK, 1 for any other result code (check: the image
// is damaged; diff: the answers differ), 2 for a usage error.  A sweep that
// ran is 0 whatever its rows answered.  Under --json a failure of the tool's
// own is one JSON object on standard output: {"error": ..., "status": N}.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>
#include <set>

#include "diff.h"
#include "export.h"
#include "kvz_revision.h"
#include "kvzmodel.h"
#include "kvzq.h"
#include "model.h"
#include "report.h"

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
  kvzq export ppd -o model.ppd              the model as a PPD file (ipp: IPP printer attributes)
  kvzq --data data drv printable_area -s paper_size=A4   the description in data/, compiled now
  kvzq --image @HEAD~1 keys drv             the keys of the last revision but one
  kvzq diff builtin data                    the built-in model's answers against data/'s
  kvzq diff --rev HEAD                      the last commit's data/ against the working tree's
  kvzq report --html model.html             the model as a page to look at in a browser

Exit status: 0 for DB_OK, 1 for any other result code (diff: the answers differ),
2 for a usage error (also a description that does not compile); 0 for a sweep that ran.
Under --json a usage error is a JSON object on standard output: {"error": ..., "status": 2}.
)";

// A failure of the tool's own that is not a usage error (a model that
// cannot be had, a key that the image does not hold): its message, exit
// status and the compiler's diagnostics, if any.
struct ToolFailure {
    int status;
    std::string message, diagnostics;
    bool diagnosticsAlone = false;  // the diagnostics say it all (as kvzc writes them)
};

// The request options as the command line gives them; sweep takes them too,
// after its own name, so that its --help lists them.
struct RequestArgs {
    std::vector<std::string> settings, strings, data;
    std::string settingCount, stringCount;
    std::string printer, time, country;
};

struct Options {
    std::string db, key;
    std::vector<std::string> settings, strings, data;
    std::string settingCount, stringCount;
    std::string printer, time, country;
    RequestArgs sweepArgs;  // given after `sweep`
    bool explain = false, json = false, dot = false, raw = false;
    std::string over;
    std::string image;                      // --image SIDE
    std::vector<std::string> descriptions;  // --data DIR
    std::vector<std::string> diffSides;
    std::string rev;
    std::string html;  // --html FILE: report, diff
};

// The text argument is evaluated before the call whatever json says, so callers pass an empty
// string with --json to spare the rendering. JSON gets a final line break here; text is written as
// it comes and must bring its own.
void Print(const kvzq::Json& doc, bool json, const std::string& text) {
    if (json)
        std::cout << doc.dump(2) << "\n";
    else
        std::cout << text;
}

// A --data value: a directory is a description to compile, anything else a
// value stored for the printer (VALUE_NAME=NUMBER).
void SplitDataOptions(Options& o) {
    std::vector<std::string> printerValues;
    for (const std::string& d : o.data) {
        // The overload with an error code returns false instead of throwing when the path cannot
        // be examined, which lets a value such as VtqUI_CustomECPMode=0 go on to the printer
        // values. The file system decides, not the spelling: an existing directory whose name
        // contains an equals sign counts as a description.
        std::error_code ec;
        if (std::filesystem::is_directory(d, ec))
            o.descriptions.push_back(d);
        else
            printerValues.push_back(d);
    }
    // From here on data holds printer values alone, which is what RequestOptions hands to
    // AddPrinterData.
    o.data = std::move(printerValues);
}

// The model that a command asks: the built-in one, or the one that --data
// or --image names.
std::shared_ptr<const kvzq::Model> ChosenModel(const Options& o) {
    // Counts the sources named: two --data directories give 2 + 0, one directory beside --image
    // gives 1 + 1, and both are refused. Printer values given with --data are not counted, as they
    // have already been split off.
    if (o.descriptions.size() + (o.image.empty() ? 0 : 1) > 1)
        throw kvzq::UsageError("one description at a time: --data DIR or --image SIDE, once");
    if (!o.descriptions.empty()) return kvzq::ModelFromDirectory(o.descriptions.front());
    if (!o.image.empty()) return kvzq::ModelNamed(o.image);
    // Builtin() hands out a reference to an object that this pointer does not own, so the deleter
    // does nothing. With the default deleter the last release would delete it.
    return std::shared_ptr<const kvzq::Model>(&kvzq::Model::Builtin(), [](const kvzq::Model*) {});
}

// A model that could not be had: the compiler's diagnostics as they are,
// else the reason; side names the side of a diff.
int ModelFailure(const kvzq::ModelError& e, const std::string& side = "") {
    throw ToolFailure{2, (side.empty() ? "" : side + ": ") + e.what(), e.Diagnostics(),
                      side.empty() && !e.Diagnostics().empty()};
}

int Diff(const Options& o) {
    std::string oldSide, newSide, newShown;
    if (!o.rev.empty()) {
        if (!o.diffSides.empty())
            throw kvzq::UsageError(
                "diff --rev REV compares @REV with data/: give no sides beside it");
        oldSide = "@" + o.rev;
    } else if (o.diffSides.size() != 2) {
        throw kvzq::UsageError(
            "diff needs two sides, OLD and NEW (builtin, a directory, @REV), "
            "or --rev REV");
    } else {
        oldSide = o.diffSides[0];
        newSide = o.diffSides[1];
    }
    std::shared_ptr<const kvzq::Model> oldModel, newModel;
    try {
        oldModel = kvzq::ModelNamed(oldSide);
    } catch (const kvzq::ModelError& e) {
        return ModelFailure(e, "the old side (" + oldSide + ")");
    }
    try {
        if (o.rev.empty()) {
            newModel = kvzq::ModelNamed(newSide);
        } else {
            // data/ of the working tree, named as the project writes it.
            const std::string folder = kvzq::ModelDescriptionFolder();
            newSide = folder;
            newModel = kvzq::ModelFromDirectory(kvzq::ProjectRoot() + "/" + folder, folder);
        }
    } catch (const kvzq::ModelError& e) {
        return ModelFailure(e, "the new side (" + newSide + ")");
    }
    const kvzq::Json doc = kvzq::DiffDocument(*oldModel, *newModel);
    // A page that cannot be written is status 2: 1 says the answers differ.
    if (!o.html.empty() &&
        kvzq::WriteReport(o.html, kvzq::DiffReportPage(doc, *oldModel, *newModel), std::cerr) != 0)
        return 2;
    Print(doc, o.json, o.json ? "" : kvzq::DiffText(doc));
    return doc["differing"].get<uint64_t>() == 0 ? 0 : 1;
}

// The request options but the key.  They are read for every command, so
// that a malformed setting, a name that is not declared, or a count or index
// beyond what a context can hold is a usage error wherever it is given.
// Names are those of db; a command without a data base takes the names of
// any.
kvzq::Request RequestOptions(const Options& o, const std::set<std::string>& given,
                             const kvzq::DataBaseInfo* db, const kvzq::Metadata& names) {
    auto count = [&](const char* name) { return given.count(name) != 0; };
    kvzq::Request r;
    r.db = db;
    for (const std::string& s : o.settings) kvzq::AddSettings(r, s, names);
    for (const std::string& s : o.strings) kvzq::AddString(r, s, names);
    for (const std::string& s : o.data) kvzq::AddPrinterData(r, s);
    if (count("--settings")) r.settingCount = kvzq::ParseCount(o.settingCount, "--settings");
    if (count("--strings")) r.stringCount = kvzq::ParseCount(o.stringCount, "--strings");
    if (count("--printer")) r.printer = o.printer;
    if (count("--time")) r.time = o.time;
    if (count("--country")) r.country = o.country;
    return r;
}

// The request options, on the tool and on a command that takes them.
void AddRequestOptions(CLI::App& app, RequestArgs& a) {
    const std::string countLimit = std::to_string(kvzq::kMaxCount);
    app.add_option("-s,--set", a.settings,
                   "numeric setting INDEX=VALUE[,INDEX=VALUE...]; each by number or name")
        ->type_name("I=V")
        ->allow_extra_args(false);
    app.add_option("-t,--text", a.strings, "string setting INDEX=TEXT; the index by number or name")
        ->type_name("I=TEXT")
        ->allow_extra_args(false);
    app.add_option("--settings", a.settingCount,
                   "number of numeric settings, 0 to " + countLimit +
                       " (default: the data base's working-copy shape)")
        ->type_name("N");
    app.add_option("--strings", a.stringCount,
                   "number of string settings, 0 to " + countLimit +
                       " (default: the data base's working-copy shape)")
        ->type_name("N");
    app.add_option("--printer", a.printer, "a printer of this name, opened by name for the call");
    app.add_option("--data", a.data,
                   "a directory of descriptions (.kvz) to compile and ask instead of the "
                   "built-in model; or a value stored for the printer: VALUE_NAME=NUMBER")
        ->type_name("DIR|NAME=N")
        ->allow_extra_args(false);
    app.add_option("--time", a.time, "fixed local time YYYY-MM-DDTHH:MM:SS");
    app.add_option("--country", a.country, "the locale's country code (or 'fail')");
}

// The request options given after `sweep` join those given before it; a
// single-valued one given on both sides is a usage error, as it is twice on
// one side.
void JoinSweepOptions(Options& o, const CLI::App& app, const CLI::App& sweep) {
    RequestArgs& a = o.sweepArgs;
    o.settings.insert(o.settings.end(), a.settings.begin(), a.settings.end());
    o.strings.insert(o.strings.end(), a.strings.begin(), a.strings.end());
    o.data.insert(o.data.end(), a.data.begin(), a.data.end());
    const std::pair<const char*, std::pair<std::string*, std::string*>> single[] = {
        {"--settings", {&o.settingCount, &a.settingCount}},
        {"--strings", {&o.stringCount, &a.stringCount}},
        {"--printer", {&o.printer, &a.printer}},
        {"--time", {&o.time, &a.time}},
        {"--country", {&o.country, &a.country}}};
    for (const auto& [name, values] : single) {
        if (!sweep.count(name)) continue;
        if (app.count(name))
            throw kvzq::UsageError(std::string(name) + " is given twice: give it once");
        *values.first = *values.second;
    }
}

// The single-valued request options given, before or after `sweep`.
std::set<std::string> GivenOptions(const CLI::App& app, const CLI::App& sweep) {
    std::set<std::string> given;
    for (const char* name : {"--settings", "--strings", "--printer", "--time", "--country"})
        if (app.count(name) || sweep.count(name)) given.insert(name);
    return given;
}

// A long option that neither the tool nor its commands take, and the
// closest ones that they do: " (did you mean --explain?)".
std::string OptionSuggestion(const CLI::App& app, int argc, char** argv) {
    std::vector<std::string> known;
    std::vector<const CLI::App*> apps = {&app};
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; }))
        apps.push_back(sub);
    for (const CLI::App* a : apps)
        for (const CLI::Option* opt : a->get_options())
            for (const std::string& name : opt->get_lnames())
                if (std::find(known.begin(), known.end(), "--" + name) == known.end())
                    known.push_back("--" + name);
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") break;
        if (arg.rfind("--", 0) != 0) continue;
        const std::string name = arg.substr(0, arg.find('='));
        if (std::find(known.begin(), known.end(), name) != known.end()) continue;
        const std::vector<std::string> close = kvzq::ClosestNames(name, known);
        if (close.empty()) return "";
        std::string list;
        for (size_t c = 0; c < close.size(); ++c)
            list += (c == 0 ? "" : c + 1 == close.size() ? " or " : ", ") + close[c];
        return " (did you mean " + list + "?)";
    }
    return "";
}

// Completes the options with the data base and key, for the commands that ask one. The request is
// taken by value, so the caller's copy stays without a key. The data base is set first because
// ResolveKey looks a key's name up in it; an unknown name of either kind throws UsageError.
kvzq::Request MakeRequest(kvzq::Request r, const Options& o, const kvzq::Metadata& names) {
    r.db = &kvzq::DataBaseByName(o.db);
    r.key = kvzq::ResolveKey(o.key, r.db, names);
    return r;
}

int Run(int argc, char** argv) {
    Options o;
    const std::string indexLimit = std::to_string(kvzq::kMaxIndex);
    CLI::App app{
        "kvzq asks the built-in printer model a question through the library's exports and\n"
        "shows the result code, the size and the answer decoded by its kind.\n\n"
        "  kvzq DB KEY [options]   DB: root, drv, lm, mnt, pa, sm; KEY: hex (0x1001), decimal\n"
        "                          or the key's name (printable_area)",
        "kvzq"};
    app.footer(kExamples);
    app.set_version_flag("--version",
                         std::string("kvzq ") + KVZ_VERSION +
                             (KVZ_REVISION[0] ? std::string(" (git ") + KVZ_REVISION + ")" : ""),
                         "the version, and the git revision it was built from");
    app.add_option("db", o.db, "data base: root, drv, lm, mnt, pa or sm");
    app.add_option("key", o.key, "key, hex (0x1001), decimal or its name");
    RequestArgs args;
    AddRequestOptions(app, args);
    app.add_option("--image", o.image,
                   "the model to ask: builtin, a directory of descriptions, or @REV (a git "
                   "revision of the project's data/)")
        ->type_name("SIDE");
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
    AddRequestOptions(*sweep, o.sweepArgs);
    sweep->add_flag("--json", o.json, "machine-readable output");
    sweep->add_flag("--raw", o.raw, "text output without the model's names and units");
    CLI::App* check = app.add_subcommand("check", "check that the built-in image is well formed");
    CLI::App* diff = app.add_subcommand(
        "diff", "compare the answers of two models: OLD NEW, each builtin, a directory or @REV");
    diff->add_option("sides", o.diffSides, "OLD NEW")->expected(0, 2);
    diff->add_option("--rev", o.rev, "short for diff @REV data (data/ of the project's root)")
        ->type_name("REV");
    diff->add_option("--html", o.html, "also write the changes as an HTML page")->type_name("FILE");
    CLI::App* reporting = app.add_subcommand(
        "report", "write the model as one HTML page: keys, answers, trees and paper layouts");
    reporting->add_option("--html", o.html, "the page to write")->type_name("FILE")->required();
    CLI::App* exporting = app.add_subcommand(
        "export", "write the model as a PPD file (ppd) or as IPP printer attributes (ipp)");
    std::string exportFormat, exportOutput;
    exporting->add_option("format", exportFormat, "ppd or ipp")->required();
    exporting
        ->add_option("-o,--output", exportOutput, "the file to write (default: standard output)")
        ->type_name("FILE");
    for (CLI::App* sub : {keys, tree, sweep, check, diff, exporting, reporting}) sub->fallthrough();
    app.require_subcommand(0, 1);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) return app.exit(e);
        throw kvzq::UsageError(e.what() + OptionSuggestion(app, argc, argv) +
                               "\nRun 'kvzq --help' for usage.");
    }
    o.settings = args.settings;
    o.strings = args.strings;
    o.data = args.data;
    o.settingCount = args.settingCount;
    o.stringCount = args.stringCount;
    o.printer = args.printer;
    o.time = args.time;
    o.country = args.country;
    if (*sweep) JoinSweepOptions(o, app, *sweep);

    SplitDataOptions(o);
    if (*diff) {
        for (const char* option : {"-s", "-t", "--settings", "--strings", "--printer", "--time",
                                   "--country", "--explain", "--raw", "--image", "--data"})
            if (app.count(option))
                throw kvzq::UsageError(std::string("diff takes no ") + option +
                                       ": it asks every context itself");
        if (!o.db.empty()) throw kvzq::UsageError("diff takes no data base or key");
        return Diff(o);
    }
    std::shared_ptr<const kvzq::Model> model;
    try {
        model = ChosenModel(o);
    } catch (const kvzq::ModelError& e) {
        return ModelFailure(e);
    }
    const kvzq::Metadata& names = model->Names();

    // The data base whose names the options use.
    const kvzq::DataBaseInfo* db = nullptr;
    if (*keys && !keysDb.empty()) db = &kvzq::DataBaseByName(keysDb);
    if ((*sweep || (!*keys && !*tree && !*check)) && !o.db.empty())
        db = &kvzq::DataBaseByName(o.db);
    const kvzq::Request options = RequestOptions(o, GivenOptions(app, *sweep), db, names);
    const kvz::DataImage& image = model->Image();
    if (*reporting) {
        for (const char* option : {"-s", "-t", "--settings", "--strings", "--printer", "--time",
                                   "--country", "--explain", "--raw", "--json"})
            if (app.count(option))
                throw kvzq::UsageError(std::string("report takes no ") + option +
                                       ": it asks every context itself");
        if (!o.db.empty()) throw kvzq::UsageError("report takes no data base or key");
        return kvzq::WriteReport(o.html, kvzq::ReportPage(*model), std::cerr);
    }
    if (*exporting) {
        for (const char* option : {"-s", "-t", "--settings", "--strings", "--printer", "--time",
                                   "--country", "--explain", "--raw", "--json"})
            if (app.count(option))
                throw kvzq::UsageError(std::string("export takes no ") + option +
                                       ": it asks every context itself");
        kvzq::ExportSource source{[&model](int32_t base, uint32_t key, const AccessContext* context,
                                           uint32_t size, uint8_t* buffer, uint32_t* outSize) {
                                      return model->Access(base, key, context, size, buffer,
                                                           outSize);
                                  },
                                  &names, &image};
        return kvzq::RunExport(exportFormat, exportOutput, source, std::cout, std::cerr);
    }
    if (*check) {
        const kvzq::Json doc = kvzq::CheckDocument(image, model->Name());
        Print(doc, o.json, o.json ? "" : kvzq::CheckText(doc));
        return doc["holds"].get<bool>() ? 0 : 1;
    }
    if (*keys) {
        const kvzq::DataBaseInfo* only = keysDb.empty() ? nullptr : &kvzq::DataBaseByName(keysDb);
        const kvzq::Json doc = kvzq::KeysDocument(image, only, names);
        Print(doc, o.json, o.json ? "" : kvzq::KeysText(doc, o.raw));
        return 0;
    }
    if (*tree) {
        const uint32_t key = kvzq::ResolveKey(treeKey, nullptr, names);
        const kvzq::Json doc = kvzq::TreeDocument(image, key, model.get());
        if (!doc.contains("roots"))
            throw ToolFailure{
                1, "key " + kvzq::KeyText(key) + " is not in the image (DB_UNDEFINED_KEY)", ""};
        if (o.dot) {
            const std::string dot = kvzq::TreeDot(image, key, o.raw ? nullptr : model.get());
            Print({{"key", doc["key"]}, {"dot", dot}}, o.json, dot);
        } else {
            Print(doc, o.json, o.json ? "" : kvzq::TreeText(doc, o.raw));
        }
        return 0;
    }
    if (*sweep) {
        const kvzq::Request request = MakeRequest(options, o, names);
        const uint32_t index = kvzq::ResolveSettingIndex(request, o.over, "--over", names);
        const std::optional<std::vector<uint32_t>> read = kvzq::SettingsRead(image, request.key);
        if (!read && !kvzq::IsDrvQuery(request))
            throw ToolFailure{
                1, "key " + kvzq::KeyText(request.key) + " is not in the image (DB_UNDEFINED_KEY)",
                ""};
        // A sweep over a setting that the key never reads would only show
        // the one answer that every value gives.  (A Drv query that answers
        // from other keys is swept as it is.)
        if (read && std::find(read->begin(), read->end(), index) == read->end())
            throw kvzq::UsageError(kvzq::NeverReadMessage(request, index, *read, names));
        for (const auto& [given, value] : request.settings)
            if (given == index)
                throw kvzq::UsageError("setting " + std::to_string(index) +
                                       " is the one swept: give it no value with -s");
        const kvzq::SweepValues values = kvzq::DistinguishedValues(image, request.key, index);
        std::vector<std::pair<int32_t, bool>> rows;
        for (int32_t v : values.values) rows.emplace_back(v, false);
        if (values.other) rows.emplace_back(*values.other, true);
        kvzq::Json doc = {{"db", request.db->keyword},
                          {"key", kvzq::KeyText(request.key)},
                          {"over", index},
                          {"rows", kvzq::Json::array()}};
        kvzq::NameSweep(doc, request, names);
        for (const auto& [value, other] : rows) {
            kvzq::Request r = request;
            r.settings.emplace_back(index, value);
            const kvzq::Answer answer = kvzq::Ask(r, *model);
            const kvzq::Json one = kvzq::AskDocument(r, answer, false, *model);
            kvzq::Json row = {{"value", value}, {"result", one["result"]}, {"code", one["code"]}};
            if (other) row["other"] = true;
            if (one.contains("size")) row["size"] = one["size"];
            if (one.contains("answer")) row["answer"] = one["answer"];
            kvzq::NameSweepRow(row, request, index, names);
            doc["rows"].push_back(row);
        }
        // A sweep that ran is a success: its rows say what each value
        // answered, DB_NOT_FOUND included.
        Print(doc, o.json, o.json ? "" : kvzq::SweepText(doc, o.raw));
        return 0;
    }
    if (o.db.empty() || o.key.empty())
        throw kvzq::UsageError(
            "a data base and a key are needed (kvzq DB KEY)\nRun 'kvzq --help' for usage.");
    const kvzq::Request request = MakeRequest(options, o, names);
    const kvzq::Answer answer = kvzq::Ask(request, *model);
    const kvzq::Json doc = kvzq::AskDocument(request, answer, o.explain, *model);
    Print(doc, o.json, o.json ? "" : kvzq::AskText(doc, o.raw));
    return answer.result == DB_OK ? 0 : 1;
}

// Whether the command line asks for JSON: a usage error is then JSON too,
// even one found before the options are parsed.
bool WantsJson(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--") break;
        if (std::string(argv[i]) == "--json") return true;
    }
    return false;
}

// A failure of the tool's own: under --json one JSON object on standard
// output ({"error", "status", and "diagnostics" for a description that
// does not compile}) and nothing on standard error; otherwise the message
// on standard error.
int Fail(bool json, const ToolFailure& f) {
    if (json) {
        // The pointer to --help is for a reader of the text.
        const std::string message = f.message.substr(0, f.message.find("\nRun 'kvzq --help'"));
        kvzq::Json doc = {{"error", message}, {"status", f.status}};
        if (!f.diagnostics.empty()) doc["diagnostics"] = f.diagnostics;
        std::cout << doc.dump(2) << "\n";
    } else if (f.diagnosticsAlone) {
        std::cerr << f.diagnostics;
    } else {
        std::cerr << "kvzq: " << f.message << "\n" << f.diagnostics;
    }
    return f.status;
}

}  // namespace

int main(int argc, char** argv) {
    const bool json = WantsJson(argc, argv);
    try {
        return Run(argc, argv);
    } catch (const ToolFailure& f) {
        return Fail(json, f);
    } catch (const kvzq::UsageError& e) {
        return Fail(json, ToolFailure{2, e.what(), ""});
    } catch (const std::exception& e) {
        return Fail(json, ToolFailure{2, e.what(), ""});
    }
}
