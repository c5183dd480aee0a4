/*
 * Shows the About box and starts the system-information program from it. The button leads to
 * StartSysInfo(), which asks GetKeyValue() for the program's path, then for its folder, and hands
 * the result to a replaceable starter. Values come through Registry::backend(), so the same code
 * serves the real registry and its substitutes. Whatever fails on the way ends in one notice.
 */
#include "shell/frmAbout.h"
#include "shell/Artwork.h"
#include "shell/Registry.h"
#include "widgets/FormLook.h"
#include "widgets/Messages.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QProcess>
#include <QScreen>
#include <QtEndian>
#include <algorithm>

namespace {

const QString SysInfoKey = QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools\\MSINFO");
const QString SysInfoValue = QStringLiteral("PATH");
const QString SysInfoLocationKey = QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools Location");
const QString SysInfoLocationValue = QStringLiteral("MSINFO");
// Room for a value in UTF-16 units, terminator included: 1024 units are 2048 bytes. A text of 1023
// characters with its terminator just fits; a longer one makes the query fail.
constexpr int BufferCharacters = 1024;

bool startDetached(const QString &program)
{
    // the path goes to the system as one program name, never through a shell
    return !program.isEmpty() && QProcess::startDetached(program, {});
}

frmAbout::ProgramStarter &starter()
{
    // One starter serves the whole process, so a replacement set through setProgramStarter() stays
    // for later About boxes until it is reset.
    static frmAbout::ProgramStarter s = startDetached;
    return s;
}

QFrame *line(QWidget *parent, const QString &name, int x1Tw, int x2Tw, int yTw, int width, const QColor &colour)
{
    auto *l = new QFrame(parent);
    l->setObjectName(name);
    l->setFrameShape(QFrame::NoFrame);
    // With no frame shape nothing else is drawn, so the filled background is the line itself.
    l->setAutoFillBackground(true);
    QPalette p = l->palette();
    p.setColor(QPalette::Window, colour);
    l->setPalette(p);
    // Each end is converted on its own and both end pixels count, hence the 1: ends at pixels 6
    // and 10 give a width of 5.
    l->setGeometry(tw(x1Tw), tw(yTw), tw(x2Tw) - tw(x1Tw) + 1, width);
    return l;
}

} // namespace

frmAbout::frmAbout(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                          | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("关于 Vandrel"));
    setWindowIcon(Artwork::windowIcon());
    setFixedSize(tw(5730), tw(2430));
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Colours::LightBlue);
    setPalette(p);

    img = new QLabel(this);
    img->setObjectName(QStringLiteral("img"));
    placeTw(img, 240, 360, 720, 720);
    img->setPixmap(Artwork::emblem());

    lblTitle = new QLabel(QStringLiteral("Vandrel"), this);
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    placeTw(lblTitle, 1050, 240, 3885, 480);
    lblTitle->setFont(songti(14.25));
    lblTitle->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    setTextColor(lblTitle, QColor(0, 0, 255));

    cmdOK = new QPushButton(QStringLiteral("确定"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    placeTw(cmdOK, 4125, 1680, 1500, 345);
    cmdOK->setDefault(true);
    connect(cmdOK, &QPushButton::clicked, this, &frmAbout::onCmdOKClick);

    cmdSysInfo = new QPushButton(QStringLiteral("系统信息(&S)..."), this);
    cmdSysInfo->setObjectName(QStringLiteral("cmdSysInfo"));
    placeTw(cmdSysInfo, 4140, 2040, 1485, 345);
    connect(cmdSysInfo, &QPushButton::clicked, this, &frmAbout::onCmdSysInfoClick);

    // an etched rule: grey first, the white one drawn over it
    Line1[1] = line(this, QStringLiteral("Line1(1)"), 90, 5654, 1680, 1, QColor(128, 128, 128));
    Line1[0] = line(this, QStringLiteral("Line1(0)"), 120, 5669, 1680, 2, Qt::white);
    // lines lie on the window's surface, under every control
    Line1[0]->lower();
    // lower() puts a widget beneath its siblings, so the grey line, lowered last, ends under the
    // white one. Swapping the two calls would reverse that.
    Line1[1]->lower();

    // centred on the screen
    if (QScreen *s = parent ? parent->screen() : QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - QPoint(width() / 2, height() / 2));
}

void frmAbout::setProgramStarter(ProgramStarter s)
{
    starter() = s ? std::move(s) : ProgramStarter(startDetached);
}

void frmAbout::keyPressEvent(QKeyEvent *event)
{
    // Esc presses "确定" as well
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Going through the button closes the dialog with accept(); QDialog's own handling of Esc
        // would reject it.
        cmdOK->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void frmAbout::onCmdOKClick()
{
    accept();
}

void frmAbout::onCmdSysInfoClick()
{
    StartSysInfo();
}

void frmAbout::StartSysInfo()
{
    QString SysInfoPath;
    // The folder key is asked only when this value cannot be read. A path that was read but does
    // not start goes straight to the notice. A value of an unhandled type also counts as read and
    // leaves the path empty, which the real starter turns down.
    if (GetKeyValue(Registry::LocalMachine, SysInfoKey, SysInfoValue, SysInfoPath)) {
        // the full path is started as it is; a failed start is reported below
        if (starter()(SysInfoPath))
            return;
    } else if (GetKeyValue(Registry::LocalMachine, SysInfoLocationKey, SysInfoLocationValue, SysInfoPath)) {
        const QString program = QDir(SysInfoPath).filePath(QStringLiteral("MSINFO32.EXE"));
        // The location value gives just a folder, so the file is checked for before a start is
        // tried.
        if (QFileInfo(program).isFile() && starter()(program))
            return;
    }
    showNotice(this, QStringLiteral("此时系统信息不可用"));
}

// Opens the key, reads the value into a fixed buffer and turns it into text by its type. Once the
// key is open, each way out must close it. True means that the value was read, not that KeyVal was
// changed.
bool frmAbout::GetKeyValue(quint32 KeyRoot, const QString &KeyName, const QString &SubKeyRef, QString &KeyVal)
{
    Registry::Backend &reg = Registry::backend();
    // reading a value needs read access only
    const quintptr hKey = reg.openKey(KeyRoot, KeyName, Registry::KeyRead);
    if (!hKey) {
        KeyVal.clear();
        return false;
    }
    QByteArray buffer(BufferCharacters * 2, '\0');
    quint32 type = 0;
    quint32 length = quint32(buffer.size());
    if (!reg.queryValue(hKey, SubKeyRef, &buffer, &type, &length)) {
        KeyVal.clear();
        reg.closeKey(hKey);
        return false;
    }
    // The length comes from a replaceable backend, so it is held to the buffer before anything is
    // read by it.
    length = qMin(length, quint32(buffer.size()));
    if (type == Registry::TypeText) {
        // length counts bytes, so it is halved to get characters: a four-character text stored
        // with its terminator has 10 bytes, giving 5 characters, and 4 once the terminator is cut.
        QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(buffer.constData()), int(length / 2));
        // cut the terminator, if the value holds one
        if (!text.isEmpty() && text.back() == QChar(0))
            text.chop(1);
        KeyVal = text;
    } else if (type == Registry::TypeDoubleWord) {
        uchar bytes[4] = {0, 0, 0, 0};
        // A value shorter than four bytes leaves the rest zero. The bytes 1, 1, 0, 0 are read low
        // byte first and give "257".
        std::copy_n(buffer.constData(), qMin<quint32>(length, 4), reinterpret_cast<char *>(bytes));
        KeyVal = QString::number(qFromLittleEndian<quint32>(bytes));
    }
    // any other type leaves KeyVal as it came
    reg.closeKey(hKey);
    return true;
}
