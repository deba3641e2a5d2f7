// Arbitrary bytes as a received stream: cut into frames, inflated, checked and dispatched to the
// session and market-data handlers (merging into a store), with the component listeners told.
// The first byte sets the size of the reads the stream arrives in, so frames split across reads
// are covered too.

#include "protocol/ComponentEvents.h"
#include "protocol/Dispatcher.h"
#include "protocol/Framing.h"
#include "protocol/HandlerTable.h"
#include "protocol/SessionHandlers.h"
#include "protocol/Targets.h"
#include "store/MarketStore.h"
#include "store/handlers/MarketHandlers.h"

#include <QCoreApplication>

#include <cstddef>
#include <cstdint>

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

struct Harness
{
    Harness()
    {
        RegisterSessionHandlers(handlers,
                                SessionContext{targets, logout, [this](int state) { lastState = state; }});
        RegisterMarketHandlers(handlers, store, targets);
        components.Add(kComponentWantsMessages,
                       [this](std::uint32_t, platform::WParam type, platform::LParam) { seen += type; });
    }

    ProtocolTargets targets;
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
    return 0;
}
