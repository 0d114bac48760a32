// SPDX-License-Identifier: MIT
// vector_harness.cpp - runs conformance vectors through export stand-ins.
#include "vector_harness.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "kvzmodel_host.h"
#include "platform/platform.h"

namespace kvz::reliability {

// The position is the data base number and must match the order of Stand<0> to Stand<5> below, so
// that a recorded call can be sent to the export it was meant for. The extern declaration in the
// header gives this const array external linkage.
const KvzAccessFunction kRealExports[conformance::kDataBaseCount] = {
    KVZ_AccessRootDataBase, KVZ_AccessDrvDataBase, KVZ_AccessLMDataBase,
    KVZ_AccessMntDataBase,  KVZ_AccessPADataBase,  KVZ_AccessSMDataBase};

std::vector<conformance::Vector> LoadVectors(std::vector<std::string>* faults) {
    std::vector<std::string> files;
    std::error_code error;
    // With the error_code overload, a directory that cannot be opened yields no entries instead of
    // an exception, so the result is then empty and faults gets no message.
    for (const auto& e : std::filesystem::directory_iterator(KVZ_VECTOR_DIR, error))
        if (e.path().extension() == ".vec") files.push_back(e.path().string());
    // Directory order is unspecified; sorting gives the same vector order on every run.
    std::sort(files.begin(), files.end());
    std::vector<conformance::Vector> vectors;
    for (const std::string& path : files) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        // Fresh for each file, so that no message is reported twice, while vectors collects over
        // all files.
        std::vector<conformance::ParseError> errors;
        conformance::ParseVectors(text.str(), path, &vectors, &errors);
        for (const auto& e : errors)
            faults->push_back(conformance::Describe(e.where) + ": " + e.message);
    }
    return vectors;
}

namespace {

// Keeps the low byte of each unit, which is exact for ASCII. It serves the signature text only;
// the recorded steps keep the full names.
std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

// The hook of the vector being run (the runner takes plain function
// pointers).  The tests that use it run vectors on one thread.
ExportHook* currentHook = nullptr;

// A plain function pointer carries no state, so the data base number is built into each instance
// and the hook comes from currentHook. That makes a call valid only while RunThrough is running.
template <int DataBase>
int32_t KVZ_CALL Stand(uint32_t key, const AccessContext* context, uint32_t bufferSize,
                       uint8_t* buffer, uint32_t* outSize) {
    return (*currentHook)(DataBase, key, context, bufferSize, buffer, outSize);
}

const conformance::Exports kStandIns = {
    {Stand<0>, Stand<1>, Stand<2>, Stand<3>, Stand<4>, Stand<5>}};

}  // namespace

void RecordingWorld::Reset() {
    KVZHost_ResetAll();
    const KVZHostTime t{2026, 6, 15, 10, 30, 0};
    KVZHost_SetFixedTime(&t);
    steps.clear();
    // The reset is itself the first step, so a replay does not depend on what the host held
    // before. The time must be the same as the one set above, or replayed answers that use the
    // clock would differ from the recorded ones.
    steps.push_back([] {
        KVZHost_ResetAll();
        const KVZHostTime t2{2026, 6, 15, 10, 30, 0};
        KVZHost_SetFixedTime(&t2);
    });
    openName.clear();
    signature_ = "reset;";
}

bool RecordingWorld::AddPrinter(const std::u16string& name) {
    // Captured by value because the step runs long after the argument is gone. It is recorded
    // before the outcome is known, so a failing call is repeated in a replay too.
    steps.push_back([name] { KVZHost_AddPrinter(name.c_str()); });
    signature_ += "printer " + Narrow(name) + ";";
    return KVZHost_AddPrinter(name.c_str()) == 0;
}

bool RecordingWorld::SetPrinterData(const std::u16string& printer, const std::u16string& valueName,
                                    const std::vector<uint8_t>& bytes) {
    steps.push_back([printer, valueName, bytes] {
        KVZHost_SetPrinterData(printer.c_str(), valueName.c_str(), bytes.data(),
                               static_cast<uint32_t>(bytes.size()));
    });
    signature_ += "data " + Narrow(printer) + "/" + Narrow(valueName) + "=";
    // The comma after each number keeps different data apart: {1, 23} gives "1,23," and {12, 3}
    // gives "12,3,".
    for (uint8_t b : bytes) signature_ += std::to_string(b) + ",";
    signature_ += ";";
    return KVZHost_SetPrinterData(printer.c_str(), valueName.c_str(), bytes.data(),
                                  static_cast<uint32_t>(bytes.size())) == 0;
}

void* RecordingWorld::OpenPrinter(const std::u16string& name) {
    // Opening adds no step, since a handle from this run means nothing in a replay. Only the
    // latest name is kept, and Replay opens it after all steps have run.
    openName = name;
    signature_ += "open " + Narrow(name) + ";";
    PrinterHandle handle = nullptr;
    return PlatformOpenPrinter(name.c_str(), &handle) ? handle : nullptr;
}

// Not recorded: a replay is meant to end with the printer open.
void RecordingWorld::ClosePrinter(void* handle) { PlatformClosePrinter(handle); }

void RecordingWorld::SetLocalTime(const conformance::VectorTime& t) {
    const KVZHostTime time{t.year, t.month, t.day, t.hour, t.minute, t.second};
    steps.push_back([time] { KVZHost_SetFixedTime(&time); });
    signature_ += "time " + std::to_string(t.year) + "-" + std::to_string(t.month) + "-" +
                  std::to_string(t.day) + " " + std::to_string(t.hour) + ":" +
                  std::to_string(t.minute) + ":" + std::to_string(t.second) + ";";
    KVZHost_SetFixedTime(&time);
}

void RecordingWorld::SetCountry(const std::string& text) {
    steps.push_back([text] { KVZHost_SetLocaleCountry(text.c_str()); });
    signature_ += "country " + text + ";";
    KVZHost_SetLocaleCountry(text.c_str());
}

void RecordingWorld::FailCountry() {
    steps.push_back([] { KVZHost_FailLocale(); });
    signature_ += "no country;";
    KVZHost_FailLocale();
}

void* RecordingWorld::Replay(const std::vector<std::function<void()>>& steps,
                             const std::u16string& openName) {
    // Order matters: the first step resets the host, and a later time or country replaces an
    // earlier one. The caller has to close the returned handle; null means that no open was
    // recorded or that it failed.
    for (const auto& step : steps) step();
    if (openName.empty()) return nullptr;
    PrinterHandle handle = nullptr;
    return PlatformOpenPrinter(openName.c_str(), &handle) ? handle : nullptr;
}

RecordedCall RecordCall(int dataBase, uint32_t key, const AccessContext* context,
                        uint32_t bufferSize, const uint8_t* buffer) {
    RecordedCall c;
    c.dataBase = dataBase;
    c.key = key;
    c.bufferSize = bufferSize;
    c.nullBuffer = buffer == nullptr;
    if (context == nullptr) return c;  // the vectors always pass one
    // Only the presence of a handle is kept. Its value belongs to the world of this run, and Bind
    // puts in the handle of the replayed one.
    c.withHandle = context->printer != nullptr;
    // The flags and counts are kept apart from the copied elements, so a null array with a count
    // of 5 can be rebuilt exactly like that.
    c.settingsArray = context->settings != nullptr;
    c.stringsArray = context->strings != nullptr;
    c.settingCount = context->settingCount;
    c.stringCount = context->stringCount;
    // Reads settingCount elements, so the count must be true whenever the pointer is not null.
    if (context->settings)
        c.settings.assign(context->settings, context->settings + context->settingCount);
    if (context->strings)
        for (uintptr_t i = 0; i < context->stringCount; ++i)
            c.strings.push_back(context->strings[i]
                                    ? std::optional<std::string>(context->strings[i])
                                    : std::nullopt);
    // An absent value stands for a null pointer, which stays distinct from an empty name.
    if (context->printerName) c.printerName = std::u16string(context->printerName);
    return c;
}

// The result points into this object's settings, strings and printer name, so the RecordedCall
// must outlive it and stay unchanged. Only the array of string pointers belongs to Bound.
std::unique_ptr<RecordedCall::Bound> RecordedCall::Bind(void* handle) const {
    auto b = std::make_unique<Bound>();
    for (const auto& s : this->strings) b->strings.push_back(s ? s->c_str() : nullptr);
    b->context.printer = withHandle ? handle : nullptr;
    b->context.settingCount = settingCount;
    b->context.settings = settingsArray ? settings.data() : nullptr;
    b->context.stringCount = stringCount;
    b->context.strings = stringsArray ? b->strings.data() : nullptr;
    b->context.printerName = printerName ? printerName->c_str() : nullptr;
    return b;
}

std::vector<std::string> RunThrough(const conformance::Vector& vector, RecordingWorld& world,
                                    ExportHook hook) {
    // Points at the by-value parameter, which lives until this function returns. Calls must not be
    // nested: the inner one would clear the pointer while the outer runner still needs it.
    currentHook = &hook;
    std::vector<std::string> messages = conformance::RunVector(vector, kStandIns, world);
    currentHook = nullptr;
    return messages;
}

}  // namespace kvz::reliability
