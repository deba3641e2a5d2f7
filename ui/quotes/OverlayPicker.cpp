/*
 * Opens a keyboard wizard with itself as the owner and turns the message that comes back into a
 * call of m_chosen.
 */
#include "ui/quotes/OverlayPicker.h"

namespace quotes {

COverlayPicker::COverlayPicker(store::MarketStore& store, QWidget* parent, Chosen chosen)
    : m_wizard(new CWndKeyWizard(store, parent)), m_chosen(std::move(chosen))
{
}

void COverlayPicker::Show(QPoint topLeft)
{
    m_wizard->ShowAt(topLeft, handle());
}

platform::LResult COverlayPicker::onMessage(std::uint32_t message, platform::WParam wParam, platform::LParam,
                                            platform::Payload&)
{
    if (message != UM_WIZARD_CHOSEN)
        return 0;
    // The entry is valid only during the send, so its market and code are handed on by value.
    const auto* entry = reinterpret_cast<const WizardEntry*>(wParam);
    if (entry && !entry->isSpecial() && m_chosen)
        m_chosen(entry->market(), entry->code());
    return 0;
}

} // namespace quotes
