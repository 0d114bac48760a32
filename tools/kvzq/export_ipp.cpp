// SPDX-License-Identifier: MIT
// export_ipp.cpp - the model as the printer-description attributes of an
// IPP printer, in the attribute-file form that ippeveprinter loads (-a):
// every paper size in every margin mode as a media-col-database entry with
// its media-size and four margins exactly as the model gives them (IPP
// counts in hundredths of a millimetre too), the user-defined size as
// ranges, and the media, sources, qualities, colour modes and resolutions.
// What the model does not describe (the job processing of the server that
// serves the file, the state of a printer) is left to the server.
#include <algorithm>
#include <set>
#include <sstream>

#include "export.h"

namespace kvzq {

namespace {

std::string Quoted(const std::string& text) {
    std::string q = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') q.push_back('\\');
        q.push_back(c);
    }
    return q + "\"";
}

std::string Joined(const std::vector<std::string>& values, const char* between = ",") {
    std::string text;
    for (const std::string& v : values) text += (text.empty() ? "" : between) + v;
    return text;
}

// print-quality's values by number, as attribute files write enums:
// draft 3, normal 4, high 5.
std::string IppEnum(const std::string& quality) {
    return quality == "draft" ? "3" : quality == "high" ? "5" : "4";
}

std::string ResolutionText(const Resolution& r) {
    return r.x == r.y ? std::to_string(r.x) + "dpi"
                      : std::to_string(r.x) + "x" + std::to_string(r.y) + "dpi";
}

std::string Dimension(const char* name, int32_t low, int32_t high, const std::string& indent) {
    return indent +
           (low == high ? "MEMBER integer " + std::string(name) + " " + std::to_string(low)
                        : "MEMBER rangeOfInteger " + std::string(name) + " " + std::to_string(low) +
                              "-" + std::to_string(high)) +
           "\n";
}

// The members of a media-size collection: one sheet, or ranges of them.
std::string SizeMembers(int32_t minWidth, int32_t maxWidth, int32_t minLength, int32_t maxLength,
                        const std::string& indent) {
    return Dimension("x-dimension", minWidth, maxWidth, indent) +
           Dimension("y-dimension", minLength, maxLength, indent);
}

std::string MediaSize(int32_t minWidth, int32_t maxWidth, int32_t minLength, int32_t maxLength,
                      const char* indent) {
    return std::string(indent) + "MEMBER collection media-size {\n" +
           SizeMembers(minWidth, maxWidth, minLength, maxLength, std::string(indent) + "    ") +
           indent + "}\n";
}

std::string MarginMembers(const Margins& m, const char* indent) {
    const std::string i = indent;
    return i + "MEMBER integer media-bottom-margin " + std::to_string(m.bottom) + "\n" + i +
           "MEMBER integer media-left-margin " + std::to_string(m.left) + "\n" + i +
           "MEMBER integer media-right-margin " + std::to_string(m.right) + "\n" + i +
           "MEMBER integer media-top-margin " + std::to_string(m.top) + "\n";
}

// A collection attribute of several values, one "{ ... }" each.
void WriteCollections(std::ostringstream& o, const std::string& name,
                      const std::vector<std::string>& bodies) {
    o << "ATTR collection " << name << " ";
    for (size_t i = 0; i < bodies.size(); ++i)
        o << (i == 0 ? "" : ",") << "{\n" << bodies[i] << "}";
    o << "\n";
}

}  // namespace

std::string IppText(const PrinterFacts& f) {
    std::ostringstream o;
    o << "# " << f.modelName << ": the printer-description attributes of the printer model,\n"
      << "# written by kvzq export ipp"
      << (f.version.empty() ? "" : " (data version " + f.version + ")")
      << ", for ippeveprinter -a.  Do not edit:\n"
      << "# change the model's description and export it again.  Lengths are hundredths\n"
      << "# of a millimetre, the model's own unit: sheets and margins are the model's.\n";
    if (!f.unprintable.empty()) {
        o << "# Listed by the model without a printable area, so not offered here:\n";
        for (const std::string& label : f.unprintable) o << "#   " << label << "\n";
    }

    const size_t space = f.modelName.find(' ');
    const std::string model =
        space == std::string::npos ? f.modelName : f.modelName.substr(space + 1);
    o << "\n# The printer (lm key known_model: the names the language monitor serves).\n"
      << "ATTR text printer-make-and-model " << Quoted(f.modelName) << "\n"
      << "ATTR text printer-device-id " << Quoted("MFG:" + f.manufacturer + ";MDL:" + model + ";")
      << "\n";

    if (f.colour) {
        std::vector<std::string> modes, types;
        for (const Choice& c : f.colour->choices) {
            modes.push_back(c.ipp);
            types.push_back(c.ipp == "monochrome" ? "sgray_8" : "srgb_8");
        }
        const bool colour = std::find(modes.begin(), modes.end(), "color") != modes.end();
        o << "\n# Colour modes (setting " << f.colour->setting << ").\n"
          << "ATTR boolean color-supported " << (colour ? "true" : "false") << "\n"
          << "ATTR keyword print-color-mode-supported " << Joined(modes) << "\n"
          << "ATTR keyword print-color-mode-default "
          << f.colour->choices[f.colour->defaultChoice].ipp << "\n"
          << "ATTR keyword pwg-raster-document-type-supported " << Joined(types) << "\n";
    }
    if (!f.resolutions.empty()) {
        std::vector<std::string> all;
        for (const Resolution& r : f.resolutions) all.push_back(ResolutionText(r));
        o << "\n# Resolutions of the print modes (drv key resolution).\n"
          << "ATTR resolution printer-resolution-supported " << Joined(all) << "\n"
          << "ATTR resolution printer-resolution-default "
          << ResolutionText(f.resolutions[f.defaultResolution]) << "\n"
          << "ATTR resolution pwg-raster-document-resolution-supported " << Joined(all) << "\n";
    }
    if (f.quality) {
        // IPP's qualities in their own order, each once.
        std::vector<std::string> all;
        for (const char* q : {"draft", "normal", "high"})
            for (const Choice& c : f.quality->choices)
                if (c.ipp == q && std::find(all.begin(), all.end(), IppEnum(q)) == all.end())
                    all.push_back(IppEnum(q));
        std::vector<std::string> mapped;
        for (const Choice& c : f.quality->choices) mapped.push_back(c.token + " " + c.ipp);
        o << "\n# Qualities (setting " << f.quality->setting
          << ", drv key quality_list): " << Joined(mapped, ", ") << ".\n"
          << "# print-quality: draft 3, normal 4, high 5.\n"
          << "ATTR enum print-quality-supported " << Joined(all) << "\n"
          << "ATTR enum print-quality-default "
          << IppEnum(f.quality->choices[f.quality->defaultChoice].ipp) << "\n";
    }

    // Sizes.
    std::vector<std::string> names;
    for (const Sheet& s : f.sheets)
        if (std::find(names.begin(), names.end(), s.pwgName) == names.end())
            names.push_back(s.pwgName);
    if (f.custom) {
        names.push_back(f.custom->pwgMin);
        names.push_back(f.custom->pwgMax);
    }
    const Sheet& byDefault = f.sheets[f.defaultSheet];
    o << "\n# Paper sizes (setting paper_size, drv keys paper_sizes, sheet_size, printable_area,\n"
      << "# printable_offset; each margin mode apart).\n"
      << "ATTR keyword media-supported " << Joined(names) << "\n"
      << "ATTR keyword media-default " << byDefault.pwgName << "\n";

    // media-size-supported holds the size collections themselves.
    std::vector<std::string> sizes;
    std::set<std::pair<int32_t, int32_t>> seen;
    for (const Sheet& s : f.sheets)
        if (seen.insert({s.width, s.length}).second)
            sizes.push_back(SizeMembers(s.width, s.width, s.length, s.length, "    "));
    if (f.custom)
        for (const CustomRange& r : f.custom->ranges)
            sizes.push_back(SizeMembers(r.minWidth, r.maxWidth, r.minLength, r.maxLength, "    "));
    WriteCollections(o, "media-size-supported", sizes);

    std::vector<std::string> entries;
    for (const Sheet& s : f.sheets)
        entries.push_back(MediaSize(s.width, s.width, s.length, s.length, "    ") +
                          "    MEMBER keyword media-size-name " + s.pwgName + "\n" +
                          MarginMembers(s.margins, "    "));
    if (f.custom) {
        o << "# The user-defined size (paper_size " << f.custom->paperSize
          << "): the smallest to the largest sheet, cut where a\n"
          << "# margin changes; where one changes with every step, each margin at its largest.\n";
        for (const CustomRange& r : f.custom->ranges)
            entries.push_back(MediaSize(r.minWidth, r.maxWidth, r.minLength, r.maxLength, "    ") +
                              MarginMembers(r.margins, "    "));
    }
    WriteCollections(o, "media-col-database", entries);

    std::set<int32_t> bottoms, lefts, rights, tops;
    for (const Sheet& s : f.sheets) {
        bottoms.insert(s.margins.bottom);
        lefts.insert(s.margins.left);
        rights.insert(s.margins.right);
        tops.insert(s.margins.top);
    }
    if (f.custom)
        for (const CustomRange& r : f.custom->ranges) {
            bottoms.insert(r.margins.bottom);
            lefts.insert(r.margins.left);
            rights.insert(r.margins.right);
            tops.insert(r.margins.top);
        }
    auto list = [](const std::set<int32_t>& values) {
        std::vector<std::string> text;
        for (const int32_t v : values) text.push_back(std::to_string(v));
        return Joined(text);
    };
    o << "ATTR integer media-bottom-margin-supported " << list(bottoms) << "\n"
      << "ATTR integer media-left-margin-supported " << list(lefts) << "\n"
      << "ATTR integer media-right-margin-supported " << list(rights) << "\n"
      << "ATTR integer media-top-margin-supported " << list(tops) << "\n";

    if (f.source) {
        std::vector<std::string> all;
        for (const Choice& c : f.source->choices) all.push_back(c.ipp);
        o << "\n# Paper sources (setting " << f.source->setting << ", drv key paper_source_list).\n"
          << "ATTR keyword media-source-supported " << Joined(all) << "\n";
    }
    if (f.media) {
        std::vector<std::string> all;
        for (const Choice& c : f.media->choices) all.push_back(c.ipp);
        std::vector<std::string> mapped;
        for (const Choice& c : f.media->choices)
            mapped.push_back(std::to_string(c.value) + " " + c.ipp);
        o << "\n# Media (setting " << f.media->setting
          << ", drv key media_list): " << Joined(mapped, ", ") << ".\n"
          << "ATTR keyword media-type-supported " << Joined(all) << "\n";
    }

    std::string defaults =
        MediaSize(byDefault.width, byDefault.width, byDefault.length, byDefault.length, "    ") +
        "    MEMBER keyword media-size-name " + byDefault.pwgName + "\n" +
        MarginMembers(byDefault.margins, "    ");
    if (f.source)
        defaults += "    MEMBER keyword media-source " +
                    f.source->choices[f.source->defaultChoice].ipp + "\n";
    if (f.media)
        defaults +=
            "    MEMBER keyword media-type " + f.media->choices[f.media->defaultChoice].ipp + "\n";
    o << "\n# The defaults (drv key setting_defaults, else the first of each list).\n";
    WriteCollections(o, "media-col-default", {defaults});
    return o.str();
}

}  // namespace kvzq
