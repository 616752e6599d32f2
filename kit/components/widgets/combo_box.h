#pragma once

// ComboBox: the kit's drop-down list, a button that opens a kit menu of its items.
//   - addItems/addItem append; the first item added to an empty list becomes current at once and
//     raises currentIndexChanged(0).
//   - setCurrentIndex(i) does nothing for an index outside the items or equal to the current one;
//     otherwise it selects the item and raises currentIndexChanged(i) (and currentTextChanged).
//     A negative index clears the selection without a signal.
//   - a pick by the user goes through setCurrentIndex, then raises activated(i).
//   - item texts show as written, in the box and in its menu: "&" is no shortcut mark.

#include "kit/common/icon.h"

#include <QPushButton>
#include <QVariant>

class RoundMenu;

class ComboBox : public QPushButton
{
    Q_OBJECT
    Q_PROPERTY(int currentIndex READ currentIndex WRITE setCurrentIndex NOTIFY currentIndexChanged)
    Q_PROPERTY(QString currentText READ currentText WRITE setCurrentText NOTIFY currentTextChanged)
    Q_PROPERTY(QString placeholderText READ placeholderText WRITE setPlaceholderText)
public:
    explicit ComboBox(QWidget *parent = nullptr);

    void addItem(const QString &text, const KitIconRef &icon = KitIconRef(), const QVariant &userData = QVariant());
    void addItems(const QStringList &texts);
    void insertItem(int index, const QString &text, const KitIconRef &icon = KitIconRef(),
                    const QVariant &userData = QVariant());
    void removeItem(int index);
    void clear();

    int count() const { return int(m_items.size()); }
    int currentIndex() const { return m_current; }
    void setCurrentIndex(int index);
    QString currentText() const;
    void setCurrentText(const QString &text);
    QVariant currentData() const { return itemData(m_current); }
    QString itemText(int index) const;
    QVariant itemData(int index) const;
    KitIconRef itemIcon(int index) const;
    void setItemText(int index, const QString &text);
    int findText(const QString &text) const;
    int findData(const QVariant &data) const;

    QString placeholderText() const { return m_placeholder; }
    void setPlaceholderText(const QString &text);

    // The menu while it is open, else null.
    RoundMenu *menu() const { return m_menu; }
    void showPopup();

signals:
    void currentIndexChanged(int index);
    void currentTextChanged(const QString &text);
    void activated(int index);
    void textActivated(const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct Item
    {
        QString text;
        KitIconRef icon;
        QVariant data;
    };
    void showCurrent();
    QList<Item> m_items;
    int m_current = -1;
    QString m_placeholder;
    RoundMenu *m_menu = nullptr;
};
