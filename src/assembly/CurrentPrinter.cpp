/*
 * Holds the program's single printer choice, created on first use.
 */
#include "assembly/CurrentPrinter.h"

PrinterChoice &currentPrinter()
{
    static PrinterChoice choice;
    return choice;
}
