/*
 * Lays out six captioned boxes from one table, with an OK and a Cancel button below. Load only
 * positions the window, and Cancel closes it once the exit question is confirmed.
 */
#include "software_stock/frmjhnew.h"
#include "widgets/FormLook.h"
#include "widgets/Messages.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

frmjhnew::frmjhnew(QWidget *parent)
    : ChildForm(QStringLiteral("frmjhnew"), QStringLiteral("新产品"), 6195, 2925, parent)
{
    struct Field {
        QLineEdit **box;
        const char *name;
        const char *caption;
        int captionLeft, captionTop, left, top;
    };
    // Each row carries the address of a member pointer, so the loop can both create the box and
    // store it in the form. Row order also decides the label numbers and the Tab order: the second
    // row becomes Label2, with its caption at 3240 and its box at 4320.
    const Field fields[] = {
        {&txtzl, "txtzl", "货物种类：", 240, 300, 1320, 240},
        {&txtlx, "txtlx", "型号：", 3240, 300, 4320, 270},
        {&txtpp, "txtpp", "品牌：", 240, 960, 1320, 912},
        {&txtsl, "txtsl", "数量：", 3240, 960, 4320, 930},
        {&txtsj, "txtsj", "实价：", 240, 1560, 1320, 1605},
        {&txtbj, "txtbj", "报价：", 3240, 1560, 4320, 1560},
    };
    int n = 0;
    for (const Field &f : fields) {
        auto *label = new QLabel(QString::fromUtf8(f.caption), this);
        label->setObjectName(QStringLiteral("Label%1").arg(++n));
        label->setFont(songti(10.5));
        moveTw(label, f.captionLeft, f.captionTop);
        // The size depends on the font, so this has to follow setFont.
        label->adjustSize();

        auto *box = new QLineEdit(this);
        box->setObjectName(QString::fromLatin1(f.name));
        placeTw(box, f.left, f.top, 1335, 300);
        *f.box = box;
    }

    cmdok = new QPushButton(QStringLiteral("确定（&O）"), this);
    cmdok->setObjectName(QStringLiteral("cmdok"));
    placeTw(cmdok, 3480, 2400, 1095, 375);
    cmdok->setDefault(true);
    setDefaultButton(cmdok);

    cmdcancel = new QPushButton(QStringLiteral("取消（&C）"), this);
    cmdcancel->setObjectName(QStringLiteral("cmdcancel"));
    placeTw(cmdcancel, 4920, 2400, 1095, 375);
    setCancelButton(cmdcancel);

    connect(cmdcancel, &QPushButton::clicked, this, &frmjhnew::onCmdcancelClick);
}

void frmjhnew::Load()
{
    moveToTopLeft();
}

void frmjhnew::onCmdcancelClick()
{
    // Any other answer leaves the window open with the typed text intact.
    if (askExitQuestion(this))
        closeForm();
}
