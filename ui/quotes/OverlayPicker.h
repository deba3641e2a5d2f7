#pragma once
// COverlayPicker: the keyboard wizard through which the K-line chart's menu picks the security to
// overlay. It owns a wizard of its own (the main window's belongs to the main window) and is the
// owner its choice is sent to; a security or index chosen is handed to the callback, a special
// entry is ignored. Owned by the quotation host; user-interface thread only.

#include "platform/MessageTarget.h"
#include "ui/quotes/KeyWizard.h"

#include <QPoint>

#include <cstdint>
#include <functional>

class QWidget;

namespace store {
class MarketStore;
}

namespace quotes {

class COverlayPicker : public platform::MessageTarget
{
public:
    using Chosen = std::function<void(std::uint8_t market, std::int32_t code)>;
    // parent owns the wizard's window; store must outlive the picker.
    COverlayPicker(store::MarketStore& store, QWidget* parent, Chosen chosen);

    // Shows the wizard with its top-left corner at a global point, with an empty text.
    void Show(QPoint topLeft);
    CWndKeyWizard& wizard() { return *m_wizard; }

protected:
    platform::LResult onMessage(std::uint32_t message, platform::WParam wParam, platform::LParam lParam,
                                platform::Payload& payload) override;

private:
    CWndKeyWizard* m_wizard; // a child of the parent window
    Chosen m_chosen;
};

} // namespace quotes
