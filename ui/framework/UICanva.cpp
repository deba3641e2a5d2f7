/*
 * Attaches the content on creation and stretches it over the whole view.
 */
#include "ui/framework/UICanva.h"

namespace ui {

void CUICanva::OnCreate()
{
    AddChild(&m_content, Rect{}, kBufferForeOnly);
}

void CUICanva::OnSize()
{
    m_content.SetRect({0, 0, rect().width(), rect().height()});
}

} // namespace ui
