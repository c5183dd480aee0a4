#include "widgets/ProgramStyle.h"

#include <QHash>
#include <QList>
#include <QPalette>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>

namespace {

class SharedPaletteStyle : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;

    void drawPrimitive(PrimitiveElement e, const QStyleOption *o, QPainter *p, const QWidget *w) const override
    {
        const Shared s(o, this);
        QProxyStyle::drawPrimitive(e, o, p, w);
    }
    void drawControl(ControlElement e, const QStyleOption *o, QPainter *p, const QWidget *w) const override
    {
        const Shared s(o, this);
        QProxyStyle::drawControl(e, o, p, w);
    }
    void drawComplexControl(ComplexControl c, const QStyleOptionComplex *o, QPainter *p, const QWidget *w) const override
    {
        const Shared s(o, this);
        QProxyStyle::drawComplexControl(c, o, p, w);
    }

private:
    // A handful of colour sets in the whole program; past that, palettes pass as they are.
    static constexpr int MostKept = 32;

    const QPalette &shared(const QPalette &p) const
    {
        // each control's palette is compared once; the table is emptied now and then, as
        // it names palettes of controls that are gone
        const auto seen = m_byIdentity.constFind(p.cacheKey());
        if (seen != m_byIdentity.cend())
            return seen.value() < 0 ? p : m_known.at(seen.value());
        if (m_byIdentity.size() >= 4096)
            m_byIdentity.clear();
        int index = -1;
        for (int k = 0; k < m_known.size() && index < 0; ++k)
            if (m_known.at(k) == p)
                index = k;
        if (index < 0 && m_known.size() < MostKept) {
            m_known.append(p);
            index = int(m_known.size()) - 1;
        }
        m_byIdentity.insert(p.cacheKey(), index);
        return index < 0 ? p : m_known.at(index);
    }

    // The option's palette, for the one drawing call, is the shared one of the same colours.
    // Every option is made by its caller for this call (a local of the widget's paint).
    class Shared
    {
    public:
        Shared(const QStyleOption *o, const SharedPaletteStyle *style) : m_option(const_cast<QStyleOption *>(o))
        {
            if (!m_option)
                return;
            m_saved = m_option->palette;
            m_option->palette = style->shared(m_saved);
        }
        ~Shared()
        {
            if (m_option)
                m_option->palette = m_saved;
        }
        Shared(const Shared &) = delete;
        Shared &operator=(const Shared &) = delete;

    private:
        QStyleOption *m_option;
        QPalette m_saved;
    };

    mutable QList<QPalette> m_known;
    mutable QHash<qint64, int> m_byIdentity;  // a palette's cacheKey: its place in m_known, -1 for none
};

} // namespace

QStyle *programStyle()
{
    return new SharedPaletteStyle(QStyleFactory::create(QStringLiteral("Fusion")));
}
