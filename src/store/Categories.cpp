/*
 * Keeps one constant table of categories, built on first use, from which both the label lookup and
 * the query texts are served. A row's place in the table has to equal its index: the lookup hands
 * out the index field, while the query texts are filled by place. So 显卡 gives 2, and text 2 asks
 * for zl='graph'.
 */
#include "store/Categories.h"

#include <array>

const std::array<HardwareCategory, CategoryCount> &hardwareCategories()
{
    static const std::array<HardwareCategory, CategoryCount> table{{
        {0, QStringLiteral("芯片"), QStringLiteral("chip")},
        {1, QStringLiteral("主板"), QStringLiteral("mainboard")},
        {2, QStringLiteral("显卡"), QStringLiteral("graph")},
        {3, QStringLiteral("内存"), QStringLiteral("mem")},
        {4, QStringLiteral("硬盘"), QStringLiteral("disk")},
        {5, QStringLiteral("声卡"), QStringLiteral("sound")},
        {6, QStringLiteral("光驱"), QStringLiteral("cdrom")},
        {7, QStringLiteral("软驱"), QStringLiteral("floppy")},
        {8, QStringLiteral("显示器"), QStringLiteral("display")},
        {9, QStringLiteral("网卡"), QStringLiteral("MODEM")},
        {10, QStringLiteral("音箱"), QStringLiteral("soundbox")},
        {11, QStringLiteral("鼠标"), QStringLiteral("mouse")},
        {12, QStringLiteral("键盘"), QStringLiteral("keyboard")},
        {13, QStringLiteral("机箱"), QStringLiteral("box")},
        {14, QStringLiteral("电源"), QStringLiteral("power")},
        {15, QStringLiteral("打印机"), QStringLiteral("printer")},
        {16, QStringLiteral("扫描仪"), QStringLiteral("scanner")},
    }};
    return table;
}

QString categoryQueryText(int index)
{
    // made once: every pick asks for them again
    static const std::array<QString, CategoryCount> texts = [] {
        std::array<QString, CategoryCount> out;
        for (int i = 0; i < CategoryCount; ++i)
            out[i] = QStringLiteral("select * from all1 where zl='%1'").arg(hardwareCategories().at(i).code);
        return out;
    }();
    // Bounds-checked: an index outside 0 to 16, such as the -1 that categoryIndexOfLabel gives for
    // an unknown label, throws std::out_of_range, so test for it first.
    return texts.at(index);
}

int categoryIndexOfLabel(const QString &label)
{
    for (const auto &c : hardwareCategories())
        if (c.label == label)
            return c.index;
    return -1;
}
