/*
 * Turns the simulator's counters and fault switches into one compact JSON object. Each atomic is
 * loaded on its own while other threads may go on counting, so the figures need not belong to the
 * same instant.
 */
#include "simulator/ControlState.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace sim {

QByteArray ControlState::statsJson() const
{
    QJsonObject byType;
    for (std::size_t t = 0; t < requests.size(); ++t) {
        const std::uint64_t n = requests[t].load();
        // Types with no requests are left out; the key is the type in decimal. The count is stored
        // as a double, which holds whole numbers exactly up to 2^53.
        if (n)
            byType.insert(QString::number(t), double(n));
    }
    QJsonObject o;
    o.insert(QStringLiteral("requests"), byType);
    o.insert(QStringLiteral("malformed"), double(malformed.load()));
    o.insert(QStringLiteral("connectionsOpened"), double(connectionsOpened.load()));
    o.insert(QStringLiteral("connectionsOpen"), double(connectionsOpen.load()));
    o.insert(QStringLiteral("loginsAccepted"), double(loginsAccepted.load()));
    o.insert(QStringLiteral("loginsRefused"), double(loginsRefused.load()));
    o.insert(QStringLiteral("webLoginsAccepted"), double(webLoginsAccepted.load()));
    o.insert(QStringLiteral("webLoginsRefused"), double(webLoginsRefused.load()));
    o.insert(QStringLiteral("installNotices"), double(installNotices.load()));
    o.insert(QStringLiteral("messagesPushed"), double(messagesPushed.load()));
    o.insert(QStringLiteral("silent"), silent.load());
    o.insert(QStringLiteral("refuseLogins"), refuseLogins.load());
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

} // namespace sim
