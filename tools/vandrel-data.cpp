// The shop's data in and out, beside the program: imports the shop's own models,
// titles and customers from CSV, exports them, and makes an empty shop.
#include "shop/Shop.h"
#include "store/Mod.h"

#include <QCoreApplication>
#include <QStringList>

namespace {

// Decoded with fromUtf8 in usage(), so the source has to stay UTF-8. The options described here
// are matched by hand in main(); a change to one needs the same change in the other.
const char *const Usage =
    "用法：\n"
    "  vandrel-data import [--replace] [--dry-run] [--encoding utf-8|gbk] [--folder 程序文件夹] 文件.csv...\n"
    "      从 CSV 文件导入硬件型号、软件和客户（第一行是标题，见 docs/import.md）；\n"
    "      每一行都检查过才写入，全部写入或者什么也不写。\n"
    "      --replace   数据库里已有的型号和软件换成文件里的价格和数量（不加时已有的会被拒绝）\n"
    "      --dry-run   只检查，说出会有的改动，什么也不写\n"
    "  vandrel-data export [--folder 程序文件夹] 目标文件夹\n"
    "      把硬件型号、软件和客户写成 hardware.csv、software.csv、customers.csv\n"
    "  vandrel-data new [--folder 程序文件夹]\n"
    "      建立一个空的店：全部的表和库存查看的 17 个种类，没有演示数据\n"
    "程序文件夹默认是本工具所在的文件夹（data/shujuku.db，或 data/data.dsn 指定的服务器）。\n";

// Returns the exit code 2 so that main() can end with "return usage(...)". A reason, if given, is
// printed before the help; --help takes this path too and also exits with 2.
int usage(const QString &why = QString())
{
    if (!why.isEmpty())
        Shop::complain(why);
    Shop::complain(QString::fromUtf8(Usage).trimmed());
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    // Qt's own notes (a driver's "Unable to free statement" after a broken line) are not
    // for the shop: the tool says what happened in its own words
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        // Installed before the QCoreApplication exists, so messages from its construction are
        // filtered as well. Only fatal ones get through, because Qt aborts the process after them.
        if (type == QtFatalMsg)
            Shop::complain(text);
    });
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty() || args[0] == QLatin1String("--help") || args[0] == QLatin1String("-h"))
        return usage();
    // The verb is not checked until the options are parsed, so with both a wrong verb and a wrong
    // option, the option is the one reported.
    const QString verb = args.takeFirst();
    Shop::ImportOptions options;
    QStringList rest;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        // An option that lacks its value or belongs to another verb fails its test and falls
        // through to the "--" branch: "export --replace out" is refused as an unknown option, not
        // taken as a folder name.
        if (a == QLatin1String("--folder") && i + 1 < args.size())
            Mod::setProgramFolder(args[++i]);
        else if (a == QLatin1String("--replace") && verb == QLatin1String("import"))
            options.replace = true;
        else if (a == QLatin1String("--dry-run") && verb == QLatin1String("import"))
            options.dryRun = true;
        else if (a == QLatin1String("--encoding") && i + 1 < args.size() && verb == QLatin1String("import")) {
            const QString e = args[++i].toLower();
            if (e == QLatin1String("utf-8") || e == QLatin1String("utf8"))
                options.encoding = Csv::Encoding::Utf8;
            else if (e == QLatin1String("gbk") || e == QLatin1String("gb18030"))
                options.encoding = Csv::Encoding::Gbk;
            else
                return usage(QStringLiteral("不认识的编码：%1").arg(e));
        } else if (a.startsWith(QLatin1String("--")))
            return usage(QStringLiteral("不认识的选项：%1").arg(a));
        else
            rest << a;
    }
    // Runs after the whole loop, so --folder has taken effect wherever it stood after the verb.
    if (verb == QLatin1String("import")) {
        if (rest.isEmpty())
            return usage(QStringLiteral("没有给出要导入的文件。"));
        return Shop::import(rest, options);
    }
    if (verb == QLatin1String("export")) {
        if (rest.size() != 1)
            return usage(QStringLiteral("要给出一个目标文件夹。"));
        return Shop::exportTo(rest[0]);
    }
    if (verb == QLatin1String("new")) {
        // A bare path is refused: "new shop2" without --folder would otherwise ignore shop2 and
        // work on the default folder.
        if (!rest.isEmpty())
            return usage();
        return Shop::makeEmpty();
    }
    return usage(QStringLiteral("不认识的命令：%1").arg(verb));
}
