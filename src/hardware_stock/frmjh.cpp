/*
 * Describes hardware stock-in to the base class: one quantity box and the store call that adds its
 * value to the model's stock.
 */
#include "hardware_stock/frmjh.h"
#include "store/Operations.h"

namespace {

HardwareModelForm::Design stockIn()
{
    using Box = HardwareModelForm::Box;
    return {
        QStringLiteral("frmjh"),
        QStringLiteral("进货"),
        {
            {QStringLiteral("txtsl"), QStringLiteral("DiyLabel(18)"), QStringLiteral("数量:"), 300, 1200, 735,
             QStringLiteral("1"), 4, Box::AddedQuantity},
        },
        [](const QString &model, const QVariantList &values, const QStringList &typed) {
            // Passes the quantity twice, as a number and as the text shown in the box.
            return Operations::raiseHardwareStock(model, values[0].toLongLong(), typed[0]);
        },
    };
}

} // namespace

frmjh::frmjh(QWidget *parent)
    : HardwareModelForm(stockIn(), parent)
    , txtsl(box(0))
{
}
