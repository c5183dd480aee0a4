#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <memory>

// The few registry calls the About box needs, behind one small interface:
// on Windows the real registry; elsewhere a stand-in that answers the two
// values locating a system-information program from what this platform has.
namespace Registry {

// 32-bit root handles and value types as the registry defines them.
constexpr quint32 LocalMachine = 0x80000002u;
constexpr quint32 CurrentUser = 0x80000001u;
constexpr quint32 TypeText = 1;        // a zero-terminated text
constexpr quint32 TypeDoubleWord = 4;  // a 32-bit number, low byte first
// Read access only: querying values and listing sub-keys.
constexpr quint32 KeyRead = 0x20019u;

class Backend
{
public:
    virtual ~Backend() = default;
    // Opens `keyName` below `root` with the rights asked for; 0 when it cannot.
    virtual quintptr openKey(quint32 root, const QString &keyName, quint32 access) = 0;
    // Reads the value into `buffer`, whose size is the room there is. Fails when the
    // value is missing or needs more room than that. Text comes as UTF-16,
    // with the terminator as stored; `length` is the number of bytes filled.
    virtual bool queryValue(quintptr key, const QString &valueName, QByteArray *buffer, quint32 *type,
                            quint32 *length) = 0;
    virtual void closeKey(quintptr key) = 0;
};

// The backend in use: the platform's own unless a test put another in place.
Backend &backend();
// nullptr goes back to the platform's own.
void setBackend(std::shared_ptr<Backend> replacement);

#ifndef Q_OS_WIN
// Where the stand-in looks for a system-information program on PATH, in turn.
QStringList systemInfoPrograms();
#endif

} // namespace Registry
