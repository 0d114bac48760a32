// SPDX-License-Identifier: MIT
// kvzq.h - the query tool's model of a request and of what it prints.
//
// Every command builds one JSON document; --json prints it as it is, and
// the text output (text_output.cpp) renders the same document, so both
// forms always carry the same content.
#ifndef KVZQ_KVZQ_H
#define KVZQ_KVZQ_H

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/data_bases.h"
#include "engine/data_image.h"
#include "engine/trace.h"
#include "metadata.h"
#include "model.h"

namespace kvzq {

using Json = nlohmann::ordered_json;

// A usage error: exit status 2, the message on standard error.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// --- names ----------------------------------------------------------------

// A data base's row of the library's table: its keyword is what the command
// line writes ("drv"), its working-copy shape the default request.
using DataBaseInfo = kvz::DataBaseInfo;
const DataBaseInfo& DataBaseByName(const std::string& name);  // throws UsageError
// The data base whose export accepts key (low 16 bits); nullptr for internal
// keys and keys outside every range.
const DataBaseInfo* DataBaseOfKey(uint32_t key);

std::string ResultName(int32_t code);                         // "DB_OK", ..., or the number
std::string KindName(uint32_t kind);                          // "NK_TEXT", ..., or "kind N"
std::string KeyText(uint32_t key);                            // "0x1001"
uint32_t ParseKey(const std::string& text);                   // hex 0x.. or decimal; UsageError
int32_t ParseInt(const std::string& text, const char* what);  // UsageError

// The highest setting or string index that the image can name.  A selector
// carries its index in the 16-bit high half of its node's arg, and a
// decision-table dimension its setting in 16 bits; the settings that code
// reads by fixed number lie far below.  A context holds at most kMaxIndex + 1
// settings and strings: a longer one passes entries that nothing reads, and
// an unbounded count would only let a typing slip allocate gigabytes.
constexpr uint32_t kMaxIndex = kvz::kMaxHalf;
constexpr uint32_t kMaxCount = kMaxIndex + 1;
// A setting or string index (0 to kMaxIndex) and a count of settings or
// strings (0 to kMaxCount), decimal or hex with 0x.  what names the option
// in the message ("setting index", "--settings").  UsageError for a sign, a
// text that is no number, or a value beyond the limit, which the message
// states.
uint32_t ParseIndex(const std::string& text, const char* what);
uint32_t ParseCount(const std::string& text, const char* what);

// --- a request ----------------------------------------------------------------

struct PrinterValue {
    std::string name;
    std::vector<uint8_t> data;
};

struct Request {
    const DataBaseInfo* db = nullptr;
    uint32_t key = 0;
    std::vector<std::pair<uint32_t, int32_t>> settings;     // -s I=V
    std::vector<std::pair<uint32_t, std::string>> strings;  // -t I=TEXT
    std::optional<uint32_t> settingCount;                   // --settings N
    std::optional<uint32_t> stringCount;                    // --strings N
    std::optional<std::string> printer;                     // --printer NAME
    std::vector<PrinterValue> printerData;                  // --data NAME=NUMBER
    std::optional<std::string> time;                        // --time
    std::optional<std::string> country;                     // --country
};

// Parses "I=V[,I=V...]" into settings, "I=TEXT" into a string setting,
// "NAME=NUMBER" or "NAME=hex:0102" into a printer value.  UsageError.
// I may be a number or the name of a setting (a string setting) of
// request.db, V a number or the name of one of that setting's values, and
// TEXT the name of one of the string setting's values, which stands for its
// text; with no request.db, a name of any data base.  A name that is not
// declared is a usage error that says the closest names.
void AddSettings(Request& request, const std::string& text,
                 const Metadata& names = Metadata::Builtin());
void AddString(Request& request, const std::string& text,
               const Metadata& names = Metadata::Builtin());
void AddPrinterData(Request& request, const std::string& text);
// A numeric setting's index (--over): a number, or a setting's name as
// AddSettings takes it.  UsageError.
uint32_t ResolveSettingIndex(const Request& request, const std::string& text, const char* what,
                             const Metadata& names = Metadata::Builtin());
// A key: a number (ParseKey), or the name of a key of db; with no db, the
// name of a key of any data base that names one key.  UsageError for a
// name that db does not declare: which data base declares it, or the
// closest names.
uint32_t ResolveKey(const std::string& text, const DataBaseInfo* db,
                    const Metadata& names = Metadata::Builtin());

// Sets up the host platform (printer and its values, clock, locale) as the
// request says.  UsageError for a malformed time or country.
void PrepareHost(const Request& request);

// The settings array that a request passes (count by --settings, else the
// data base's shape, widened to the highest setting given).
std::vector<int32_t> SettingsOf(const Request& request);
std::vector<std::string> StringsOf(const Request& request);

// --- asking -------------------------------------------------------------------

struct TraceLog {
    std::vector<kvz::TraceEvent> events;
    uint32_t dropped = 0;
};

struct Answer {
    int32_t result = 0;          // of the second export call
    uint32_t size = 0;           // the size word after it
    std::vector<uint8_t> bytes;  // the answer's bytes (DB_OK only)
    TraceLog trace;              // of a traced call with the same request
    int32_t tracedResult = 0;    // that call's result: equal unless the world moved
    std::string answeredBy;      // how the untraced plain read found its leaf, or empty
};

// answeredBy of a Drv key that a query answers (not a plain read).
inline constexpr const char* kDrvQueryAnswer =
    "the key's Drv query, which runs the evaluations "
    "that the path shows";

// Asks model's data base request.db with the two-call protocol (size, then
// answer) -- the built-in model through its export, another through the
// same access path over its image -- then once more through the traced
// access path on the model's image, with a buffer of the answer's size, to
// learn the path.
Answer Ask(const Request& request, const Model& model = Model::Builtin());
// Whether a Drv query answers the request's key, not a plain read.
bool IsDrvQuery(const Request& request);

// The whole "ask" document: request, result, size, answer decoded by the
// kind of what answered, and (explain) the path, in model's names and with
// its node positions.
Json AskDocument(const Request& request, const Answer& answer, bool explain,
                 const Model& model = Model::Builtin());

// --- decoding (decode.cpp) ------------------------------------------------------

// How an answer is laid out: by the query that answers a Drv aggregate key,
// else by the kind of the answering leaf (and its computed-value id).
Json DecodeAnswer(const kvz::DataImage& image, uint32_t db, uint32_t key,
                  const std::vector<uint8_t>& bytes, const TraceLog& trace);
// Printer commands and text in a byte string.
Json DecodeCommands(const std::vector<uint8_t>& bytes);
std::string HexBytes(const uint8_t* bytes, size_t count);

// --- the path (explain.cpp) -------------------------------------------------------

// Each trace event as an object: step, node, depth and what it means
// (what); where the model's declarations name a setting, value or key that
// the step shows, the same sentence with the names (whatNamed) and the
// names themselves (named).
// sources says where each node of image was written (none: no positions).
Json ExplainTrace(const kvz::DataImage& image, const Request& request, const TraceLog& trace,
                  const Metadata& names, const kvzc::NodeSources* sources);
// One line that says why a read failed, in the request's terms (the setting
// that is missing, the value that no case takes, the printer it needs),
// from the trace of the same request; empty when the trace does not say.
// With names, the same line naming the settings and values that the model
// declares (empty when it names nothing more).
std::string FailureHint(const kvz::DataImage& image, const Request& request, int32_t result,
                        const TraceLog& trace, const Metadata* names = nullptr);

// --- the image (image_views.cpp) ------------------------------------------------

Json KeysDocument(const kvz::DataImage& image, const DataBaseInfo* only,
                  const Metadata& names = Metadata::Builtin());
// With model (whose image is image), a case's label as the description
// writes it (0xD010, not 53264) and the name the switch's setting declares
// for its value: the member caseLabel beside edge, and the DOT's labels.
Json TreeDocument(const kvz::DataImage& image, uint32_t key, const Model* model = nullptr);
std::string TreeDot(const kvz::DataImage& image, uint32_t key, const Model* model = nullptr);
// The values of numeric setting index that the image tells apart on the way
// to key's answer (case values, range bounds, guards; for key 0x101E the
// print-mode selector rows), ascending, and one value that none of them
// takes when there is such a value.
struct SweepValues {
    std::vector<int32_t> values;
    std::optional<int32_t> other;
};
SweepValues DistinguishedValues(const kvz::DataImage& image, uint32_t key, uint32_t index);
// The numeric settings that key's evaluation can read (the image
// compiler's analysis, as `keys` lists them; for key 0x101E the print-mode
// selectors' settings); none when the analysis does not know the key: the
// image does not hold it, or a Drv query answers it from other keys.
std::optional<std::vector<uint32_t>> SettingsRead(const kvz::DataImage& image, uint32_t key);
// Why a sweep over setting index is refused: request's key never reads it
// (read: the settings it does read), in the model's names.
std::string NeverReadMessage(const Request& request, uint32_t index,
                             const std::vector<uint32_t>& read,
                             const Metadata& names = Metadata::Builtin());
// The image check (engine/image_check.h) on image: whether every invariant
// holds, the counts checked, and the first fault found; and its one line.
// name says whose image it is ("built-in", a directory, "@REV").
Json CheckDocument(const kvz::DataImage& image, const std::string& name = "built-in");
std::string CheckText(const Json& doc);
// A one-line description of node index (kind and what it reads or holds).
// names, when given, says the name of a setting, string, printer-data value
// name or key number (empty for none), which follows the number.
struct SummaryNames {
    std::function<std::string(uint32_t)> setting, string, valueName, key;
};
std::string NodeSummary(const kvz::DataImage& image, uint32_t index,
                        const SummaryNames* names = nullptr);
Json NodeJson(const kvz::DataImage& image, uint32_t index);

// --- the model's names (naming.cpp) ---------------------------------------------
//
// What the declarations add to a document, each as a member of its own:
// the members that exist without them keep their values.

// The numeric setting whose values a Drv item-list or paired-list key's
// items are (the list id of its ItemListTable list); none for a family
// without one.
std::optional<uint32_t> ItemSettingOf(uint32_t key);
// The data base whose names a key's answer uses ("internal" for internal keys).
std::string NameScopeOfKey(uint32_t key);
Json KeyDeclaration(const KeyMeta& key);  // name, meaning, unit, source
// A setting's name, meaning and source, and value's name and label when
// the setting declares it.
Json SettingName(const SettingMeta& setting, std::optional<int32_t> value);
// A decoded answer of key in db: numbers in the key's unit (unit, symbol,
// quantities), numbers or typed bytes by the key's record layout (layout),
// each item record's value name and label (name, label; itemSetting).
void NameAnswer(Json& answer, const Metadata& names, const std::string& db, uint32_t key,
                const std::vector<uint8_t>& bytes);
// An ask document's key (declaration) and the request's settings and
// strings (request.named).
void NameRequest(Json& doc, const Request& request, const Metadata& names);
void NameSweep(Json& doc, const Request& request, const Metadata& names = Metadata::Builtin());
void NameSweepRow(Json& row, const Request& request, uint32_t index,
                  const Metadata& names = Metadata::Builtin());
void NameKeys(Json& doc, const Metadata& names);

// --- text output (text_output.cpp) ----------------------------------------------
//
// raw: exactly the text that the documents gave before the model declared
// names, from the members that exist without them.  Otherwise the names,
// meanings and units that the documents carry are shown beside the numbers.

std::string AskText(const Json& doc, bool raw = false);
std::string KeysText(const Json& doc, bool raw = false);
// raw: the plain case labels (edge), not the written ones (caseLabel).
std::string TreeText(const Json& doc, bool raw = false);
std::string SweepText(const Json& doc, bool raw = false);
// One line for a decoded answer (sweep rows).
std::string BriefAnswer(const Json& answer, bool raw = false);

}  // namespace kvzq

#endif  // KVZQ_KVZQ_H
