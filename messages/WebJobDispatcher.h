#pragma once
// CWebJobDispatcher: the object pages reach as window.external. GetData answers the message
// centre's JSON requests over the PopMsg table. One per process, owned by the web windows' owner;
// user-interface thread only (script calls arrive through the browser's event loop).

#include "database/PopMsg.h"

#include <QString>

#include <functional>
#include <optional>

namespace database {
class StockDatabase;
}

namespace messages {

// The request of a GetData call: a JSON object whose "action" is "GetMessage", with "Page",
// "Count", "Type" and the optional "Opt" group. Text that is not such a request (bad JSON, not an
// object, another action) gives nothing. The text passes through GBK first: characters GBK lacks
// arrive as '?'.
std::optional<database::PopMsgQuery> ParseGetMessageRequest(const QString& request);

// The answer: compact JSON {"Data":...,"TotalCount":n} with members in ascending byte order,
// "Data" the empty string for an empty page, else one object per row; a line feed ends it. Texts
// pass through GBK as the request does.
QString WriteGetMessageResponse(const database::PopMsgPage& page);

class CWebJobDispatcher
{
public:
    // database may be null: every message query then answers an empty page. onMessageQuery runs
    // before each message query (it retitles and repaints the system message window).
    explicit CWebJobDispatcher(database::StockDatabase* database, std::function<void()> onMessageQuery = {});

    void setMessageQueryHook(std::function<void()> hook) { m_onMessageQuery = std::move(hook); }

    void testfun() {}
    QString GetData(const QString& request);
    QString GetData2(const QString&) { return QString(); }

private:
    database::StockDatabase* m_database;
    std::function<void()> m_onMessageQuery;
};

} // namespace messages
