/*
 * Keeps a list of items with a current index, where -1 means no selection, and shows that choice
 * on a push button. Each change to the items, the index or the placeholder ends in showCurrent,
 * which rewrites the button's text. A click opens a menu built afresh from the items, and a pick
 * there goes back through setCurrentIndex, so picks and calls from code raise the same change
 * signals.
 */
#include "kit/components/widgets/combo_box.h"

#include "kit/common/focus_frame.h"
#include "kit/common/font.h"
#include "kit/common/style_sheet.h"
#include "kit/components/widgets/button.h"
#include "kit/components/widgets/menu.h"

#include <QPainter>
#include <QStyle>

ComboBox::ComboBox(QWidget *parent) : QPushButton(parent)
{
    KitStyleSheet::COMBO_BOX.apply(this);
    ::setFont(this);
    setAttribute(Qt::WA_Hover);
    connect(this, &QPushButton::clicked, this, &ComboBox::showPopup);
}

void ComboBox::addItem(const QString &text, const KitIconRef &icon, const QVariant &userData)
{
    insertItem(count(), text, icon, userData);
}

void ComboBox::addItems(const QStringList &texts)
{
    for (const QString &t : texts)
        addItem(t);
}

void ComboBox::insertItem(int index, const QString &text, const KitIconRef &icon, const QVariant &userData)
{
    // An index out of range is moved to the nearest end: -5 inserts at the front, 99 appends.
    index = std::clamp(index, 0, count());
    m_items.insert(index, {text, icon, userData});
    // With item 2 current, an insert at 1 makes it item 3. No signal reports the new index.
    if (m_current >= index && m_current >= 0)
        ++m_current; // the same item stays current
    // With a placeholder set, the first item is not selected, so the prompt stays until something
    // is chosen.
    if (count() == 1 && m_current < 0 && m_placeholder.isEmpty())
        setCurrentIndex(0);
    else
        showCurrent();
}

void ComboBox::removeItem(int index)
{
    if (index < 0 || index >= count())
        return;
    m_items.removeAt(index);
    if (index < m_current) {
        --m_current;
    } else if (index == m_current) {
        // Without this reset, setCurrentIndex could see an unchanged index and return early.
        // Removing current item 1 of 3 puts the old item 2 at index 1, and the change signals must
        // still be raised for it.
        m_current = -1;
        if (count() > 0)
            setCurrentIndex(std::min(index, count() - 1));
    }
    showCurrent();
}

void ComboBox::clear()
{
    m_items.clear();
    m_current = -1;
    showCurrent();
}

void ComboBox::setCurrentIndex(int index)
{
    if (index < 0) {
        m_current = -1;
        showCurrent();
        return;
    }
    if (index >= count() || index == m_current)
        return;
    m_current = index;
    showCurrent();
    emit currentIndexChanged(index);
    emit currentTextChanged(currentText());
}

QString ComboBox::currentText() const
{
    return itemText(m_current);
}

void ComboBox::setCurrentText(const QString &text)
{
    // A text that matches no item leaves the selection as it is.
    const int i = findText(text);
    if (i >= 0)
        setCurrentIndex(i);
}

QString ComboBox::itemText(int index) const
{
    return index >= 0 && index < count() ? m_items.at(index).text : QString();
}

QVariant ComboBox::itemData(int index) const
{
    return index >= 0 && index < count() ? m_items.at(index).data : QVariant();
}

KitIconRef ComboBox::itemIcon(int index) const
{
    return index >= 0 && index < count() ? m_items.at(index).icon : KitIconRef();
}

void ComboBox::setItemText(int index, const QString &text)
{
    if (index < 0 || index >= count())
        return;
    m_items[index].text = text;
    showCurrent();
}

int ComboBox::findText(const QString &text) const
{
    // With duplicate texts the lowest index wins.
    for (int i = 0; i < count(); ++i)
        if (m_items.at(i).text == text)
            return i;
    return -1;
}

int ComboBox::findData(const QVariant &data) const
{
    for (int i = 0; i < count(); ++i)
        if (m_items.at(i).data == data)
            return i;
    return -1;
}

void ComboBox::setPlaceholderText(const QString &text)
{
    m_placeholder = text;
    showCurrent();
}

void ComboBox::showCurrent()
{
    // Items are data: "&" is shown as it is, never a shortcut mark.
    setText(literalButtonText(m_current >= 0 ? currentText() : m_placeholder));
    const bool placeholder = m_current < 0;
    // Qt does not re-evaluate style sheet rules when a dynamic property changes, so the button is
    // polished again, but only when the placeholder state really flips.
    if (property("isPlaceholderText").toBool() != placeholder) {
        setProperty("isPlaceholderText", placeholder);
        style()->unpolish(this);
        style()->polish(this);
    }
    update();
}

void ComboBox::showPopup()
{
    // The menu lives on the stack and exec blocks until it closes, so a set m_menu means a popup
    // is already open and a second call must not start another.
    if (m_items.isEmpty() || m_menu)
        return;
    RoundMenu menu(this);
    m_menu = &menu;
    menu.setMinimumWidth(width());
    for (int i = 0; i < count(); ++i) {
        QAction *a = menu.addAction(m_items.at(i).icon, literalButtonText(m_items.at(i).text));
        a->setCheckable(true);
        a->setChecked(i == m_current);
        // The index is captured by value, one per action. Picking the current item again raises
        // activated and textActivated but no change signal.
        connect(a, &QAction::triggered, this, [this, i] {
            setCurrentIndex(i);
            emit activated(i);
            emit textActivated(itemText(i));
        });
    }
    menu.exec(mapToGlobal(QPoint(0, height() + 2)));
    m_menu = nullptr;
}

void ComboBox::paintEvent(QPaintEvent *event)
{
    QPushButton::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    if (showsKeyboardFocus(this))
        drawFocusFrame(&painter, rect(), 6);
    // Set after the focus frame is drawn, so the lower opacity reaches the chevron alone.
    if (!isEnabled())
        painter.setOpacity(isDarkTheme() ? 0.3628 : 0.36);
    KitIcon::CHEVRON_DOWN_MED.render(&painter, QRectF(width() - 22, height() / 2.0 - 5, 10, 10));
}
