/*
 * Loads one component library and stands between its code and the client. A request enters through
 * Notify or PostNotify, which wrap its numbers in a ComponentRequest and pass it to m_notify; that
 * target calls OnNotify, which picks the service. What a component hands over is checked or copied
 * before use, and a request that cannot be served is logged and dropped. The QPointers in
 * m_notices are the shared count behind the notice limit, so they are pruned before being counted.
 */
#include "ui/shell/ComponentCenter.h"

#include "foundation/RuntimeLog.h"
#include "messages/PopMessages.h"
#include "messages/WndPopPush.h"
#include "protocol/ComponentEvents.h"
#include "protocol/MessageSender.h"
#include "protocol/MessageTypes.h"
#include "protocol/Requests.h"
#include "ui/quotes/KeyWizard.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace shell {

namespace {

using foundation::LogLevel;

// A component's text is read up to this many UTF-16 units.
constexpr std::size_t kMaxComponentText = 1024;

void logRefusal(const QString& text)
{
    foundation::Log(LogLevel::Warning, QStringLiteral("component: ") + text);
}

// Null gives an empty string. The result is a copy, so the component may release its text once
// this returns.
QString componentText(const char16_t* text)
{
    if (!text)
        return {};
    std::size_t size = 0;
    // The bound is tested before the unit is read, so a text without a terminator stops at 1024
    // units and index 1024 is never touched.
    while (size < kMaxComponentText && text[size] != 0)
        ++size;
    // The length is passed because a text cut at the bound has no terminator there.
    return QString::fromUtf16(text, qsizetype(size));
}

// The bytes of a 30003, taken into our own memory; the component's are freed in every case.
std::optional<QByteArray> takeComponentMessage(std::uintptr_t wParam, std::intptr_t lParam)
{
    void* memory = reinterpret_cast<void*>(wParam);
    if (!memory)
        return std::nullopt;
    std::optional<QByteArray> bytes;
    // This constructor copies the bytes, which is what lets the block be freed below. A negative
    // or oversized lParam leaves bytes empty; an lParam of 0 gives an empty array, which
    // ComponentMessageAllowed later refuses as shorter than a header.
    if (lParam >= 0 && std::size_t(lParam) <= protocol::kMaxMessageSize)
        bytes = QByteArray(static_cast<const char*>(memory), qsizetype(lParam));
    // The block must come from malloc or its relatives, and ownership passes with the call: the
    // component must not touch or free it afterwards, even when the request is refused.
    std::free(memory);
    return bytes;
}

struct RequestShape
{
    std::uint8_t type;
    std::size_t size; // the exact size, or a list request's head
    bool list;
};

// The data requests of the client (Requests.h); session, login and update messages are not a
// component's to send.
constexpr RequestShape kDataRequests[] = {
    {protocol::MSG_SECTORS, protocol::kSectorsRequestSize, false},
    {protocol::MSG_DAILY_KLINE, protocol::kDailyKLinesRequestSize, false},
    {protocol::MSG_INTRADAY_KLINE, protocol::kIntradayKLinesRequestSize, false},
    {protocol::MSG_SNAPSHOT, protocol::kSnapshotRequestSize, false},
    {protocol::MSG_TICKS, protocol::kTicksRequestSize, false},
    {protocol::MSG_SECURITY_LIST, protocol::kSecurityListRequestSize, false},
    {protocol::MSG_QUOTES, protocol::kItemListRequestHeadSize, true},
    {protocol::MSG_FINANCE, protocol::kItemListRequestHeadSize, true},
    {protocol::MSG_EXRIGHTS, protocol::kExRightsRequestSize, false},
    {protocol::MSG_MARKET_SUMMARY, protocol::kMarketSummaryRequestSize, false},
    {protocol::MSG_RANKING, protocol::kRankingRequestSize, false},
    {protocol::MSG_MONEYFLOW_MINUTES, protocol::kMoneyFlowMinutesRequestSize, false},
    {protocol::MSG_MONEYFLOW_LATEST, protocol::kMoneyFlowRequestSize, false},
    {protocol::MSG_ABNORMAL, protocol::kAbnormalEventsRequestHeadSize, true},
    {protocol::MSG_TRADING_DATE, protocol::kTradingDateRequestSize, false},
    {protocol::MSG_WATCHLIST_UPLOAD, protocol::kWatchlistUploadHeadSize, true},
    {protocol::MSG_WATCHLIST_DOWNLOAD, protocol::kWatchlistDownloadRequestSize, false},
};

} // namespace

// Checks run from the outside in: total size, length field, type, then the size for that type. The
// first failure decides the text in why, which is left untouched on success and may be null.
bool ComponentMessageAllowed(const QByteArray& message, QString* why)
{
    const auto refuse = [&](const QString& text) {
        if (why)
            *why = text;
        return false;
    };
    const std::size_t size = std::size_t(message.size());
    // Comes first because the header is copied out of the message next.
    if (size < protocol::kHeaderSize || size > protocol::kMaxMessageSize)
        return refuse(QStringLiteral("a message of %1 bytes").arg(size));
    protocol::MessageHeader header;
    // Copied rather than cast, since the byte array promises no alignment for the header type.
    std::memcpy(&header, message.constData(), sizeof header);
    if (header.length != size)
        return refuse(
            QStringLiteral("a message of %1 bytes whose length field says %2").arg(size).arg(header.length));
    const auto* shape = std::find_if(std::begin(kDataRequests), std::end(kDataRequests),
                                     [&](const RequestShape& s) { return s.type == header.type; });
    if (shape == std::end(kDataRequests))
        return refuse(QStringLiteral("a message of type %1, which is not a data request").arg(header.type));
    // A list request passes from its head size upwards, so a head with no items is accepted; a
    // fixed request must match to the byte.
    if (shape->list ? size < shape->size : size != shape->size)
        return refuse(QStringLiteral("a message of type %1 of %2 bytes").arg(header.type).arg(size));
    return true;
}

// Ties the message target to the centre. Its lParam is ignored because the component's own value
// travels inside the payload.
class ComponentCenter::NotifyWnd final : public platform::MessageTarget
{
public:
    explicit NotifyWnd(ComponentCenter& center) : m_center(center) {}

protected:
    platform::LResult onMessage(std::uint32_t message, platform::WParam wParam, platform::LParam,
                                platform::Payload& payload) override
    {
        return m_center.OnNotify(message, wParam, payload);
    }

private:
    ComponentCenter& m_center;
};

// What a posted or sent request carries besides its numbers.
struct ComponentRequest
{
    std::intptr_t lParam;
    bool posted;
    std::optional<QByteArray> message; // a 30003's bytes, taken at the call
};

ComponentCenter::ComponentCenter(QWidget* mainWindow, store::MarketStore* store,
                                 protocol::MessageSender* sender, quotes::CWndKeyWizard* wizard,
                                 ComponentTiming timing)
    : m_mainWindow(mainWindow), m_store(store), m_sender(sender), m_wizard(wizard), m_timing(timing),
      m_notify(std::make_unique<NotifyWnd>(*this))
{
}

// A notice that has already been deleted left its QPointer null, and deleting null does nothing,
// so only those still open are destroyed here.
ComponentCenter::~ComponentCenter()
{
    for (const QPointer<messages::CWndPopPush>& notice : m_notices)
        delete notice.data();
}

platform::TargetHandle ComponentCenter::notifyWindow() const
{
    return m_notify->handle();
}

int ComponentCenter::LoadComponents(const QString& appDir, protocol::ComponentEvents* events)
{
    // Only the app folder's own file: never a path searched for, nor the working directory.
    const QString path = QDir(QDir(appDir).absolutePath()).filePath(QString::fromLatin1(kComponentLibrary));
    if (!QFileInfo(path).isFile()) {
        foundation::Log(LogLevel::Info, QStringLiteral("component: no library at %1").arg(path));
        return 0;
    }
    auto library = std::make_unique<QLibrary>(path);
    if (!library->load()) {
        logRefusal(QStringLiteral("cannot load %1: %2").arg(path, library->errorString()));
        return 0;
    }
    const auto entry = reinterpret_cast<InitComponetFunction>(library->resolve(kComponentEntry));
    if (!entry) {
        logRefusal(
            QStringLiteral("%1 has no entry %2; not loaded").arg(path, QString::fromLatin1(kComponentEntry)));
        // Unloading is possible here because the entry was never called and nothing of the library
        // has been stored.
        library->unload();
        return 0;
    }
    IComponent* component = entry(this);
    if (!component) {
        logRefusal(QStringLiteral("%1 returned no component; not loaded").arg(path));
        // No unload on this path: the entry has already run and was given this centre. Destroying
        // the QLibrary object leaves the library loaded.
        return 0;
    }
    ComponentEntry added;
    added.component = component;
    added.name = componentText(component->GetName());
    added.flags = component->GetFlags();
    m_components.push_back(added);
    m_libraries.push_back(std::move(library));
    if (events && (std::uint32_t(added.flags) & protocol::kComponentWantsMessages)) {
        // The listener captures the component pointer itself, not the entry in m_components, which
        // moves when that vector grows.
        events->Add(std::uint32_t(added.flags),
                    [component](std::uint32_t code, platform::WParam w, platform::LParam l) {
                        component->OnEvent(code, w, l);
                    });
    }
    foundation::Log(LogLevel::Info, QStringLiteral("component: loaded \"%1\" (flags %2) from %3")
                                        .arg(added.name)
                                        .arg(added.flags)
                                        .arg(path));
    return 1;
}

// The negative test precedes the cast, which would turn -1 into a huge index. Command 35002
// arrives as index 2 and needs at least three components.
bool ComponentCenter::RunMenu(int index)
{
    if (index < 0 || std::size_t(index) >= m_components.size())
        return false;
    m_components[std::size_t(index)].component->OnMenu();
    return true;
}

// Drops the null pointers of closed notices before counting: four entries with one closed give 3,
// and room for another.
int ComponentCenter::openNotices()
{
    std::erase_if(m_notices, [](const QPointer<messages::CWndPopPush>& p) { return p.isNull(); });
    return int(m_notices.size());
}

// Returns what OnNotify returned. The bytes of a message to the server are taken on the calling
// thread, before sending, so the component's block is released whatever happens next.
std::intptr_t ComponentCenter::Notify(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam)
{
    ComponentRequest request{lParam, false, std::nullopt};
    if (message == UM_COMPONENT_SEND)
        request.message = takeComponentMessage(wParam, lParam);
    return m_notify->send(message, wParam, 0, platform::makePayload(std::move(request)));
}

// The result only concerns the posting; a later refusal by the service appears in the log alone.
bool ComponentCenter::PostNotify(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam)
{
    ComponentRequest request{lParam, true, std::nullopt};
    if (message == UM_COMPONENT_SEND) {
        request.message = takeComponentMessage(wParam, lParam);
        wParam = 0; // the component's memory is gone already
    }
    return m_notify->post(message, wParam, 0, platform::makePayload(std::move(request)));
}

// Returns -1 once a request reached its service, even if that service refused it, and 0 for an
// unknown message or one without a ComponentRequest.
std::intptr_t ComponentCenter::OnNotify(std::uint32_t message, std::uintptr_t wParam,
                                        platform::Payload& payload)
{
    const ComponentRequest* request = platform::payloadAs<ComponentRequest>(payload);
    if (!request) {
        // A message sent straight to the window's handle lands here, and its wParam is not
        // interpreted.
        logRefusal(QStringLiteral("request %1 not made through the centre").arg(message));
        return 0;
    }
    switch (message) {
    case UM_COMPONENT_SEND:
        SendToServer(request->message ? &*request->message : nullptr);
        return -1;
    case UM_COMPONENT_NOTICE:
        // The pointer is only cast here; ShowNotice tests posted before it reads through it.
        ShowNotice(reinterpret_cast<const ComponentNotice*>(wParam), request->posted);
        return -1;
    case UM_COMPONENT_WIZARD:
        OpenWizard(platform::TargetHandle(wParam), request->lParam);
        return -1;
    default:
        logRefusal(QStringLiteral("unknown request %1").arg(message));
        return 0;
    }
}

void ComponentCenter::SendToServer(const QByteArray* message)
{
    if (!message) {
        logRefusal(
            QStringLiteral("refused a message to the server without memory or with a size out of range"));
        return;
    }
    QString why;
    // The shape is checked before the connection, so a malformed message is logged as such even
    // when there is no sender.
    if (!ComponentMessageAllowed(*message, &why)) {
        logRefusal(QStringLiteral("refused %1").arg(why));
        return;
    }
    if (!m_sender) {
        logRefusal(QStringLiteral("refused a message to the server: no connection"));
        return;
    }
    m_sender->SendMessageToServer(*message);
}

void ComponentCenter::ShowNotice(const ComponentNotice* notice, bool posted)
{
    if (posted) {
        // Its texts may be gone by now.
        logRefusal(QStringLiteral("refused a posted notice"));
        return;
    }
    if (!notice || !notice->title || !notice->text) {
        logRefusal(QStringLiteral("refused a notice without its texts"));
        return;
    }
    const QString title = componentText(notice->title);
    // Counted before adding: with four open, the fifth is refused.
    if (openNotices() >= kMaxOpenNotices) {
        logRefusal(QStringLiteral("refused the notice \"%1\": %2 are open").arg(title).arg(kMaxOpenNotices));
        return;
    }
    // Held by QPointer, so a notice deleted elsewhere becomes null here instead of dangling.
    m_notices.emplace_back(messages::ShowPushNotice(m_mainWindow, title, componentText(notice->text),
                                                    {m_timing.noticeDisplayMs, m_timing.noticeAnimationMs}));
}

void ComponentCenter::OpenWizard(platform::TargetHandle target, std::intptr_t point)
{
    if (!m_wizard) {
        logRefusal(QStringLiteral("refused to open the keyboard wizard: there is none"));
        return;
    }
    // The point packs x in the low 16 bits and y in the next 16, both signed so that positions
    // left of or above the origin survive. For 0x012CFFFB, x is 0xFFFB, or -5, and y is 0x012C, or
    // 300.
    const auto x = std::int16_t(std::uint32_t(point) & 0xFFFF);
    const auto y = std::int16_t((std::uint32_t(point) >> 16) & 0xFFFF);
    m_wizard->ShowAt(QPoint(x, y), target);
}

} // namespace shell
