#include "platform/registry/RegFile.h"
#include "platform/registry/Registry.h"

#include "tests/platform/registry/TestStore.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

namespace qorm {
// Failures show a stored value as its type and bytes.
void PrintTo(const TRegData& data, std::ostream* out)
{
    *out << "type " << data.Type << " " << ::testing::PrintToString(data.Bytes);
}
} // namespace qorm

using qorm::TRegistry;
using qormtest::Child;
using qormtest::TempDir;

namespace {

const std::string kWriter = std::string(QORM_BIN_DIR) + "/registry_writer";
const char* const kKey = "SOFTWARE\\Qorm\\Qorm Remote\\Qor1";

std::string Dword(uint32_t v)
{
    return {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
}

TEST(RegistryConcurrency, TwoProcessesLoseNoValue)
{
    // Locking is under test here, not the disk: keep 1000 flushes off it.
    TempDir dir(true);
    const std::string store = dir.File("registry.reg");
    const auto start = std::chrono::steady_clock::now();
    {
        Child a({kWriter, store, kKey, "A", "500"});
        Child b({kWriter, store, kKey, "B", "500"});
        a.ReadAll();
        b.ReadAll();
        ASSERT_EQ(a.Wait(), 0);
        ASSERT_EQ(b.Wait(), 0);
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start).count();
    RecordProperty("milliseconds_for_1000_writes", int(ms));

    // One parse of the file checks all 1000, straight from the text the two writers left.
    qorm::RegDocument doc;
    doc.Merge(qormtest::ReadFile(store), store);
    const qorm::RegKey* key = doc.FindKey(kKey);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->values.size(), 1000u);
    for (const char* prefix : {"A", "B"}) {
        for (int i = 0; i < 500; ++i) {
            const qorm::RegValue* v = key->FindValue(prefix + std::to_string(i));
            ASSERT_NE(v, nullptr) << prefix << i;
            ASSERT_EQ(v->type, qorm::regDword);
            ASSERT_EQ(v->data, Dword(i * 7)) << prefix << i;
        }
    }
    TRegistry reg(store);
    ASSERT_TRUE(reg.OpenKeyReadOnly(kKey));
    EXPECT_EQ(reg.ReadInteger("A499"), 499 * 7);
    EXPECT_EQ(reg.ReadInteger("B0"), 0);
}

TEST(RegistryConcurrency, WriterKilledMidwayLeavesAParsableStoreWithEverythingItWrote)
{
    TempDir dir;
    const std::string store = dir.File("registry.reg");
    // Kill at a few different points; each round starts from what the last one left.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const std::string prefix = "K" + std::to_string(round) + "_";
        const int killAfter = 15 + 20 * round;
        int acknowledged = -1;
        {
            Child writer({kWriter, store, kKey, prefix, "100000"});
            std::string line;
            while (acknowledged + 1 < killAfter && writer.ReadLine(line))
                acknowledged = std::stoi(line);
            writer.Kill();
            // Every index printed before the kill was written before it was printed.
            while (writer.ReadLine(line))
                acknowledged = std::stoi(line);
            EXPECT_EQ(writer.Wait(), 128 + SIGKILL);
        }
        ASSERT_GE(acknowledged, killAfter - 1);

        TRegistry reg(store);
        ASSERT_TRUE(reg.OpenKeyReadOnly(kKey));  // throws if the file no longer parses
        for (int i = 0; i <= acknowledged; ++i)
            ASSERT_EQ(reg.ReadInteger(prefix + std::to_string(i)), i * 7) << i;
        // The lock died with the writer: the next write goes through.
        ASSERT_TRUE(reg.OpenKey(kKey, false));
        reg.WriteString("After" + std::to_string(round), "ok");
        EXPECT_EQ(reg.ReadString("After" + std::to_string(round)), "ok");
    }
}

// Deterministic: the writer is stopped exactly between writing its new text and replacing the
// store with it, and killed there. The store must still be the text before that write, byte
// for byte, and parse with every value acknowledged before; the next writer goes through.
TEST(RegistryConcurrency, WriterKilledBetweenWriteAndRenameLeavesTheStoreBefore)
{
    TempDir dir;
    const std::string store = dir.File("registry.reg");
    for (int hold : {0, 1, 7}) {
        SCOPED_TRACE(hold);
        const std::string prefix = "H" + std::to_string(hold) + "_";
        std::string before;
        {
            Child writer({kWriter, store, kKey, prefix, std::to_string(hold + 1), std::to_string(hold)});
            std::string line;
            bool held = false;
            while (writer.ReadLine(line)) {
                if (line == "held " + std::to_string(hold)) {
                    held = true;
                    break;
                }
            }
            ASSERT_TRUE(held);
            before = qormtest::ReadFile(store); // the writer waits: nothing can change it now
            writer.Kill();
            EXPECT_EQ(writer.Wait(), 128 + SIGKILL);
        }
        EXPECT_EQ(qormtest::ReadFile(store), before);
        const std::string held = prefix + std::to_string(hold);
        EXPECT_EQ(before.find("\"" + held + "\""), std::string::npos) << before;

        TRegistry reg(store);
        const bool keyThere = reg.OpenKeyReadOnly(kKey); // throws if the store does not parse
        ASSERT_TRUE(keyThere || hold == 0);
        for (int i = 0; i < hold; ++i)
            ASSERT_EQ(reg.ReadInteger(prefix + std::to_string(i)), i * 7) << i;
        if (keyThere)
            EXPECT_FALSE(reg.ValueExists(held));
        // The lock died with the writer: the next write goes through.
        ASSERT_TRUE(reg.OpenKey(kKey, true));
        reg.WriteInteger(held, 1);
        EXPECT_EQ(reg.ReadInteger(held), 1);
    }
}

// A read-modify-write reaches for the store while another process is inside its own write of the
// value (this process having read the store before): it must work on what that write stored.
TEST(RegistryConcurrency, AChangeThatWaitsForAnotherWriterWorksOnWhatThatWriterStored)
{
    using qorm::TRegData;
    struct Case {
        const char* what;
        std::optional<TRegData> expected; // compare-and-set; nothing: exchange
        std::optional<TRegData> data;
        std::optional<TRegData> result; // what exchange replaced; compare-and-set: whether it set
        std::optional<TRegData> after;
    } cases[] = {
        {"exchange", std::nullopt, TRegData::Integer(3), TRegData::Integer(2), TRegData::Integer(3)},
        {"compare-and-set on the value read before", TRegData::Integer(1), TRegData::Integer(3), std::nullopt, TRegData::Integer(2)},
        {"compare-and-set on the other's value", TRegData::Integer(2), TRegData::Integer(3), TRegData{}, TRegData::Integer(3)},
        {"compare-and-remove on the other's value", TRegData::Integer(2), std::nullopt, TRegData{}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string store = dir.File("registry.reg");
        TRegistry reg(store);
        ASSERT_TRUE(reg.OpenKey(kKey, true));
        reg.WriteInteger("RefreshInterval", 1);
        ASSERT_EQ(reg.ReadInteger("RefreshInterval"), 1);
        std::optional<TRegData> result;
        ASSERT_NO_FATAL_FAILURE(qormtest::RunWhileAnotherWriteIsUnderWay(
            store, std::string("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\") + kKey + "]\n\"RefreshInterval\"=dword:00000002\n",
            [&] {
                if (!c.expected)
                    result = reg.ExchangeData("RefreshInterval", *c.data);
                else if (reg.CompareAndSetData("RefreshInterval", c.expected, c.data))
                    result = TRegData{};
            }));
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(reg.ValueExists("RefreshInterval"), c.after.has_value());
        if (c.after) {
            EXPECT_EQ(TRegData::Integer(reg.ReadInteger("RefreshInterval")), *c.after);
        }
    }
}

TEST(RegistryConcurrency, InitialContentWaitingForAnotherWriterIsNotMergedOverWhatItStored)
{
    const std::string defaults = std::string("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\") + kKey +
                                 "]\n\"RefreshInterval\"=dword:00000064\n\"Label1\"=\"In 1\"\n";
    TempDir dir;
    const std::string store = dir.File("registry.reg");
    bool merged = true;
    ASSERT_NO_FATAL_FAILURE(qormtest::RunWhileAnotherWriteIsUnderWay(
        store, std::string("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\") + kKey + "]\n\"RefreshInterval\"=dword:00000002\n",
        [&] { merged = TRegistry::ImportText(defaults, "the defaults", store, kKey); }));
    EXPECT_FALSE(merged);
    TRegistry reg(store);
    ASSERT_TRUE(reg.OpenKeyReadOnly(kKey));
    EXPECT_EQ(reg.ReadInteger("RefreshInterval"), 2);
    EXPECT_FALSE(reg.ValueExists("Label1"));

    // Into a store without the key, the content goes in.
    TempDir fresh;
    const std::string empty = fresh.File("registry.reg");
    EXPECT_TRUE(TRegistry::ImportText(defaults, "the defaults", empty, kKey));
    TRegistry filled(empty);
    ASSERT_TRUE(filled.OpenKeyReadOnly(kKey));
    EXPECT_EQ(filled.ReadInteger("RefreshInterval"), 100);
    EXPECT_EQ(filled.ReadString("Label1"), "In 1");
}

} // namespace
