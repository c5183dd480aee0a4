#pragma once
#include "store/Outcome.h"
#include "store/StockAction.h"

#include <QStringList>
#include <functional>

class Connection;

// Stock changes whose commit went out as the line broke and that no queue holds: the
// server's answer to their identifier settles them once it answers again.
namespace Offline::Unsettled {

// `lost` when nothing of the change can have been applied; otherwise the change is kept
// to be settled and the outcome tells the operator not to do it again (never a failure).
Outcome hold(const StockAction &action, const Outcome &lost);
bool any();
void clear();
// Each kept change applied now by its identifier (nothing happens when the server had
// it), the operator told which it was in `lines`; `confirmed` is called for each the
// server now has. A lost connection or a passing failure stops it, the rest kept.
Outcome settle(Connection &server, QStringList *lines, const std::function<void(const StockAction &)> &confirmed);

} // namespace Offline::Unsettled
