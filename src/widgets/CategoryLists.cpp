/*
 * Builds a combo box and a label for each hardware category, as children of the form, and keeps
 * both by category index. Load fills the lists from the shared Mod::hwQuery texts, and pickedRow
 * resolves a shown entry through the same query. Both call Mod::LoadHardwareQueries first.
 */
#include "widgets/CategoryLists.h"
#include "store/Mod.h"
#include "widgets/FormLook.h"
#include "widgets/PickList.h"

#include <QComboBox>
#include <QLabel>

CategoryLists::CategoryLists(QWidget *form, const QColor &listBackground)
    : QObject(form)
{
    for (const auto &c : hardwareCategories()) {
        auto *combo = new QComboBox(form);
        combo->setObjectName(QStringLiteral("Combo(%1)").arg(c.index));
        PickList::prepare(combo);
        setBackground(combo, listBackground);
        // activated fires only on the user's own choice, so the setCurrentIndex in Load emits no
        // picked.
        connect(combo, &QComboBox::activated, this, [this, i = c.index] { emit picked(i); });
        m_combos[c.index] = combo;

        auto *label = new QLabel(c.label + QLatin1Char(':'), form);
        label->setObjectName(QStringLiteral("DiyLabel(%1)").arg(c.index));
        m_labels[c.index] = label;
    }
}

Outcome CategoryLists::Load(bool selectNone)
{
    Outcome result;
    for (Mod::loopIndex = 0; Mod::loopIndex < CategoryCount; ++Mod::loopIndex) {
        const int i = Mod::loopIndex;
        Mod::LoadHardwareQueries();
        const Outcome o = PickList::fillFromQuery(m_combos[i], Mod::hwQuery[i], 1);
        // The first failure is kept for the caller; the loop goes on, so later lists are still
        // filled.
        if (!o && result)
            result = o;
        if (selectNone)
            m_combos[i]->setCurrentIndex(0);
    }
    return result;
}

bool CategoryLists::isChosen(int i) const
{
    return PickList::isChosen(m_combos[i]);
}

Outcome CategoryLists::pickedRow(int i, QVariantList *row, bool *found) const
{
    Mod::LoadHardwareQueries();
    return PickList::resolveShown(m_combos[i], Mod::hwQuery[i], 1, row, found);
}

void CategoryLists::setAllEnabled(bool enabled)
{
    for (auto *c : m_combos)
        c->setEnabled(enabled);
}

void CategoryLists::enableOnly(int i)
{
    for (int k = 0; k < CategoryCount; ++k)
        m_combos[k]->setEnabled(k == i);
}
