#pragma once
#include "store/Outcome.h"
#include "store/Recordset.h"

#include <QString>
#include <QStringList>
#include <memory>

// The changes and reads the windows ask of the database, each by what it does.
// A stock change is one statement `sl = coalesce(sl, 0) ± ?`, checked first
// against the 64-bit range (a refusal writes nothing); a PC sale is one
// transaction over every model or none.
namespace Operations {

// Hardware: every row of all1 with that model name (xh). `typed` is the
// quantity as the operator typed it, for the refusal's words.
Outcome raiseHardwareStock(const QString &model, qint64 quantity, const QString &typed);
Outcome lowerHardwareStock(const QString &model, qint64 quantity, const QString &typed);
Outcome setHardwarePrices(const QString &model, double sj, double bj);
// Lowers each model by `quantity` PCs, all in one transaction: all fall or none.
Outcome sellPc(const QStringList &models, qint64 quantity, const QString &typed);

// Software: the row of software with that title (mc).
Outcome raiseSoftwareStock(const QString &title, qint64 quantity, const QString &typed);
Outcome lowerSoftwareStock(const QString &title, qint64 quantity, const QString &typed);
Outcome setSoftwarePrices(const QString &title, double sj, double bj);

// The text of the software title lists (title in column 0): pick lists
// resolve their entries against it by position.
QString softwareTitlesQuery();
// Every software title, for the stock view.
Outcome readSoftwareTitles(std::shared_ptr<Recordset> *rows);
// Every row of the sales record.
Outcome readSalesRecord(std::shared_ptr<Recordset> *rows);

// The customer address book, read into rows that the customer form keeps.
Outcome readCustomers(std::shared_ptr<Recordset> *rows);
// The six details as a new customer after all others; the cursor stands on it.
Outcome addCustomer(Recordset &rows, const QStringList &details);
// Writes the details over customer `row`, only while the table still holds it
// as it was read; otherwise nothing is written and the outcome says so.
Outcome changeCustomer(Recordset &rows, int row, const QStringList &details);
// Deletes customer `row` under the same check.
Outcome deleteCustomer(Recordset &rows, int row);

} // namespace Operations
