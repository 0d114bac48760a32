// SPDX-License-Identifier: MIT
// report.h - the model as one page to look at (kvzq report --html FILE) and
// the changes between two models as the same page (kvzq diff ... --html).
//
// The page is one self-contained HTML file: its style, its pictures (SVG)
// and its script are inline and it fetches nothing, so that it opens
// offline and can be attached to a review.  It holds an index of the data
// bases and their keys with their names and meanings; per key, each answer
// under the classes of settings that the key's selectors tell apart
// (decoded as `kvzq DB KEY` prints it) and its decision tree, folded node
// by node; and every paper size drawn to scale as a sheet with its
// printable area and margins, normal and borderless side by side.  A key's
// details are embedded as JSON and built by the page when the key is first
// opened, so that a model of many thousand keys opens as fast as its index.
//
// Every text of the model (names, labels, meanings, answers) is outside
// input: the page writes it escaped into HTML, and its script puts it into
// the page only as text.
#ifndef KVZQ_REPORT_H
#define KVZQ_REPORT_H

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "export.h"
#include "kvzq.h"
#include "model.h"

namespace kvzq {

// The page of one model.
std::string ReportPage(const Model& model);
// The page of a comparison: diff is DiffDocument(oldModel, newModel).
std::string DiffReportPage(const Json& diff, const Model& oldModel, const Model& newModel);

// Writes a page whole (WriteWhole).  0 when written, else 1 with the
// reason on err.
int WriteReport(const std::string& path, const std::string& html, std::ostream& err);

namespace report {

// Text as HTML text or as an attribute's value between double quotes.
std::string Escape(std::string_view text);
// A document inside <script type="application/json">: no '<' in it, so
// that no text of the model can close the element.
std::string ScriptJson(const Json& doc);

// A key's decision tree as the page's script folds it: per node s (what
// the node does, as kvzq tree prints it), e (the edge it hangs on: a case
// or a guard), c (its children), h (shown in full where it first appears),
// t (a leaf of this key).  With names, the settings, strings and keys that
// the model declares are named beside their numbers.  An empty array for a
// key that is not in the image.
Json TreeJson(const kvz::DataImage& image, uint32_t key, const Metadata* names = nullptr);

// The paper sizes as the export sees them, each size's margin modes
// together; why says why there are none (the model declares no paper
// sizes, ...), unprintable the listed sizes that have no printable area.
struct PaperSize {
    int32_t paperSize = 0;
    std::string name, label;
    std::vector<Sheet> modes;  // normal first
};
std::vector<PaperSize> PaperSizes(const Model& model, std::string* why,
                                  std::vector<std::string>* unprintable = nullptr);

// One sheet drawn at scale pixels per millimetre: the sheet, its margins
// and its printable area, each with its dimensions in mm and inches as its
// title.  over, when given, is the same sheet of the old model, drawn
// dashed beneath it.
std::string SheetSvg(const Sheet& sheet, double scale, const Sheet* over = nullptr);
// Pixels per millimetre so that the longest of these sheets is drawn at
// most about 400 pixels long.
double ScaleFor(const std::vector<const Sheet*>& sheets);
// "210.00 mm (8.27 in)" for hundredths of a millimetre.
std::string Length(int32_t hundredthsMm);

// The page around a body: head with style, title, the script.
std::string Page(const std::string& title, const std::string& body);

}  // namespace report

}  // namespace kvzq

#endif  // KVZQ_REPORT_H
