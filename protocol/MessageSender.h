#pragma once
// Where request builders hand a complete message (header filled): the connection implements it
// with SendMessageToServer; tests and the simulator's clients may capture instead. Any thread.

#include <QByteArray>

namespace protocol {

class MessageSender
{
public:
    virtual ~MessageSender() = default;
    // Compresses, frames and queues the message for the socket; does nothing while not connected
    // or when its type is disabled.
    virtual void SendMessageToServer(const QByteArray& message) = 0;
};

} // namespace protocol
