// SPDX-License-Identifier: MIT
// The vector parser: what a line means, and that a faulty line is refused
// with its place; the runner: that it notices an export breaking the size
// protocol.
#include <gtest/gtest.h>

#include <cstring>

#include "runner.h"

namespace kvz::conformance {
namespace {

// ADD_FAILURE marks the test as failed but does not stop it, so the vectors that did parse are
// still returned. Callers check the size or use at(0) before relying on one.
std::vector<Vector> ParseOk(const std::string& text) {
    std::vector<Vector> vectors;
    std::vector<ParseError> errors;
    ParseVectors(text, "t.vec", &vectors, &errors);
    for (const ParseError& e : errors) ADD_FAILURE() << Describe(e.where) << ": " << e.message;
    return vectors;
}

// Four vectors cover the fields between them. The first is spread over three physical lines, and
// comment lines, an empty line and a trailing comment must add nothing.
TEST(VectorFormat, ReadsEveryField) {
    auto vectors = ParseOk(
        "# comment line\n"
        "\n"
        "db=sm key=0x00016007 s5=0xFFFFFFFF s12=-5 settings=20 t1=\"NO,BK\" t3=null \\\n"
        "   printer=\"P 1\" open=handle data:\"Vtq A\"=258 data:\"B\"=hex:01 \\\n"
        "   time=2024-02-29T23:59:07 country=\"81\" expect=DB_OK size=12 i32=1,*,0x80000001 "
        "# trailing comment\n"
        "db=root key=2 expect=DB_OK size=10 text=\"1.62\"\n"
        "db=mnt key=0x300B s0=2 expect=DB_OK size=4 bytes=\"\\n#\\x41\\0\"\n"
        "db=lm key=0x2001 settings=none strings=none country=fail expect=DB_NO_STRING_SETTING\n");
    // Must be an ASSERT, since the checks below index vectors directly.
    ASSERT_EQ(vectors.size(), 4u);
    const Vector& v = vectors[0];
    EXPECT_EQ(v.where.line, 3);
    EXPECT_EQ(v.dataBase, 5);
    EXPECT_EQ(v.key, 0x00016007u);
    EXPECT_EQ(v.settings.at(5), -1);
    EXPECT_EQ(v.settings.at(12), -5);
    EXPECT_EQ(*v.settingCount.count, 20);
    EXPECT_EQ(*v.strings.at(1), "NO,BK");
    EXPECT_FALSE(v.strings.at(3).has_value());
    EXPECT_EQ(*v.printer, "P 1");
    EXPECT_TRUE(v.openHandle);
    ASSERT_EQ(v.printerData.size(), 2u);
    EXPECT_EQ(v.printerData[0].name, "Vtq A");
    // 258 is 0x102, stored as four bytes with the lowest first; the hex: value after it stays a
    // single byte.
    EXPECT_EQ(v.printerData[0].bytes, (std::vector<uint8_t>{2, 1, 0, 0}));
    EXPECT_EQ(v.printerData[1].bytes, (std::vector<uint8_t>{1}));
    EXPECT_EQ(v.time->year, 2024);
    EXPECT_EQ(v.time->second, 7);
    EXPECT_EQ(*v.country, "81");
    // The star leaves four zero bytes as placeholders, and compare is false for just those four.
    EXPECT_EQ(*v.answer, (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0x80}));
    EXPECT_EQ(v.compare, (std::vector<bool>{1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1}));
    EXPECT_EQ(*vectors[1].answer, (std::vector<uint8_t>{'1', 0, '.', 0, '6', 0, '2', 0, 0, 0}));
    // The # stands inside quotes, so it is data and not the start of a comment. No terminator is
    // added: the final 0 comes from \0.
    EXPECT_EQ(*vectors[2].answer, (std::vector<uint8_t>{'\n', '#', 'A', 0}));
    EXPECT_TRUE(vectors[3].settingCount.isNull);
    EXPECT_TRUE(vectors[3].stringCount.isNull);
    EXPECT_TRUE(vectors[3].countryFails);
}

// Each faulty vector is refused at its line and column, and the lines
// around it still parse.
TEST(VectorFormat, RefusesFaultyLinesWithTheirPlace) {
    // The column counts from 1 and is the exact place expected; says need only occur somewhere in
    // the message.
    struct Case {
        const char* line;
        int column;
        const char* says;
    };
    // Column 1 marks faults of the vector as a whole, such as a missing field. Other cases point
    // at the field's name or its value: s0=1 s0=2 fails at 20, the second name, and s0=2147483648
    // at 18, its number.
    const Case cases[] = {
        {"db=xx key=1 expect=DB_OK size=0", 4, "unknown data base"},
        {"db=root expect=DB_NOT_FOUND", 1, "key= is required"},
        {"key=1 expect=DB_NOT_FOUND", 1, "db= is required"},
        {"db=root key=1", 1, "expect= is required"},
        {"db=root key=1 expect=DB_FINE", 22, "unknown result code"},
        {"db=root key=1 expect=DB_OK", 1, "size= is required"},
        {"db=root key=0x1FFFFFFFF expect=DB_NOT_FOUND", 13, "key from 0"},
        {"db=root key=1 s0=2147483648 expect=DB_NOT_FOUND", 18, "32-bit number"},
        {"db=root key=1 s0=0x100000000 expect=DB_NOT_FOUND", 18, "32-bit number"},
        {"db=root key=1 s0=1 s0=2 expect=DB_NOT_FOUND", 20, "given twice"},
        {"db=root key=1 sx=1 expect=DB_NOT_FOUND", 15, "unknown field"},
        {"db=root key=1 t0=abc expect=DB_NOT_FOUND", 18, "double quotes"},
        {"db=root key=1 t0=\"a\\q\" expect=DB_NOT_FOUND", 18, "unknown escape"},
        {"db=root key=1 t0=\"a\\x4\" expect=DB_NOT_FOUND", 18, "two hexadecimal"},
        {"db=root key=1 t0=\"abc expect=DB_NOT_FOUND", 42, "unterminated string"},
        {"db=root key=1 expect=DB_OK size=3 hex=\"1B 5\"", 39, "odd number"},
        {"db=root key=1 expect=DB_OK size=4 i32=1,x", 39, "32-bit numbers"},
        {"db=root key=1 expect=DB_OK size=8 i32=1", 35, "has 4 bytes but size=8"},
        {"db=root key=1 expect=DB_OK size=2 hex=\"00 00\" bytes=\"ab\"", 47, "only one of"},
        {"db=root key=1 expect=DB_NOT_FOUND text=\"a\"", 35, "only with expect=DB_OK"},
        {"db=root key=1 open=handle expect=DB_NOT_FOUND", 1, "need printer="},
        {"db=root key=1 time=2024-1-1T00:00:00 expect=DB_NOT_FOUND", 20, "YYYY-MM-DD"},
        {"db=root key=1 settings=none s0=1 expect=DB_NOT_FOUND", 1, "settings=none"},
        {"db=root key=1 settings=-1 expect=DB_NOT_FOUND", 24, "count or none"},
        {"db=root key=1 size expect=DB_NOT_FOUND", 15, "name=value"},
        {"db=root key=1 printer=\"P\" data:\"V\"=hex:0 expect=DB_NOT_FOUND", 36, "odd number"},
    };
    for (const Case& c : cases) {
        std::string text = std::string("db=root key=2 expect=DB_NOT_FOUND\n") + c.line +
                           "\ndb=root key=3 expect=DB_NOT_FOUND\n";
        std::vector<Vector> vectors;
        std::vector<ParseError> errors;
        ParseVectors(text, "bad.vec", &vectors, &errors);
        EXPECT_EQ(vectors.size(), 2u) << c.line;
        // One fault must give one error, not a series of follow-up messages; the ASSERT also
        // guards the use of errors[0].
        ASSERT_EQ(errors.size(), 1u) << c.line;
        EXPECT_EQ(errors[0].where.file, "bad.vec");
        EXPECT_EQ(errors[0].where.line, 2) << c.line;
        EXPECT_EQ(errors[0].where.column, c.column) << c.line << ": " << errors[0].message;
        EXPECT_NE(errors[0].message.find(c.says), std::string::npos)
            << c.line << ": " << errors[0].message;
    }
}

// Covers three continuations: a fault on a later physical line, a string carried over a line
// break, and a file that ends while a line is still continued.
TEST(VectorFormat, ContinuedLineReportsThePhysicalLine) {
    std::vector<Vector> vectors;
    std::vector<ParseError> errors;
    ParseVectors("db=root key=1 \\\n  expect=DB_OK \\\n  size=x\n", "c.vec", &vectors, &errors);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].where.line, 3);
    // Counted in the third physical line: two blanks, then size= in columns 3 to 7, so the value x
    // is at 8.
    EXPECT_EQ(errors[0].where.column, 8);

    errors.clear();
    vectors.clear();
    // The join adds blanks inside the quoted hex text, which the hex reader skips, so the answer
    // is still 01 02 03. The # after the closing quote starts a comment again.
    ParseVectors("db=root key=1 expect=DB_OK size=3 hex=\"01 02 \\\n   03\" # c\n", "c.vec",
                 &vectors, &errors);
    EXPECT_TRUE(errors.empty());
    ASSERT_EQ(vectors.size(), 1u);
    EXPECT_EQ(*vectors[0].answer, (std::vector<uint8_t>{1, 2, 3}));

    errors.clear();
    // There is no newline after the backslash; with one, an empty last line would complete the
    // vector instead.
    ParseVectors("db=root key=1 expect=DB_NOT_FOUND \\", "c.vec", &vectors, &errors);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].message.find("end of the file"), std::string::npos);
}

// ---- the runner against stand-in exports --------------------------------

class NoWorld : public World {
  public:
    void Reset() override {}
    bool AddPrinter(const std::u16string&) override { return true; }
    bool SetPrinterData(const std::u16string&, const std::u16string&,
                        const std::vector<uint8_t>&) override {
        return true;
    }
    // Any non-null pointer serves as a handle here, and ClosePrinter ignores it.
    void* OpenPrinter(const std::u16string&) override { return this; }
    void ClosePrinter(void*) override {}
    void SetLocalTime(const VectorTime&) override {}
    void SetCountry(const std::string&) override {}
    void FailCountry() override {}
};

// The answer 01 02 03, with one fault switched on at a time.
enum class Fault {
    None,
    // A null buffer with a large enough size gets DB_OK instead of DB_MORE_DATA.
    NullBufferReadsAsBuffer,
    // The first byte is written even though the call then reports DB_MORE_DATA.
    WritesShortBuffer,
    WritesPastAnswer,
    KeepsOldByte,            // the last byte of the answer is whatever the buffer held
    AnswersWithoutSizeWord,  // a null size word is not refused
};
// A global because StandIn has to match the export's signature and cannot take the fault as a
// parameter. Each change stays in force until the next assignment.
Fault gFault = Fault::None;

// With Fault::None it keeps the protocol: DB_ERROR without a size word; otherwise the size is
// always written, with DB_MORE_DATA for a null or short buffer and DB_OK once the three bytes are
// copied.
int32_t KVZ_CALL StandIn(uint32_t, const AccessContext*, uint32_t bufferSize, uint8_t* buffer,
                         uint32_t* outSize) {
    static const uint8_t kAnswer[3] = {1, 2, 3};
    if (outSize == nullptr) {
        if (gFault != Fault::AnswersWithoutSizeWord) return DB_ERROR;
        if (buffer && bufferSize >= 3) std::memcpy(buffer, kAnswer, 3);
        return DB_OK;
    }
    *outSize = 3;
    // Comes before the size check, so a buffer that is too short is touched as well. In a large
    // enough one the copy below hides it.
    if (gFault == Fault::WritesShortBuffer && buffer && bufferSize > 0) buffer[0] = 1;
    if ((!buffer && gFault != Fault::NullBufferReadsAsBuffer) || bufferSize < 3)
        return DB_MORE_DATA;
    if (!buffer) return DB_OK;
    // The size check above ensures that buffer[2] exists. The fault copies only two bytes unless
    // the third already holds 0xCD, so it shows only when the buffer was filled with something
    // else, such as 00.
    std::memcpy(buffer, kAnswer, gFault == Fault::KeepsOldByte && buffer[2] != 0xCD ? 2 : 3);
    // The size test keeps the stray write inside the caller's buffer, so the fault can be noticed
    // without damaging other memory.
    if (gFault == Fault::WritesPastAnswer && bufferSize > 3) buffer[3] = 0;
    return DB_OK;
}

TEST(VectorRunner, NoticesAnExportBreakingTheSizeProtocol) {
    Exports exports{};
    // Every entry gets the same function, so the data base named in the vector makes no
    // difference.
    for (auto& fn : exports.access) fn = StandIn;
    // The expected bytes equal kAnswer, so any message in the loop below comes from the fault
    // switched on and not from the vector.
    Vector v = ParseOk("db=pa key=0x4001 expect=DB_OK size=3 hex=\"01 02 03\"").at(0);
    NoWorld world;
    const std::pair<Fault, const char*> cases[] = {
        {Fault::NullBufferReadsAsBuffer, "null buffer with a size"},
        {Fault::WritesShortBuffer, "buffer one byte short: the buffer was written"},
        {Fault::WritesPastAnswer, "beyond the answer's size"},
        {Fault::KeepsOldByte, "exact buffer filled with 00: answer 01 02 00 differs"},
        {Fault::AnswersWithoutSizeWord, "exact buffer, no size word: result DB_OK"},
    };
    gFault = Fault::None;
    EXPECT_TRUE(RunVector(v, exports, world).empty());
    for (const auto& [fault, says] : cases) {
        gFault = fault;
        auto messages = RunVector(v, exports, world);
        // One fault may cause several messages, so they are joined and the expected text may occur
        // in any of them.
        std::string all;
        for (const auto& m : messages) all += m + "\n";
        EXPECT_NE(all.find(says), std::string::npos) << all;
    }
    // Back to a correct export, so the mismatch below comes from the vector alone: it expects 04
    // where StandIn gives 03.
    gFault = Fault::None;
    Vector wrong = ParseOk("db=pa key=0x4001 expect=DB_OK size=3 hex=\"01 02 04\"").at(0);
    auto messages = RunVector(wrong, exports, world);
    // Stops here if there are no messages, since messages[0] is read next.
    ASSERT_FALSE(messages.empty());
    EXPECT_NE(messages[0].find("expected 01 02 04"), std::string::npos) << messages[0];
}

}  // namespace
}  // namespace kvz::conformance
