#pragma once
#include <QString>
#include <array>

// The 17 fixed hardware categories: index, label shown on the windows, code in all1.zl.
struct HardwareCategory {
    int index;
    QString label;
    QString code;
};

constexpr int CategoryCount = 17;

const std::array<HardwareCategory, CategoryCount> &hardwareCategories();

// "select * from all1 where zl='<code>'" for category i.
QString categoryQueryText(int index);

// The category whose label equals the text exactly (case and blanks count); -1 if none.
int categoryIndexOfLabel(const QString &label);
