#pragma once
#include <QList>
#include <QObject>
#include <QString>
#include <QtGlobal>

// The controls of a window as the operator's tools find them: by objectName, control
// arrays as "Combo(3)", menu actions as "mnu_gn_diy". Qt Core only, so that the
// benchmark and the stand-in counter can use it without Qt Test.

// The one descendant of `parent` of type T with that name. A missing one ends the run
// with both names (every caller goes on to use it), and so do two: which one a test
// drove would be chance.
template <class T> T *named(const QObject *parent, const QString &name)
{
    const QList<T *> found = parent->findChildren<T *>(name);
    if (found.size() != 1)
        qFatal("%s has %s %s named \"%s\"", qPrintable(parent->objectName()), found.isEmpty() ? "no" : "more than one",
               T::staticMetaObject.className(), qPrintable(name));
    return found.first();
}

// Element i of a control array: named<QComboBox>(form, "Combo", 3) is "Combo(3)".
template <class T> T *named(const QObject *parent, const char *array, int i)
{
    return named<T>(parent, QStringLiteral("%1(%2)").arg(QLatin1String(array)).arg(i));
}
