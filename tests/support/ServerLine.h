#pragma once
#include "store/Mod.h"

#include <QSqlDriver>
#include <libpq-fe.h>
#include <poll.h>

// conn's line to the server has the server's end on it (its farewell, then the closed
// socket), read by nobody yet: the program finds it at its next statement. A backend gone
// from pg_stat_activity may not have closed its socket yet.
inline bool serverEndedTheLine()
{
    const QVariant h = Mod::conn().driver()->handle();
    if (!h.isValid() || (qstrcmp(h.typeName(), "pg_conn*") != 0 && qstrcmp(h.typeName(), "PGconn*") != 0))
        return false;
    pollfd p{PQsocket(*static_cast<PGconn *const *>(h.constData())), POLLRDHUP, 0};
    return p.fd >= 0 && ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP));
}
