/*
 * Shows the quotation as a white sheet and prints it by drawing the form itself into a PDF.
 * FillPrintSheet has to fill the labels first. A print then goes straight to a file if the current
 * choice names one; otherwise it is drawn into memory and handed to a PrintSubmission, whose done
 * signal leads to printDone. That closes the form when the job was taken and brings the buttons
 * back when it was not. Printing and printer setup share m_waiting, so neither starts while the
 * other has a submission under way.
 */
#include "assembly/frmprn.h"
#include "assembly/CurrentPrinter.h"
#include "assembly/PrintService.h"
#include "widgets/FormLook.h"
#include "widgets/Messages.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTreeWidget>

namespace {

// Tops of the category rows 0 … 16; the header row (element 17) stands at 240.
const int LblTops[] = {720, 1230, 1740, 2250, 2760, 3270, 3780, 4290, 4800,
                       5310, 5820, 6330, 6840, 7350, 7860, 8370, 8880};
// The model and price texts stand 30 twips below their label in rows 0 to 2, 15 below in rows 3 to
// 10, and level with it from row 11 on.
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

// The time, down to the second, helps to tell apart several prints of the quotation.
QString jobName()
{
    return QStringLiteral("Vandrel 报价单 ")
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// What the operator reads when the print service did not take the sheet.
QString notPrinted(const PrintOutcome &o)
{
    const int wait = PrintSubmission::WaitSeconds;
    switch (o.kind) {
    case PrintOutcome::NoPrinter:
        return QStringLiteral("没有可以使用的打印机：请先安装打印机，或用“打印设置”选择一台打印机。");
    case PrintOutcome::NotFound:
        return QStringLiteral("打印没有完成：找不到打印机“%1”（它可能已被删除），报价单还在这里。"
                              "请用“打印设置”选择一台打印机。").arg(o.printer);
    case PrintOutcome::Rejecting:
        return QStringLiteral("打印没有完成：打印机“%1”现在不接受打印作业，报价单还在这里。"
                              "请让打印机重新接受作业，或用“打印设置”选择另一台打印机。").arg(o.printer);
    case PrintOutcome::ServiceDown:
        return QStringLiteral("打印没有完成：打印服务没有运行，报价单还在这里。请启动打印服务（CUPS）后再打印。");
    case PrintOutcome::NoAnswer:
        return QStringLiteral("打印没有完成：打印机在 %1 秒内没有回答，报价单没有送出，还在这里。"
                              "请检查打印服务（CUPS）后再打印。").arg(wait);
    case PrintOutcome::MaybeSent:
        return QStringLiteral("打印机在 %1 秒内没有回答：报价单已经交给打印服务（作业 %2），"
                              "打印服务恢复后可能还会打出来，也可能不会。报价单还在这里；"
                              "再打印之前请先看看打印机的队列。").arg(wait).arg(o.job);
    case PrintOutcome::Refused:
        // The two-argument arg() fills both places in one pass, so a "%2" inside a printer's name
        // is not taken for the place of the reason.
        return QStringLiteral("打印没有完成：打印机“%1”不能打印（%2），报价单还在这里。").arg(o.printer, o.reason);
    // These two are no failures: printDone closes the form for them before it would ask for a
    // text.
    case PrintOutcome::Taken:
    case PrintOutcome::Waiting:
        break;
    }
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
        // The arrays of tops hold 17 entries, 0 to 16, so the header must take its place from
        // HeaderTop and not from them.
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

// Copies the texts, so later changes in the view do not reach the sheet. If the view has fewer
// than 17 rows, the remaining labels keep what they had.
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

// render() draws the visible child widgets, so the buttons must be hidden before the page is drawn
// or they would be printed with it.
void frmprn::showButtons(bool on)
{
    Cmdprn->setVisible(on);
    cmdprnset->setVisible(on);
    cmdexit->setVisible(on);
}

// Layout and resolution are set before begin(), because the first page starts there. Returns false
// if painting on the writer could not begin or could not be finished.
bool frmprn::renderSheet(QPdfWriter &writer, const PrinterChoice &choice, const QString &title)
{
    writer.setPageLayout(choice.layout);
    writer.setResolution(PrintResolution);
    writer.setTitle(title);
    writer.setCreator(QStringLiteral("Vandrel"));
    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    // the page at its designed size, made smaller only if the paper cannot hold it
    const QRectF page = writer.pageLayout().paintRectPixels(PrintResolution);
    // At 96 dpi the scale starts as 1200 / 96 = 12.5, so a form 400 pixels wide takes 5000 dots;
    // if the page has only 4000, 4000 / 400 = 10 is used instead. One factor serves both
    // directions, which keeps the proportions. As page is a QRectF, the quotients keep their
    // fractions.
    double scale = double(PrintResolution) / logicalDpiX();
    scale = qMin(scale, qMin(page.width() / width(), page.height() / height()));
    painter.scale(scale, scale);
    render(&painter, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    return painter.end();
}

void frmprn::onCmdprnClick()
{
    if (m_waiting)
        return;
    // A copy, so the whole print works with one set of choices.
    const PrinterChoice choice = currentPrinter();
    const QString title = jobName();
    showButtons(false);
    // A file name takes precedence over the queue. The PDF is then written before this call
    // returns, so there is no submission to wait for and m_waiting stays false.
    if (!choice.fileName.isEmpty()) {
        QPdfWriter file(choice.fileName);
        if (!renderSheet(file, choice, title)) {
            showButtons(true);
            showDatabaseError(this, QStringLiteral("打印没有完成：打印机“%1”不能打印，报价单还在这里。")
                                        .arg(QDir::toNativeSeparators(choice.fileName)));
            return;
        }
        closeForm();
        return;
    }
    // drawn here, handed over on a thread of its own: the service may not answer at all
    QBuffer pdf;
    pdf.open(QIODevice::WriteOnly);
    {
        // The writer lives only in this block, so it has finished with the buffer before
        // pdf.data() is read below.
        QPdfWriter writer(&pdf);
        renderSheet(writer, choice, title);
    }
    PrintRequest request;
    request.queue = choice.queue;
    request.title = title;
    request.pdf = pdf.data();
    request.copies = choice.copies;
    // The page size goes along by its PPD name, such as "A4".
    request.media = choice.layout.pageSize().key();
    // Until the done handler clears this, both the print and the setup handler return at once; the
    // buttons stay hidden as well.
    m_waiting = true;
    auto *submission = new PrintSubmission(request, this);
    // The submission is still sending its signal while this runs, hence deleteLater() and not
    // delete. m_waiting is cleared before printDone, which may close the form or offer the buttons
    // again.
    connect(submission, &PrintSubmission::done, this, [this, submission](const PrintOutcome &outcome) {
        submission->deleteLater();
        m_waiting = false;
        printDone(outcome);
    });
}

// A job waiting at a paused printer counts as taken: the operator is told, and the sheet closes,
// since printing again would queue a second copy. Every other outcome keeps the sheet, with its
// buttons back.
void frmprn::printDone(const PrintOutcome &outcome)
{
    if (outcome.kind == PrintOutcome::Waiting)
        showNotice(this, QStringLiteral("报价单已经交给打印机“%1”（作业 %2），但这台打印机暂停了："
                                        "作业在队列里等着，打印机恢复后才会打出来。")
                             .arg(outcome.printer).arg(outcome.job));
    if (outcome.kind == PrintOutcome::Taken || outcome.kind == PrintOutcome::Waiting) {
        closeForm();
        return;
    }
    showButtons(true);
    showDatabaseError(this, notPrinted(outcome));
}

void frmprn::onCmdprnsetClick()
{
    if (m_waiting)
        return;
    // the dialog asks the print service on this thread: first make sure it answers
    m_waiting = true;
    // The buttons are disabled but not hidden, as nothing is being drawn; "取消" stays usable while
    // the answer is awaited.
    cmdprnset->setEnabled(false);
    Cmdprn->setEnabled(false);
    // A request with no title and no PDF, used only to learn whether an answer comes.
    auto *probe = new PrintSubmission(PrintRequest{currentPrinter().queue, {}, {}, 1, {}}, this);
    connect(probe, &PrintSubmission::done, this, [this, probe](const PrintOutcome &outcome) {
        probe->deleteLater();
        m_waiting = false;
        cmdprnset->setEnabled(true);
        Cmdprn->setEnabled(true);
        // Only silence keeps the dialog shut. Outcomes such as NotFound or Rejecting still lead to
        // it, because choosing another printer is the remedy for them.
        if (outcome.kind == PrintOutcome::NoAnswer || outcome.kind == PrintOutcome::MaybeSent) {
            showDatabaseError(this, QStringLiteral("打印机在 %1 秒内没有回答，现在不能选择打印机。"
                                                   "请检查打印服务（CUPS）后再试。")
                                        .arg(PrintSubmission::WaitSeconds));
            return;
        }
        choosePrinter();
    });
}

// Starts the dialog from the current choice and writes the result back through a reference, so
// later calls of currentPrinter() see it. A cancelled dialog changes nothing.
void frmprn::choosePrinter()
{
    // a printer of the dialog's own: it changes as the operator picks in the dialog, so the
    // choice is read back only from an accepted dialog
    PrinterChoice &choice = currentPrinter();
    QPrinter printer(QPrinter::HighResolution);
    if (!choice.fileName.isEmpty())
        printer.setOutputFileName(choice.fileName);
    else if (!choice.queue.isEmpty())
        printer.setPrinterName(choice.queue);
    // Copies and layout are set after the printer or file is named, so that they apply to that
    // target.
    printer.setCopyCount(choice.copies);
    printer.setPageLayout(choice.layout);
    QPrintDialog dialog(&printer, this);
    dialog.setWindowTitle(QStringLiteral("打印设置"));
    dialog.setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintShowPageSize);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Each branch clears the other target. A file name left behind would send every later print to
    // that file, since onCmdprnClick looks at it first.
    if (printer.outputFormat() == QPrinter::PdfFormat) {
        choice.fileName = printer.outputFileName();
        choice.queue.clear();
    } else {
        choice.fileName.clear();
        choice.queue = printer.printerName();
    }
    choice.copies = qMax(1, printer.copyCount());
    choice.layout = printer.pageLayout();
}

void frmprn::onCmdexitClick()
{
    closeForm();
}
