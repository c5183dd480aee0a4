#pragma once
#include <QComboBox>
#include <QLineEdit>
#include <QtTest>

// Picks the entry the way a click does: the index changes, then activated().
inline void pick(QComboBox *combo, int index)
{
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}

template <class T> T *child(QObject *parent, const QString &name)
{
    T *w = parent->findChild<T *>(name);
    if (!w)
        qWarning("no %s named %s", T::staticMetaObject.className(), qPrintable(name));
    return w;
}
