// SPDX-License-Identifier: MIT
// reference.cpp - the reference page of the model.
#include "reference.h"

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

#include "engine/node_format.h"
#include "reports.h"
#include "text.h"

namespace kvzc {

namespace {

// Table cells may not hold a bar or a line break.
std::string Cell(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '|')
            out += "\\|";
        else if (c == '\n')
            out += ' ';
        else
            out += c;
    }
    return out.empty() ? "—" : out;
}

std::string Layout(const AstKeyDecl& k) {
    if (!k.hasLayout) return "";
    auto field = [](const AstField& f) {
        std::string s = f.name;
        if (!f.type.empty()) s += ": " + f.type;
        return s;
    };
    std::string s;
    for (const AstField& f : k.fields) s += (s.empty() ? "" : ", ") + field(f);
    if (!k.each.empty()) {
        std::string each;
        for (const AstField& f : k.each) each += (each.empty() ? "" : ", ") + field(f);
        s += (s.empty() ? "" : ", then ") + std::string("records of ") + each;
    }
    return s;
}

// Fields whose unit differs from the key's, written "duration in s".
std::string FieldUnits(const AstKeyDecl& k) {
    std::string s;
    for (const auto* list : {&k.fields, &k.each})
        for (const AstField& f : *list)
            if (f.unit != nullptr && f.unit != k.unit)
                s += (s.empty() ? "" : ", ") + f.name + " in " + f.unit->name;
    return s;
}

class Page {
  public:
    Page(const Image& im, const Declarations& d) : im_(im), d_(d) {
        for (const AstSetting& s : d.settings)
            (s.isString ? strings_ : settings_)[{s.db, s.index}] = &s;
        for (const AstKeyDecl& k : d.keys) keys_[static_cast<uint32_t>(k.key)] = &k;
        for (const KeyNeeds& n : AnalyseNeeds(im).keys) needs_[n.key] = n;
        for (const kvz::DbNode& n : im.nodes)
            if (kvz::IsLeafKind(kvz::NodeKindOf(n)))
                kinds_[kvz::LeafKey(n)].insert(kvz::NodeKindOf(n));
    }

    std::string Write(const std::vector<std::string>& files, const std::string& root) {
        out_ << "# Model reference\n\n"
                "What every setting, value and key of the printer model means. Generated\n"
                "by `kvzc --reference` from the model description:";
        for (size_t i = 0; i < files.size(); ++i)
            out_ << (i ? ", " : " ") << "`" << RelativePath(files[i], root) << "`";
        out_ << ".\n\n"
                "Do not edit this page: change the description and run\n"
                "`cmake --build --preset host --target model-reference`. A test fails\n"
                "while the page in the tree differs from what the description gives.\n\n"
                "\"Reads\" lists what a key's walk can read (`kvzc --needs`): numeric\n"
                "settings by name and index, string settings with \"string\" before\n"
                "their index, printer-data value-name numbers after \"printer\". Units\n"
                "are those of the stored numbers; a number written in another unit in\n"
                "the description is converted exactly.\n";
        for (DataBase db : {DataBase::Root, DataBase::Drv, DataBase::LM, DataBase::Mnt,
                            DataBase::PA, DataBase::SM})
            Base(db);
        return out_.str();
    }

  private:
    std::string SettingName(DataBase db, uint32_t index, bool isString) const {
        const auto& table = isString ? strings_ : settings_;
        auto it = table.find({db, index});
        const std::string number = std::to_string(index);
        if (it == table.end()) return isString ? "string " + number : number;
        return "`" + it->second->name + "` (" + (isString ? "string " : "") + number + ")";
    }

    void Base(DataBase db) {
        out_ << "\n## " << DisplayName(db) << (db == DataBase::Drv ? " and internal keys" : "")
             << "\n";
        std::vector<const AstSetting*> settings;
        for (const AstSetting& s : d_.settings)
            if (s.db == db) settings.push_back(&s);
        std::stable_sort(settings.begin(), settings.end(),
                         [](const AstSetting* a, const AstSetting* b) {
                             return std::make_pair(a->isString, a->index) <
                                    std::make_pair(b->isString, b->index);
                         });
        if (!settings.empty()) {
            out_ << "\n### Settings\n\n| Setting | Name | Meaning | Unit | Values |\n"
                    "|---|---|---|---|---|\n";
            for (const AstSetting* s : settings) {
                std::string values;
                for (const AstSettingValue& v : s->values) {
                    const std::string value =
                        s->isString ? "\"" + v.text + "\"" : std::to_string(v.number);
                    values += (values.empty() ? "" : ", ") + ("`" + v.name + "` = " + value);
                    if (v.label != v.name) values += " (" + v.label + ")";
                }
                out_ << "| " << (s->isString ? "string " : "") << s->index << " | `" << s->name
                     << "` | " << Cell(s->meaning) << " | " << Cell(s->unit ? s->unit->name : "")
                     << " | " << Cell(values) << " |\n";
            }
        }
        std::set<uint32_t> keys;
        for (const auto& [key, decl] : keys_)
            if (decl->db == db || (db == DataBase::Drv && decl->db == DataBase::Internal))
                keys.insert(key);
        for (uint16_t key : im_.rootKeys) {
            const DataBase of = DataBaseOfKey(key);
            if (of == db || (db == DataBase::Drv && of == DataBase::Internal)) keys.insert(key);
        }
        if (keys.empty()) return;
        out_ << "\n### Keys\n\n| Key | Name | Meaning | Unit | Answer | Stored as | Reads |\n"
                "|---|---|---|---|---|---|---|\n";
        for (uint32_t key : keys) {
            auto decl = keys_.find(key);
            const AstKeyDecl* k = decl == keys_.end() ? nullptr : decl->second;
            std::string unit = k && k->unit ? k->unit->name : "";
            if (k) {
                const std::string fieldUnits = FieldUnits(*k);
                if (!fieldUnits.empty()) unit += (unit.empty() ? "" : "; ") + fieldUnits;
            }
            std::string stored;
            for (uint32_t kind : kinds_[key])
                stored += (stored.empty() ? "" : ", ") + std::string(kvz::KindInfo(kind).name);
            if (stored.empty()) stored = "not in the image";
            std::string reads;
            auto n = needs_.find(key);
            if (n != needs_.end() && key != kComponentKey) {
                const DataBase shape = db == DataBase::Internal ? DataBase::Drv : db;
                for (uint32_t s : n->second.settings)
                    reads += (reads.empty() ? "" : ", ") + SettingName(shape, s, false);
                for (uint32_t s : n->second.strings)
                    reads += (reads.empty() ? "" : ", ") + SettingName(shape, s, true);
                for (uint32_t v : n->second.valueNames)
                    reads += (reads.empty() ? "" : ", ") + ("printer " + std::to_string(v));
            } else if (key == kComponentKey) {
                reads = "component by component";
            }
            out_ << "| " << KeyName(key) << " | " << (k ? "`" + k->name + "`" : "—") << " | "
                 << Cell(k ? k->meaning : "") << " | " << Cell(unit) << " | "
                 << Cell(k ? Layout(*k) : "") << " | " << stored << " | " << Cell(reads) << " |\n";
        }
    }

    const Image& im_;
    const Declarations& d_;
    std::map<std::pair<DataBase, int64_t>, const AstSetting*> settings_, strings_;
    std::map<uint32_t, const AstKeyDecl*> keys_;
    std::map<uint32_t, KeyNeeds> needs_;
    std::map<uint32_t, std::set<uint32_t>> kinds_;
    std::ostringstream out_;
};

}  // namespace

std::string ReferencePage(const Image& image, const Declarations& declarations,
                          const std::vector<std::string>& files, const std::string& root) {
    return Page(image, declarations).Write(files, root);
}

}  // namespace kvzc
