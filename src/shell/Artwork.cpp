/*
 * Paints the program's pictures with QPainter, so that no image files are needed. One routine
 * draws the emblem on a 48-unit grid and scales it; the small picture, the icon sizes and the
 * monitor in the background all use it. The background is painted back to front, so a later shape
 * covers an earlier one, and pen and brush carry over from one shape to the next until they are
 * set again.
 */
#include "shell/Artwork.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace Artwork {

static void drawEmblem(QPainter &p, int size)
{
    // Coordinates below are in 48ths of the picture; at size 80 one unit is 80 / 48, about 1.67
    // pixels.
    const qreal s = size / 48.0;
    p.save();
    p.scale(s, s);
    p.setRenderHint(QPainter::Antialiasing);
    // pins of the chip
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(200, 170, 60));
    for (int k = 0; k < 4; ++k) {
        // Pins start at 12, 19, 26 and 33 on all four sides; their inner ends lie under the body,
        // which is drawn next.
        const int x = 12 + k * 7;
        p.drawRect(QRectF(x, 2, 3, 5));
        p.drawRect(QRectF(x, 41, 3, 5));
        p.drawRect(QRectF(2, x, 5, 3));
        p.drawRect(QRectF(41, x, 5, 3));
    }
    QLinearGradient body(0, 6, 0, 42);
    body.setColorAt(0, QColor(40, 90, 200));
    body.setColorAt(1, QColor(10, 30, 110));
    p.setBrush(body);
    p.setPen(QPen(QColor(5, 20, 70), 1));
    p.drawRoundedRect(QRectF(6.5, 6.5, 35, 35), 6, 6);
    // the letter V
    QPainterPath v;
    v.moveTo(13, 13);
    v.lineTo(19, 13);
    v.lineTo(24, 29);
    v.lineTo(29, 13);
    v.lineTo(35, 13);
    v.lineTo(27, 36);
    v.lineTo(21, 36);
    v.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255));
    p.drawPath(v);
    p.setBrush(QColor(255, 80, 60));
    p.drawEllipse(QPointF(36, 36), 2.5, 2.5);
    p.restore();
}

QPixmap emblem()
{
    QPixmap pm(48, 48);
    // A new pixmap has undefined contents, so the area around the chip must be cleared first.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    drawEmblem(p, 48);
    return pm;
}

QIcon windowIcon()
{
    // drawn once: Qt caches an icon's scaled pixmaps under the icon's identity, so a new
    // icon for every window opened would leave cache entries behind that are never used again
    // (kept to the end, never destroyed after the application that its pixmaps need)
    static const QIcon *const icon = [] {
        auto *drawn = new QIcon;
        for (int size : {16, 24, 32, 48, 64}) {
            QPixmap pm(size, size);
            pm.fill(Qt::transparent);
            QPainter p(&pm);
            drawEmblem(p, size);
            // Painting ends before the pixmap is handed to the icon, so the icon gets the finished
            // picture and not one still being painted.
            p.end();
            drawn->addPixmap(pm);
        }
        return drawn;
    }();
    return *icon;
}

QPixmap background()
{
    // Needs no fill: wall, desk top and desk front together cover the full height from 0 to 768.
    QPixmap pm(1024, 768);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);

    // wall and window light
    QLinearGradient wall(0, 0, 0, 520);
    wall.setColorAt(0, QColor(228, 222, 206));
    wall.setColorAt(1, QColor(200, 190, 168));
    p.fillRect(0, 0, 1024, 520, wall);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(170, 205, 235));
    p.drawRect(70, 70, 230, 260);
    p.setBrush(QColor(236, 232, 220));
    p.drawRect(70, 195, 230, 10);
    p.drawRect(180, 70, 10, 260);
    QPen frame(QColor(150, 140, 120), 6);
    p.setPen(frame);
    // Without a brush the frame is an outline only and leaves the pane and bars visible.
    p.setBrush(Qt::NoBrush);
    p.drawRect(70, 70, 230, 260);

    // desk
    QLinearGradient top(0, 500, 0, 560);
    top.setColorAt(0, QColor(150, 100, 60));
    top.setColorAt(1, QColor(115, 72, 40));
    p.setPen(Qt::NoPen);
    p.setBrush(top);
    p.drawRect(0, 500, 1024, 60);
    QLinearGradient front(0, 560, 0, 768);
    front.setColorAt(0, QColor(100, 62, 34));
    front.setColorAt(1, QColor(70, 42, 22));
    p.setBrush(front);
    p.drawRect(0, 560, 1024, 208);
    p.setPen(QPen(QColor(60, 36, 18), 2));
    for (int y = 600; y < 768; y += 40)
        p.drawLine(0, y, 1024, y + 6);

    // tower case
    QLinearGradient tower(700, 0, 830, 0);
    tower.setColorAt(0, QColor(60, 64, 72));
    tower.setColorAt(1, QColor(30, 32, 38));
    p.setPen(QPen(QColor(20, 20, 24), 2));
    p.setBrush(tower);
    p.drawRoundedRect(QRectF(720, 300, 120, 215), 6, 6);
    p.setBrush(QColor(90, 96, 108));
    p.drawRect(QRectF(735, 320, 90, 14));
    p.drawRect(QRectF(735, 342, 90, 14));
    p.setBrush(QColor(80, 220, 120));
    p.drawEllipse(QPointF(780, 480), 6, 6);

    // monitor
    p.setBrush(QColor(40, 42, 48));
    p.drawRoundedRect(QRectF(330, 200, 360, 250), 10, 10);
    QLinearGradient screen(340, 210, 680, 440);
    screen.setColorAt(0, QColor(40, 110, 200));
    screen.setColorAt(1, QColor(10, 40, 110));
    p.setBrush(screen);
    p.setPen(Qt::NoPen);
    p.drawRect(QRectF(345, 215, 330, 210));
    p.setBrush(QColor(255, 255, 255, 40));
    QPainterPath glare;
    glare.moveTo(345, 215);
    glare.lineTo(520, 215);
    glare.lineTo(345, 360);
    glare.closeSubpath();
    p.drawPath(glare);
    p.save();
    // The emblem is 80 wide, so from 470 its middle is 510, the middle of the screen at 345 + 330
    // / 2.
    p.translate(470, 270);
    drawEmblem(p, 80);
    p.restore();
    p.setBrush(QColor(50, 52, 58));
    p.drawRect(QRectF(490, 450, 40, 40));
    p.drawRoundedRect(QRectF(440, 486, 140, 18), 6, 6);

    // keyboard and mouse
    p.setBrush(QColor(225, 225, 228));
    p.setPen(QPen(QColor(150, 150, 156), 2));
    p.drawRoundedRect(QRectF(360, 525, 300, 50), 8, 8);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(180, 180, 188));
    // The last key starts at 372 + 16 * 16.5 = 636 and ends at 648, inside the case that ends at
    // 660.
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 17; ++k)
            p.drawRoundedRect(QRectF(372 + k * 16.5, 533 + r * 13, 12, 9), 2, 2);
    p.setBrush(QColor(225, 225, 228));
    p.setPen(QPen(QColor(150, 150, 156), 2));
    p.drawEllipse(QRectF(690, 530, 34, 48));
    p.drawLine(QPointF(707, 530), QPointF(707, 548));

    // lamp
    p.setPen(QPen(QColor(60, 60, 60), 8, Qt::SolidLine, Qt::RoundCap));
    // The round caps close the elbow at (190, 380), where the two arms meet.
    p.drawLine(QPointF(150, 505), QPointF(190, 380));
    p.drawLine(QPointF(190, 380), QPointF(260, 330));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(60, 60, 60));
    p.drawEllipse(QRectF(115, 495, 70, 18));
    QPainterPath shade;
    shade.moveTo(240, 320);
    shade.lineTo(300, 300);
    shade.lineTo(320, 360);
    shade.closeSubpath();
    p.setBrush(QColor(200, 60, 50));
    p.drawPath(shade);
    // Fades to fully clear at 120, the radius of the ellipse, so the light has no visible edge.
    QRadialGradient glow(310, 360, 120);
    glow.setColorAt(0, QColor(255, 240, 180, 110));
    glow.setColorAt(1, QColor(255, 240, 180, 0));
    p.setBrush(glow);
    p.drawEllipse(QPointF(310, 360), 120, 120);

    // plant
    p.setBrush(QColor(170, 90, 60));
    p.drawRect(QRectF(880, 440, 60, 65));
    p.setBrush(QColor(60, 140, 70));
    for (int k = 0; k < 7; ++k) {
        // Each leaf turns about the middle of the pot's rim, from -60 to 60 degrees in steps of
        // 20; save and restore keep the turns from adding up.
        p.save();
        p.translate(910, 440);
        p.rotate(-60 + k * 20);
        p.drawEllipse(QRectF(-9, -80, 18, 80));
        p.restore();
    }
    return pm;
}

} // namespace Artwork
