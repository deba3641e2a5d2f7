/*
 * Exercises a record series on its two ways of being filled: by index range, where a record
 * already received is kept, and by key, where records stay sorted. A small packed record carries
 * its own index or key plus a value naming the fill that wrote it, so a test can tell where a
 * record landed and which write won. The tests check the return value (records newly taken), the
 * merged runs of filled indexes, and the count, which covers just the run starting at index 0.
 * Each test locks the series it fills before touching it.
 */
#include "store/DataSeries.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

using store::DataSeries;
using store::FilledRun;

#pragma pack(push, 1)
// Packed, tag is byte 0, key is bytes 1 to 4 and value is bytes 5 to 8, the offsets that the
// partial upserts below pass as numbers. With default alignment the record would take 12 bytes and
// those offsets would be wrong.
struct Rec
{
    std::uint8_t tag;
    std::int32_t key; // at offset 1, as every keyed record's source
    std::int32_t value;
};
#pragma pack(pop)
static_assert(sizeof(Rec) == 9);

// Fields are read by value: a reference to them would be misaligned.
std::int32_t KeyOf(const Rec* r)
{
    return r->key;
}
std::int32_t ValueOf(const Rec* r)
{
    return r->value;
}

std::vector<Rec> Records(std::int32_t first, std::int32_t last, std::int32_t value)
{
    std::vector<Rec> out;
    for (std::int32_t i = first; i <= last; ++i)
        out.push_back(Rec{1, i, value});
    return out;
}

// The source pointer stands for index first, not index 0: for -3 to 2 the first three records are
// passed over and the fourth lands at index 0. Returns how many indexes were newly filled.
std::int32_t Fill(DataSeries<Rec>& s, std::int32_t first, std::int32_t last, std::int32_t value)
{
    const std::vector<Rec> recs = Records(first, last, value);
    return s.FillRange(recs.data(), first, last);
}

TEST(DataSeries, OverlappingFillOnlyFillsTheGap)
{
    DataSeries<Rec> s;
    std::lock_guard lock(s);
    EXPECT_EQ(Fill(s, 0, 200, 1), 201);
    EXPECT_EQ(Fill(s, 200, 400, 2), 200);
    EXPECT_EQ(s.Count(), 401);
    EXPECT_EQ(ValueOf(s.At(200)), 1) << "a received record is never overwritten";
    EXPECT_EQ(ValueOf(s.At(201)), 2);
    EXPECT_EQ(ValueOf(s.At(400)), 2);
    EXPECT_EQ(s.FilledRanges(), (std::vector<FilledRun>{{0, 400}}));
}

TEST(DataSeries, RunNotStartingAtZeroCountsNothingButIsReadable)
{
    DataSeries<Rec> s;
    std::lock_guard lock(s);
    EXPECT_EQ(Fill(s, 400, 599, 7), 200);
    EXPECT_EQ(s.Count(), 0);
    EXPECT_EQ(ValueOf(s.At(450)), 7);
    EXPECT_EQ(KeyOf(s.At(450)), 450);
    EXPECT_EQ(ValueOf(s.At(10)), 0) << "an index outside the runs holds zero bytes";
}

TEST(DataSeries, RunsMergeWhenTheGapIsFilled)
{
    DataSeries<Rec> s;
    std::lock_guard lock(s);
    Fill(s, 0, 9, 1);
    Fill(s, 20, 29, 2);
    EXPECT_EQ(s.FilledRanges(), (std::vector<FilledRun>{{0, 9}, {20, 29}}));
    EXPECT_EQ(s.Count(), 10);
    EXPECT_EQ(Fill(s, 10, 19, 3), 10);
    EXPECT_EQ(s.FilledRanges(), (std::vector<FilledRun>{{0, 29}}));
    EXPECT_EQ(s.Count(), 30);
}

// Pieces in any order end as the same runs and contents as the walk over every index would give.
TEST(DataSeries, PiecesInAnyOrderMatchAReferenceWalk)
{
    struct Piece
    {
        std::int32_t first, last;
    };
    // In the third row the pieces add 11, 90, 20, 9 and 1 new records and end as one run 0 to 130.
    // In the fourth, indexes -3 to -1 are dropped and 6 stays open, leaving 0 to 5 and 7 to 9.
    const std::vector<std::vector<Piece>> orders = {
        {{481, 961}, {0, 480}},
        {{200, 299}, {0, 99}, {100, 199}},
        {{50, 60}, {0, 100}, {90, 120}, {122, 130}, {121, 121}},
        {{5, 5}, {3, 3}, {4, 4}, {7, 9}, {-3, 2}},
        {{1000, 1100}, {10, 20}, {15, 1005}},
    };
    for (const auto& pieces : orders) {
        DataSeries<Rec> s;
        std::lock_guard lock(s);
        std::vector<int> owner(2000, -1); // reference: the piece that filled each index first
        for (std::size_t p = 0; p < pieces.size(); ++p) {
            std::int32_t expected = 0;
            for (std::int32_t i = std::max(pieces[p].first, 0); i <= pieces[p].last; ++i)
                if (owner[std::size_t(i)] < 0) {
                    owner[std::size_t(i)] = int(p);
                    ++expected;
                }
            EXPECT_EQ(Fill(s, pieces[p].first, pieces[p].last, std::int32_t(p)), expected);
        }
        std::vector<FilledRun> runs;
        for (std::int32_t i = 0; i < 2000; ++i) {
            if (owner[std::size_t(i)] < 0)
                continue;
            if (!runs.empty() && runs.back().last == i - 1)
                runs.back().last = i;
            else
                runs.push_back({i, i});
            EXPECT_EQ(ValueOf(s.At(i)), owner[std::size_t(i)]) << "index " << i;
            // Piece 0 writes value 0, as an unfilled record holds too, so the key is what shows
            // that its records really arrived.
            EXPECT_EQ(KeyOf(s.At(i)), i);
        }
        EXPECT_EQ(s.FilledRanges(), runs);
    }
}

TEST(DataSeries, GrowsInBlocksOf512)
{
    DataSeries<Rec> s;
    std::lock_guard lock(s);
    Fill(s, 0, 0, 1);
    EXPECT_EQ(s.Items().size(), 512u);
    Fill(s, 1, 511, 1);
    EXPECT_EQ(s.Items().size(), 512u) << "top 511 is below the size: no growth";
    Fill(s, 512, 512, 1);
    EXPECT_EQ(s.Items().size(), 1024u) << "top 512: (512 / 512 + 1) * 512";
    // 4999 / 512 is 9, so the size is 10 * 512. Items() is the storage, not the number of filled
    // records.
    Fill(s, 4999, 4999, 1);
    EXPECT_EQ(s.Items().size(), 5120u);
}

TEST(DataSeries, PartialBlockWritesWithStride)
{
    // A source of 17-byte entries written into bytes 30.. of 51-byte records (the ranking case).
    struct Big
    {
        std::uint8_t bytes[51];
    };
    std::vector<std::uint8_t> src(3 * 17);
    // The bytes run from 1 to 51, so a zero found in a record means that it was not written.
    for (std::size_t i = 0; i < src.size(); ++i)
        src[i] = std::uint8_t(i + 1);
    DataSeries<Big> s;
    std::lock_guard lock(s);
    // Destination offset 30, source offset 0, and 17 for both block length and stride: record 1
    // takes the values 18 to 34 into its bytes 30 to 46.
    EXPECT_EQ(s.FillRange(src.data(), 0, 2, 30, 17, 0, 17), 3);
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(s.At(r)->bytes[29], 0);
        EXPECT_EQ(s.At(r)->bytes[30], std::uint8_t(r * 17 + 1));
        EXPECT_EQ(s.At(r)->bytes[46], std::uint8_t(r * 17 + 17));
        EXPECT_EQ(s.At(r)->bytes[47], 0);
    }
    EXPECT_EQ(s.FillRange(src.data(), 3, 3, 40, 17, 0, 17), 0) << "a block past the record's end";
}

TEST(DataSeries, UpsertKeepsKeyOrderAndUnwrittenBytes)
{
    DataSeries<Rec> s;
    std::lock_guard lock(s);
    for (std::int32_t key : {30, 10, 20}) {
        const Rec r{9, key, key * 10};
        EXPECT_EQ(s.Upsert(&r, 0, sizeof r, 0), 1);
    }
    EXPECT_EQ(s.mode(), store::kModeKeyed);
    EXPECT_EQ(s.Count(), 3);
    EXPECT_EQ(KeyOf(s.At(0)), 10);
    EXPECT_EQ(KeyOf(s.At(1)), 20);
    EXPECT_EQ(KeyOf(s.At(2)), 30);

    // Replace only the value (bytes 5..8) of key 20; the tag byte keeps its old value.
    const Rec part{1, 20, 777};
    s.Upsert(&part, 5, 4, 5);
    EXPECT_EQ(ValueOf(s.Find(20)), 777);
    EXPECT_EQ(s.Find(20)->tag, 9);
    EXPECT_EQ(s.Find(15), nullptr);
    EXPECT_EQ(s.FilledRanges(), (std::vector<FilledRun>{{0, 2}}));

    // A new key written partly: the rest of its record is zero.
    const Rec fresh{5, 15, 150};
    // The source key 15 places the record, but the key bytes are not copied, so the stored field
    // reads 0 while Find(15) still succeeds: the lookup cannot rely on the record's own key field.
    s.Upsert(&fresh, 5, 4, 5);
    EXPECT_EQ(s.Find(15)->tag, 0);
    EXPECT_EQ(KeyOf(s.Find(15)), 0);
    EXPECT_EQ(ValueOf(s.Find(15)), 150);
    EXPECT_EQ(s.IndexOf(15), 1);
    EXPECT_EQ(s.Count(), 4);
}

TEST(DataSeries, InsertMissingKeepsPresentRecordsAndSorts)
{
    DataSeries<Rec> s;
    std::lock_guard lock(s);
    const Rec held{1, 50, 1};
    s.Upsert(&held, 0, sizeof held, 0);
    const std::vector<Rec> batch = {{2, 70, 2}, {2, 50, 2}, {2, 10, 2}, {2, 70, 3}, {2, 60, 2}};
    // Of the five records, 50 is held already and the second 70 repeats one in the batch, so 70,
    // 10 and 60 are added.
    EXPECT_EQ(s.InsertMissing(std::span<const Rec>(batch), [](const Rec& r) { return r.key; }), 3);
    ASSERT_EQ(s.Count(), 4);
    EXPECT_EQ(KeyOf(s.At(0)), 10);
    EXPECT_EQ(KeyOf(s.At(1)), 50);
    EXPECT_EQ(ValueOf(s.At(1)), 1) << "a present key is left as it is";
    EXPECT_EQ(KeyOf(s.At(3)), 70);
    EXPECT_EQ(ValueOf(s.At(3)), 2) << "the first of equal keys in a batch wins";
}

TEST(DataSeries, AtOutsideModesAndRangesIsTheZeroRecord)
{
    DataSeries<Rec> s;
    std::lock_guard lock(s);
    EXPECT_EQ(s.mode(), store::kModeNone);
    // Addresses are compared, so this shows that the shared zero record itself is returned, not a
    // record that happens to hold zeros.
    EXPECT_EQ(s.At(0), &DataSeries<Rec>::ZeroRecord());
    s.Append(Rec{1, 2, 3});
    EXPECT_EQ(s.At(0), &DataSeries<Rec>::ZeroRecord()) << "Append sets no mode";
    EXPECT_EQ(s.Items().size(), 1u);
    EXPECT_EQ(s.Count(), 0);
    Fill(s, 0, 0, 1);
    EXPECT_EQ(s.At(-1), &DataSeries<Rec>::ZeroRecord());
    EXPECT_EQ(s.At(100000), &DataSeries<Rec>::ZeroRecord());
    const Rec zero{};
    EXPECT_EQ(std::memcmp(&DataSeries<Rec>::ZeroRecord(), &zero, sizeof zero), 0);
}

TEST(DataSeries, ClearAndCopy)
{
    DataSeries<Rec> s;
    std::lock_guard lock(s);
    Fill(s, 0, 9, 4);
    s.setComplete(1);
    s.setBasePeriod(5);

    DataSeries<Rec> copy;
    s.CopyTo(copy);
    EXPECT_EQ(copy.Count(), 10);
    EXPECT_EQ(ValueOf(copy.At(9)), 4);
    EXPECT_EQ(copy.complete(), 1);
    EXPECT_EQ(copy.basePeriod(), 5);

    s.Clear();
    EXPECT_EQ(s.Count(), 0);
    EXPECT_EQ(s.Items().size(), 0u);
    EXPECT_EQ(s.complete(), 0);
    EXPECT_EQ(s.mark(), -1);
    EXPECT_EQ(copy.Count(), 10) << "the copy is independent";
    // Clear must drop the filled runs too, or these five indexes would count as received and be
    // refused.
    EXPECT_EQ(Fill(s, 0, 4, 8), 5) << "after Clear every index can be filled again";
    EXPECT_EQ(ValueOf(s.At(0)), 8);
}

TEST(DataSeries, EmptyOrNegativeRangesCopyNothing)
{
    DataSeries<Rec> s;
    std::lock_guard lock(s);
    Fill(s, 0, 4, 1);
    // The null source shows that neither an empty range nor one wholly below 0 reads it.
    EXPECT_EQ(s.FillRange(nullptr, 5, 4, 0, sizeof(Rec), 0, sizeof(Rec)), 0);
    EXPECT_EQ(s.FillRange(nullptr, -10, -1, 0, sizeof(Rec), 0, sizeof(Rec)), 0);
    EXPECT_EQ(s.FilledRanges(), (std::vector<FilledRun>{{0, 4}}));
}

} // namespace
