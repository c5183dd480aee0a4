#include "assembly/CurrentPrinter.h"

#include <QPrinter>

QPrinter &currentPrinter()
{
    // created at first use and kept: the dialog's choice holds for every later print
    static QPrinter *printer = new QPrinter(QPrinter::HighResolution);
    return *printer;
}
