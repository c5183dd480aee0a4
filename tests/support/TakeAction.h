/*
 * Picks the store operation by the action's kind; a PC sale hands over the whole name list, the
 * others names[0], which must exist.
 */
#pragma once
#include "store/Operations.h"
#include "store/StockAction.h"

// A stock action taken as the windows take it: through the store's named operation.
inline Outcome takeAction(const StockAction &a)
{
    switch (a.kind) {
    case StockAction::Kind::SellPc:
        return Operations::sellPc(a.names, a.quantity, a.typed);
    case StockAction::Kind::RaiseHardware:
        return Operations::raiseHardwareStock(a.names[0], a.quantity, a.typed);
    case StockAction::Kind::LowerHardware:
        return Operations::lowerHardwareStock(a.names[0], a.quantity, a.typed);
    case StockAction::Kind::LowerSoftware:
        return Operations::lowerSoftwareStock(a.names[0], a.quantity, a.typed);
    // RaiseSoftware leaves the switch so that the function ends in a return whatever value kind
    // holds.
    case StockAction::Kind::RaiseSoftware:
        break;
    }
    return Operations::raiseSoftwareStock(a.names[0], a.quantity, a.typed);
}
