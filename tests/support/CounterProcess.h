#pragma once
#include <QByteArray>
#include <QString>
#include <QtTest>

// A test program that is also its own second counter: started as
// `PROGRAM --counter FOLDER ARG` it runs `counter(FOLDER, ARG)` instead of the tests,
// with the real windows (or, in a test without them, the store) on a connection of its own.
#ifdef QT_WIDGETS_LIB
#include <QApplication>
using CounterApplication = QApplication;
#else
#include <QCoreApplication>
using CounterApplication = QCoreApplication;
#endif

template <class Test>
int counterTestMain(int argc, char *argv[], int (*counter)(const QString &folder, const QString &arg))
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    CounterApplication app(argc, argv);
    if (argc == 4 && QByteArray(argv[1]) == "--counter")
        return counter(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    Test t;
    return QTest::qExec(&t, argc, argv);
}
