// Arbitrary bytes as a received stream: cut into frames, inflated, checked and dispatched to the
// session and market-data handlers (merging into a store), with the component listeners told and
// every window and thread the handlers notify registered: what they are handed (pushed messages,
// file information, trading dates, history pages) is read as its receiver reads it. The first
// byte sets the size of the reads the stream arrives in, so frames split across reads are covered
// too.

#include "messages/PopMessages.h"
#include "protocol/ComponentEvents.h"
#include "protocol/Dispatcher.h"
#include "protocol/Framing.h"
#include "protocol/HandlerTable.h"
#include "protocol/MessageTypes.h"
#include "protocol/SessionHandlers.h"
#include "protocol/Targets.h"
#include "store/MarketStore.h"
#include "store/handlers/MarketHandlers.h"
#include "update/UpdateList.h"

#include <QCoreApplication>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

using namespace protocol;
using namespace store::handlers;

// Dispatches at once on this thread: a fuzz run wants every input's effects before the next.
class DispatchNow final : public MessageSink
{
public:
    explicit DispatchNow(CMessageDispatcher& dispatcher) : m_dispatcher(dispatcher) {}
    void QueueMessage(QByteArray message) override { m_dispatcher.DispatchServerMessage(message); }

private:
    CMessageDispatcher& m_dispatcher;
};

// Stands for one registered window or thread: reads the payloads its real counterpart reads.
class Receiver final : public platform::MessageTarget
{
public:
    explicit Receiver(ProtocolTargets::Target which) : m_which(which) {}
    std::uint64_t received = 0;

protected:
    platform::LResult onMessage(std::uint32_t message, platform::WParam wParam, platform::LParam,
                                platform::Payload& payload) override
    {
        ++received;
        const QByteArray* bytes = platform::payloadAs<QByteArray>(payload);
        if (message != UM_DATA_CHANGED || !bytes)
            return 0;
        switch (m_which) {
        case ProtocolTargets::LoginDialog:
            if (wParam == kDataChangedPopMsg)
                received += messages::ParsePopMessages(*bytes).size();
            break;
        case ProtocolTargets::UpdateThread:
            if (wParam == kDataChangedUpdateInfo) {
                if (const auto info = update::ParseFileInformation(*bytes))
                    received += update::IsPlainFileName(info->name);
            }
            break;
        case ProtocolTargets::MainWindow:
            if (wParam == kDataChangedTradingDate)
                received += TradingDateOfAnswer(*bytes).value_or(0) != 0;
            break;
        default:
            received += std::uint64_t(bytes->size());
            break;
        }
        return 0;
    }

private:
    ProtocolTargets::Target m_which;
};

struct Harness
{
    Harness()
    {
        for (int i = 0; i < ProtocolTargets::kTargetCount; ++i) {
            receivers[std::size_t(i)] = std::make_unique<Receiver>(ProtocolTargets::Target(i));
            targets.set(ProtocolTargets::Target(i), receivers[std::size_t(i)]->handle());
        }
        RegisterSessionHandlers(handlers,
                                SessionContext{targets, logout, [this](int state) { lastState = state; }});
        RegisterMarketHandlers(handlers, store, targets);
        components.Add(kComponentWantsMessages,
                       [this](std::uint32_t, platform::WParam type, platform::LParam) { seen += type; });
    }

    ProtocolTargets targets;
    std::array<std::unique_ptr<Receiver>, ProtocolTargets::kTargetCount> receivers;
    store::MarketStore store;
    HandlerTable handlers;
    ComponentEvents components;
    SessionEvent logout;
    CMessageDispatcher dispatcher{targets, handlers, components};
    DispatchNow sink{dispatcher};
    FrameReceiver receiver{sink};
    int lastState = 0;
    std::uint64_t seen = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static int argc = 1;
    static char name[] = "protocol_fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static Harness harness;

    if (size == 0)
        return 0;
    const std::size_t chunk = std::size_t(data[0]) * 37 + 1;
    const auto* bytes = reinterpret_cast<const char*>(data + 1);
    const std::size_t length = size - 1;
    harness.receiver.Reset();
    for (std::size_t at = 0; at < length; at += chunk) {
        if (!harness.receiver.OnBytes(bytes + at, std::min(chunk, length - at)))
            break; // the connection would close here
    }
    QCoreApplication::sendPostedEvents(); // the receivers read what the handlers posted
    return 0;
}
