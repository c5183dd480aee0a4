#pragma once
#include "store/Categories.h"
#include "store/Outcome.h"

#include <QObject>
#include <QVariantList>
#include <array>

class QComboBox;
class QLabel;
class QWidget;
class QColor;

// The block of 17 category lists with their labels "芯片:" … "扫描仪:", shared by
// the assembly form, hardware stock-in and hardware price setting. The window
// places them; the block fills them and resolves their picks.
class CategoryLists : public QObject
{
    Q_OBJECT
public:
    CategoryLists(QWidget *form, const QColor &listBackground);

    QComboBox *Combo(int i) const { return m_combos[i]; }
    QLabel *DiyLabel(int i) const { return m_labels[i]; }

    // Fills every list with "无" and the models of its category, in query order.
    // selectNone: show "无" afterwards; otherwise nothing is selected.
    Outcome Load(bool selectNone);

    // The list shows a model (neither empty nor "无").
    bool isChosen(int i) const;

    // The database row that the entry shown in list i stands for, read afresh;
    // found is false when the list is out of date for it.
    Outcome pickedRow(int i, QVariantList *row, bool *found) const;

    void setAllEnabled(bool enabled);
    void enableOnly(int i);

signals:
    // An operator's pick in list i (also of "无").
    void picked(int i);

private:
    std::array<QComboBox *, CategoryCount> m_combos{};
    std::array<QLabel *, CategoryCount> m_labels{};
};
