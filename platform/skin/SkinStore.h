// The named-bitmap store: every skinned window takes its faces and button strips from here.
#pragma once

#include <QHash>
#include <QPixmap>
#include <QRegion>
#include <QRgb>
#include <QString>
#include <QStringList>

namespace qorm {

// The colour that marks the pixels outside a face's shape (green 0x008000).
inline constexpr QRgb SkinMaskColor = 0xFF008000u;

class TSkinStore {
public:
    TSkinStore() = default;
    // Loads every *.bmp of the folder under its file name.
    explicit TSkinStore(const QString& folder);

    // The folder the build puts the generated artwork in: "skin" beside the executable.
    static QString DefaultFolder();

    // Returns the number of bitmaps loaded.
    int LoadFolder(const QString& folder);
    void Add(const QString& name, const QImage& image);

    bool Contains(const QString& name) const { return bitmaps_.contains(name); }
    // A null pixmap when the name is unknown.
    const QPixmap& Bitmap(const QString& name) const;
    // The pixels of the bitmap that differ from maskColor, as a region (empty when unknown).
    // Computed once per name and colour.
    QRegion Shape(const QString& name, QRgb maskColor = SkinMaskColor) const;
    QStringList Names() const;
    int Count() const { return int(bitmaps_.size()); }

private:
    QHash<QString, QPixmap> bitmaps_;
    mutable QHash<QString, QRegion> shapes_;
};

} // namespace qorm
