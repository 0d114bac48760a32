// SPDX-License-Identifier: MIT
// export_ppd.cpp - the model as a PPD 4.3 file: every paper size with its
// PageSize, PageRegion, ImageableArea and PaperDimension, its borderless
// variant where the model prints one, the user-defined size as a custom
// page size, and the media, paper sources, colour modes, resolutions and
// qualities as options, each with its label.
//
// Lengths are PostScript points, written to the hundredth of a point: a
// sheet and the user-defined size's limits to the nearest hundredth, an
// imageable area's left and bottom edges rounded up and its right and top
// edges down (and the margins of the user-defined size up), so that no
// area in the file is larger than the model's, and none is smaller by a
// hundredth of a point or more.
#include <cctype>
#include <sstream>

#include "export.h"

namespace kvzq {

int64_t PointsNearest(int64_t v) { return (v * 720 + 127) / 254; }
int64_t PointsUp(int64_t v) { return (v * 360 + 126) / 127; }
int64_t PointsDown(int64_t v) { return v * 360 / 127; }

std::string PointsText(int64_t h) {
    std::string text = std::to_string(h / 100);
    if (const int64_t rest = h % 100; rest != 0) {
        text += "." + std::string(rest < 10 ? "0" : "") + std::to_string(rest);
        if (text.back() == '0') text.pop_back();
    }
    return text;
}

namespace {

// The file's text is ISOLatin1: UTF-8 becomes Latin-1 bytes; in a
// translation string the characters that end it (':', '/') or open hex
// text ('<') are written in hex.
std::string Latin1(const std::string& utf8, bool translation) {
    std::string out;
    for (size_t i = 0; i < utf8.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            if (translation && (c == ':' || c == '<' || c == '/' || c < 0x20))
                out += "<" + std::string(1, "0123456789ABCDEF"[c >> 4]) +
                       std::string(1, "0123456789ABCDEF"[c & 15]) + ">";
            else
                out.push_back(static_cast<char>(c));
            continue;
        }
        // Two-byte sequences up to U+00FF are Latin-1; nothing beyond.
        if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size()) {
            const unsigned char next = static_cast<unsigned char>(utf8[i + 1]);
            out.push_back(static_cast<char>(((c & 0x03) << 6) | (next & 0x3F)));
            ++i;
            continue;
        }
        throw ExportError("the label \"" + utf8 + "\" holds a character that ISOLatin1 lacks");
    }
    return out;
}

std::string Translation(const std::string& utf8) { return Latin1(utf8, true); }

// A PostScript page size of a sheet, in points.
std::string PageSizeCode(int32_t width, int32_t length) {
    return "\"<</PageSize[" + PointsText(PointsNearest(width)) + " " +
           PointsText(PointsNearest(length)) + "]/ImagingBBox null>>setpagedevice\"";
}

std::string SheetLabel(const Sheet& s) {
    return Translation(s.modeLabel.empty() ? s.sizeLabel : s.sizeLabel + ", " + s.modeLabel);
}

// An 8.3 file name from the model name's first and last word.
std::string PcFileName(const std::string& model) {
    const size_t space = model.rfind(' ');
    const std::string words = model.substr(0, model.find(' ')) +
                              (space == std::string::npos ? "" : model.substr(space + 1));
    std::string name;
    for (char c : words)
        if (std::isalnum(static_cast<unsigned char>(c)) && name.size() < 8)
            name.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    return (name.empty() ? std::string("MODEL") : name) + ".PPD";
}

void WriteOption(std::ostringstream& o, const std::string& keyword, const std::string& label,
                 int order, const std::string& section, const std::vector<std::string>& lines,
                 const std::string& defaultChoice) {
    o << "\n*OpenUI *" << keyword << "/" << Translation(label) << ": PickOne\n"
      << "*OrderDependency: " << order << " " << section << " *" << keyword << "\n"
      << "*Default" << keyword << ": " << defaultChoice << "\n";
    for (const std::string& line : lines) o << line << "\n";
    o << "*CloseUI: *" << keyword << "\n";
}

}  // namespace

std::string PpdText(const PrinterFacts& f) {
    std::ostringstream o;
    const std::string version = f.version.empty() ? "1.0" : f.version;
    o << "*PPD-Adobe: \"4.3\"\n"
      << "*% " << f.modelName << ": written by kvzq export ppd from the printer model"
      << (f.version.empty() ? "" : " (data version " + f.version + ")") << ".\n"
      << "*% Do not edit: change the model's description and export it again.\n"
      << "*% Lengths are PostScript points from the model's hundredths of a millimetre:\n"
      << "*% sheets to the nearest 0.01 pt, imageable areas rounded inwards to 0.01 pt.\n"
      << "*FormatVersion: \"4.3\"\n"
      << "*FileVersion: \"" << version << "\"\n"
      << "*LanguageVersion: English\n"
      << "*LanguageEncoding: ISOLatin1\n"
      << "*PCFileName: \"" << PcFileName(f.modelName) << "\"\n"
      << "*Manufacturer: \"" << f.manufacturer << "\"\n";
    for (const std::string& name : f.modelNames) o << "*Product: \"(" << name << ")\"\n";
    o << "*ModelName: \"" << f.modelName << "\"\n"
      << "*ShortNickName: \"" << f.modelName.substr(0, 31) << "\"\n"
      << "*NickName: \"" << f.modelName << ", " << version << "\"\n"
      << "*PSVersion: \"(3010.000) 0\"\n"
      << "*LanguageLevel: \"3\"\n"
      << "*ColorDevice: " << (f.colour && f.colour->choices.size() > 1 ? "True" : "False") << "\n"
      << "*DefaultColorSpace: "
      << (f.colour && f.colour->choices[f.colour->defaultChoice].token == "Gray" ? "Gray" : "RGB")
      << "\n"
      << "*FileSystem: False\n"
      << "*LandscapeOrientation: Plus90\n"
      << "*TTRasterizer: Type42\n"
      << "*cupsVersion: 2.4\n"
      << "*cupsModelNumber: 0\n"
      << "*cupsManualCopies: True\n"
      << "*cupsFilter: \"application/vnd.cups-raster 0 -\"\n";

    // The paper sizes.
    const Sheet& byDefault = f.sheets[f.defaultSheet];
    std::vector<std::string> sizes, regions;
    for (const Sheet& s : f.sheets) {
        const std::string head = s.ppdName + "/" + SheetLabel(s) + ": ";
        sizes.push_back("*PageSize " + head + PageSizeCode(s.width, s.length));
        sizes.push_back("*% paper_size " + std::to_string(s.paperSize) + " (" + s.sizeName +
                        "), margins " + std::to_string(s.marginMode) +
                        (s.modeName.empty() ? "" : " (" + s.modeName + ")"));
        regions.push_back("*PageRegion " + head + PageSizeCode(s.width, s.length));
    }
    if (!f.unprintable.empty()) {
        o << "\n*% Listed by the model without a printable area, so not offered here:\n";
        for (const std::string& label : f.unprintable) o << "*%   " << Latin1(label, false) << "\n";
    }
    WriteOption(o, "PageSize", f.paperLabel, 10, "AnySetup", sizes, byDefault.ppdName);
    WriteOption(o, "PageRegion", f.paperLabel, 10, "AnySetup", regions, byDefault.ppdName);

    o << "\n*DefaultImageableArea: " << byDefault.ppdName << "\n";
    for (const Sheet& s : f.sheets) {
        const int32_t bottom = s.length - s.areaTop - s.areaLength;
        o << "*ImageableArea " << s.ppdName << "/" << SheetLabel(s) << ": \""
          << PointsText(PointsUp(s.areaLeft)) << " " << PointsText(PointsUp(bottom)) << " "
          << PointsText(PointsDown(s.areaLeft + s.areaWidth)) << " "
          << PointsText(PointsDown(s.length - s.areaTop)) << "\"\n";
    }
    o << "\n*DefaultPaperDimension: " << byDefault.ppdName << "\n";
    for (const Sheet& s : f.sheets)
        o << "*PaperDimension " << s.ppdName << "/" << SheetLabel(s) << ": \""
          << PointsText(PointsNearest(s.width)) << " " << PointsText(PointsNearest(s.length))
          << "\"\n";

    if (f.custom) {
        const CustomSize& c = *f.custom;
        const Margins& m = c.widest;
        o << "\n*% The user-defined size (paper_size " << c.paperSize
          << "): from the smallest to the largest\n"
          << "*% sheet, each margin at its largest over that span (left, bottom, right, top).\n"
          << "*VariablePaperSize: True\n"
          << "*MaxMediaWidth: \"" << PointsText(PointsNearest(c.maxWidth)) << "\"\n"
          << "*MaxMediaHeight: \"" << PointsText(PointsNearest(c.maxLength)) << "\"\n"
          << "*HWMargins: " << PointsText(PointsUp(m.left)) << " " << PointsText(PointsUp(m.bottom))
          << " " << PointsText(PointsUp(m.right)) << " " << PointsText(PointsUp(m.top)) << "\n"
          << "*CustomPageSize True/" << Translation(c.label)
          << ": \"pop pop pop <</PageSize[5 -2 roll]/ImagingBBox null>>setpagedevice\"\n"
          << "*ParamCustomPageSize Width: 1 points " << PointsText(PointsNearest(c.minWidth)) << " "
          << PointsText(PointsNearest(c.maxWidth)) << "\n"
          << "*ParamCustomPageSize Height: 2 points " << PointsText(PointsNearest(c.minLength))
          << " " << PointsText(PointsNearest(c.maxLength)) << "\n"
          << "*ParamCustomPageSize WidthOffset: 3 points 0 0\n"
          << "*ParamCustomPageSize HeightOffset: 4 points 0 0\n"
          << "*ParamCustomPageSize Orientation: 5 int 0 0\n";
    }

    if (f.colour) {
        std::vector<std::string> lines;
        for (const Choice& c : f.colour->choices)
            lines.push_back("*ColorModel " + c.token + "/" + Translation(c.label) +
                            ": \"<</cupsColorSpace " + (c.token == "Gray" ? "18" : "19") +
                            "/cupsColorOrder 0/cupsBitsPerColor 8>>setpagedevice\"");
        WriteOption(o, "ColorModel", f.colour->label, 10, "AnySetup", lines,
                    f.colour->choices[f.colour->defaultChoice].token);
    }
    if (!f.resolutions.empty()) {
        std::vector<std::string> lines;
        for (const Resolution& r : f.resolutions) {
            const std::string name = r.x == r.y
                                         ? std::to_string(r.x) + "dpi"
                                         : std::to_string(r.x) + "x" + std::to_string(r.y) + "dpi";
            const std::string label =
                r.x == r.y ? std::to_string(r.x) + " dpi"
                           : std::to_string(r.x) + " × " + std::to_string(r.y) + " dpi";
            lines.push_back("*Resolution " + name + "/" + Translation(label) +
                            ": \"<</HWResolution[" + std::to_string(r.x) + " " +
                            std::to_string(r.y) + "]>>setpagedevice\"");
        }
        const Resolution& d = f.resolutions[f.defaultResolution];
        WriteOption(o, "Resolution", f.resolutionLabel, 10, "AnySetup", lines,
                    d.x == d.y ? std::to_string(d.x) + "dpi"
                               : std::to_string(d.x) + "x" + std::to_string(d.y) + "dpi");
    }
    if (f.media) {
        std::vector<std::string> lines;
        for (const Choice& c : f.media->choices)
            lines.push_back("*MediaType " + c.token + "/" + Translation(c.label) +
                            ": \"<</MediaType(" + c.token + ")/cupsMediaType " +
                            std::to_string(c.value) + ">>setpagedevice\"");
        WriteOption(o, "MediaType", f.media->label, 20, "AnySetup", lines,
                    f.media->choices[f.media->defaultChoice].token);
    }
    if (f.source) {
        std::vector<std::string> lines;
        for (const Choice& c : f.source->choices)
            lines.push_back("*InputSlot " + c.token + "/" + Translation(c.label) +
                            ": \"<</MediaPosition " + std::to_string(c.value) +
                            ">>setpagedevice\"");
        WriteOption(o, "InputSlot", f.source->label, 20, "AnySetup", lines,
                    f.source->choices[f.source->defaultChoice].token);
    }
    if (f.quality) {
        std::vector<std::string> lines;
        for (const Choice& c : f.quality->choices)
            lines.push_back("*Quality " + c.token + "/" + Translation(c.label) + ": \"\"");
        WriteOption(o, "Quality", f.quality->label, 20, "AnySetup", lines,
                    f.quality->choices[f.quality->defaultChoice].token);
    }

    o << "\n*DefaultFont: Courier\n"
      << "*Font Courier: Standard \"(002.004S)\" Standard ROM\n"
      << "*% End of the PPD file of " << f.modelName << "\n";
    return o.str();
}

}  // namespace kvzq
