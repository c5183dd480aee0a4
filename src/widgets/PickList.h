#pragma once
#include "store/Outcome.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

class QComboBox;

// A pick-only list: position 0 holds "无", position k the k-th row of a query.
// A pick is resolved to the row that its position stands for, never by the entry's text.
namespace PickList {

inline const QString None = QStringLiteral("无");

// Makes the combo pick-only and quick with many entries.
void prepare(QComboBox *combo);

// Runs the query and fills the combo with column `column` of every row.
Outcome fillFromQuery(QComboBox *combo, const QString &sql, int column);

// True when the combo shows a model: neither empty text nor "无".
bool isChosen(const QComboBox *combo);

// The row that the entry at `position` (1 and up) stands for, read afresh
// from the query. found is false when the query no longer has that row.
Outcome resolve(const QString &sql, int position, QVariantList *row, bool *found);

// The row behind the entry that the combo shows, read afresh by the identity kept
// beside the entry (by its position where the rows have none). found is false when
// that row is gone or now holds another name in `column`: the list is out of date
// then. A name stored as bytes is refused.
Outcome resolveShown(const QComboBox *combo, const QString &sql, int column, QVariantList *row, bool *found);

// The message for a pick whose name is stored as bytes (a BLOB): the changes,
// which match the name as text, would find no row.
QString bytesNameMessage(const QString &entry);

// The message for a pick whose row is gone.
QString staleEntryMessage(const QString &entry);

} // namespace PickList
