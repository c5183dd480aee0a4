#include "hardware_stock/frmjgsdyj.h"

namespace {

HardwareModelForm::Design priceSetting()
{
    using Box = HardwareModelForm::Box;
    return {
        QStringLiteral("frmjgsdyj"),
        QStringLiteral("价格设定（硬件）"),
        {
            {QStringLiteral("txtsl"), QStringLiteral("DiyLabel(18)"), QStringLiteral("实 价:"), 300, 1200, 735,
             QStringLiteral("0"), 2, QStringLiteral("sj"), Box::Price},
            {QStringLiteral("txtjj"), QStringLiteral("DiyLabel(19)"), QStringLiteral("报 价:"), 2340, 3240, 855,
             QStringLiteral("0"), 3, QStringLiteral("bj"), Box::Price},
        },
        QStringLiteral("update all1 set sj = ?, bj = ? where xh = ?"),
    };
}

} // namespace

frmjgsdyj::frmjgsdyj(QWidget *parent)
    : HardwareModelForm(priceSetting(), parent)
    , txtsl(box(0))
    , txtjj(box(1))
{
}
