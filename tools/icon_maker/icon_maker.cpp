// Makes the application's icon files from its one SVG source at build time: the Windows icon
// "logo.ico" (several sizes, each a PNG, as Windows reads them since Vista and Qt's ICO reader
// too) and the PNG sizes of the freedesktop "hicolor" theme. Built with Qt, which every build
// has already, so that Windows builds need no image tool of their own.
//
//   zavlo_icon_maker SOURCE.svg ICO_FILE PNG_DIR ICON_NAME
//
// writes ICO_FILE and PNG_DIR/<n>x<n>/apps/ICON_NAME.png for every size below.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QtEndian>
#include <cstdio>
#include <vector>

namespace {

constexpr int SIZES[] = {16, 24, 32, 48, 64, 128, 256};

QByteArray png_of(QSvgRenderer& source, int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    source.render(&painter, QRectF(0, 0, size, size));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

template <typename T>
void append_le(QByteArray& out, T value) {
    const T le = qToLittleEndian(value);
    out.append(reinterpret_cast<const char*>(&le), sizeof le);
}

// ICONDIR, one ICONDIRENTRY per image, then the images; a size of 256 is written as 0.
QByteArray ico_of(const std::vector<std::pair<int, QByteArray>>& images) {
    QByteArray out;
    append_le<quint16>(out, 0);  // reserved
    append_le<quint16>(out, 1);  // icon
    append_le<quint16>(out, static_cast<quint16>(images.size()));
    auto offset = static_cast<quint32>(6 + 16 * images.size());
    for (const auto& [size, png] : images) {
        const auto side = static_cast<quint8>(size >= 256 ? 0 : size);
        append_le<quint8>(out, side);
        append_le<quint8>(out, side);
        append_le<quint8>(out, 0);    // no palette
        append_le<quint8>(out, 0);    // reserved
        append_le<quint16>(out, 1);   // colour planes
        append_le<quint16>(out, 32);  // bits per pixel
        append_le<quint32>(out, static_cast<quint32>(png.size()));
        append_le<quint32>(out, offset);
        offset += static_cast<quint32>(png.size());
    }
    for (const auto& image : images) out.append(image.second);
    return out;
}

bool write_file(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s SOURCE.svg ICO_FILE PNG_DIR ICON_NAME\n", argv[0]);
        return 2;
    }
    QSvgRenderer source(QString::fromLocal8Bit(argv[1]));
    if (!source.isValid()) {
        std::fprintf(stderr, "icon_maker: cannot read %s\n", argv[1]);
        return 1;
    }
    std::vector<std::pair<int, QByteArray>> images;
    const QDir png_dir(QString::fromLocal8Bit(argv[3]));
    const QString name = QString::fromLocal8Bit(argv[4]);
    for (const int size : SIZES) {
        const QByteArray png = png_of(source, size);
        const QString apps = QStringLiteral("%1x%1/apps").arg(size);
        const QString path = png_dir.filePath(apps + QLatin1Char('/') + name + ".png");
        if (png.isEmpty() || !png_dir.mkpath(apps) || !write_file(path, png)) {
            std::fprintf(stderr, "icon_maker: cannot write %s\n", qPrintable(path));
            return 1;
        }
        images.emplace_back(size, png);
    }
    if (!write_file(QString::fromLocal8Bit(argv[2]), ico_of(images))) {
        std::fprintf(stderr, "icon_maker: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
