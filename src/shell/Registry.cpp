/*
 * Puts registry reads behind one replaceable Backend: the real registry calls on Windows,
 * elsewhere an in-memory imitation that answers two keys from a program found on PATH. A caller
 * takes the object from backend(), opens a key, queries values with the handle it got and closes
 * that handle again. current() holds the shared pointer behind both backend() and setBackend(),
 * and creates the platform's own object on first use.
 */
#include "shell/Registry.h"

#include <QFileInfo>
#include <algorithm>
#include <QHash>
#include <QStandardPaths>
#include <QStringList>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace Registry {

namespace {

#ifdef Q_OS_WIN

class WindowsRegistry : public Backend
{
public:
    // A handle travels as a plain integer, and 0 means failure. On a 64-bit build sign extension
    // turns LocalMachine, 0x80000002, into 0xFFFFFFFF80000002, the form the system uses for its
    // root handles.
    quintptr openKey(quint32 root, const QString &keyName, quint32 access) override
    {
        // predefined root handles are sign-extended 32-bit values
        const HKEY rootKey = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(root)));
        HKEY key = nullptr;
        if (RegOpenKeyExW(rootKey, reinterpret_cast<LPCWSTR>(keyName.utf16()), 0, access, &key) != ERROR_SUCCESS)
            return 0;
        return reinterpret_cast<quintptr>(key);
    }

    bool queryValue(quintptr key, const QString &valueName, QByteArray *buffer, quint32 *type,
                    quint32 *length) override
    {
        DWORD t = 0;
        // size goes in as the room in bytes and comes back as the bytes written. A value that
        // needs more room fails the call, and then type and length stay untouched.
        DWORD size = DWORD(buffer->size());
        const LONG r = RegQueryValueExW(reinterpret_cast<HKEY>(key), reinterpret_cast<LPCWSTR>(valueName.utf16()),
                                        nullptr, &t, reinterpret_cast<LPBYTE>(buffer->data()), &size);
        if (r != ERROR_SUCCESS)
            return false;
        *type = t;
        *length = size;
        return true;
    }

    void closeKey(quintptr key) override
    {
        if (key)
            RegCloseKey(reinterpret_cast<HKEY>(key));
    }
};

std::shared_ptr<Backend> platformBackend() { return std::make_shared<WindowsRegistry>(); }

#else

// Answers the two values under the local-machine root from the system-information
// program found on PATH: its full path, and its folder.
class StandInRegistry : public Backend
{
public:
    quintptr openKey(quint32 root, const QString &keyName, quint32) override
    {
        if (root != LocalMachine)
            return 0;
        const QString program = foundProgram();
        if (program.isEmpty())
            return 0;
        QHash<QString, QString> values;
        if (keyName.compare(QLatin1String("SOFTWARE\\Microsoft\\Shared Tools\\MSINFO"), Qt::CaseInsensitive) == 0)
            values.insert(QStringLiteral("path"), program);
        else if (keyName.compare(QLatin1String("SOFTWARE\\Microsoft\\Shared Tools Location"), Qt::CaseInsensitive) == 0)
            values.insert(QStringLiteral("msinfo"), QFileInfo(program).absolutePath());
        else
            return 0;
        // Counting up before use makes the first handle 1, so an opened key is not mistaken for
        // the 0 that means failure.
        m_open.insert(++m_last, values);
        return m_last;
    }

    bool queryValue(quintptr key, const QString &valueName, QByteArray *buffer, quint32 *type,
                    quint32 *length) override
    {
        const auto k = m_open.constFind(key);
        if (k == m_open.cend())
            return false;
        // The names were stored in lower case, so PATH finds path; registry names ignore case.
        const auto v = k->constFind(valueName.toLower());
        if (v == k->cend())
            return false;
        // stored as a text value is: UTF-16 with its terminator
        QByteArray data(reinterpret_cast<const char *>(v->utf16()), int((v->size() + 1) * 2));
        // A path of 17 characters needs (17 + 1) * 2 = 36 bytes. Too little room fails here,
        // before anything is written.
        if (data.size() > buffer->size())
            return false;
        std::copy(data.cbegin(), data.cend(), buffer->begin());
        *type = TypeText;
        *length = quint32(data.size());
        return true;
    }

    void closeKey(quintptr key) override { m_open.remove(key); }

private:
    static QString foundProgram()
    {
        // The first name found wins, so the order of the list is the order of preference.
        for (const QString &name : systemInfoPrograms()) {
            const QString path = QStandardPaths::findExecutable(name);
            if (!path.isEmpty())
                return path;
        }
        return QString();
    }

    QHash<quintptr, QHash<QString, QString>> m_open;
    quintptr m_last = 0;
};

std::shared_ptr<Backend> platformBackend() { return std::make_shared<StandInRegistry>(); }

#endif

std::shared_ptr<Backend> &current()
{
    static std::shared_ptr<Backend> b = platformBackend();
    return b;
}

} // namespace

#ifndef Q_OS_WIN
QStringList systemInfoPrograms()
{
    // hardware and system overviews first, process monitors last
    return {QStringLiteral("hardinfo2"), QStringLiteral("hardinfo"), QStringLiteral("kinfocenter"),
            QStringLiteral("lshw-gtk"), QStringLiteral("gnome-system-monitor"),
            QStringLiteral("mate-system-monitor"), QStringLiteral("xfce4-taskmanager")};
}
#endif

Backend &backend()
{
    // The reference holds only while this backend is in place: fetch it again after setBackend
    // instead of keeping it.
    return *current();
}

void setBackend(std::shared_ptr<Backend> replacement)
{
    current() = replacement ? std::move(replacement) : platformBackend();
}

} // namespace Registry
