/*
 * Holds, in memory only, stock changes whose commit may have reached the server, and settles them
 * oldest first when settle is given a connection. hold queues a change and starts the Retry timer;
 * settle applies it again under its own identifier.
 */
#include "store/offline/Unsettled.h"
#include "store/server/ServerEngine.h"
#include "store/offline/Notices.h"

namespace Offline::Unsettled {

namespace {
QList<StockAction> g_unsettled;
} // namespace

Outcome hold(const StockAction &a, const Outcome &lost)
{
    if (!lost.maybeApplied)
        return lost;
    g_unsettled << a;
    Notices::start(Notices::Timer::Retry);
    Outcome o = lost;
    // Only the standing advice is swapped for the new one; the rest of the message stays.
    o.message.replace(ServerEngine::maybeSavedAdvice(),
                      QStringLiteral("请不要重做：服务器一回答，程序就按这次修改的编号查明它有没有保存，"
                                     "没有保存的由程序补记上（只记一次），然后告诉你结果。"));
    return o;
}

bool any()
{
    return !g_unsettled.isEmpty();
}

void clear()
{
    g_unsettled.clear();
}

Outcome settle(Connection &server, QStringList *lines, const std::function<void(const StockAction &)> &confirmed)
{
    while (!g_unsettled.isEmpty()) {
        const StockAction a = g_unsettled.first();
        StockActions::Result applied;
        const Outcome o = StockActions::apply(server, a, StockActions::Mark::Applied, StockActions::Range::AsTheyCome, &applied);
        if (o.connectionLost || o.transient)
            return o;
        // Removed only after a final answer, yes or no: a lost line or passing failure returns
        // above with the change still first in the list.
        g_unsettled.removeFirst();
        if (o)
            confirmed(a);
        if (!o)
            *lines << QStringLiteral("%1（%2）：服务器当时没有保存，现在补记也没有成功，库存没有改动；需要的话请再做一次。\n（%3）")
                          .arg(a.describe(), a.id, o.message);
        else if (applied.already)
            *lines << QStringLiteral("%1（%2）：断线前服务器已经保存了，只记了一次。请不要重做。").arg(a.describe(), a.id);
        else
            *lines << QStringLiteral("%1（%2）：断线前服务器没有保存，程序现在补记上了，只记一次。请不要重做。").arg(a.describe(), a.id);
    }
    return Outcome::success();
}

} // namespace Offline::Unsettled
