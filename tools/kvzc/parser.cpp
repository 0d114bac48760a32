// SPDX-License-Identifier: MIT
// parser.cpp - recursive descent over the description language.
//
//   file        := decl*
//   decl        := 'database' NAME
//                | 'setting' N NAME [STRING] ['unit' UNIT] ['{' (value | '...')* '}']
//                | 'string' N NAME [STRING] ['{' value* '}']
//                | 'key' N NAME [STRING] ['unit' UNIT] ['fields' layout] ['=' node]
//                | 'check' KEY ('lists' ... | 'both' 'ways' ':' ...)   (rules.cpp)
//                | 'key' KEY '=' node
//                | 'keys' KEY (',' KEY)* ['answers' KEY] '=' node
//                | 'tree' ['answers' KEY] '=' node
//                | 'shared' NAME ['answers' KEY] '=' node
//                | 'item_list' ID '{' (ITEM ':' VALUE [','])* '}'
//                | 'component_set' KEY '{' (['@'] NAME [','])* '}'
//                | 'print_modes' '{' (block | row)* '}'
//   node        := [NAME ':'] ( '@' NAME | group | filter | switch | leaf )
//   group       := 'group' '{' node* '}'
//   filter      := 'filter' 'setting' N '{' ([NAME ':'] 'when' N '{' node* '}' | node)* '}'
//   switch      := 'switch' selector '{' case* '}'
//   selector    := 'setting' N ['mask' M] | 'string' N | 'printer' N | 'locale'
//   case        := 'case' label (',' label)* ':' node | 'default' ':' node
//   label       := N ['..' N] | STRING
//   leaf        := [KEY '='] value
//   value       := numbers | KIND numbers | STRING | 'text' (STRING | BYTES)
//                | 'bytes' (STRING | BYTES) | 'computed' (CV_NAME | N)
//                | [numbers 'as'] DERIVATION 'of' KEY
//   numbers     := Q (',' Q)* | '[' [Q (',' Q)*] ']'
//   KIND        := 'sbyte' | 'ubyte' | 'int16' | 'uint16' | 'int32'
//   value       := NAME '=' (N | STRING) [STRING] [',']          (of a setting)
//   layout      := item (',' item)*    item := ['each'] NAME [':' TYPE] ['in' UNIT]
//   UNIT        := mm | cm | in | 0.01mm | 1/60in | s | dpi | ...   (units.h)
//
// KEY is a key number or a declared key name, N (of settings, guards and
// case values) a number or a declared name; Q a number, perhaps with a
// fraction and a unit (210mm, 8.5in).  Names are looked up once every file
// is read (names.cpp).
#include "parser.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <set>

#include "engine/data_image.h"
#include "names.h"

namespace kvzc {

namespace {

// Turns the token list of one file into entries of a Description, one declaration at a time. Parse
// makes a Parser, whose Run calls Decl, and Decl picks a method by the declaration's first word;
// declarations with a tree descend through Node into groups, filters, switches and leaves. The
// methods share the token position, the current data base and the default key; the last two must
// be set before Node is called, because the nodes copy them. Fail reports a fault and throws
// ParseAbort, which Run catches before it skips to the next declaration. Names written where
// numbers may stand are kept as text, for ApplyDeclarations to look up.
constexpr int64_t kInt32Min = std::numeric_limits<int32_t>::min();
constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();

// Carries no data because Fail has already put the message into the diagnostics. It only unwinds
// from any depth of the descent back to Run.
struct ParseAbort {};

// The words that can start a declaration. Decl accepts them and Recover looks for them, so a new
// kind of declaration needs its word here as well as a branch in Decl.
const std::set<std::string>& TopKeywords() {
    static const std::set<std::string> k = {"database", "key",       "keys",          "tree",
                                            "shared",   "item_list", "component_set", "print_modes",
                                            "setting",  "string",    "check"};
    return k;
}

}  // namespace

// The words that no name may be: the declarations' and the table's words,
// and every node kind's keyword (node_format.h).
const std::set<std::string>& Keywords() {
    static const std::set<std::string> k = [] {
        std::set<std::string> words = TopKeywords();
        for (const char* w : {"answers", "switch", "block", "row", "unit", "fields", "each", "of",
                              "as", "case", "default"})
            words.insert(w);
        // Kind numbers start at 1. Taking the words from the node format means that a new node
        // kind reserves its keyword without a change here.
        for (uint32_t kind = 1; kind <= kvz::kLastNodeKind; ++kind)
            words.insert(kvz::NodeKindKeyword(kind));
        return words;
    }();
    return k;
}

namespace {

// What a switch's selector is called in messages, and its range.
const char* SelectorWhat(kvz::SelectorSource source) {
    switch (source) {
        case kvz::SelectorSource::STRING_SETTING:
            return "string index";
        case kvz::SelectorSource::PRINTER_DATA:
            return "value-name number";
        default:
            return "setting index";
    }
}

// A named field of a print-mode block: one field of kPrintModeFields, or a
// group of consecutive ones written as one list of values.
struct BlockField {
    const kvz::PrintModeField* first;
    int count;  // fields, each first->width bytes
};

// Finds the field of one block part that a word names. A group's name yields its first field and
// the length of the run: if three consecutive entries carry the group's name, the count is 3 and
// the block must give three values. An unknown word yields a null first.
BlockField FindBlockField(uint32_t part, const std::string& word) {
    for (uint32_t i = 0; i < kvz::kPrintModeFieldCount; ++i) {
        const kvz::PrintModeField& f = kvz::kPrintModeFields[i];
        // Entries without a name cannot be written in a description, and the same word may name
        // fields in different parts.
        if (f.part != part || f.name == nullptr) continue;
        if (word == f.name) return {&f, 1};
        if (f.group != nullptr && word == f.group) {
            // The run ends at the first entry of another group or of none, so the fields of a
            // group must stand side by side in the table.
            uint32_t end = i;
            while (end < kvz::kPrintModeFieldCount && kvz::kPrintModeFields[end].group != nullptr &&
                   word == kvz::kPrintModeFields[end].group)
                ++end;
            return {&f, static_cast<int>(end - i)};
        }
    }
    return {nullptr, 0};
}

// Whether a block's one field is its opaque bytes (blocks b and d).
bool OpaqueBlock(uint32_t part) {
    // One field of another form is enough to make the answer false. Block uses this only to choose
    // between two messages.
    for (const kvz::PrintModeField& f : kvz::kPrintModeFields)
        if (f.part == part && f.form != kvz::PMF_BYTES) return false;
    return true;
}

// Holds references to the tokens, the description and the diagnostics, so all three must outlive
// it. The token list must end with Tok::End: the position never moves past that token, and Cur
// relies on it.
class Parser {
  public:
    Parser(const std::vector<Token>& tokens, Description& out, Diagnostics& diags)
        : toks_(tokens), out_(out), diags_(diags) {}

    // Parses until the end token, and one bad declaration does not stop the rest. The loop always
    // advances: either Decl has taken its first word before it fails, or that word starts no
    // declaration and Recover skips it.
    void Run() {
        while (!Is(Tok::End)) {
            const size_t start = pos_;
            try {
                Decl();
            } catch (const ParseAbort&) {
                Recover();
                // The range runs from the declaration's first token to the one where parsing
                // resumes, so it covers everything that was skipped.
                RecordLost(start, pos_);
            }
        }
    }

    // The names and keys that the tokens of a declaration that did not
    // parse were seen to declare: labels ('name:'), the name of a 'shared',
    // 'setting' or 'string' declaration, the keys of 'key' and 'keys'.
    void RecordLost(size_t from, size_t to) {
        for (size_t i = from; i < to && i < toks_.size(); ++i) {
            const Token& t = toks_[i];
            const Token* next = i + 1 < toks_.size() ? &toks_[i + 1] : nullptr;
            // Each pattern below needs a word and the token after it, so the last token of the
            // list never matches.
            if (t.kind != Tok::Word || next == nullptr) continue;
            // Any 'name:' counts, wherever it stands in the skipped range. This is a match on
            // tokens, not a parse, since the declaration's structure is no longer known.
            if (next->kind == Tok::Colon) out_.lostNames.insert(t.text);
            if (t.text == "shared" && next->kind == Tok::Word) out_.lostNames.insert(next->text);
            // Only the first word of the range counts, because 'setting' and 'string' also stand
            // inside trees, as in 'switch setting 5'. The name is two tokens on, after the index:
            // in 'setting 5 tray' it is 'tray'.
            if ((t.text == "setting" || t.text == "string") && i == from && i + 2 < to &&
                toks_[i + 2].kind == Tok::Word)
                out_.lostNames.insert(toks_[i + 2].text);
            if ((t.text == "key" || t.text == "keys") && i == from) {
                for (size_t k = i + 1; k < to && k < toks_.size(); ++k) {
                    const Token& key = toks_[k];
                    if (key.kind == Tok::Number) {
                        char* end = nullptr;
                        const long long v = std::strtoll(key.text.c_str(), &end, 0);
                        // Recorded only when the whole text is a number; a token such as 5mm
                        // leaves *end at the 'm' and is passed over.
                        if (end != nullptr && *end == '\0') out_.lostKeys.insert(v);
                    } else if (key.kind == Tok::Word) {
                        out_.lostNames.insert(key.text);
                    } else if (key.kind != Tok::Comma) {
                        break;
                    }
                    if (k + 1 < toks_.size() && toks_[k + 1].kind != Tok::Comma) {
                        if (key.kind == Tok::Number && k + 1 < to && toks_[k + 1].kind == Tok::Word)
                            out_.lostNames.insert(toks_[k + 1].text);  // key K NAME ...
                        break;
                    }
                }
            }
        }
    }

  private:
    // ---- token access -------------------------------------------------------
    const Token& Cur() const { return toks_[pos_]; }
    // One token of look-ahead. On the last token it returns that token again, so callers need no
    // bounds check.
    const Token& Next() const { return toks_[pos_ + 1 < toks_.size() ? pos_ + 1 : pos_]; }
    bool Is(Tok k) const { return Cur().kind == k; }
    bool IsWord(const char* w) const { return Cur().kind == Tok::Word && Cur().text == w; }
    // The one place that counts braces for Recover. The returned reference points into the token
    // list and stays valid after the position moves on, which many callers use.
    const Token& Take() {
        const Token& t = toks_[pos_];
        if (t.kind == Tok::LBrace) ++depth_;
        // A stray '}' leaves the depth at 0; a negative depth would keep Recover from seeing that
        // it is outside all braces.
        if (t.kind == Tok::RBrace && depth_ > 0) --depth_;
        // The end token is never consumed, so Cur stays valid however often Take is called.
        if (t.kind != Tok::End) ++pos_;
        return t;
    }
    // Reports first and then throws, so the caller needs no error path. Objects built so far are
    // local and vanish in the unwinding unless they were already stored in the description.
    [[noreturn]] void Fail(SrcLoc loc, const std::string& message) {
        diags_.Error(loc, message);
        throw ParseAbort{};
    }
    std::string Found() const {
        const Token& t = Cur();
        switch (t.kind) {
            case Tok::Word:
                return "'" + t.text + "'";
            case Tok::Number:
                return "number " + t.text;
            default:
                return TokName(t.kind);
        }
    }
    // Takes the token if it is of the wanted kind and fails otherwise. The context completes the
    // message, as in "... expected to open the filter, found ...".
    const Token& Expect(Tok k, const char* context) {
        if (!Is(k))
            Fail(Cur().loc,
                 std::string(TokName(k)) + " expected " + context + ", found " + Found());
        return Take();
    }
    void ExpectWord(const char* w, const char* context) {
        if (!IsWord(w))
            Fail(Cur().loc, std::string("'") + w + "' expected " + context + ", found " + Found());
        Take();
    }
    std::string Name(const char* context) {
        if (!Is(Tok::Word))
            Fail(Cur().loc, std::string("a name expected ") + context + ", found " + Found());
        // Refusing keywords as names lets Node, Leaf and Switch tell a label or a key name from a
        // construct with a single token of look-ahead.
        if (Keywords().count(Cur().text))
            Fail(Cur().loc, "'" + Cur().text + "' is a keyword and cannot be a name");
        return Take().text;
    }
    void Recover() {
        // Skip to the next top-level declaration: a declaration word outside
        // any braces, or one that starts a line (the braces before it were
        // left open).
        while (!Is(Tok::End)) {
            // 'setting' and 'string' are declaration words and selectors too. After 'switch' or
            // 'filter' they belong to the broken tree, and resuming there would produce a second,
            // misleading error.
            const bool selectorWord =
                pos_ > 0 && toks_[pos_ - 1].kind == Tok::Word &&
                (toks_[pos_ - 1].text == "switch" || toks_[pos_ - 1].text == "filter");
            if (Is(Tok::Word) && TopKeywords().count(Cur().text) && !selectorWord &&
                (depth_ == 0 || Cur().loc.column == 1)) {
                // The next declaration starts with a clean count, even if the broken one left
                // braces open.
                depth_ = 0;
                return;
            }
            Take();
        }
    }

    // ---- numbers ------------------------------------------------------------
    // Decimal or 0x hexadecimal, optionally signed.  `hex` says which.
    int64_t RawNumber(const Token& t, bool* hex = nullptr) {
        std::string s = t.text;
        bool negative = false;
        size_t i = 0;
        // The sign is kept apart from the digits, so -0x10 is read as hexadecimal 16 and then
        // negated to -16.
        if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
            negative = s[0] == '-';
            i = 1;
        }
        int base = 10;
        // Needs both characters of the prefix; a lone 0 stays decimal. The digits then start after
        // the prefix.
        if (s.size() > i + 1 && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
            base = 16;
            i += 2;
        }
        if (hex) *hex = base == 16;
        // Nothing after the sign or the 0x prefix is an error, not zero.
        if (i >= s.size()) Fail(t.loc, "malformed number '" + s + "'");
        int64_t v = 0;
        for (; i < s.size(); ++i) {
            char c = s[i];
            int d = -1;
            if (c >= '0' && c <= '9') d = c - '0';
            if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
            if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
            // Also catches a unit or a fraction: where a plain number is wanted, 210mm stops at
            // 'm'.
            if (d < 0) Fail(t.loc, "malformed number '" + s + "'");
            v = v * base + d;
            // Checked after every digit. As v is at most 2^40 before the next step, v * 16 + 15
            // stays far within 64 bits and cannot overflow; the narrower ranges are the callers'
            // business.
            if (v > (int64_t{1} << 40)) Fail(t.loc, "number '" + s + "' is too large");
        }
        return negative ? -v : v;
    }
    int64_t Number(const char* context, SrcLoc* loc = nullptr) {
        if (!Is(Tok::Number))
            Fail(Cur().loc, std::string("a number expected ") + context + ", found " + Found());
        if (loc) *loc = Cur().loc;
        return RawNumber(Take());
    }
    // Both bounds are allowed values. The position is noted before the number is taken, so that a
    // range error points at the number and not at what follows it.
    int64_t Ranged(const char* what, int64_t low, int64_t high, SrcLoc* loc = nullptr) {
        SrcLoc at = Cur().loc;
        int64_t v = Number(what);
        if (v < low || v > high)
            Fail(at, std::string(what) + " " + std::to_string(v) + " is outside " +
                         std::to_string(low) + " to " + std::to_string(high));
        if (loc) *loc = at;
        return v;
    }
    // A signed 32-bit value; hexadecimal 0x80000000 to 0xFFFFFFFF are bit
    // patterns of negative numbers.
    int64_t Int32Value(const char* what, SrcLoc* loc = nullptr) {
        SrcLoc at = Cur().loc;
        if (!Is(Tok::Number))
            Fail(at, std::string("a number expected for ") + what + ", found " + Found());
        bool hex = false;
        int64_t v = RawNumber(Take(), &hex);
        // Subtracting 2^32 gives the negative number with the same bits: 0xFFFFFFFF becomes -1 and
        // 0x80000000 becomes -2147483648. Decimal 4294967295 is not converted and fails the next
        // test.
        if (hex && v > kInt32Max && v <= 0xFFFFFFFFll) v -= int64_t{1} << 32;
        if (v < kInt32Min || v > kInt32Max)
            Fail(at, std::string(what) + " " + std::to_string(v) + " does not fit 32 bits");
        if (loc) *loc = at;
        return v;
    }
    int64_t Key(SrcLoc* loc) { return Ranged("key", 0, 0xFFFF, loc); }

    // ---- names where numbers may stand -----------------------------------------
    // A key number or a declared key name (key -1).
    int64_t KeyRef(AstName& name, SrcLoc* loc) {
        if (loc) *loc = Cur().loc;
        // A word is stored with its position and not looked up, since its declaration may come
        // later. With a number the name stays empty.
        if (Is(Tok::Word)) {
            name.loc = Cur().loc;
            name.name = Name("for a key");
            return -1;
        }
        return Key(nullptr);
    }
    // A setting index (or string index) or a declared setting name (-1).
    int64_t IndexRef(const char* what, AstName& name, SrcLoc* loc) {
        if (loc) *loc = Cur().loc;
        if (Is(Tok::Word)) {
            name.loc = Cur().loc;
            name.name = Name((std::string("for a ") + what).c_str());
            // No index is negative, so -1 cannot be confused with a written one; the name says
            // what to look up.
            return -1;
        }
        return Ranged(what, 0, 0xFFFF);
    }
    // A value of a setting: a signed 32-bit number or a declared value name.
    int64_t ValueRef(const char* what, AstName& name) {
        // Unlike an index, any 32-bit number can be a value, so no number can mark a name here.
        // Whether the name is filled in tells the two apart, not the 0 that is returned.
        if (Is(Tok::Word)) {
            name.loc = Cur().loc;
            name.name = Name((std::string("for a ") + what).c_str());
            return 0;
        }
        return Int32Value(what);
    }
    // A unit after 'unit' or 'in': a word (mm, in, s), a number with its unit
    // (0.01mm) or a fraction of one (1/60in).
    const UnitInfo* Unit() {
        SrcLoc at = Cur().loc;
        std::string text;
        if (Is(Tok::Word)) {
            text = Take().text;
        } else if (Is(Tok::Number)) {
            text = Take().text;
            // The lexer splits 1/60in into 1, '/' and 60in; the pieces are joined again because
            // the unit is looked up by its whole text.
            if (Is(Tok::Slash)) {
                Take();
                if (!Is(Tok::Number))
                    Fail(Cur().loc, "a unit expected after '/', found " + Found());
                text += "/" + Take().text;
            }
        } else {
            Fail(at, "a unit expected, found " + Found());
        }
        // A known unit yields a pointer, so the result of this method is never null. Where a null
        // unit appears in a declaration, none was written there.
        const UnitInfo* u = FindUnit(text);
        if (u == nullptr) Fail(at, "unknown unit '" + text + "' (" + UnitNames() + ")");
        return u;
    }
    // Labels and meanings are for people and may hold UTF-8; a string that
    // becomes data may not.
    std::string DataString(const Token& t) {
        // Tokens carry a flag for characters beyond ASCII. The same string is accepted as a
        // meaning or label, which is why the test stands here and not in the lexer.
        if (t.utf8)
            Fail(t.loc,
                 "characters beyond ASCII in a string that the image stores: write them as "
                 "escapes \\xHH");
        return t.text;
    }
    std::string OptionalMeaning() { return Is(Tok::String) ? Take().text : std::string(); }

    // ---- declarations ---------------------------------------------------------
    void Decl() {
        const Token& t = Cur();
        // The only failure before any token is taken. A misspelt word gets a suggestion drawn from
        // the declaration words.
        if (t.kind != Tok::Word || !TopKeywords().count(t.text))
            Fail(t.loc,
                 "a declaration expected (database, setting, string, key, keys, tree, shared, "
                 "check, "
                 "item_list, component_set, print_modes), found " +
                     Found() +
                     (t.kind == Tok::Word
                          ? DidYouMean(t.text, {TopKeywords().begin(), TopKeywords().end()})
                          : ""));
        // Copied, because the branches below go on to take further tokens while they still compare
        // it.
        std::string w = Take().text;
        if (w == "database") {
            SrcLoc at = Cur().loc;
            if (!Is(Tok::Word))
                Fail(at, "a data base name expected after 'database', found " + Found());
            std::string name = Take().text;
            auto db = DataBaseFromName(name);
            if (!db)
                Fail(at, "unknown data base '" + name + "' (root, drv, lm, mnt, pa, sm, internal)");
            // Stays in force for the declarations that follow, until another 'database' line. Each
            // Parser starts without one, so every token list has to name its own.
            db_ = *db;
        } else if (w == "setting" || w == "string") {
            SettingDecl(w == "string", t.loc);
        } else if (w == "check") {
            CheckDecl(t.loc);
        } else if (w == "key" && Is(Tok::Number) && Next().kind == Tok::Word &&
                   !IsKeywordAt(pos_ + 1)) {
            // 'key 5 size ...' declares a key, while 'key 5 = ...' is only a tree. A keyword in
            // third place, as in 'key 5 answers ...', goes to TreeDecl, which has the fitting
            // message.
            KeyDecl(t.loc);
        } else if (w == "key" || w == "keys" || w == "tree" || w == "shared") {
            TreeDecl(w, t.loc);
        } else if (w == "item_list") {
            ItemList(t.loc);
        } else if (w == "component_set") {
            ComponentSet(t.loc);
        } else {
            PrintModes(t.loc);
        }
    }

    // Handles four forms that differ in their head and share 'answers', '=' and the node. The head
    // settles the default key, which leaves without a 'KEY =' of their own take over.
    void TreeDecl(const std::string& w, SrcLoc loc) {
        AstDecl d;
        d.loc = loc;
        d.db = db_;
        int64_t defaultKey = -1;
        AstName defaultName;
        if (w == "key") {
            d.kind = AstDecl::Kind::Key;
            SrcLoc kl;
            AstName name;
            d.keys.push_back(KeyRef(name, &kl));
            d.keyLocs.push_back(kl);
            d.keyNames.push_back(name);
            // A key tree answers its own key, so that key is the default, by number or, when the
            // number is -1, by name.
            defaultKey = d.keys[0];
            defaultName = name;
            defaultKeyLoc_ = kl;
        } else if (w == "keys") {
            d.kind = AstDecl::Kind::Keys;
            // One or more keys. The comma is taken inside the condition, so another key must
            // follow each comma. keys, keyLocs and keyNames grow together and share their indexes.
            do {
                SrcLoc kl;
                AstName name;
                d.keys.push_back(KeyRef(name, &kl));
                d.keyLocs.push_back(kl);
                d.keyNames.push_back(name);
            } while (Is(Tok::Comma) && (Take(), true));
        } else if (w == "tree") {
            d.kind = AstDecl::Kind::Tree;
        } else {
            d.kind = AstDecl::Kind::Shared;
            d.name = Name("after 'shared'");
        }
        if (IsWord("answers")) {
            if (d.kind == AstDecl::Kind::Key) Fail(Cur().loc, "a 'key' tree answers its own key");
            Take();
            // For 'keys', 'tree' and 'shared' this is the only source of a default. Without it the
            // key stays -1 with an empty name.
            defaultKey = KeyRef(defaultName, &defaultKeyLoc_);
        }
        if (db_ == DataBase::None)
            Fail(loc,
                 "no data base declared: write 'database root' (or drv, lm, mnt, pa, sm, "
                 "internal) before the first tree of the file");
        Expect(Tok::Equals, "before the tree");
        // Must precede the call to Node, because leaves copy these members while they are parsed.
        // Both are set for every tree, so no default survives from an earlier declaration.
        defaultKey_ = defaultKey;
        defaultKeyName_ = defaultName;
        d.node = Node();
        // Stored only once the tree is complete; a fault inside it leaves no partial tree in the
        // description.
        out_.decls.push_back(std::move(d));
    }

    // Tests a token at any index, and past the end it answers false.
    bool IsKeywordAt(size_t at) const {
        return at < toks_.size() && toks_[at].kind == Tok::Word && Keywords().count(toks_[at].text);
    }
    void NeedDataBase(SrcLoc loc, const char* what) {
        if (db_ == DataBase::None)
            Fail(loc, std::string("no data base declared: write 'database root' (or drv, lm, mnt, "
                                  "pa, sm, internal) before the first ") +
                          what + " of the file");
    }

    // setting N NAME ["meaning"] [unit U] [{ NAME = VALUE ["label"] ... }]
    // string N NAME ["meaning"] [{ NAME = "VALUE" ["label"] ... }]
    void SettingDecl(bool isString, SrcLoc loc) {
        // Comes first because the setting is filed under the current data base.
        NeedDataBase(loc, isString ? "string setting" : "setting");
        AstSetting st;
        st.isString = isString;
        // Settings declared under 'internal' are filed with those of drv; other data bases keep
        // their own.
        st.db = db_ == DataBase::Internal ? DataBase::Drv : db_;
        st.loc = loc;
        st.index = Ranged(isString ? "string index" : "setting index", 0, 0xFFFF);
        st.nameLoc = Cur().loc;
        st.name = Name(isString ? "for the string setting" : "for the setting");
        st.meaning = OptionalMeaning();
        if (IsWord("unit")) {
            if (isString) Fail(Cur().loc, "a string setting has no unit");
            Take();
            st.unit = Unit();
        }
        if (Is(Tok::LBrace)) {
            Take();
            while (!Is(Tok::RBrace)) {
                // Gives an unclosed list its own message; Name would otherwise complain about a
                // missing name at the end of the file.
                if (Is(Tok::End)) Fail(Cur().loc, "'}' expected to close the values");
                if (Is(Tok::Ellipsis)) {
                    Take();
                    // An ellipsis may stand anywhere among the values and adds no value itself; it
                    // only marks the setting as open.
                    st.open = true;
                    if (Is(Tok::Comma)) Take();
                    continue;
                }
                AstSettingValue v;
                v.loc = Cur().loc;
                v.name = Name("for a value");
                Expect(Tok::Equals, "between a value's name and its value");
                if (isString) {
                    if (!Is(Tok::String))
                        Fail(Cur().loc,
                             "a string expected for a string setting's value, found " + Found());
                    v.text = DataString(Take());
                } else {
                    // Read as signed 32 bits, so 0xFFFFFFFF and -1 declare the same value.
                    v.number = Int32Value("value");
                }
                // A value without a label of its own is shown by its name, so the label is filled
                // in either way.
                v.label = Is(Tok::String) ? Take().text : v.name;
                st.values.push_back(std::move(v));
                // Commas between values are optional, and one before the closing brace is
                // accepted.
                if (Is(Tok::Comma)) Take();
            }
            Take();
        }
        out_.settings.push_back(std::move(st));
    }

    // For places where only a declared name may stand, never a number.
    AstName NameRef(const char* context) {
        AstName n;
        n.loc = Cur().loc;
        n.name = Name(context);
        return n;
    }

    // check KEY lists every SETTING
    // check KEY lists the SETTING where KEY answers [, and VALUE (, VALUE)*]
    // check KEY lists the SETTING of print_modes
    // check KEY both ways: SETTING = VALUE lists SETTING by SETTING, (the same)
    void CheckDecl(SrcLoc loc) {
        NeedDataBase(loc, "check");
        AstCheck c;
        c.loc = loc;
        c.db = db_;
        // Either keyNumber holds the number, or it is -1 and c.key holds the name. The other key
        // of a 'where' check works the same way.
        c.keyNumber = KeyRef(c.key, nullptr);
        if (IsWord("lists")) {
            Take();
            if (IsWord("every")) {
                Take();
                c.kind = AstCheck::Kind::ListsEvery;
                c.setting = NameRef("for the setting whose values the key lists");
            } else {
                ExpectWord("the", "after 'lists' (or 'every')");
                c.kind = AstCheck::Kind::ListsWhere;
                c.setting = NameRef("for the setting whose values the key lists");
                if (IsWord("of")) {
                    Take();
                    ExpectWord("print_modes", "after 'of'");
                    // Both forms begin with 'lists the SETTING', so the kind is set to ListsWhere
                    // first and changed here once 'of' is seen. This form ends at once and returns
                    // early.
                    c.kind = AstCheck::Kind::ListsRows;
                    out_.checks.push_back(std::move(c));
                    return;
                }
                ExpectWord("where", "after the setting (or 'of print_modes')");
                c.otherNumber = KeyRef(c.other, nullptr);
                ExpectWord("answers", "after the key that must answer");
                // The list of extra values is optional, but once the comma is there, 'and' and at
                // least one name must follow.
                if (Is(Tok::Comma)) {
                    Take();
                    ExpectWord("and", "after ','");
                    do {
                        c.extras.push_back(NameRef("for a value listed besides"));
                    } while (Is(Tok::Comma) && (Take(), true));
                }
            }
        } else if (IsWord("both")) {
            Take();
            ExpectWord("ways", "after 'both'");
            Expect(Tok::Colon, "after 'both ways'");
            c.kind = AstCheck::Kind::BothWays;
            // Exactly two directions, with one comma between them; each names the setting and
            // value that select it, the listed setting, and the setting the list is chosen by.
            for (int i = 0; i < 2; ++i) {
                if (i == 1) Expect(Tok::Comma, "between the two ways");
                AstCheck::Direction& d = c.ways[i];
                d.selector = NameRef("for the setting that chooses the way");
                Expect(Tok::Equals, "after the setting");
                d.value = NameRef("for the value that chooses the way");
                ExpectWord("lists", "after the way");
                d.listed = NameRef("for the setting whose values are listed");
                ExpectWord("by", "after the listed setting");
                d.by = NameRef("for the setting the list is chosen by");
            }
        } else {
            Fail(Cur().loc,
                 "'lists' or 'both ways' expected after the checked key, found " + Found());
        }
        out_.checks.push_back(std::move(c));
    }

    // key N NAME ["meaning"] [unit U] [fields LAYOUT] [= node]
    void KeyDecl(SrcLoc loc) {
        NeedDataBase(loc, "key");
        AstKeyDecl k;
        k.loc = loc;
        SrcLoc keyLoc;
        k.key = Key(&keyLoc);
        // Follows from the key number, not from the 'database' line. The tree stored below takes
        // the current data base instead.
        k.db = DataBaseOfKey(static_cast<uint32_t>(k.key));
        k.nameLoc = Cur().loc;
        k.name = Name("for the key");
        k.meaning = OptionalMeaning();
        if (IsWord("unit")) {
            Take();
            k.unitLoc = Cur().loc;
            k.unit = Unit();
        }
        if (IsWord("fields")) {
            k.layoutLoc = Take().loc;
            // Set apart from the field lists, so that the presence of a layout does not have to be
            // inferred from their contents.
            k.hasLayout = true;
            bool each = false;
            do {
                if (IsWord("each")) {
                    if (each) Fail(Cur().loc, "'each' stands once in a layout");
                    Take();
                    // From here on every field goes into k.each: 'fields count, each width,
                    // height' puts count into k.fields and both width and height into k.each.
                    each = true;
                }
                AstField f;
                f.loc = Cur().loc;
                // Field names are a namespace of their own: any word but
                // 'each' names a field ('group', 'default', ...).
                if (Is(Tok::Word) && Cur().text != "each" && Keywords().count(Cur().text))
                    f.name = Take().text;
                else
                    f.name = Name("for a field");
                if (Is(Tok::Colon)) {
                    Take();
                    SrcLoc at = Cur().loc;
                    f.type = Name("for the field's type");
                    static const std::set<std::string> kTypes = {"u8",  "u16", "u32",  "i8",
                                                                 "i16", "i32", "be16", "be32"};
                    if (!kTypes.count(f.type))
                        Fail(at, "unknown field type '" + f.type +
                                     "' (u8, u16, u32, i8, i16, i32, be16, be32)");
                }
                if (IsWord("in")) {
                    Take();
                    f.unit = Unit();
                }
                // A field without 'in' takes the key's unit, which is known by now because 'unit'
                // must be written before 'fields'. It stays null if the key has none.
                if (f.unit == nullptr) f.unit = k.unit;
                (each ? k.each : k.fields).push_back(std::move(f));
            } while (Is(Tok::Comma) && (Take(), true));
        }
        const bool tree = Is(Tok::Equals);
        // k is moved away on the next line, so the number and the test for '=' are saved first.
        const int64_t key = k.key;
        // Stored before the tree is parsed: if the tree has a fault, the declaration of the key
        // itself is still kept.
        out_.keyDecls.push_back(std::move(k));
        if (!tree) return;
        // The declaration is also the key's tree.
        Take();
        AstDecl d;
        d.loc = loc;
        d.db = db_;
        d.kind = AstDecl::Kind::Key;
        d.keys.push_back(key);
        d.keyLocs.push_back(keyLoc);
        // The key was given by number, so the name is empty; it is pushed all the same to keep
        // keyNames in step with keys and keyLocs.
        d.keyNames.push_back(AstName{});
        // The same preparation as in TreeDecl, again before Node is called.
        defaultKey_ = key;
        defaultKeyName_ = AstName{};
        defaultKeyLoc_ = keyLoc;
        d.node = Node();
        out_.decls.push_back(std::move(d));
    }

    void ItemList(SrcLoc loc) {
        AstItemList l;
        l.loc = loc;
        l.id = IndexRef("list id", l.idName, nullptr);
        Expect(Tok::LBrace, "to open the item list");
        while (!Is(Tok::RBrace)) {
            AstItemList::Item item;
            item.loc = Cur().loc;
            if (Is(Tok::Word)) {
                item.idName.loc = Cur().loc;
                item.idName.name = Name("for an item");
                // -1 lies outside the range of item ids and says that idName holds the name.
                item.id = -1;
            } else {
                item.id = Ranged("item id", 0, 0xFFFF, &item.loc);
            }
            Expect(Tok::Colon, "between an item id and its value");
            // An unsigned 32-bit range: 0xFFFFFFFF stays 4294967295 here and negative numbers are
            // refused, unlike the values of a setting.
            item.value = Ranged("item value", 0, 0xFFFFFFFFll);
            l.items.push_back(item);
            // The comma is optional. A missing closing brace still ends the loop, because the end
            // token is not a number and fails as an item id.
            if (Is(Tok::Comma)) Take();
        }
        Take();
        out_.itemLists.push_back(std::move(l));
    }

    void ComponentSet(SrcLoc loc) {
        AstComponentSet s;
        s.loc = loc;
        s.key = KeyRef(s.keyName, &s.keyLoc);
        Expect(Tok::LBrace, "to open the component set");
        while (!Is(Tok::RBrace)) {
            // The '@' is optional and makes no difference; either way the name is stored as a
            // reference with its own position.
            if (Is(Tok::At)) Take();
            SrcLoc at = Cur().loc;
            s.names.emplace_back(Name("for a component node"), at);
            if (Is(Tok::Comma)) Take();
        }
        Take();
        out_.componentSets.push_back(std::move(s));
    }

    void PrintModes(SrcLoc loc) {
        // Tested before anything is read. The table is stored only when complete, so a first table
        // with a fault does not make a second one fail here.
        if (out_.printModes) Fail(loc, "a second print_modes table; the image has one");
        AstPrintModes pm;
        pm.loc = loc;
        Expect(Tok::LBrace, "to open the print-mode table");
        while (!Is(Tok::RBrace)) {
            if (IsWord("block")) {
                Block(pm);
            } else if (IsWord("row")) {
                AstRow r;
                r.loc = Take().loc;
                // A row is six match values, a colon and four block indexes. Their ten positions
                // share one array: 0 to 5 for the match values, 6 to 9 for the indexes.
                for (int i = 0; i < 6; ++i) {
                    if (i > 0) Expect(Tok::Comma, "between match values");
                    r.match[static_cast<size_t>(i)] =
                        Ranged("match value", -32768, 32767, &r.locs[static_cast<size_t>(i)]);
                }
                Expect(Tok::Colon, "between the match values and the block indexes");
                for (int i = 0; i < 4; ++i) {
                    if (i > 0) Expect(Tok::Comma, "between block indexes");
                    r.index[static_cast<size_t>(i)] =
                        Ranged("block index", 0, 0xFFFF, &r.locs[static_cast<size_t>(6 + i)]);
                }
                pm.rows.push_back(r);
            } else {
                Fail(Cur().loc,
                     "'block' or 'row' expected in the print-mode table, found " + Found());
            }
        }
        Take();
        out_.printModes = std::move(pm);
    }

    // Writes the low byte first, whatever the host's byte order: 0x1234 with width 2 gives 34 12,
    // and -2 gives FE FF. The shift is done on an unsigned copy, where negative values are well
    // defined.
    static void Put(std::vector<uint8_t>& bytes, int offset, int width, int64_t v) {
        for (int i = 0; i < width; ++i)
            bytes[static_cast<size_t>(offset + i)] =
                static_cast<uint8_t>((static_cast<uint64_t>(v) >> (8 * i)) & 0xFF);
    }

    // Builds the block's bytes directly: the part fixes their number, and each named field writes
    // at its own offset. Fields may come in any order, and those left out stay zero.
    void Block(AstPrintModes& pm) {
        AstBlock b;
        b.loc = Take().loc;
        SrcLoc letterLoc = Cur().loc;
        std::string letter = Name("for the block letter (a, b, c or d)");
        if (letter.size() != 1 || letter[0] < 'a' || letter[0] > 'd')
            Fail(letterLoc, "block letter '" + letter + "': a, b, c or d expected");
        // a to d become 0 to 3, the index into the table of parts and into pm.blocks.
        b.letter = letter[0] - 'a';
        b.index = Ranged("block index", 0, 0xFFFF);
        const auto part = static_cast<uint32_t>(b.letter);
        b.bytes.assign(kvz::kPrintModeParts[part].size, 0);
        Expect(Tok::LBrace, "to open the block");
        std::set<int> written;  // byte offsets already given a value
        // Claims a range of bytes and fails when one is already claimed. That catches a field
        // given twice and also a single field given besides the group that contains it.
        auto mark = [&](SrcLoc at, const std::string& name, int offset, int width) {
            for (int i = offset; i < offset + width; ++i)
                if (!written.insert(i).second)
                    Fail(at, "field " + name + " overlaps a field already given");
        };
        while (!Is(Tok::RBrace)) {
            SrcLoc at = Cur().loc;
            if (!Is(Tok::Word)) Fail(at, "a block field expected, found " + Found());
            // Uses Take instead of Name because 'bytes' is a keyword, and Name would refuse it.
            std::string field = Take().text;
            const BlockField f = FindBlockField(part, field);
            if (f.first == nullptr) {
                if (OpaqueBlock(part))
                    Fail(at, "blocks b and d have no named fields; write bytes <...>");
                Fail(at, "block " + letter + " has no field '" + field + "'");
            }
            const int offset = f.first->offset, width = f.first->width;
            if (f.first->form == kvz::PMF_TEXT) {
                std::string s = TextOrBytes("for the table file name");
                // A name of exactly the field's width is accepted and then has no zero byte after
                // it within the field.
                if (s.size() > f.first->width)
                    Fail(at, "table file name of " + std::to_string(s.size()) + " bytes exceeds " +
                                 std::to_string(width));
                // Claims the full width even when the name is shorter; the remaining bytes stay
                // zero.
                mark(at, field, offset, width);
                for (size_t i = 0; i < s.size(); ++i)
                    b.bytes[static_cast<size_t>(offset) + i] = static_cast<uint8_t>(s[i]);
                continue;
            }
            if (f.first->form == kvz::PMF_BYTES) {
                std::string s = TextOrBytes("for the block's bytes");
                if (s.size() > f.first->width)
                    Fail(at, "block of " + std::to_string(s.size()) + " bytes exceeds " +
                                 std::to_string(width));
                // Claims only the bytes written, since fewer than the field's width may be given.
                mark(at, field, offset, static_cast<int>(s.size()));
                for (size_t i = 0; i < s.size(); ++i)
                    b.bytes[static_cast<size_t>(offset) + i] = static_cast<uint8_t>(s[i]);
                continue;
            }
            // A group claims its whole run before the values are read: three fields of 2 bytes
            // claim 6 bytes from the first field's offset.
            mark(at, field, offset, width * f.count);
            for (int i = 0; i < f.count; ++i) {
                if (i > 0) Expect(Tok::Comma, "between the values of a field");
                // Each range joins the signed and unsigned readings of a width: -1 and 65535 both
                // fit and both store FF FF.
                int64_t v = width == 2 ? Ranged("16-bit field value", -32768, 65535)
                                       : Ranged("32-bit field value", kInt32Min, 0xFFFFFFFFll);
                Put(b.bytes, offset + i * width, width, v);
            }
        }
        Take();
        pm.blocks[b.letter].push_back(std::move(b));
    }

    std::string TextOrBytes(const char* context) {
        // Byte strings pass through DataString as well, because they can contain quoted parts.
        if (Is(Tok::String) || Is(Tok::Bytes)) return DataString(Take());
        Fail(Cur().loc,
             std::string("a string or a byte string expected ") + context + ", found " + Found());
    }

    // ---- nodes ----------------------------------------------------------------
    // One more level of node nesting for as long as it lives; a level beyond
    // kMaxNesting is an error at the node that opens it.
    class Nest {
      public:
        // Each node level is a level of C++ recursion, so the limit also bounds the call stack.
        // Failing before the count goes up keeps it balanced, since the destructor of an object
        // that was never finished does not run.
        Nest(Parser& p, SrcLoc at) : p_(p) {
            if (p_.nesting_ >= kMaxNesting)
                p_.Fail(at,
                        "nodes nested more than " + std::to_string(kMaxNesting) + " levels deep");
            ++p_.nesting_;
        }
        // Runs also while ParseAbort unwinds, so the next declaration starts again at level 0.
        ~Nest() { --p_.nesting_; }
        Nest(const Nest&) = delete;
        Nest& operator=(const Nest&) = delete;

      private:
        Parser& p_;
    };

    // Parses one node of any kind, with its optional label, and returns the owning pointer. Group,
    // filter and switch call back into it for their children; whatever is no known construct goes
    // to Leaf, which has the final error message.
    AstPtr Node() {
        Nest nest(*this, Cur().loc);
        auto n = std::make_unique<AstNode>();
        n->db = db_;
        // A label needs the colon as well as the word; 'NAME =' is a leaf's key instead. The
        // keyword test leaves constructs to the branches below.
        if (Is(Tok::Word) && Next().kind == Tok::Colon && !Keywords().count(Cur().text)) {
            n->labelLoc = Cur().loc;
            n->label = Take().text;
            Take();
        }
        // Taken after the label, so the node's position is that of its own first token, and the
        // label keeps its own.
        n->loc = Cur().loc;
        if (Is(Tok::At)) {
            Take();
            n->kind = AstNode::Kind::Ref;
            // Only the name is stored. The node it refers to may be written further down or in
            // another file.
            n->refName = Name("after '@'");
        } else if (IsWord(kvz::NodeKindKeyword(kvz::NK_GROUP))) {
            Take();
            n->kind = AstNode::Kind::Group;
            Children(*n, "group");
        } else if (IsWord(kvz::NodeKindKeyword(kvz::NK_SETTING_FILTER))) {
            Take();
            Filter(*n);
        } else if (IsWord("switch")) {
            Take();
            Switch(*n);
        } else if (IsWord(kvz::NodeKindKeyword(kvz::NK_GUARDED_GROUP))) {
            // Filter handles 'when' itself, so it arrives here only when it is out of place.
            Fail(n->loc, "'when' stands only inside a filter");
        } else {
            Leaf(*n);
        }
        return n;
    }

    // Reads nodes up to the closing brace. They follow each other without a separator, and an
    // empty pair of braces gives a node without children.
    void Children(AstNode& n, const char* what) {
        Expect(Tok::LBrace, (std::string("to open the ") + what).c_str());
        while (!Is(Tok::RBrace)) {
            if (Is(Tok::End)) Fail(Cur().loc, std::string("'}' expected to close the ") + what);
            n.children.push_back(Node());
        }
        Take();
    }

    // A filter mixes guarded groups, written with 'when', and plain nodes in any order; their
    // order is kept in children.
    void Filter(AstNode& n) {
        n.kind = AstNode::Kind::Filter;
        ExpectWord("setting", "after 'filter'");
        n.selector = IndexRef("setting index", n.selectorName, &n.selectorLoc);
        Expect(Tok::LBrace, "to open the filter");
        while (!Is(Tok::RBrace)) {
            if (Is(Tok::End)) Fail(Cur().loc, "'}' expected to close the filter");
            bool labelled =
                Is(Tok::Word) && Next().kind == Tok::Colon && !Keywords().count(Cur().text);
            // Whether a labelled child is a guarded group shows only after the label, two tokens
            // on. The place is kept so that the label can be read again.
            size_t save = pos_;
            if (labelled) {
                // Moves the position directly, past a word and a colon. Neither is a brace, so the
                // depth that Take maintains is not affected.
                pos_ += 2;
            }
            if (IsWord(kvz::NodeKindKeyword(kvz::NK_GUARDED_GROUP))) {
                // Guarded groups are built here without a call to Node, so they have to count
                // their own nesting level.
                Nest nest(*this, Cur().loc);
                auto g = std::make_unique<AstNode>();
                g->db = db_;
                if (labelled) {
                    g->label = toks_[save].text;
                    g->labelLoc = toks_[save].loc;
                }
                g->loc = Take().loc;
                g->kind = AstNode::Kind::Guarded;
                if (Is(Tok::Word)) {
                    // A named guard is looked up later; only a written number is checked against
                    // the range here.
                    g->guardName.loc = Cur().loc;
                    g->guardName.name = Name("for a guard value");
                } else {
                    g->guard = Ranged("guard value", 0, 0xFFFF);
                }
                Children(*g, "guarded group");
                n.children.push_back(std::move(g));
            } else {
                // Back to the label, so that Node reads it as part of the child.
                pos_ = save;
                n.children.push_back(Node());
            }
        }
        Take();
    }

    void Switch(AstNode& n) {
        n.kind = AstNode::Kind::Switch;
        SrcLoc at = Cur().loc;
        // The word after 'switch' names the kind; a setting switch with
        // 'mask' is a masked switch.
        uint32_t kind = 0;
        std::vector<std::string> words;
        for (uint32_t k = 1; k <= kvz::kLastNodeKind; ++k) {
            // The masked switch is not chosen by this word: it is written as a setting switch
            // followed by 'mask', which is handled below.
            if (!kvz::IsSwitchKind(k) || kvz::KindInfo(k).operand == kvz::OperandRole::MASK_NODE)
                continue;
            // The first kind whose keyword matches is kept, while the loop runs on to collect all
            // the words for the message.
            if (kind == 0 && IsWord(kvz::NodeKindKeyword(k))) kind = k;
            words.push_back(std::string("'") + kvz::NodeKindKeyword(k) + "'");
        }
        if (kind == 0) {
            std::string list;
            // Joins the words with commas and an 'or' before the last one, as in "'x', 'y' or
            // 'z'".
            for (size_t i = 0; i < words.size(); ++i)
                list += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
            std::vector<std::string> plain;
            for (uint32_t k = 1; k <= kvz::kLastNodeKind; ++k)
                if (kvz::IsSwitchKind(k) && kvz::KindInfo(k).operand != kvz::OperandRole::MASK_NODE)
                    plain.push_back(kvz::NodeKindKeyword(k));
            Fail(at, list + " expected after 'switch', found " + Found() +
                         (Is(Tok::Word) ? DidYouMean(Cur().text, plain) : ""));
        }
        Take();
        n.switchKind = kind;
        if (kvz::SelectorOf(kind) == kvz::SelectorSource::LOCALE) {
            // 'locale' is followed by no number, so the selector is a fixed source and its
            // position is that of the word itself.
            n.selector = kvz::kLocaleCountrySource;
            n.selectorLoc = at;
        } else {
            const kvz::SelectorSource source = kvz::SelectorOf(kind);
            if (source == kvz::SelectorSource::PRINTER_DATA)
                n.selector = Ranged(SelectorWhat(source), 0, 0xFFFF, &n.selectorLoc);
            else
                n.selector = IndexRef(SelectorWhat(source), n.selectorName, &n.selectorLoc);
        }
        // The mask is accepted only after a setting selector. Elsewhere the word is left alone,
        // and the missing '{' is reported.
        if (IsWord(kvz::NodeKindKeyword(kvz::NK_SWITCH_MASKED)) &&
            kvz::SelectorOf(kind) == kvz::SelectorSource::SETTING) {
            Take();
            n.switchKind = kvz::NK_SWITCH_MASKED;
            n.mask = Ranged("mask", kInt32Min, 0xFFFFFFFFll);
            // A mask is kept as an unsigned 32-bit pattern: -1 becomes 4294967295, the same as
            // 0xFFFFFFFF.
            if (n.mask < 0) n.mask += int64_t{1} << 32;
        }
        Expect(Tok::LBrace, "to open the switch");
        while (!Is(Tok::RBrace)) {
            if (Is(Tok::End)) Fail(Cur().loc, "'}' expected to close the switch");
            // Collects the labels that stand before one colon, as in 'case 1, 3..5, 9:', which
            // makes three entries for the same node.
            std::vector<AstCase> group;
            if (IsWord("default")) {
                AstCase c;
                c.kind = AstCase::Kind::Default;
                // 'default' stands alone; it cannot be combined with other labels before the same
                // colon.
                c.loc = Take().loc;
                group.push_back(c);
            } else if (IsWord("case")) {
                Take();
                do {
                    AstCase c;
                    c.loc = Cur().loc;
                    if (Is(Tok::String)) {
                        c.kind = AstCase::Kind::String;
                        c.label = DataString(Take());
                    } else {
                        c.value = ValueRef("case value", c.valueName);
                        if (Is(Tok::DotDot)) {
                            Take();
                            c.kind = AstCase::Kind::Range;
                            // The lower bound was stored in value above. Either bound may be a
                            // name, so their order cannot be judged here.
                            c.high = ValueRef("range bound", c.highName);
                        }
                    }
                    group.push_back(c);
                } while (Is(Tok::Comma) && (Take(), true));
            } else {
                Fail(Cur().loc, "'case' or 'default' expected in a switch, found " + Found());
            }
            Expect(Tok::Colon, "before the case's node");
            n.targets.push_back(Node());
            for (AstCase& c : group) {
                // Cases point to the node without owning it; targets owns it. Growing targets
                // moves the owning pointers but not the nodes, so these addresses stay valid.
                c.target = n.targets.back().get();
                n.cases.push_back(c);
            }
        }
        Take();
    }

    // Reads an optional 'KEY =' and then one value, trying the forms in order. Number and
    // derivation come before the keywords, and each form returns by itself, so reaching the end
    // means that nothing matched.
    void Leaf(AstNode& n) {
        n.kind = AstNode::Kind::Leaf;
        n.key = defaultKey_;
        n.keyName = defaultKeyName_;
        // Key 0 is valid, so the test is >= 0; a default given by name has the number -1 and is
        // recognized by its name. Without a default the position is that of the leaf.
        n.keyLoc = defaultKey_ >= 0 || !defaultKeyName_.empty() ? defaultKeyLoc_ : Cur().loc;
        if ((Is(Tok::Number) || (Is(Tok::Word) && !Keywords().count(Cur().text))) &&
            Next().kind == Tok::Equals) {
            // Clears the default's name first: KeyRef does not touch it for a number, and the leaf
            // would otherwise keep the wrong key's name.
            n.keyName = AstName{};
            n.key = KeyRef(n.keyName, &n.keyLoc);
            Take();
        }
        n.loc = Cur().loc;
        const Token& t = Cur();
        if (t.kind == Tok::Number || t.kind == Tok::LBracket) {
            // Null means that no kind was written, so the narrowest one that fits is chosen later.
            NumberList(n, nullptr);
            if (IsWord("as")) {
                Take();
                Derivation(n);
            }
            return;
        }
        // Recognized by its second word, 'of', before the keywords are tried: 'page_length of
        // size' is a derivation without numbers of its own.
        if (t.kind == Tok::Word && Next().kind == Tok::Word && Next().text == "of") {
            Derivation(n);
            return;
        }
        if (t.kind == Tok::String) {
            n.leafKind = kvz::NK_TEXT;
            n.bytes = DataString(Take());
            // Quoted text is stored with its closing zero byte, so "AB" takes three bytes.
            n.bytes.push_back('\0');
            return;
        }
        if (t.kind == Tok::Word) {
            for (uint32_t k : kvz::kNumberKindsNarrowestFirst) {
                // A kind's keyword before the numbers fixes the kind instead of leaving it to the
                // values.
                if (t.text == kvz::NodeKindKeyword(k)) {
                    Take();
                    NumberList(n, &kvz::KindInfo(k));
                    return;
                }
            }
            if (t.text == kvz::NodeKindKeyword(kvz::NK_TEXT)) {
                Take();
                n.leafKind = kvz::NK_TEXT;
                bool quoted = Is(Tok::String);
                if (quoted && Cur().utf8) DataString(Cur());
                n.bytes = TextOrBytes("after 'text'");
                // A byte string is taken exactly as written: 'text "AB"' stores 41 42 00, while
                // 'text <41 42>' stores 41 42.
                if (quoted) n.bytes.push_back('\0');
                return;
            }
            if (t.text == kvz::NodeKindKeyword(kvz::NK_BYTES)) {
                Take();
                n.leafKind = kvz::NK_BYTES;
                n.bytes = TextOrBytes("after 'bytes'");
                return;
            }
            if (t.text == kvz::NodeKindKeyword(kvz::NK_COMPUTED)) {
                Take();
                n.leafKind = kvz::NK_COMPUTED;
                if (Is(Tok::Number)) {
                    // A written id is checked only for its range; a name must be one of the known
                    // computed values.
                    n.computedId = static_cast<uint32_t>(Ranged("computed-value id", 0, 0xFFFF));
                } else {
                    SrcLoc at = Cur().loc;
                    std::string name = Name("after 'computed'");
                    auto id = ComputedIdFromName(name);
                    if (!id) {
                        std::vector<std::string> names;
                        // Goes through the ids and skips those without a name, so that only names
                        // that can be written are suggested.
                        for (uint32_t c = 0; c <= 0xFF; ++c)
                            if (ComputedName(c) != nullptr) names.push_back(ComputedName(c));
                        Fail(at, "unknown computed value '" + name + "'" + DidYouMean(name, names));
                    }
                    n.computedId = *id;
                }
                return;
            }
            // A keyword that is out of place goes on to the general message below, as it is not
            // misspelt.
            if (!Keywords().count(t.text)) {
                // A misspelt word of the language is likelier than a
                // forgotten ':' or '@'.
                std::vector<std::string> words = {"group",    "filter", "switch",
                                                  "computed", "bytes",  "text"};
                for (uint32_t k : kvz::kNumberKindsNarrowestFirst)
                    words.push_back(kvz::NodeKindKeyword(k));
                const std::string hint = DidYouMean(t.text, words);
                Fail(t.loc, "unknown word '" + t.text + "'" +
                                (hint.empty() ? std::string(" (a name needs ':' to label a node "
                                                            "or '@' to refer to one)")
                                              : hint));
            }
        }
        Fail(t.loc, "a node expected, found " + Found());
    }

    // FUNCTION of KEY: a value the compiler derives from another key's answer.
    void Derivation(AstNode& n) {
        // Stores the derivation's name and its source key without checking either; both wait until
        // all declarations are known.
        n.deriveLoc = Cur().loc;
        n.derive = Name("for a derivation (page_command, page_length, page_width)");
        ExpectWord("of", "after the derivation's name");
        n.deriveSourceKey = KeyRef(n.deriveSource, nullptr);
    }

    // A number as written: a signed 32-bit value (hexadecimal bit patterns
    // included), or decimal digits with a fraction and a unit (210mm,
    // 8.5in), converted once the key's unit is known.
    Quantity QuantityValue(SrcLoc* loc) {
        // Splits the token's text into digits and unit. The reference stays valid after Take,
        // since it refers to the token list and not to the current position.
        const Token& t = Cur();
        *loc = t.loc;
        if (!Is(Tok::Number)) Fail(t.loc, "a number expected for value, found " + Found());
        const std::string& s = t.text;
        size_t end = 0;
        if (end < s.size() && (s[end] == '-' || s[end] == '+')) ++end;
        // Hexadecimal has to be recognized first, because its digits a to f would otherwise look
        // like the start of a unit.
        const bool hex =
            s.size() > end + 1 && s[end] == '0' && (s[end + 1] == 'x' || s[end + 1] == 'X');
        while (!hex && end < s.size() &&
               (std::isdigit(static_cast<unsigned char>(s[end])) || s[end] == '.'))
            ++end;
        // No unit follows, so this is a plain 32-bit number; Int32Value reads the token again and
        // takes it.
        if (hex || end == s.size()) {
            if (s.find('.') != std::string::npos)
                Fail(t.loc, "a number with a fraction needs a unit: '" + s + "'");
            Quantity q;
            q.num = Int32Value("value");
            return q;
        }
        Take();
        // 210mm is cut into 210 and mm, and -8.5in into -8.5 and in.
        const std::string digits = s.substr(0, end), unitText = s.substr(end);
        Quantity q;
        q.unit = FindUnit(unitText);
        if (q.unit == nullptr)
            Fail(t.loc, "malformed number '" + s + "': '" + unitText + "' is no unit (" +
                            UnitNames() + ")");
        bool negative = false, point = false;
        int places = 0;
        for (char c : digits) {
            if (c == '-' || c == '+') {
                negative = c == '-';
            } else if (c == '.') {
                if (point) Fail(t.loc, "malformed number '" + s + "'");
                point = true;
            } else {
                // Builds an exact fraction instead of a floating-point number: 8.5 becomes num 85
                // over den 10, and 0.25 becomes 25 over 100.
                q.num = q.num * 10 + (c - '0');
                if (point) {
                    q.den *= 10;
                    ++places;
                }
                // Checked after each digit, like RawNumber's limit. With at most nine places, den
                // is at most 10^9, so neither number can overflow.
                if (q.num > (int64_t{1} << 40) || places > 9)
                    Fail(t.loc, "number '" + s + "' is too long");
            }
        }
        // Refuses a point with no digit after it, such as 8.mm.
        if (point && places == 0) Fail(t.loc, "malformed number '" + s + "'");
        // Applied last, so that the digits are always added to a number that is not negative.
        if (negative) q.num = -q.num;
        return q;
    }

    // The numbers of a leaf; their kind (the one named, else the narrowest
    // that holds them all) is settled once units are converted.
    void NumberList(AstNode& n, const kvz::NodeKindInfo* kind) {
        n.numbers = true;
        n.writtenKind = kind;
        bool bracket = Is(Tok::LBracket);
        if (bracket) Take();
        // '[]' gives an empty list, which is still a number leaf because numbers is set. Without
        // brackets at least one number is needed.
        if (!(bracket && Is(Tok::RBracket))) {
            do {
                SrcLoc at;
                n.quantities.push_back(QuantityValue(&at));
                // quantities, values and valueLocs share their indexes. For 8.5in the value
                // entered here is 85, not yet scaled or converted.
                n.values.push_back(n.quantities.back().num);
                n.valueLocs.push_back(at);
            } while (Is(Tok::Comma) && (Take(), true));
        }
        if (bracket) Expect(Tok::RBracket, "to close the number list");
    }

    const std::vector<Token>& toks_;
    size_t pos_ = 0;
    // Counts braces, not nodes: item lists and print-mode blocks raise it too, but not nesting_.
    int depth_ = 0;    // braces open, for recovery
    int nesting_ = 0;  // nodes open
    Description& out_;
    Diagnostics& diags_;
    DataBase db_ = DataBase::None;
    // -1 with an empty defaultKeyName_ means that the declaration gives no default; -1 with a name
    // means a key that is still to be looked up.
    int64_t defaultKey_ = -1;
    SrcLoc defaultKeyLoc_;
    AstName defaultKeyName_;  // the declaration's key, written by name
};

}  // namespace

// Adds to out instead of replacing it, so the same description can collect several token lists.
// The parser's own state, such as the current data base, does not carry over from one call to the
// next.
void Parse(const std::vector<Token>& tokens, Description& out, Diagnostics& diags) {
    Parser(tokens, out, diags).Run();
}

}  // namespace kvzc
