/*
 * Pins down the byte layout of the protocol records and the functions that assemble them. Layout
 * tests put a value at each listed offset of a ByteImage, turn the image into the record and read
 * the field back, so a moved, resized or padded member fails under its own name. The assembly
 * tests start from such images and follow a SecurityRecord from NewSecurityRecord through its
 * finance and quote blocks, and further tests check the figures DeriveQuoteFigures works out from
 * the quote. The last ones compare whole ChartBar images byte by byte.
 */
#include "protocol/Records.h"

#include "ByteImage.h"
#include "platform/Gbk.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace protocol;
using protocoltest::ByteImage;
using protocoltest::bytesOf;
using protocoltest::copyOf;

namespace {

// Selects the ByteImage writer and the type a case's value is narrowed to. I8 goes through
// uint8_t, so its values must lie in 0 to 255: 0x82 is stored as 130, while converting a negative
// double would be undefined.
enum class Width
{
    I8,
    I16,
    I32,
    U32,
    F32
};

// One field of a record image: where it lies, how wide, the value put there and how the struct
// reads it back.
template <typename T> struct FieldCase
{
    const char* name;
    std::size_t offset;
    Width width;
    // A double holds every 32-bit integer and every float exactly, so one type serves all widths.
    // F32 values must themselves be exact floats, like 12.5 or 3.75e8; 0.1 would come back as a
    // slightly different double and fail the equality check.
    double value;
    // Returns a double by value, so the comparison binds to a temporary and not to a member at an
    // unaligned address such as offset 31.
    std::function<double(const T&)> read;
};

// Puts every value at its offset in an image of the record's size, copies the image into the
// record and checks that each field reads its own value. Distinct values catch shifted fields.
template <typename T> void expectFieldsAt(std::size_t size, const std::vector<FieldCase<T>>& cases)
{
    // The size catches padding or members behind the last listed field. A mismatch leaves this
    // helper only; the calling test goes on to its next record.
    ASSERT_EQ(sizeof(T), size);
    ByteImage image(size);
    for (const auto& c : cases) {
        switch (c.width) {
        case Width::I8:
            image.u8(c.offset, std::uint8_t(c.value));
            break;
        case Width::I16:
            image.i16(c.offset, std::int16_t(c.value));
            break;
        case Width::I32:
            image.i32(c.offset, std::int32_t(c.value));
            break;
        case Width::U32:
            image.u32(c.offset, std::uint32_t(c.value));
            break;
        case Width::F32:
            image.f32(c.offset, float(c.value));
            break;
        }
    }
    // Built only after all values are written, so if two cases overlap, the later write damages
    // the earlier value and its check can fail.
    const T record = image.as<T>();
    for (const auto& c : cases)
        EXPECT_EQ(c.read(record), c.value) << c.name << " at " << c.offset;
}

} // namespace

TEST(RecordLayout, SecurityRecordReadsEveryBlockAtItsOffset)
{
    // Offsets inside a block follow from its start. The quote block starts at 30, so its last
    // price, at 29 within the block, is found at 59. It is 73 bytes long, which puts the finance
    // block at 103 and the valid flags 45 bytes later, at 148. The three codes differ so that a
    // read from the wrong block is noticed.
    expectFieldsAt<SecurityRecord>(
        172,
        {
            {"base.code", 0, Width::I32, 600036, [](const SecurityRecord& r) { return r.base.code; }},
            {"base.kindBits", 4, Width::I8, 0x82, [](const SecurityRecord& r) { return r.base.kindBits; }},
            {"base.statusFlag", 5, Width::I8, 3, [](const SecurityRecord& r) { return r.base.statusFlag; }},
            {"market", 20, Width::I8, 1, [](const SecurityRecord& r) { return r.market; }},
            {"quote.market", 30, Width::I8, 4, [](const SecurityRecord& r) { return r.quote.market; }},
            {"quote.code", 31, Width::I32, 2594, [](const SecurityRecord& r) { return r.quote.code; }},
            {"quote.last", 59, Width::F32, 12.5, [](const SecurityRecord& r) { return r.quote.last; }},
            {"quote.volume", 71, Width::I32, 123456, [](const SecurityRecord& r) { return r.quote.volume; }},
            {"quote.volumeRatio", 99, Width::F32, 1.25,
             [](const SecurityRecord& r) { return r.quote.volumeRatio; }},
            {"finance.code", 104, Width::I32, 2595, [](const SecurityRecord& r) { return r.finance.code; }},
            {"finance.shareholders", 112, Width::I32, 98765,
             [](const SecurityRecord& r) { return r.finance.shareholders; }},
            {"finance.ttmNetProfit", 144, Width::F32, 3.75e8,
             [](const SecurityRecord& r) { return r.finance.ttmNetProfit; }},
            {"validFlags", 148, Width::I32, 3, [](const SecurityRecord& r) { return r.validFlags; }},
            {"changePercent", 152, Width::F32, -2.5, [](const SecurityRecord& r) { return r.changePercent; }},
            {"change", 156, Width::F32, -0.25, [](const SecurityRecord& r) { return r.change; }},
            {"averagePrice", 160, Width::F32, 9.5, [](const SecurityRecord& r) { return r.averagePrice; }},
            {"moneyRatio", 164, Width::F32, 4.5, [](const SecurityRecord& r) { return r.moneyRatio; }},
            {"bigOrderRatio", 168, Width::F32, 30.5, [](const SecurityRecord& r) { return r.bigOrderRatio; }},
        });
}

TEST(RecordLayout, QuoteBlockFields)
{
    using Q = QuoteBlock;
    // One byte for the market and eighteen four-byte fields give 1 + 18 * 4 = 73. Each field after
    // the first therefore lies at an odd offset; aligned members would make the size 76.
    expectFieldsAt<Q>(
        73, {
                {"market", 0, Width::I8, 1, [](const Q& q) { return q.market; }},
                {"code", 1, Width::I32, 600519, [](const Q& q) { return q.code; }},
                {"prevClose", 5, Width::F32, 10.5, [](const Q& q) { return q.prevClose; }},
                {"open", 9, Width::F32, 10.75, [](const Q& q) { return q.open; }},
                {"high", 13, Width::F32, 11.5, [](const Q& q) { return q.high; }},
                {"low", 17, Width::F32, 10.25, [](const Q& q) { return q.low; }},
                {"bid", 21, Width::F32, 11.0, [](const Q& q) { return q.bid; }},
                {"ask", 25, Width::F32, 11.125, [](const Q& q) { return q.ask; }},
                {"last", 29, Width::F32, 11.0625, [](const Q& q) { return q.last; }},
                {"curVolume", 33, Width::I32, 17, [](const Q& q) { return q.curVolume; }},
                {"amount", 37, Width::F32, 2.5e7, [](const Q& q) { return q.amount; }},
                {"volume", 41, Width::I32, 22000, [](const Q& q) { return q.volume; }},
                {"outerVolume", 45, Width::I32, 12000, [](const Q& q) { return q.outerVolume; }},
                {"innerVolume", 49, Width::I32, 10000, [](const Q& q) { return q.innerVolume; }},
                {"netInflow", 53, Width::F32, -3.5e5, [](const Q& q) { return q.netInflow; }},
                {"bigOrderVolume", 57, Width::I32, 4400, [](const Q& q) { return q.bigOrderVolume; }},
                {"orderDiff", 61, Width::I32, -120, [](const Q& q) { return q.orderDiff; }},
                {"orderRatio", 65, Width::F32, -12.5, [](const Q& q) { return q.orderRatio; }},
                {"volumeRatio", 69, Width::F32, 0.875, [](const Q& q) { return q.volumeRatio; }},
            });
}

TEST(RecordLayout, KLinesTicksAndEvents)
{
    // Bytes 4 to 7 and 28 to 31 have no case here; the widening test for daily bars checks that
    // they are carried over.
    expectFieldsAt<DailyKLine>(
        40, {
                {"date", 0, Width::I32, 20240105, [](const DailyKLine& k) { return k.date; }},
                {"open", 8, Width::F32, 1.5, [](const DailyKLine& k) { return k.open; }},
                {"close", 20, Width::F32, 1.75, [](const DailyKLine& k) { return k.close; }},
                {"turnover", 24, Width::F32, 2.25, [](const DailyKLine& k) { return k.turnover; }},
                {"volume", 32, Width::I32, 9999, [](const DailyKLine& k) { return k.volume; }},
                {"amount", 36, Width::F32, 8.5e6, [](const DailyKLine& k) { return k.amount; }},
            });
    // The two-byte time puts the fields behind it at offsets that are not multiples of four: open
    // is at 10, not 12. With natural alignment the record would take 36 bytes.
    expectFieldsAt<IntradayKLine>(
        34, {
                {"date", 0, Width::I32, 20240105, [](const IntradayKLine& k) { return k.date; }},
                {"time", 4, Width::I16, 1455, [](const IntradayKLine& k) { return k.time; }},
                {"open", 10, Width::F32, 3.5, [](const IntradayKLine& k) { return k.open; }},
                {"close", 22, Width::F32, 3.25, [](const IntradayKLine& k) { return k.close; }},
                {"volume", 26, Width::I32, 420, [](const IntradayKLine& k) { return k.volume; }},
                {"amount", 30, Width::F32, 1.5e5, [](const IntradayKLine& k) { return k.amount; }},
            });
    // The one-byte side gives 4 + 1 + 3 * 4 = 17 bytes. It is compared by its character code, 83
    // for 'S'.
    expectFieldsAt<TickRecord>(
        17, {
                {"time", 0, Width::I32, 145959, [](const TickRecord& t) { return t.time; }},
                {"side", 4, Width::I8, 'S', [](const TickRecord& t) { return t.side; }},
                {"price", 5, Width::F32, 7.5, [](const TickRecord& t) { return t.price; }},
                {"amount", 9, Width::F32, 750.0, [](const TickRecord& t) { return t.amount; }},
                {"volume", 13, Width::I32, 1, [](const TickRecord& t) { return t.volume; }},
            });
    expectFieldsAt<AbnormalEvent>(
        25, {
                {"code", 0, Width::I32, 2594, [](const AbnormalEvent& e) { return e.code; }},
                {"time", 4, Width::I32, 101530, [](const AbnormalEvent& e) { return e.time; }},
                {"kind", 8, Width::I8, 7, [](const AbnormalEvent& e) { return e.kind; }},
                {"turnover", 13, Width::F32, 1.5, [](const AbnormalEvent& e) { return e.turnover; }},
                {"percent", 17, Width::F32, 5.5, [](const AbnormalEvent& e) { return e.percent; }},
                {"amount", 21, Width::F32, 321.5, [](const AbnormalEvent& e) { return e.amount; }},
            });
    // The listed fields end at 37; the 20 bytes behind them are covered by the size check alone.
    expectFieldsAt<ExRightsRecord>(
        57,
        {
            {"date", 8, Width::I32, 20230615, [](const ExRightsRecord& e) { return e.date; }},
            {"kind", 16, Width::I8, 'I', [](const ExRightsRecord& e) { return e.kind; }},
            {"bonusShares", 17, Width::F32, 2.0, [](const ExRightsRecord& e) { return e.bonusShares; }},
            {"transferShares", 21, Width::F32, 3.0, [](const ExRightsRecord& e) { return e.transferShares; }},
            {"dividend", 25, Width::F32, 1.5, [](const ExRightsRecord& e) { return e.dividend; }},
            {"rightsShares", 29, Width::F32, 0.5, [](const ExRightsRecord& e) { return e.rightsShares; }},
            {"rightsPrice", 33, Width::F32, 4.25, [](const ExRightsRecord& e) { return e.rightsPrice; }},
        });
}

TEST(RecordLayout, SnapshotOrderBookAndMoneyFlowPairs)
{
    using S = SnapshotRecord;
    // Each order book level is a volume followed by a price, eight bytes in all. The fifth bid
    // price is thus at 80 + 4 * 8 + 4 = 116, directly before the asks at 120. Checking the first
    // and last levels fixes both the stride and the room for five.
    expectFieldsAt<S>(
        160, {
                 {"prevClose", 0, Width::F32, 9.5, [](const S& s) { return s.prevClose; }},
                 {"open", 28, Width::F32, 9.75, [](const S& s) { return s.open; }},
                 {"turnover", 40, Width::F32, 0.5, [](const S& s) { return s.turnover; }},
                 {"orderDiff", 52, Width::I32, -33, [](const S& s) { return s.orderDiff; }},
                 {"volume", 64, Width::I32, 5000, [](const S& s) { return s.volume; }},
                 {"innerVolume", 76, Width::I32, 2100, [](const S& s) { return s.innerVolume; }},
                 {"bids[0].volume", 80, Width::I32, 11, [](const S& s) { return s.bids[0].volume; }},
                 {"bids[0].price", 84, Width::F32, 9.875, [](const S& s) { return s.bids[0].price; }},
                 {"bids[4].price", 116, Width::F32, 9.5, [](const S& s) { return s.bids[4].price; }},
                 {"asks[0].volume", 120, Width::I32, 22, [](const S& s) { return s.asks[0].volume; }},
                 {"asks[4].price", 156, Width::F32, 10.5, [](const S& s) { return s.asks[4].price; }},
             });
    using M = MoneyFlowRecord;
    // The size classes are volume and amount pairs of eight bytes, so the amount of buy class 3 is
    // at 28 + 3 * 8 + 4 = 56, directly before the sells at 60. The cumulative volume of 3000000000
    // exceeds the signed 32-bit maximum of 2147483647 and reads back correctly only from an
    // unsigned field.
    expectFieldsAt<M>(
        172,
        {
            {"cumVolume", 4, Width::U32, 3000000000.0, [](const M& m) { return m.cumVolume; }},
            {"cumAmount", 8, Width::F32, 1.0e9, [](const M& m) { return m.cumAmount; }},
            {"buyAmount", 16, Width::F32, 2.5e5, [](const M& m) { return m.buyAmount; }},
            {"sellAmount", 24, Width::F32, 1.5e5, [](const M& m) { return m.sellAmount; }},
            {"buy small volume", 28, Width::U32, 100, [](const M& m) { return m.buyBySize[0].volume; }},
            {"buy large amount", 48, Width::F32, 7.5e4, [](const M& m) { return m.buyBySize[2].amount; }},
            {"buy xl amount", 56, Width::F32, 8.5e4, [](const M& m) { return m.buyBySize[3].amount; }},
            {"sell small volume", 60, Width::U32, 200, [](const M& m) { return m.sellBySize[0].volume; }},
            {"sell xl volume", 84, Width::U32, 900, [](const M& m) { return m.sellBySize[3].volume; }},
            {"sell xl amount", 88, Width::F32, 9.5e4, [](const M& m) { return m.sellBySize[3].amount; }},
        });
}

TEST(RecordLayout, SummaryRankingAndSectors)
{
    using S = MarketSummary;
    // The two markets are entries of 28 bytes, so an offset in the second is the one in the first
    // plus 28: the state moves from 4 to 32.
    expectFieldsAt<S>(
        56, {
                {"SH state", 4, Width::I16, 2, [](const S& s) { return s.markets[0].marketState; }},
                {"SH advancing", 6, Width::I16, 700, [](const S& s) { return s.markets[0].advancing; }},
                {"SH last", 16, Width::F32, 3050.5, [](const S& s) { return s.markets[0].last; }},
                {"SZ state", 32, Width::I16, 6, [](const S& s) { return s.markets[1].marketState; }},
                {"SZ declining", 36, Width::I16, 900, [](const S& s) { return s.markets[1].declining; }},
                {"SZ prevClose", 40, Width::F32, 9800.5, [](const S& s) { return s.markets[1].prevClose; }},
                {"SZ figure20", 48, Width::F32, 1234.5, [](const S& s) { return s.markets[1].figure20; }},
                {"SZ figure24", 52, Width::F32, 55.5, [](const S& s) { return s.markets[1].figure24; }},
            });
    // The market and code lie at 30 and 31, like those of the quote block in SecurityRecord. 0xAB
    // reads back as 171 only if the figures are unsigned bytes.
    expectFieldsAt<RankEntry>(
        51, {
                {"wire.market", 30, Width::I8, 1, [](const RankEntry& e) { return e.wire.market; }},
                {"wire.code", 31, Width::I32, 300750, [](const RankEntry& e) { return e.wire.code; }},
                {"figures[0]", 35, Width::I8, 0xAB, [](const RankEntry& e) { return e.wire.figures[0]; }},
                {"resolved", 47, Width::I32, 1, [](const RankEntry& e) { return e.resolved; }},
            });
    // 2 + 1 + 4 = 7 bytes; an aligned code would start at 4 and make it 8.
    expectFieldsAt<BoardMember>(
        7, {
               {"sectorId", 0, Width::I16, 301, [](const BoardMember& m) { return m.sectorId; }},
               {"market", 2, Width::I8, 1, [](const BoardMember& m) { return m.market; }},
               {"code", 3, Width::I32, 2594, [](const BoardMember& m) { return m.code; }},
           });
}

TEST(RecordLayout, GbkNamesReadFromTheirFields)
{
    // "银行" in GBK.
    const QByteArray bank = QByteArray::fromHex("d2f8d0d0");
    // The name is given as fixed bytes and not through toGbk, so fromGbkField is checked against a
    // known encoding and not only against its counterpart.
    const BoardRecord board = ByteImage(20).i16(0, 17).bytes(2, bank).as<BoardRecord>();
    EXPECT_EQ(copyOf(board.sectorId), 17);
    EXPECT_EQ(platform::fromGbkField(board.name), QStringLiteral("银行"));

    // The pinyin starts at 6 and the name at 11, which leaves room for four letters and a zero
    // byte. Four two-byte characters fill bytes 11 to 18 of the name, and byte 19 remains for the
    // terminator.
    const SecurityBase base = ByteImage(20)
                                  .i32(0, 600000)
                                  .bytes(6, QByteArrayLiteral("PFYH"))
                                  .bytes(11, platform::toGbk(QStringLiteral("浦发银行")))
                                  .as<SecurityBase>();
    EXPECT_EQ(platform::fromGbkField(base.pinyin), QStringLiteral("PFYH"));
    EXPECT_EQ(platform::fromGbkField(base.name), QStringLiteral("浦发银行"));
}

TEST(SecurityRecordAssembly, NewRecordForcesTheNameTerminatorAndSetsTheMarket)
{
    // Nine name bytes with no terminator: the last one is lost.
    const SecurityBase base = ByteImage(20)
                                  .i32(0, 2594)
                                  .u8(4, kKindAShare)
                                  .bytes(11, QByteArrayLiteral("ABCDEFGHI"))
                                  .as<SecurityBase>();
    const SecurityRecord record = NewSecurityRecord(base, kMarketShenzhen);

    EXPECT_EQ(copyOf(record.base.code), 2594);
    EXPECT_EQ(copyOf(record.base.kindBits), kKindAShare);
    EXPECT_EQ(copyOf(record.base.name[8]), 0);
    EXPECT_EQ(platform::fromGbkField(record.base.name), QStringLiteral("ABCDEFGH"));
    EXPECT_EQ(copyOf(record.market), kMarketShenzhen);
    // The base takes offsets 0 to 19 and the market 20. The other 172 - 21 = 151 bytes must start
    // out zero, since later steps add to validFlags and may leave figures they cannot compute as
    // they were.
    const QByteArray rest = bytesOf(record).mid(21);
    EXPECT_EQ(rest, QByteArray(rest.size(), '\0'));
}

TEST(SecurityRecordAssembly, QuoteAndFinanceBlocksSetOnlyTheirOwnPartsAndFlags)
{
    SecurityRecord record =
        NewSecurityRecord(ByteImage(20).i32(0, 600000).as<SecurityBase>(), kMarketShanghai);
    // Offsets here count from the start of the block: the net profit at 41 is the field at 103 +
    // 41 = 144 of the whole record.
    const FinanceBlock finance = ByteImage(45).i32(1, 600000).f32(41, 5.5e9f).as<FinanceBlock>();
    const QuoteBlock quote = ByteImage(73).i32(1, 600000).f32(5, 10.0f).f32(29, 11.0f).as<QuoteBlock>();

    // Finance goes in first, so the checks after the quote block can show that the quote adds its
    // flag to the one already set and leaves the finance figures alone.
    ApplyFinanceBlock(record, finance);
    EXPECT_EQ(copyOf(record.validFlags), kValidFinance);
    EXPECT_EQ(copyOf(record.finance.ttmNetProfit), 5.5e9f);
    EXPECT_EQ(copyOf(record.quote.last), 0.0f);

    ApplyQuoteBlock(record, quote);
    EXPECT_EQ(copyOf(record.validFlags), kValidFinance | kValidQuote);
    EXPECT_EQ(copyOf(record.quote.last), 11.0f);
    // Applying a quote also derives its figures: (11 - 10) / 10 * 100 = 10.
    EXPECT_FLOAT_EQ(record.changePercent, 10.0f);
    EXPECT_EQ(copyOf(record.finance.ttmNetProfit), 5.5e9f);
    EXPECT_EQ(copyOf(record.base.code), 600000);
}

namespace {

// Rows are filled by position, so reordering these members means reordering the values in each row
// below.
struct DeriveCase
{
    const char* name;
    std::uint8_t statusFlag;
    float prevClose, last, amount;
    std::int32_t volume;
    float netInflow;
    std::int32_t bigOrderVolume;
    // Expected change, change percent, average price, money ratio, big-order ratio. The record
    // starts with all five at 7, so an expected 7 means "kept".
    float change, changePercent, averagePrice, moneyRatio, bigOrderRatio;
};

// No row derives a 7, so a 7 after the call can only be the starting value.
constexpr float kOld = 7.0f;

// The first row gives change 11 - 10 = 1, percent 1 / 10 * 100 = 10, average 220000 / (200 * 100)
// = 11, money ratio 22000 / 220000 * 100 = 10 and big-order ratio 50 / 200 * 100 = 25. Each input
// guards its own figures: a previous close of zero or less, or a status flag of 1, keeps change
// and percent; volume 0 keeps the average and the big-order ratio; amount 0 keeps the money ratio.
// Amount 0 with volume 100 therefore sets the average to 0.
const DeriveCase kDeriveCases[] = {
    {"all derived", 0, 10.0f, 11.0f, 220000.0f, 200, 22000.0f, 50, 1.0f, 10.0f, 11.0f, 10.0f, 25.0f},
    {"falling price", 0, 20.0f, 19.0f, 1900.0f, 1, -950.0f, 0, -1.0f, -5.0f, 19.0f, -50.0f, 0.0f},
    {"no previous close", 0, 0.0f, 11.0f, 220000.0f, 200, 22000.0f, 50, kOld, kOld, 11.0f, 10.0f, 25.0f},
    {"negative previous close", 0, -1.0f, 11.0f, 220000.0f, 200, 22000.0f, 50, kOld, kOld, 11.0f, 10.0f,
     25.0f},
    {"status flag", 1, 10.0f, 11.0f, 220000.0f, 200, 22000.0f, 50, kOld, kOld, 11.0f, 10.0f, 25.0f},
    {"no volume", 0, 10.0f, 9.0f, 5000.0f, 0, 500.0f, 50, -1.0f, -10.0f, kOld, 10.0f, kOld},
    {"no amount", 0, 10.0f, 10.0f, 0.0f, 100, 500.0f, 25, 0.0f, 0.0f, 0.0f, kOld, 25.0f},
    {"nothing traded", 1, 0.0f, 0.0f, 0.0f, 0, 0.0f, 0, kOld, kOld, kOld, kOld, kOld},
};

} // namespace

TEST(DeriveQuoteFigures, FollowsItsFormulasAndKeepsFiguresWithoutInputs)
{
    for (const DeriveCase& c : kDeriveCases) {
        // Adds the row's name to a failure, since the checks look the same for each row.
        SCOPED_TRACE(c.name);
        SecurityRecord r;
        std::memset(&r, 0, sizeof r);
        r.base.statusFlag = c.statusFlag;
        r.quote.prevClose = c.prevClose;
        r.quote.last = c.last;
        r.quote.amount = c.amount;
        r.quote.volume = c.volume;
        r.quote.netInflow = c.netInflow;
        r.quote.bigOrderVolume = c.bigOrderVolume;
        // Set after the zeroing and before the call, so a kept figure can be told from one
        // computed as 0, like the change in the "no amount" row.
        r.change = r.changePercent = r.averagePrice = r.moneyRatio = r.bigOrderRatio = kOld;

        DeriveQuoteFigures(r);

        EXPECT_FLOAT_EQ(r.change, c.change);
        EXPECT_FLOAT_EQ(r.changePercent, c.changePercent);
        EXPECT_FLOAT_EQ(r.averagePrice, c.averagePrice);
        EXPECT_FLOAT_EQ(r.moneyRatio, c.moneyRatio);
        EXPECT_FLOAT_EQ(r.bigOrderRatio, c.bigOrderRatio);
    }
}

TEST(DeriveQuoteFigures, ComputesInSinglePrecision)
{
    SecurityRecord r;
    std::memset(&r, 0, sizeof r);
    r.quote.prevClose = 3.33f;
    r.quote.last = 3.37f;
    DeriveQuoteFigures(r);
    // Neither price is an exact binary fraction, so the difference is rounded to float. Working in
    // double and rounding at the end could give a neighbouring float, which EXPECT_FLOAT_EQ would
    // tolerate; hence the exact comparisons. The percentage starts from the rounded change and
    // divides before it multiplies, as another order may round differently.
    const float change = 3.37f - 3.33f;
    EXPECT_EQ(copyOf(r.change), change);
    EXPECT_EQ(copyOf(r.changePercent), change / 3.33f * 100.0f);
}

TEST(ChartBarWidening, DailyBarsKeepTheirBytesWithFlagAndTimeZero)
{
    // The patterns at 4 and 28 have a different value in each byte, so a swapped or shifted copy
    // is noticed.
    const QByteArray image = ByteImage(40)
                                 .i32(0, 20240105)
                                 .u32(4, 0xA1B2C3D4)
                                 .f32(8, 1.0f)
                                 .f32(20, 2.0f)
                                 .u32(28, 0x01020304)
                                 .i32(32, 77)
                                 .f32(36, 99.0f)
                                 .data();
    const ChartBar bar = ChartBarFromDaily(ByteImage(40).bytes(0, image).as<DailyKLine>());
    const QByteArray bytes = bytesOf(bar);
    // A daily record forms the first 40 bytes of the bar unchanged. Behind it come a four-byte
    // flag at 40 and a two-byte time at 44, both zero for daily bars.
    EXPECT_EQ(bytes.left(40), image);
    EXPECT_EQ(bytes.mid(40), QByteArray(6, '\0'));
}

TEST(ChartBarWidening, IntradayBarsAreWidenedWithFlagOneAndTheirTime)
{
    const IntradayKLine k = ByteImage(34)
                                .i32(0, 20240105)
                                .i16(4, 1030)
                                .u32(6, 0xCAFEBABE)
                                .f32(10, 1.5f)
                                .f32(14, 2.5f)
                                .f32(18, 0.5f)
                                .f32(22, 2.0f)
                                .i32(26, 640)
                                .f32(30, 1.0e6f)
                                .as<IntradayKLine>();
    // Widening moves the time from 4 to the end and closes the gap: the four bytes at 6 go to 4,
    // and the prices at 10, 14, 18 and 22 go to 8, 12, 16 and 20. Volume and amount move from 26
    // and 30 to 32 and 36, because the bar has eight bytes at 24 to 31 for which an intraday
    // record has no values.
    const QByteArray expected = ByteImage(46)
                                    .i32(0, 20240105)
                                    .u32(4, 0xCAFEBABE)
                                    .f32(8, 1.5f)
                                    .f32(12, 2.5f)
                                    .f32(16, 0.5f)
                                    .f32(20, 2.0f)
                                    .i32(32, 640)
                                    .f32(36, 1.0e6f)
                                    .i32(40, 1)
                                    .i16(44, 1030)
                                    .data();
    // Comparing the whole image also covers bytes 24 to 31, which a check field by field could
    // miss.
    EXPECT_EQ(protocoltest::hex(bytesOf(ChartBarFromIntraday(k))), protocoltest::hex(expected));
}
