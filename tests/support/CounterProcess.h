#pragma once
#include <QApplication>
#include <QByteArray>
#include <QString>
#include <QtTest>

// A test program that is also its own second counter: started as
// `PROGRAM --counter FOLDER ARG` it runs `counter(FOLDER, ARG)` instead of the tests,
// with the real windows on a connection of its own.
template <class Test>
int counterTestMain(int argc, char *argv[], int (*counter)(const QString &folder, const QString &arg))
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc == 4 && QByteArray(argv[1]) == "--counter")
        return counter(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    Test t;
    return QTest::qExec(&t, argc, argv);
}
