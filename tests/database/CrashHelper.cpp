// Opens Stock.DB in the folder given, starts a batch, writes into it, says "ready" and waits to
// be killed before the batch commits. The database tests kill it there.

#include "database/StockDatabase.h"

#include <QString>

#include <cstdio>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    database::StockDatabase db(QString::fromLocal8Bit(argv[1]), platform::systemClock(),
                               QString::fromLocal8Bit(argv[2]));
    // A tiny page cache makes the open transaction spill its pages into the file, so the kill
    // leaves a half-written file that only the journal can repair.
    db.Execute(QStringLiteral("PRAGMA cache_size=8;"));

    std::vector<protocol::DailyKLine> klines(4000, protocol::DailyKLine{});
    for (std::size_t i = 0; i < klines.size(); ++i)
        klines[i].date = 20000101 + int(i);
    std::vector<protocol::AbnormalEvent> events(50, protocol::AbnormalEvent{});
    for (std::size_t i = 0; i < events.size(); ++i)
        events[i].code = 600000 + int(i);

    database::StockDatabase::Batch batch(db);
    db.StoreDailyKLines(0, 600000, klines);
    db.StoreAbnormalDay(0, 20240102, events);
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    for (;;)
        ::pause();
}
