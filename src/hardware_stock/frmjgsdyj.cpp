/*
 * Supplies the data for hardware price setting: two price boxes and the store call that writes
 * them; picking, reading and reloading are left to the base class.
 */
#include "hardware_stock/frmjgsdyj.h"
#include "store/Operations.h"

namespace {

HardwareModelForm::Design priceSetting()
{
    using Box = HardwareModelForm::Box;
    return {
        QStringLiteral("frmjgsdyj"),
        QStringLiteral("价格设定（硬件）"),
        {
            {QStringLiteral("txtsl"), QStringLiteral("DiyLabel(18)"), QStringLiteral("实 价:"), 300, 1200, 735,
             QStringLiteral("0"), 2, Box::Price},
            {QStringLiteral("txtjj"), QStringLiteral("DiyLabel(19)"), QStringLiteral("报 价:"), 2340, 3240, 855,
             QStringLiteral("0"), 3, Box::Price},
        },
        [](const QString &model, const QVariantList &values, const QStringList &) {
            // The indexes follow the box order above, so swapping the boxes would swap the two
            // prices.
            return Operations::setHardwarePrices(model, values[0].toDouble(), values[1].toDouble());
        },
    };
}

} // namespace

frmjgsdyj::frmjgsdyj(QWidget *parent)
    : HardwareModelForm(priceSetting(), parent)
    , txtsl(box(0))
    , txtjj(box(1))
{
}
