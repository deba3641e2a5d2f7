/*
 * Turns typed text into a list of matching entries and sends the picked one to an owner. A change
 * in the edit field runs Match, which rebuilds m_results; Fill then shows a window of them, and
 * m_scrollOffset plus m_selectedRow is the index of the chosen result. The edit field keeps the
 * focus and passes Enter, Escape and the arrows on as signals. Choose sends the entry and hides
 * the dialog, which is reused for the next showing.
 */
#include "ui/quotes/KeyWizard.h"

#include "platform/DialogUnits.h"
#include "platform/Gbk.h"
#include "store/MarketStore.h"

#include <QKeyEvent>
#include <QScreen>
#include <QSignalBlocker>

namespace quotes {

// Ids must stay unique, because Fill finds the text of an entry by its id alone.
const std::array<WizardSpecial, 7> kWizardSpecials{{
    {1, "FSMX", 0, u"分时成交明细"},
    {61, "", 1, u"上证A股涨跌"},
    {62, "", 2, u"上证B股涨跌"},
    {63, "", 3, u"深证A股涨跌"},
    {64, "", 4, u"深证B股涨跌"},
    {68, "", 5, u"创业板涨跌"},
    {69, "", 6, u"中小板涨跌"},
}};

namespace {

constexpr std::size_t kReservedResults = 2000;
// The two fields adjoin: the abbreviation takes bytes 6 to 10, the name bytes 11 to 19, and the
// market byte follows at 20.
constexpr std::size_t kAbbreviationOffset = 6;
constexpr std::size_t kAbbreviationBytes = 5;
constexpr std::size_t kNameOffset = 11;
constexpr std::size_t kNameBytes = 9;

// Text of a zero-terminated field that may fill its room without a terminator.
QString latinField(const std::uint8_t* field, std::size_t room)
{
    // The search is bounded by room, so a completely filled field is not read past its end.
    const void* end = std::memchr(field, 0, room);
    const std::size_t size = end ? std::size_t(static_cast<const std::uint8_t*>(end) - field) : room;
    return QString::fromLatin1(reinterpret_cast<const char*>(field), qsizetype(size));
}

// "%06d" without the cost of a formatter: the first keystroke composes every security's text.
void AppendCode(QString& text, std::int32_t code)
{
    // Codes outside six digits, negative ones included, do not fit the buffer below and go through
    // the formatter.
    if (code < 0 || code > 999999) {
        text += QString::asprintf("%06d", int(code));
        return;
    }
    char digits[6];
    // Filled from the last digit backwards, which also writes the leading zeros: 600 becomes
    // 000600.
    for (int i = 5; i >= 0; --i, code /= 10)
        digits[i] = char('0' + code % 10);
    text += QLatin1StringView(digits, 6);
}

QString CodeText(std::int32_t code)
{
    QString text;
    AppendCode(text, code);
    return text;
}

} // namespace

WizardEntry WizardEntry::FromSecurity(const protocol::SecurityRecord& record)
{
    WizardEntry e;
    // The entry is a copy of the record's leading bytes, so it stays usable after the lock on the
    // series is released.
    std::memcpy(e.bytes.data(), &record, e.bytes.size());
    return e;
}

WizardEntry WizardEntry::Special(std::int32_t id, const char* abbreviation, std::int8_t kind)
{
    WizardEntry e;
    std::memcpy(e.bytes.data(), &id, sizeof id);
    // Room for four characters and the terminator before the kind byte.
    std::strncpy(reinterpret_cast<char*>(&e.bytes[kAbbreviationOffset]), abbreviation,
                 kAbbreviationBytes - 1);
    // The kind shares its byte with the start of a security's name, so name() has no meaning for a
    // special entry. The abbreviation stays terminated because byte 10 is still zero from the
    // initialisation.
    e.bytes[kNameOffset] = std::uint8_t(kind);
    e.bytes[20] = kWizardSpecialMarket;
    return e;
}

QString WizardEntry::abbreviation() const
{
    return latinField(&bytes[kAbbreviationOffset], kAbbreviationBytes);
}

QString WizardEntry::name() const
{
    const auto* field = reinterpret_cast<const char*>(&bytes[kNameOffset]);
    const void* end = std::memchr(field, 0, kNameBytes);
    return platform::fromGbk(field, end ? std::size_t(static_cast<const char*>(end) - field) : kNameBytes);
}

QString WizardSpecialText(const WizardSpecial& special)
{
    return QString::asprintf("%02d %s ", int(special.id), special.abbreviation) +
           QString::fromUtf16(special.text);
}

QString WizardSecurityText(const protocol::SecurityRecord& record)
{
    const WizardEntry e = WizardEntry::FromSecurity(record);
    QString text;
    // Room for 22 characters, enough for any six-digit code: a GBK name never decodes to more
    // characters than it has bytes.
    text.reserve(6 + 1 + int(kAbbreviationBytes) + 1 + int(kNameBytes));
    AppendCode(text, record.base.code);
    text += u' ';
    const auto* initials = reinterpret_cast<const char*>(&e.bytes[kAbbreviationOffset]);
    text += QLatin1StringView(initials, qsizetype(::strnlen(initials, kAbbreviationBytes)));
    text += u' ';
    text += e.name();
    return text;
}

// ---------------------------------------------------------------------------------------------

CKWListBox::CKWListBox(store::MarketStore& store, QWidget* parent) : QListWidget(parent), m_store(store)
{
    m_results.reserve(kReservedResults);
    setObjectName(QStringLiteral("kwList"));
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true);
    QFont small = font();
    small.setPixelSize(12);
    setFont(small);
    // This handler is how clicks and the arrow keys reach m_selectedRow. A row of -1 means no
    // current row and is ignored, so the last real row is kept.
    connect(this, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0)
            m_selectedRow = row;
    });
}

void CKWListBox::Match(const QString& text)
{
    m_results.clear();
    // Upper-casing lets "fsmx" find FSMX. The text may match anywhere, so 0519 finds 600519, and
    // an empty text matches every entry.
    const QString typed = text.toUpper();
    for (const WizardSpecial& special : kWizardSpecials) {
        if (WizardSpecialText(special).contains(typed))
            m_results.push_back(WizardEntry::Special(special.id, special.abbreviation, special.kind));
    }
    for (int market = 0; market < protocol::kMarketCount; ++market) {
        store::SecuritySeries& series = m_store.Securities(std::uint8_t(market));
        std::vector<CachedText>& texts = m_texts[std::size_t(market)];
        // Held over the whole scan, because count and the records that At returns refer to the
        // live table.
        std::lock_guard lock(series);
        const std::int32_t count = series.KeyCount();
        // Added places start with an empty text, which makes the test below compose them on first
        // use.
        texts.resize(std::size_t(count));
        for (std::int32_t i = 0; i < count; ++i) {
            const protocol::SecurityRecord& record = *series.At(i);
            CachedText& cached = texts[std::size_t(i)];
            // The cache goes by position, so a security inserted in the table shifts those after
            // it. Comparing the identity bytes finds each place that now holds another security.
            if (cached.text.isEmpty() ||
                std::memcmp(cached.identity.data(), &record, cached.identity.size()) != 0) {
                std::memcpy(cached.identity.data(), &record, cached.identity.size());
                cached.text = WizardSecurityText(record);
            }
            if (cached.text.contains(typed))
                m_results.push_back(WizardEntry::FromSecurity(record));
        }
    }
    // Both are reset before Fill, since an offset kept from a longer result list could lie past
    // the end of the new one and show no rows.
    m_selectedRow = 0;
    m_scrollOffset = 0;
    Fill();
}

void CKWListBox::Fill()
{
    setUpdatesEnabled(false);
    {
        // With signals blocked, clearing and adding rows cannot reach the handler set in the
        // constructor, so m_selectedRow still holds the row to restore below.
        const QSignalBlocker quiet(this);
        clear();
        // Sixteen rows fill the list's height whatever the font.
        const int rowHeight = std::max(1, contentsRect().height() / kWizardRows);
        // With 40 results and an offset of 24, this shows results 24 to 39.
        const std::size_t end = std::min(m_results.size(), std::size_t(m_scrollOffset) + kWizardRows);
        for (std::size_t i = std::size_t(m_scrollOffset); i < end; ++i) {
            const WizardEntry& e = m_results[i];
            QString row;
            if (e.isSpecial()) {
                // A special entry carries only id, abbreviation and kind, so its text is looked up
                // in the table.
                const auto special = std::find_if(kWizardSpecials.begin(), kWizardSpecials.end(),
                                                  [&](const WizardSpecial& s) { return s.id == e.code(); });
                row = QString::asprintf("%02d ", int(e.code())) +
                      (special != kWizardSpecials.end() ? QString::fromUtf16(special->text) : QString());
            } else {
                row = CodeText(e.code()) + u' ' + e.name();
            }
            auto* item = new QListWidgetItem(row, this);
            item->setSizeHint(QSize(0, rowHeight));
        }
        // Without results no row is made current, though m_selectedRow stays 0; Chosen therefore
        // checks against count() as well.
        if (m_selectedRow < count())
            setCurrentRow(m_selectedRow);
    }
    setUpdatesEnabled(true);
}

bool CKWListBox::KeyDown(int key)
{
    if (key == Qt::Key_Down) {
        // On the last visible row the window moves and the selected row stays: from offset 0 and
        // row 15, Down gives offset 1 and row 15, so the chosen result goes from 15 to 16.
        if (m_selectedRow == kWizardRows - 1) {
            if (std::size_t(m_scrollOffset) + kWizardRows < m_results.size()) {
                ++m_scrollOffset;
                Fill();
            }
        } else if (m_selectedRow + 1 < count()) {
            // m_selectedRow is not set here; the currentRowChanged handler does it.
            setCurrentRow(m_selectedRow + 1);
        }
        // Reported as handled even at the end of the results, so the base class does not move the
        // selection as well.
        return true;
    }
    if (key == Qt::Key_Up) {
        if (m_selectedRow == 0) {
            if (m_scrollOffset > 0) {
                --m_scrollOffset;
                Fill();
            }
        } else if (m_selectedRow - 1 < count()) {
            setCurrentRow(m_selectedRow - 1);
        }
        return true;
    }
    return false;
}

std::optional<WizardEntry> CKWListBox::Chosen() const
{
    // The row counts within the visible window, so the offset has to be added to index m_results.
    const std::size_t index = std::size_t(m_scrollOffset) + std::size_t(m_selectedRow);
    if (m_selectedRow < 0 || m_selectedRow >= count() || index >= m_results.size())
        return std::nullopt;
    return m_results[index];
}

void CKWListBox::keyPressEvent(QKeyEvent* e)
{
    if (KeyDown(e->key()))
        e->accept();
    else
        QListWidget::keyPressEvent(e);
}

void CKWListBox::mouseReleaseEvent(QMouseEvent* e)
{
    QListWidget::mouseReleaseEvent(e);
    // A click gives the list the focus; handing it back lets the user go on typing.
    if (m_focusTarget)
        m_focusTarget->setFocus();
}

// ---------------------------------------------------------------------------------------------

void CKWTextBox::keyPressEvent(QKeyEvent* e)
{
    // The keys handled here return without calling the base class, which leaves the event
    // accepted, so they do not travel on to the dialog.
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        emit enterPressed();
        return;
    case Qt::Key_Escape:
        emit escapePressed();
        return;
    case Qt::Key_Up:
    case Qt::Key_Down:
        emit listKey(e->key());
        return;
    default:
        QLineEdit::keyPressEvent(e);
    }
}

void CKWTextBox::focusInEvent(QFocusEvent* e)
{
    QLineEdit::focusInEvent(e);
    // Must follow the base class, which may select the whole text on focus; the next key would
    // then replace what was typed instead of extending it.
    deselect();
    end(false);
}

// ---------------------------------------------------------------------------------------------

CWndKeyWizard::CWndKeyWizard(store::MarketStore& store, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("keyWizard"));
    setFixedSize(platform::DluSize(107, 164));
    m_list = new CKWListBox(store, this);
    // The list ends at 7 + 138 = 145 dialog units, where the edit field starts; that field ends at
    // 157, which leaves the same margin of 7 at the bottom.
    m_list->setGeometry(platform::DluRect(7, 7, 93, 138));
    m_edit = new CKWTextBox(this);
    m_edit->setObjectName(QStringLiteral("kwEdit"));
    m_edit->setGeometry(platform::DluRect(7, 145, 93, 12));
    m_list->setFocusTarget(m_edit);
    // Click focus only, so Tab does not stop at the list.
    m_list->setFocusPolicy(Qt::ClickFocus);
    setFocusProxy(m_edit);

    connect(m_edit, &QLineEdit::textChanged, m_list, &CKWListBox::Match);
    connect(m_edit, &CKWTextBox::enterPressed, this, &CWndKeyWizard::Choose);
    connect(m_edit, &CKWTextBox::escapePressed, this, &QWidget::hide);
    connect(m_edit, &CKWTextBox::listKey, m_list, &CKWListBox::KeyDown);
    m_edit->setFocus();
}

void CWndKeyWizard::ShowTyped(QPoint bottomRight, const QString& text, platform::TargetHandle owner)
{
    // bottomRight is the last pixel covered: with a width of 200 and x = 999, the left edge is at
    // 800.
    move(bottomRight - QPoint(width() - 1, height() - 1));
    showText(text, owner);
}

void CWndKeyWizard::ShowAt(QPoint topLeft, platform::TargetHandle owner)
{
    move(topLeft);
    showText(QString(), owner);
}

void CWndKeyWizard::showText(const QString& text, platform::TargetHandle owner)
{
    m_owner = owner;
    {
        // Matched once below, also when the text is what the field already held.
        const QSignalBlocker quiet(m_edit);
        m_edit->setText(text);
    }
    m_edit->setCursorPosition(int(text.size()));
    // Run before show(), so the dialog does not appear with the results of its previous use.
    m_list->Match(text);
    show();
    raise();
    activateWindow();
    m_edit->setFocus();
}

void CWndKeyWizard::Choose()
{
    const std::optional<WizardEntry> chosen = m_list->Chosen();
    if (!chosen)
        return;
    // The pointer refers to a local of this method, so a receiver that needs the entry later must
    // copy it.
    platform::MessageTarget::sendTo(m_owner, UM_WIZARD_CHOSEN, platform::WParam(&*chosen), 0);
    hide();
}

void CWndKeyWizard::keyPressEvent(QKeyEvent* e)
{
    // Every key-down stops here, so none reaches the main window while the wizard is up.
    if (e->key() == Qt::Key_Escape)
        hide();
    e->accept();
}

void CWndKeyWizard::changeEvent(QEvent* e)
{
    QDialog::changeEvent(e);
    // ActivationChange comes on gaining and on losing activation; the last test picks the loss, so
    // a click in another window closes the wizard.
    if (e->type() == QEvent::ActivationChange && isVisible() && !isActiveWindow())
        hide();
}

void CWndKeyWizard::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    m_edit->setFocus();
}

std::optional<QChar> WizardCharForKey(const QKeyEvent& e)
{
    // A key release carries the same key code and must not open the wizard.
    if (e.type() != QEvent::KeyPress)
        return std::nullopt;
    // Keypad digits carry KeypadModifier, so it is masked out along with Shift. Ctrl, Alt and Meta
    // remain and reject the key, which leaves shortcuts alone.
    const Qt::KeyboardModifiers others = e.modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    if (others != Qt::NoModifier)
        return std::nullopt;
    const int key = e.key();
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return QChar(u'0' + (key - Qt::Key_0));
    // Taken from the key code, not the event's text, so Shift and Caps Lock make no difference:
    // Key_C gives c.
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return QChar(u'a' + (key - Qt::Key_A));
    return std::nullopt;
}

} // namespace quotes
