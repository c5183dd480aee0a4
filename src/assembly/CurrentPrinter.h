#pragma once

class QPrinter;

// The printer the quotation sheet prints on: one for the program's life,
// chosen by the printer dialog. Tests point it at a PDF file.
QPrinter &currentPrinter();
