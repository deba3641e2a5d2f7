// A pushed-message packet (type 34) as the server may send it: parsed, then stored and read back
// as the login dialog does, so the texts also pass through GBK and the message store.

#include "FuzzSupport.h"

#include "database/StockDatabase.h"
#include "messages/PopMessages.h"

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

constexpr std::size_t kFixedEntryBytes = 23; // the part before an entry's texts
// The counts scan the table: kept small, they cost little beside the parse.
constexpr int kInputsBetweenPurges = 50;

database::StockDatabase& messageStore()
{
    static std::unique_ptr<database::StockDatabase> db = [] {
        const QString folder = fuzz::scratchFolder() + QStringLiteral("/app");
        QDir().mkpath(folder);
        auto opened = std::make_unique<database::StockDatabase>(folder, platform::systemClock(),
                                                                folder + QStringLiteral("/key"));
        // The only connection: it keeps the file's lock instead of taking it for every statement.
        sqlite3_exec(opened->handle(), "PRAGMA synchronous=OFF; PRAGMA locking_mode=EXCLUSIVE", nullptr,
                     nullptr, nullptr);
        return opened;
    }();
    return *db;
}

int storedPublic(database::StockDatabase& db)
{
    const database::Statement count =
        db.Prepare(QStringLiteral("SELECT COUNT(*) FROM PopMsg WHERE MsgType='A'"));
    FUZZ_CHECK(count && sqlite3_step(count.get()) == SQLITE_ROW);
    return sqlite3_column_int(count.get(), 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::application();
    static int inputs = 0;
    const auto packet = QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::vector<database::ST_PopMsg_Cache> entries = messages::ParsePopMessages(packet);

    // Each entry takes its fixed part at least, after the two bytes of the count.
    FUZZ_CHECK(entries.empty() || entries.size() * kFixedEntryBytes <= size - 2);
    if (size >= 2) {
        const int count = std::int16_t(std::uint16_t(data[0] | data[1] << 8));
        FUZZ_CHECK(int(entries.size()) <= std::max(count, 0));
    }

    database::StockDatabase& db = messageStore();
    if (++inputs % kInputsBetweenPurges == 0)
        db.Execute(QStringLiteral("DELETE FROM PopMsg"));
    const int before = storedPublic(db);
    // One transaction for the packet's rows: the same statements, without a journal write per row.
    db.Execute(QStringLiteral("BEGIN"));
    db.InsertPopMessages(entries);
    db.Execute(QStringLiteral("COMMIT"));
    int publicEntries = 0;
    for (const auto& entry : entries)
        publicEntries += entry.kind() == 'A';
    // Every public message parsed is stored, whatever its texts hold.
    const int after = storedPublic(db);
    FUZZ_CHECK(after == before + publicEntries);
    return 0;
}
