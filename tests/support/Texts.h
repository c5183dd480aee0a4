#pragma once
#include <QString>

// Texts the operator reads, written out here rather than taken from the code under test.

// A pick-list entry whose row another counter deleted or replaced since the list was filled.
inline QString staleEntryText(const QString &entry)
{
    return QStringLiteral("“%1”在数据库中已经找不到了：列表内容已过时，请重新打开这个窗口。").arg(entry);
}
