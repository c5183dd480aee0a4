#include "hardware_stock/frmjh.h"

namespace {

HardwareModelForm::Design stockIn()
{
    using Box = HardwareModelForm::Box;
    return {
        QStringLiteral("frmjh"),
        QStringLiteral("进货"),
        {
            {QStringLiteral("txtsl"), QStringLiteral("DiyLabel(18)"), QStringLiteral("数量:"), 300, 1200, 735,
             QStringLiteral("1"), 4, QStringLiteral("sl"), Box::AddedQuantity},
        },
        // a model without a stock figure starts from 0, so the arrivals are not lost
        QStringLiteral("update all1 set sl = coalesce(sl, 0) + ? where xh = ?"),
    };
}

} // namespace

frmjh::frmjh(QWidget *parent)
    : HardwareModelForm(stockIn(), parent)
    , txtsl(box(0))
{
}
