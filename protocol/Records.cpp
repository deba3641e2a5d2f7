/*
 * Builds security records and chart bars and computes the figures that follow from a quote. A
 * record starts zeroed in NewSecurityRecord; later blocks replace their own part and set a valid
 * bit, and each new quote updates the figures at once.
 */
#include "protocol/Records.h"

#include <cstring>

namespace protocol {

void DeriveQuoteFigures(SecurityRecord& record)
{
    const QuoteBlock& q = record.quote;
    // The test also keeps the division below from a zero divisor. A previous close of 10 and a
    // last of 10.5 give a change of 0.5 and 5 percent.
    if (record.base.statusFlag == 0 && q.prevClose > 0.0f) {
        record.change = q.last - q.prevClose;
        record.changePercent = record.change / q.prevClose * 100.0f;
    }
    // An amount of 1,050,000 over 1,000 lots gives an average price of 10.5.
    if (q.volume > 0) {
        // The volume is in lots of 100 shares.
        record.averagePrice = q.amount / float(q.volume) / 100.0f;
        record.bigOrderRatio = float(q.bigOrderVolume) / float(q.volume) * 100.0f;
    }
    if (q.amount > 0.0f)
        record.moneyRatio = q.netInflow / q.amount * 100.0f;
}

SecurityRecord NewSecurityRecord(const SecurityBase& base, std::uint8_t market)
{
    SecurityRecord record;
    std::memset(&record, 0, sizeof record);
    record.base = base;
    record.base.name[sizeof record.base.name - 1] = 0;
    record.market = market;
    return record;
}

void ApplyQuoteBlock(SecurityRecord& record, const QuoteBlock& quote)
{
    record.quote = quote;
    record.validFlags |= kValidQuote;
    DeriveQuoteFigures(record);
}

void ApplyFinanceBlock(SecurityRecord& record, const FinanceBlock& finance)
{
    record.finance = finance;
    record.validFlags |= kValidFinance;
}

ChartBar ChartBarFromDaily(const DailyKLine& kline)
{
    ChartBar bar;
    std::memset(&bar, 0, sizeof bar);
    bar.kline = kline;
    return bar;
}

ChartBar ChartBarFromIntraday(const IntradayKLine& kline)
{
    ChartBar bar;
    // The intraday record has no source for turnover and kline28, so they keep this zero.
    std::memset(&bar, 0, sizeof bar);
    bar.kline.date = kline.date;
    std::memcpy(bar.kline.kline4, kline.ikline6, sizeof bar.kline.kline4);
    bar.kline.open = kline.open;
    bar.kline.high = kline.high;
    bar.kline.low = kline.low;
    bar.kline.close = kline.close;
    bar.kline.volume = kline.volume;
    bar.kline.amount = kline.amount;
    bar.intraday = 1;
    bar.time = kline.time;
    return bar;
}

} // namespace protocol
