// SPDX-License-Identifier: MIT
// export.h - the model's paper sizes, printable areas, media, qualities,
// resolutions, colour modes and paper sources in the two forms a print
// system reads them in: a PPD file (kvzq export ppd) and the printer
// attributes of an IPP printer in the attribute-file form that ippeveprinter
// loads (kvzq export ipp).  See docs/export.md.
//
// The facts are asked of the model through its exports, as the driver's
// components ask them, and named with the model's declarations; both files
// are written from one record of them (PrinterFacts), so that the two can
// never tell a different story.
#ifndef KVZQ_EXPORT_H
#define KVZQ_EXPORT_H

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/data_image.h"
#include "kvzmodel.h"
#include "metadata.h"

namespace kvzq {

// An export that cannot be made: the model lacks what it needs (no paper
// sizes, no printable area, a declaration missing), or the file cannot be
// written.  The message says which, in one line.
class ExportError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// One call of data base db's export, with the arguments of
// KVZ_Access*DataBase after it.
using AccessCall = std::function<int32_t(int32_t db, uint32_t key, const AccessContext* context,
                                         uint32_t bufferSize, uint8_t* buffer, uint32_t* outSize)>;

// The model an export reads: its exports, its declarations and its image
// (whose string switches hold the candidate model names, checked through
// the exports).
struct ExportSource {
    AccessCall access;
    const Metadata* names = nullptr;
    const kvz::DataImage* image = nullptr;
};

// The built-in model, through the library's six exports.
ExportSource BuiltinExportSource();

// Lengths are in the model's own unit, hundredths of a millimetre.
struct Margins {
    int32_t left = 0, right = 0, top = 0, bottom = 0;
    bool operator==(const Margins&) const = default;
};

// One paper size in one margin mode: its sheet, its printable area, and
// what it is called in a PPD file and in IPP.
struct Sheet {
    int32_t paperSize = 0;                  // the value of setting paper_size
    std::string sizeName;                   // its declared name ("A4")
    std::string sizeLabel;                  // its declared label ("A4 (210 × 297 mm)")
    int32_t marginMode = 0;                 // the value of setting margins; 0 is the default mode
    std::string modeName;                   // the mode's declared name ("borderless"); empty for 0
    std::string modeLabel;                  // its label up to the first ':' ("Borderless")
    int32_t width = 0, length = 0;          // sheet_size
    int32_t areaLeft = 0, areaTop = 0;      // printable_offset (top, left)
    int32_t areaWidth = 0, areaLength = 0;  // printable_area
    Margins margins;                        // what the area leaves of the sheet
    std::string ppdName;                    // "A4", "A4.Borderless", "EnvYou4Rotated"
    std::string pwgName;                    // "iso_a4_210x297mm", "om_a4-rotated_297x210mm"
    bool standard = false;                  // a standard size, as fed or turned
    std::string turnedFrom;                 // the PPD name of the standard size it turns
};

// A span of user-defined sheets over which every margin stays the same.
struct CustomRange {
    int32_t minWidth = 0, maxWidth = 0, minLength = 0, maxLength = 0;
    Margins margins;
};

struct CustomSize {
    int32_t paperSize = 0;
    std::string label;                    // the user-defined size's label
    int32_t minWidth = 0, minLength = 0;  // smallest_sheet
    int32_t maxWidth = 0, maxLength = 0;  // largest_sheet
    std::vector<CustomRange> ranges;      // cover the whole span
    Margins widest;                       // each margin's largest over the ranges
    std::string pwgMin, pwgMax;           // "custom_min_100x100mm", "custom_max_..."
};

// A value of a setting as a choice: the setting's value, the token that
// both files name it by (a PPD choice, an IPP keyword), its label, and the
// IPP value it maps to where IPP has a vocabulary of its own for it.
struct Choice {
    int32_t value = 0;
    std::string token;
    std::string label;
    std::string ipp;
};

struct Option {
    std::string setting;  // the setting's declared name
    uint32_t index = 0;   // its index
    std::string label;    // from its meaning ("Print quality")
    std::vector<Choice> choices;
    size_t defaultChoice = 0;
};

struct Resolution {
    int32_t x = 0, y = 0;
    bool operator==(const Resolution&) const = default;
};

struct PrinterFacts {
    std::string manufacturer;             // the model name's first word ("KVZ")
    std::string modelName;                // the first model name ("KVZ Inkjet M100")
    std::vector<std::string> modelNames;  // every name the model serves
    std::string version;                  // Root key version ("1.62"), or empty
    std::string paperLabel;               // the paper size option's label
    std::vector<Sheet> sheets;            // list order, each size's modes together
    size_t defaultSheet = 0;
    std::vector<std::string> unprintable;  // listed sizes without a printable area
    std::optional<CustomSize> custom;
    std::optional<Option> media, source, quality, colour;
    std::string resolutionLabel;
    std::vector<Resolution> resolutions;  // ascending
    size_t defaultResolution = 0;
};

// Everything both files say, asked of source.  ExportError when the model
// declares no paper size setting or list, its list is empty or answers
// nothing, no listed size has a printable area, an area does not lie on its
// sheet, or it names no printer model.
PrinterFacts GatherFacts(const ExportSource& source);

// The PPD 4.3 file (export_ppd.cpp) and the IPP attribute file
// (export_ipp.cpp) of the facts.
std::string PpdText(const PrinterFacts& facts);
std::string IppText(const PrinterFacts& facts);

// Hundredths of a millimetre in PostScript points, in hundredths of a
// point: rounded to the nearest (sheets and limits), up (the left and
// bottom edge of an area, margins) or down (its right and top edge), so
// that an area written in points never holds more than the model's.
int64_t PointsNearest(int64_t hundredthsMm);
int64_t PointsUp(int64_t hundredthsMm);
int64_t PointsDown(int64_t hundredthsMm);
// Hundredths of a point as a PPD writes a number: "595.28", "612".
std::string PointsText(int64_t hundredthsPt);

// Writes text to path whole or not at all: into a temporary file beside it,
// flushed, then renamed over it.  ExportError (the path and the system's
// reason) when the file cannot be written; no temporary file is left.
void WriteWhole(const std::string& path, const std::string& text);

// kvzq export FORMAT [-o PATH]: format is "ppd" or "ipp"; an empty output
// or "-" writes to out.  Returns the exit status: 0 when written, 1 when
// the model lacks what the file needs or the file cannot be written (the
// reason on err), 2 for an unknown format.
int RunExport(const std::string& format, const std::string& output, const ExportSource& source,
              std::ostream& out, std::ostream& err);

}  // namespace kvzq

#endif  // KVZQ_EXPORT_H
