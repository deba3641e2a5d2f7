#pragma once
// ComponentCenter: loads the component library of the app folder, lists its component for the
// main window's 组件 menu, hands it every received message through the connection's component
// listeners, and serves its requests (send to the server, notice pop-up, keyboard wizard) on its
// notification window. One process-wide object created at start-up; tests build their own.
// Created, loaded and destroyed on the user-interface thread; Notify and PostNotify from any.

#include "platform/MessageTarget.h"
#include "ui/shell/ComponentInterface.h"

#include <QByteArray>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class QLibrary;
class QWidget;

namespace protocol {
class ComponentEvents;
class MessageSender;
} // namespace protocol
namespace store {
class MarketStore;
}
namespace quotes {
class CWndKeyWizard;
}
namespace messages {
class CWndPopPush;
}

namespace shell {

// Commands of the main window's 组件 popup: component i has 35000 + i.
constexpr int ID_COMPONENT_FIRST = 35000;
constexpr int ID_COMPONENT_LAST = 36000;

// The one library loaded, relative to the app folder.
inline const char* const kComponentLibrary = "Components/libVintor.so";

// Notices of components open at once; more are refused until one closes.
constexpr int kMaxOpenNotices = 4;

struct ComponentEntry
{
    QString name;
    IComponent* component = nullptr;
    std::int32_t flags = 0;
};

struct ComponentTiming
{
    int noticeDisplayMs = 5000;
    int noticeAnimationMs = 500;
};

class ComponentCenter final : public CNotifyInterface
{
public:
    // Every pointer may be null (its service then refuses); all outlive the centre. mainWindow
    // parents the notices; store is what components may read (under the store's locks).
    ComponentCenter(QWidget* mainWindow, store::MarketStore* store, protocol::MessageSender* sender,
                    quotes::CWndKeyWizard* wizard, ComponentTiming timing = {});
    ~ComponentCenter();
    ComponentCenter(const ComponentCenter&) = delete;
    ComponentCenter& operator=(const ComponentCenter&) = delete;

    // Loads appDir/Components/libVintor.so (never from another folder), calls its InitComponet
    // with this centre and appends its component; with events, a component whose flags ask for
    // messages is added to those listeners. A missing library, entry or component appends
    // nothing and is logged. Returns the number of components appended.
    int LoadComponents(const QString& appDir, protocol::ComponentEvents* events);

    const std::vector<ComponentEntry>& components() const { return m_components; }
    // OnMenu of component index (the main window's command 35000 + index); false when there is
    // no such component.
    bool RunMenu(int index);

    QWidget* mainWindow() const { return m_mainWindow; }
    store::MarketStore* store() const { return m_store; }
    platform::TargetHandle notifyWindow() const;
    // Notices of components on screen now.
    int openNotices();

    // CNotifyInterface.
    std::intptr_t Notify(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) override;
    bool PostNotify(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) override;

private:
    class NotifyWnd;
    friend class NotifyWnd;

    // The service requests, on the user-interface thread; payload is the ComponentRequest that
    // Notify or PostNotify made (a 30003's bytes, the component's lParam).
    std::intptr_t OnNotify(std::uint32_t message, std::uintptr_t wParam, platform::Payload& payload);
    void SendToServer(const QByteArray* message);
    void ShowNotice(const ComponentNotice* notice, bool posted);
    void OpenWizard(platform::TargetHandle target, std::intptr_t point);

    QWidget* m_mainWindow;
    store::MarketStore* m_store;
    protocol::MessageSender* m_sender;
    quotes::CWndKeyWizard* m_wizard;
    const ComponentTiming m_timing;
    std::unique_ptr<NotifyWnd> m_notify;
    std::vector<ComponentEntry> m_components;
    // Never unloaded (a QLibrary leaves its library loaded when it goes): the connection's
    // listeners may call the components until the process ends.
    std::vector<std::unique_ptr<QLibrary>> m_libraries;
    std::vector<QPointer<messages::CWndPopPush>> m_notices;
};

// Whether a component may send the message: a data request of the client's own types, whose
// length field is its size and whose size is the request's (or at least a list request's head).
// On refusal, why (for the log).
bool ComponentMessageAllowed(const QByteArray& message, QString* why);

} // namespace shell
