#pragma once
#include <QIcon>
#include <QPixmap>

// The program's pictures, drawn in code.
namespace Artwork {
QPixmap emblem();      // 48 x 48: a chip with the letter V
QIcon windowIcon();    // 32 x 32 and the other sizes of the emblem
QPixmap background();  // 1024 x 768: a computer on a desk
} // namespace Artwork
