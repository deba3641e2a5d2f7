#pragma once
// CUICanva: a view that keeps one content view filling it. The content is a member of the
// subclass, handed to this base by reference; it draws its back layer straight onto the
// composition surface and caches only its fore layer. User-interface thread.

#include "ui/framework/UIWnd.h"

namespace ui {

class CUICanva : public CUIWnd
{
public:
    // content may still be unconstructed here (a later member of the subclass); it is first
    // used in OnCreate.
    explicit CUICanva(CUIControl& content) : m_content(content) {}

    CUIControl& content() const { return m_content; }

    // Subclasses that override these call them first.
    void OnCreate() override;
    void OnSize() override;

private:
    CUIControl& m_content;
};

} // namespace ui
