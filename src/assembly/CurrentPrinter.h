#pragma once
#include <QPageLayout>
#include <QString>

// Where the quotation sheet prints: one choice for the program's life, changed only by
// the printer dialog's accept button. A plain value, so that printing never has to ask
// the print service for a printer object on the interface's thread.
struct PrinterChoice {
    QString queue;     // the print service's queue; empty: its default
    QString fileName;  // not empty: a PDF file instead of a queue
    int copies = 1;
    QPageLayout layout{QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(10, 10, 10, 10),
                       QPageLayout::Millimeter};
};

PrinterChoice &currentPrinter();
