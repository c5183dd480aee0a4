#include "hardware_stock/frmxcspyj.h"
#include "store/Mod.h"
#include "widgets/DataGrid.h"
#include "widgets/FormLook.h"
#include "widgets/Messages.h"
#include "widgets/PickList.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QStringListModel>

namespace {
// the grid opens on the cases, whatever the kind list shows first
constexpr int OpeningCategory = 13;
} // namespace

frmxcspyj::frmxcspyj(QWidget *parent)
    : ChildForm(QStringLiteral("frmxcspyj"), QStringLiteral("硬件"), 8040, 4350, parent)
{
    Label1 = new QLabel(QStringLiteral("种   类"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFont(songti(12));
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    placeTw(Label1, 480, 720, 855, 735);

    cbozl = new QComboBox(this);
    cbozl->setObjectName(QStringLiteral("cbozl"));
    PickList::prepare(cbozl);
    cbozl->setModel(new QStringListModel(cbozl));  // the kinds alone, no "无"
    placeTw(cbozl, 1440, 720, 1095, 300);

    cmdok = new QPushButton(QStringLiteral("确 定"), this);
    cmdok->setObjectName(QStringLiteral("cmdok"));
    placeTw(cmdok, 960, 3360, 1095, 375);
    cmdok->setDefault(true);
    setDefaultButton(cmdok);

    dgd = new DataGrid(this);
    placeTw(dgd, 2640, 240, 5175, 3975);

    connect(cbozl, &QComboBox::activated, this, &frmxcspyj::onCbozlClick);
    connect(cmdok, &QPushButton::clicked, this, &frmxcspyj::onCmdokClick);
}

void frmxcspyj::Load()
{
    moveToTopLeft();
    Mod::LoadKindQuery();
    QStringList kinds;
    Outcome failed = Mod::readColumn(Mod::kindQuery, 0, &kinds);
    // the kinds only, no "无"; with no kinds nothing is selected
    qobject_cast<QStringListModel *>(cbozl->model())->setStringList(kinds);
    cbozl->setCurrentIndex(kinds.isEmpty() ? -1 : 0);

    const Outcome grid = showCategory(OpeningCategory);
    if (failed && !grid)
        failed = grid;
    if (!failed)
        showDatabaseError(this, failed.message);
}

Outcome frmxcspyj::showCategory(int index)
{
    const Outcome o = dgd->showQuery(categoryQueryText(index),
                                     {QStringLiteral("种类"), QStringLiteral("型号"), QStringLiteral("实价"),
                                      QStringLiteral("报价"), QStringLiteral("数量")});
    if (!o)
        return o;
    Mod::rs = dgd->result();
    // the kind column holds the same code on every row
    dgd->setColumnHidden(0, true);
    // the model, the two prices and the quantity fit the grid's width side by side
    const int widths[] = {2040, 795, 795, 750};
    for (int c = 1; c <= 4 && c < Mod::rs->fieldCount(); ++c)
        dgd->setColumnWidth(c, tw(widths[c - 1]));
    return o;
}

void frmxcspyj::onCbozlClick()
{
    const int index = categoryIndexOfLabel(cbozl->currentText());
    if (index < 0)
        return;
    const Outcome o = showCategory(index);
    if (!o)
        showDatabaseError(this, o.message);
}

void frmxcspyj::onCmdokClick()
{
    if (askExitQuestion(this))
        closeForm();
}
