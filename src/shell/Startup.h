#pragma once

#include <QString>

class QWidget;
class frmSplash;

// Program start: the splash opens the database; when it cannot, the operator
// is told why and the program ends with a non-zero code before anything shows.
namespace Startup {

// Returns the shown splash, or nullptr after the failure message.
frmSplash *begin();

// Once the main window shows: the day's copy of the database in steps between its
// events, and what the operator must know about the copies, once per start.
void startDailyBackup(QWidget *mainWindow);

// Qt's own texts (message box buttons, the printer dialog) in Chinese, from Qt's
// translation qtbase_zh_CN.qm; false when it is not installed.
bool translateQtTexts();
// Where translateQtTexts looks for that file.
QString qtTranslationFile();

} // namespace Startup
