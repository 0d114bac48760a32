// SPDX-License-Identifier: MIT
// locale.cpp - the host emulation of the user's locale as GetLocaleInfoA
// reports its country code: by default the territory of the environment's
// locale as its international dialling code; or a text that was set; or a
// failure of every query.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

#include "kvzmodel_host.h"
#include "platform/host/host_state.h"
#include "platform/platform.h"

namespace kvz {
namespace {

enum class Source { kEnvironment, kText, kFailure };

struct Locale {
    std::mutex mutex;
    Source source = Source::kEnvironment;
    std::string text;  // with Source::kText
    uint32_t reads = 0;
};

Locale& TheLocale() {
    static Locale locale;
    return locale;
}

// Territories (ISO 3166 two-letter codes) and their international dialling
// codes, the country code that the user's locale reports.
// The texts are held in the rows, not pointed at, so that the table needs
// no relocation when the library is loaded.
struct Territory {
    char code[3];
    char country[4];
};
constexpr Territory kTerritories[] = {
    {"AE", "971"}, {"AR", "54"},  {"AT", "43"},  {"AU", "61"},  {"BE", "32"},  {"BG", "359"},
    {"BR", "55"},  {"CA", "1"},   {"CH", "41"},  {"CL", "56"},  {"CN", "86"},  {"CO", "57"},
    {"CZ", "420"}, {"DE", "49"},  {"DK", "45"},  {"EE", "372"}, {"EG", "20"},  {"ES", "34"},
    {"FI", "358"}, {"FR", "33"},  {"GB", "44"},  {"GR", "30"},  {"HK", "852"}, {"HR", "385"},
    {"HU", "36"},  {"ID", "62"},  {"IE", "353"}, {"IL", "972"}, {"IN", "91"},  {"IS", "354"},
    {"IT", "39"},  {"JP", "81"},  {"KR", "82"},  {"LT", "370"}, {"LU", "352"}, {"LV", "371"},
    {"MX", "52"},  {"MY", "60"},  {"NL", "31"},  {"NO", "47"},  {"NZ", "64"},  {"PE", "51"},
    {"PH", "63"},  {"PL", "48"},  {"PT", "351"}, {"RO", "40"},  {"RS", "381"}, {"RU", "7"},
    {"SA", "966"}, {"SE", "46"},  {"SG", "65"},  {"SI", "386"}, {"SK", "421"}, {"TH", "66"},
    {"TR", "90"},  {"TW", "886"}, {"UA", "380"}, {"US", "1"},   {"VN", "84"},  {"ZA", "27"},
};
constexpr const char* kDefaultCountry = "1";

char ToUpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The locale name that governs text: LC_ALL, else LC_CTYPE, else LANG; an
// empty variable counts as unset.
std::string_view EnvironmentLocaleName() {
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && value[0] != '\0') return value;
    }
    return {};
}

// The country code of a locale name language[_TERRITORY][.codeset][@modifier];
// "1" for a name without a territory ("C", "POSIX") or an unknown one.
const char* CountryOfLocaleName(std::string_view name) {
    const size_t underscore = name.find('_');
    if (underscore == std::string_view::npos) return kDefaultCountry;
    std::string_view territory = name.substr(underscore + 1);
    territory = territory.substr(0, territory.find_first_of(".@"));
    if (territory.size() != 2) return kDefaultCountry;
    const char upper[2] = {ToUpperAscii(territory[0]), ToUpperAscii(territory[1])};
    for (const Territory& entry : kTerritories) {
        if (upper[0] == entry.code[0] && upper[1] == entry.code[1]) return entry.country;
    }
    return kDefaultCountry;
}

}  // namespace

int32_t PlatformGetLocaleCountry(char* buffer, int32_t size) {
    Locale& locale = TheLocale();
    std::lock_guard lock(locale.mutex);
    ++locale.reads;
    std::string_view text;
    switch (locale.source) {
        case Source::kFailure:
            return 0;
        case Source::kText:
            text = locale.text;
            break;
        case Source::kEnvironment:
            text = CountryOfLocaleName(EnvironmentLocaleName());
            break;
    }
    const auto length = static_cast<int32_t>(text.size() + 1);  // with its NUL
    if (size == 0) return length;
    if (buffer == nullptr || size < length) return 0;
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    return length;
}

void host::ResetLocale() {
    Locale& locale = TheLocale();
    std::lock_guard lock(locale.mutex);
    locale.source = Source::kEnvironment;
    locale.text.clear();
    locale.reads = 0;
}

}  // namespace kvz

extern "C" {

void KVZHost_SetLocaleCountry(const char* text) {
    kvz::Locale& locale = kvz::TheLocale();
    std::lock_guard lock(locale.mutex);
    // Without a text there is nothing to report: every query fails.
    locale.source = text == nullptr ? kvz::Source::kFailure : kvz::Source::kText;
    locale.text = text == nullptr ? "" : text;
}

void KVZHost_FailLocale(void) {
    kvz::Locale& locale = kvz::TheLocale();
    std::lock_guard lock(locale.mutex);
    locale.source = kvz::Source::kFailure;
}

void KVZHost_UseEnvironmentLocale(void) {
    kvz::Locale& locale = kvz::TheLocale();
    std::lock_guard lock(locale.mutex);
    locale.source = kvz::Source::kEnvironment;
}

uint32_t KVZHost_GetLocaleReads(void) {
    kvz::Locale& locale = kvz::TheLocale();
    std::lock_guard lock(locale.mutex);
    return locale.reads;
}

}  // extern "C"
