/*
 * Keeps named pixmaps and a cache of their shape regions. Each cache key is the name, a newline
 * and the mask colour's RGB in hex. Bitmap and Shape are const but fill the mutable cache. Add
 * replaces a bitmap and drops every cached shape of that name, so the next Shape call recomputes
 * it.
 */
#include "platform/skin/SkinStore.h"

#include <QBitmap>
#include <QCoreApplication>
#include <QDir>
#include <QImage>

namespace qorm {

TSkinStore::TSkinStore(const QString& folder)
{
    LoadFolder(folder);
}

QString TSkinStore::DefaultFolder()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/skin");
}

int TSkinStore::LoadFolder(const QString& folder)
{
    QDir dir(folder);
    int loaded = 0;
    // Only regular files that match *.bmp are taken. Each is decoded as BMP, and one that fails to
    // decode is skipped and not counted.
    const auto files = dir.entryInfoList({QStringLiteral("*.bmp")}, QDir::Files);
    for (const auto& info : files) {
        QImage image(info.absoluteFilePath(), "BMP");
        if (image.isNull())
            continue;
        Add(info.fileName(), image);
        ++loaded;
    }
    return loaded;
}

void TSkinStore::Add(const QString& name, const QImage& image)
{
    bitmaps_.insert(name, QPixmap::fromImage(image));
    // A replaced bitmap invalidates the shapes computed from it.
    for (auto it = shapes_.begin(); it != shapes_.end();) {
        // The newline after the name keeps the shapes of "a.bmp2" when "a.bmp" is replaced.
        if (it.key().startsWith(name + QLatin1Char('\n')))
            it = shapes_.erase(it);
        else
            ++it;
    }
}

const QPixmap& TSkinStore::Bitmap(const QString& name) const
{
    // A function-static empty pixmap lets an unknown name return a reference that stays valid.
    static const QPixmap none;
    auto it = bitmaps_.constFind(name);
    return it == bitmaps_.cend() ? none : *it;
}

QRegion TSkinStore::Shape(const QString& name, QRgb maskColor) const
{
    // Alpha is left out of the key, so 0xFF008000 and 0x00008000 share the key "face.bmp\n8000".
    const QString key = name + QLatin1Char('\n') + QString::number(maskColor & 0xFFFFFFu, 16);
    if (auto it = shapes_.constFind(key); it != shapes_.cend())
        return *it;
    const QPixmap& pixmap = Bitmap(name);
    QRegion region;
    if (!pixmap.isNull()) {
        const QImage image = pixmap.toImage().convertToFormat(QImage::Format_RGB32);
        // The region of a bitmap holds its set (color1) pixels: those that differ from the mask colour.
        const QImage mask = image.createMaskFromColor(maskColor | 0xFF000000u, Qt::MaskInColor);
        region = QRegion(QBitmap::fromImage(mask));
    }
    // An empty region is cached too. An unknown name is computed once, until Add of that name
    // clears it.
    shapes_.insert(key, region);
    return region;
}

QStringList TSkinStore::Names() const
{
    QStringList names = bitmaps_.keys();
    // QHash keys come in no fixed order, so they are sorted for a stable list.
    names.sort();
    return names;
}

} // namespace qorm
