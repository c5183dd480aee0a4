/*
 * Reads the row behind a list's current entry and turns price columns into numbers. Read failures
 * are reported here, so a caller only has to stop on false.
 */
#include "software_stock/SoftwareTitles.h"
#include "store/Numbers.h"
#include "widgets/FormLook.h"
#include "widgets/Messages.h"
#include "widgets/PickList.h"

#include <QComboBox>
#include <QLabel>

namespace SoftwareTitles {

bool readShownRow(QWidget *form, const QComboBox *cbomc, QVariantList *row)
{
    bool found = false;
    const Outcome o = PickList::resolveShown(cbomc, Query, Mc, row, &found);
    if (!o) {
        showDatabaseError(form, o.message);
        return false;
    }
    // The query itself worked, but no row was found for the entry, so the message names the entry
    // instead.
    if (!found) {
        showDatabaseError(form, PickList::staleEntryMessage(cbomc->currentText()));
        return false;
    }
    return true;
}

double priceValue(const QVariant &value)
{
    if (value.isNull() || !value.isValid())
        return 0.0;
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return value.toDouble();
    // Prices held as text, or in a type not listed above, are parsed from their text form.
    default:
        return Numbers::numericValue(value.toString());
    }
}

} // namespace SoftwareTitles
