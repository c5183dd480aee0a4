#pragma once
#include "store/Operations.h"

#include <QString>
#include <QVariant>
#include <QVariantList>

class QComboBox;
class QLabel;
class QWidget;

// What the three software windows share: the title list's query and the
// reading of the row behind the entry a list shows.
namespace SoftwareTitles {

inline const QString Query = Operations::softwareTitlesQuery();

// Columns of software, by position.
enum Column { Mc = 0, Sj = 1, Bj = 2, Sl = 3 };

// The row behind the entry that cbomc shows, read afresh by its position.
// False when the database fails or the row is gone; the message is shown then.
bool readShownRow(QWidget *form, const QComboBox *cbomc, QVariantList *row);

// A price column as a number for arithmetic: NULL and non-numbers count as 0.
double priceValue(const QVariant &value);

} // namespace SoftwareTitles
