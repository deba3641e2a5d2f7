/*
 * Binds the answers of the login sequence to their effects by registering one lambda per message
 * type. The lambdas keep a copy of the announce function and pointers to the targets and the
 * logout event, so the context struct itself may be a temporary.
 */
#include "protocol/SessionHandlers.h"

#include "protocol/MessageTypes.h"
#include "protocol/SessionAnswers.h"

namespace protocol {

void RegisterSessionHandlers(HandlerTable& table, const SessionContext& context)
{
    table.Register(MSG_HANDSHAKE, [announce = context.announceState](QByteArrayView payload) {
        // An empty payload gives nullopt, which never equals kHandshakeAccepted.
        if (ParseHandshakeAnswer(payload) == kHandshakeAccepted && announce)
            announce(CONN_READY);
    });

    const ProtocolTargets* targets = &context.targets;
    table.Register(MSG_LOGIN, [targets](QByteArrayView payload) {
        if (!ParseLoginAnswer(payload) || targets->get(ProtocolTargets::LoginDialog) == 0)
            return;
        targets->send(ProtocolTargets::LoginDialog, UM_LOGIN_ANSWER, 0, 0,
                      platform::makePayload(payload.toByteArray()));
    });

    // The key login of a reconnect: the main window takes its result (the first byte).
    table.Register(MSG_KEY_LOGIN, [targets](QByteArrayView payload) {
        if (payload.isEmpty())
            return;
        // The view does not own its bytes, so the message carries a copy that outlives this call.
        targets->post(ProtocolTargets::MainWindow, UM_LOGIN_RESULT, 0, kLoginResultRelogin,
                      platform::makePayload(payload.toByteArray()));
    });

    SessionEvent* logout = &context.logoutAnswered;
    table.Register(MSG_LOGOUT, [targets, logout](QByteArrayView) {
        if (targets->get(ProtocolTargets::LoginDialog) != 0)
            logout->Set();
    });
}

} // namespace protocol
