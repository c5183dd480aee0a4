// Makes the demo database from the schema and demo scripts; an existing file is left alone.
#include "store/DatabaseFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cstdio>

// Reads every script named after the output path as UTF-8 and hands them to DatabaseFile::create
// in the order given. The exit code is 2 for too few arguments, 1 for a failure, and 0 when the
// database is made or was there already.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: vandrel_mkdb OUTPUT.db SCRIPT.sql...\n");
        return 2;
    }
    const QString out = args[1];
    if (QFileInfo::exists(out)) {
        std::printf("%s exists already; left as it is\n", qPrintable(out));
        return 0;
    }
    // All scripts are read before create is called, so an unreadable one ends the run with no
    // database begun.
    QStringList scripts;
    for (int i = 2; i < args.size(); ++i) {
        QFile f(args[i]);
        if (!f.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(args[i]));
            return 1;
        }
        scripts << QString::fromUtf8(f.readAll());
    }
    const Outcome o = DatabaseFile::create(out, scripts);
    if (!o) {
        std::fprintf(stderr, "%s\n", qPrintable(o.message));
        return 1;
    }
    std::printf("made %s\n", qPrintable(out));
    return 0;
}
