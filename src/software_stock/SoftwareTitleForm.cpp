/*
 * Builds the title list and the two buttons, and keeps the derived window's boxes in step with the
 * list. Load fills the list and resets it to the first entry; each later pick reads the row again
 * and passes it to showTitle, or clears the boxes when nothing is chosen. m_shownIndex ties the
 * two together and lets a failed pick be undone.
 */
#include "software_stock/SoftwareTitleForm.h"
#include "software_stock/SoftwareTitles.h"
#include "widgets/FormLook.h"
#include "widgets/Messages.h"
#include "widgets/PickList.h"

#include <QComboBox>
#include <QPushButton>

SoftwareTitleForm::SoftwareTitleForm(const QString &name, const QString &caption, const Layout &layout,
                                     QWidget *parent)
    : ChildForm(name, caption, layout.width, layout.height, parent)
{
    cbomc = new QComboBox(this);
    cbomc->setObjectName(QStringLiteral("cbomc"));
    PickList::prepare(cbomc);
    placeTw(cbomc, 1080, 240, layout.listWidth, 300);
    captionLabel(QStringLiteral("Label1"), QStringLiteral("名 称"), 360, 240, this);

    cmdok = new QPushButton(QStringLiteral("确 定"), this);
    cmdok->setObjectName(QStringLiteral("cmdok"));
    placeTw(cmdok, layout.okLeft, 960, 975, 375);
    cmdok->setDefault(true);
    setDefaultButton(cmdok);

    cmdcancle = new QPushButton(QStringLiteral("取 消"), this);
    cmdcancle->setObjectName(QStringLiteral("cmdcancle"));
    placeTw(cmdcancle, layout.cancelLeft, 960, 975, 375);
    setCancelButton(cmdcancle);

    connect(cbomc, &QComboBox::activated, this, &SoftwareTitleForm::onCbomcClick);
    connect(cmdok, &QPushButton::clicked, this, [this] { onCmdokClick(); });
    connect(cmdcancle, &QPushButton::clicked, this, &SoftwareTitleForm::onCmdcancleClick);
}

// Must run after construction: it reaches clearTitle, which is pure virtual here and works on
// boxes the derived constructor creates.
void SoftwareTitleForm::Load()
{
    moveToTopLeft();
    const Outcome o = PickList::fillFromQuery(cbomc, SoftwareTitles::Query, SoftwareTitles::Mc);
    showNothingChosen();
    if (!o)
        showDatabaseError(this, o.message);
}

void SoftwareTitleForm::showNothingChosen()
{
    // Setting the index from code does not emit activated, so onCbomcClick is not entered again.
    cbomc->setCurrentIndex(0);
    m_shownIndex = 0;
    clearTitle();
}

void SoftwareTitleForm::onCbomcClick()
{
    if (!PickList::isChosen(cbomc)) {
        showNothingChosen();
        return;
    }
    QVariantList row;
    if (!SoftwareTitles::readShownRow(this, cbomc, &row)) {
        cbomc->setCurrentIndex(m_shownIndex);  // the pick is not taken
        return;
    }
    // Moves only after a successful read: with entry 2 shown and 5 picked, a failure puts the list
    // back to 2.
    m_shownIndex = cbomc->currentIndex();
    showTitle(row);
}

void SoftwareTitleForm::onCmdcancleClick()
{
    closeForm();
}
