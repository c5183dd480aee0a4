#include "assembly/frmprn.h"
#include "assembly/CurrentPrinter.h"
#include "widgets/FormLook.h"
#include "widgets/Messages.h"

#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTreeWidget>

namespace {

// Tops of the category rows 0 … 16; the header row (element 17) stands at 240.
const int LblTops[] = {720, 1230, 1740, 2250, 2760, 3270, 3780, 4290, 4800,
                       5310, 5820, 6330, 6840, 7350, 7860, 8370, 8880};
const int TextTops[] = {750, 1260, 1770, 2265, 2775, 3285, 3795, 4305, 4815,
                        5325, 5835, 6330, 6840, 7350, 7860, 8370, 8880};
const int HeaderTop = 240;

QLabel *sheetLabel(const QString &name, int left, int top, int width, QWidget *form)
{
    auto *label = new QLabel(form);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    placeTw(label, left, top, width, 375);
    return label;
}

QPushButton *button(const QString &name, const QString &caption, int left, int top, int width, int height,
                    QWidget *form)
{
    auto *b = new QPushButton(caption, form);
    b->setObjectName(name);
    placeTw(b, left, top, width, height);
    return b;
}

// What stands in the way of printing, or empty when the printer can take the sheet.
QString printerProblem(const QPrinter &printer)
{
    if (printer.outputFormat() == QPrinter::PdfFormat) {
        if (printer.outputFileName().isEmpty())
            return QStringLiteral("没有可以使用的打印机：请用“打印设置”选择一台打印机，或选择打印到 PDF 文件。");
        return QString();
    }
    if (printer.printerName().isEmpty() || !printer.isValid())
        return QStringLiteral("没有可以使用的打印机：请先安装打印机，或用“打印设置”选择一台打印机。");
    return QString();
}

} // namespace

frmprn::frmprn(QWidget *parent)
    : ChildForm(QStringLiteral("frmprn"), QStringLiteral("打印"), 6645, 10005, parent)
{
    setCloseBox(false);
    setFont(songti(9));
    setAutoFillBackground(true);
    setBackground(this, Qt::white);
    for (int i = 0; i < RowCount; ++i) {
        const int top = i == 17 ? HeaderTop : LblTops[i];
        const int textTop = i == 17 ? HeaderTop : TextTops[i];
        lbl[i] = sheetLabel(QStringLiteral("lbl(%1)").arg(i), 480, top, 735, this);
        lbl1[i] = sheetLabel(QStringLiteral("lbl1(%1)").arg(i), 1440, textTop, 3375, this);
        lbl2[i] = sheetLabel(QStringLiteral("lbl2(%1)").arg(i), 5280, textTop, 735, this);
    }
    cmdprnset = button(QStringLiteral("cmdprnset"), QStringLiteral("打印设置"), 600, 9360, 1575, 540, this);
    Cmdprn = button(QStringLiteral("Cmdprn"), QStringLiteral("打印"), 2400, 9360, 1455, 495, this);
    cmdexit = button(QStringLiteral("cmdexit"), QStringLiteral("取消"), 4080, 9360, 1455, 495, this);
    connect(cmdprnset, &QPushButton::clicked, this, &frmprn::onCmdprnsetClick);
    connect(Cmdprn, &QPushButton::clicked, this, &frmprn::onCmdprnClick);
    connect(cmdexit, &QPushButton::clicked, this, &frmprn::onCmdexitClick);
}

void frmprn::Load()
{
    moveToTopLeft();
}

void frmprn::FillPrintSheet(const QTreeWidget &view)
{
    lbl[17]->setText(view.headerItem()->text(0));
    lbl1[17]->setText(view.headerItem()->text(1));
    lbl2[17]->setText(view.headerItem()->text(2));
    for (int i = 0; i < 17 && i < view.topLevelItemCount(); ++i) {
        const QTreeWidgetItem *row = view.topLevelItem(i);
        lbl[i]->setText(row->text(0));
        lbl1[i]->setText(row->text(1));
        lbl2[i]->setText(row->text(2));
    }
}

void frmprn::showButtons(bool on)
{
    Cmdprn->setVisible(on);
    cmdprnset->setVisible(on);
    cmdexit->setVisible(on);
}

void frmprn::onCmdprnClick()
{
    QPrinter &printer = currentPrinter();
    const QString problem = printerProblem(printer);
    if (!problem.isEmpty()) {
        showDatabaseError(this, problem);
        return;
    }
    showButtons(false);
    QPainter painter;
    bool printed = painter.begin(&printer);
    if (printed) {
        // the page at its designed size, made smaller only if the paper cannot hold it
        const QRectF page = printer.pageRect(QPrinter::DevicePixel);
        double scale = double(printer.logicalDpiX()) / logicalDpiX();
        scale = qMin(scale, qMin(page.width() / width(), page.height() / height()));
        painter.scale(scale, scale);
        render(&painter, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
        printed = painter.end();
    }
    if (!printed) {
        showButtons(true);
        const QString where = printer.outputFormat() == QPrinter::PdfFormat
            ? QDir::toNativeSeparators(printer.outputFileName())
            : printer.printerName();
        showDatabaseError(this, QStringLiteral("打印没有完成：打印机“%1”不能打印，报价单还在这里。").arg(where));
        return;
    }
    closeForm();
}

void frmprn::onCmdprnsetClick()
{
    // the dialog writes its choice into the printer only when accepted
    QPrintDialog dialog(&currentPrinter(), this);
    dialog.setWindowTitle(QStringLiteral("打印设置"));
    dialog.setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintShowPageSize);
    dialog.exec();
}

void frmprn::onCmdexitClick()
{
    closeForm();
}
