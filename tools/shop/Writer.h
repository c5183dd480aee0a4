#pragma once
#include "shop/Tables.h"
#include "store/Outcome.h"

#include <QByteArray>

#include <functional>
#include <memory>

// Reads what the database holds and writes checked rows inside the import's transaction,
// the fastest way each engine has: on the file SQLite's own statements on conn's connection,
// on a server COPY on conn's connection (the rows keep the file's order in vandrel_row).
class Writer
{
public:
    static std::unique_ptr<Writer> forEngine();
    virtual ~Writer() = default;

    // Right after the transaction began, before anything is read: makes this import the
    // only one until it ends. On the file `begin immediate` has done so already; on a server
    // the imports' own lock, which no counter takes (the counters never add a model), so they
    // go on meanwhile. Waits while another import holds it.
    virtual Outcome lock() = 0;
    // The identity columns (Table::identity, in its order) of every row of t, as UTF-8,
    // streamed one row at a time; `each` returns false to stop (the outcome is then a failure
    // without a message).
    virtual Outcome eachIdentity(const Tables::Table &t, const std::function<bool(const QByteArray *values)> &each) = 0;

    // Right after the transaction began: on a server, the import's identifier into
    // vandrel_applied, so that a commit cut off on its way can be settled.
    virtual Outcome begin(const QString &id) = 0;
    // The rows of one file, all of table t; with `replace`, a model or title that is
    // there already gets the row's prices and stock instead of a new row.
    virtual Outcome start(const Tables::Table &t, bool replace) = 0;
    virtual Outcome row(const Tables::Row &row) = 0;
    // The file's end: how many rows were added and how many models or titles replaced.
    virtual Outcome finish(qint64 *added, qint64 *updated) = 0;
    // After a commit whose answer was lost: connects again and asks whether the
    // import's identifier arrived. False when that cannot be known.
    virtual bool settle(const QString &id, bool *applied) = 0;
};
