#pragma once
#include "widgets/ChildForm.h"

#include <QVariantList>

class QComboBox;
class QPushButton;

// What the software windows that act on one title share: the title list
// "名 称" with "无" first, a pick that reads the title's row afresh by its
// position, "确 定" for Enter and "取 消" for Esc, which closes at once.
class SoftwareTitleForm : public ChildForm
{
    Q_OBJECT
public:
    void Load();

public slots:
    void onCbomcClick();
    virtual void onCmdokClick() = 0;
    void onCmdcancleClick();

protected:
    struct Layout {
        int width, height;       // client area, twips
        int listWidth;           // cbomc at 1080, 240
        int okLeft, cancelLeft;  // both buttons at top 960
    };
    SoftwareTitleForm(const QString &name, const QString &caption, const Layout &layout, QWidget *parent);

    QComboBox *cbomc;
    QPushButton *cmdok;
    QPushButton *cmdcancle;

    // "无" in the list and the boxes as they stand while no title is chosen.
    void showNothingChosen();
    virtual void clearTitle() = 0;
    // The boxes for the title whose row was just read.
    virtual void showTitle(const QVariantList &row) = 0;

private:
    int m_shownIndex = 0;  // the entry the boxes belong to
};
