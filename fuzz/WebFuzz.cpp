// What the web side hands the client: the first byte chooses the web server's login answer (a
// JSON text) or a page's window.external.GetData request text, which runs against a message store
// holding a few messages, as the message centre's page does.

#include "FuzzSupport.h"

#include "database/StockDatabase.h"
#include "messages/WebJobDispatcher.h"
#include "ui/shell/LoginController.h"

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

database::ST_PopMsg_Cache message(char kind, std::int32_t code, const char16_t* title)
{
    database::ST_PopMsg_Cache entry;
    entry.setKind(kind);
    entry.setSecCode(code);
    entry.title = QString::fromUtf16(title);
    entry.abstract = QStringLiteral("摘要 'quoted' \"text\" %_");
    entry.link = QStringLiteral("http://127.0.0.1/m?id=1");
    return entry;
}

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

// A request may delete: the store is filled again whenever it runs low.
void refill(database::StockDatabase& db)
{
    if (!db.RecentPopMessages(database::PopMsgKind::Public, 1).empty())
        return;
    const std::vector<database::ST_PopMsg_Cache> entries = {
        message('A', 0, u"公告"), message('B', 600000, u"个股消息"), message('C', 0, u"其他"),
        message('A', 0, u"第二条"), message('B', 1, u"Stock 1")};
    db.InsertPopMessages(entries);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::application();
    if (size == 0)
        return 0;
    const QByteArray text(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    if (data[0] & 1) {
        (void)shell::LoginController::ReadWebLoginAnswer(text);
        return 0;
    }
    database::StockDatabase& db = messageStore();
    refill(db);
    messages::CWebJobDispatcher dispatcher(&db);
    const QString request = QString::fromUtf8(text);
    const QString answer = dispatcher.GetData(request);
    // A request gets an answer exactly when it is a message query.
    FUZZ_CHECK(answer.isEmpty() != messages::ParseGetMessageRequest(request).has_value());
    return 0;
}
