// The compiled-in pictures under ":/icons/".

#include "resources/AppIcon.h"
#include "resources/Pixels.h"
#include "resources/resources_rc.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QResource>
#include <QTest>
#include <QtEndian>

namespace {

// Read before the application object exists.
int g_icoImagesBeforeApp = -1;

// Gives the mean absolute difference per channel, on a 0 to 255 scale, over red, green, blue and
// alpha. Two one-pixel images that differ by 4 in red alone give 4 / 4 = 1. Different sizes give
// 255, the largest value possible, so a caller's limit fails. Two null images divide zero by zero;
// the result is not a number and fails a "less than" check as well.
double meanDifference(const QImage &a, const QImage &b)
{
    // Both sides need this one layout: the loop below reads each row as QRgb, and a premultiplied
    // picture must have its colours divided by alpha again before they compare with straight ones.
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    if (x.size() != y.size())
        return 255;
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const QRgb *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const QRgb *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            // Colour counts even where alpha is 0, so hidden colour under clear pixels adds to the
            // sum.
            sum += qAbs(qRed(p[col]) - qRed(q[col])) + qAbs(qGreen(p[col]) - qGreen(q[col]))
                 + qAbs(qBlue(p[col]) - qBlue(q[col])) + qAbs(qAlpha(p[col]) - qAlpha(q[col]));
        }
    }
    return sum / (4.0 * x.width() * x.height());
}

} // namespace

// Qt Test runs the slots in the order declared here and calls a test once per row of the slot with
// its name plus "_data". A failed QVERIFY or QCOMPARE returns from the running slot at once, so
// later lines may rely on the earlier checks.
class TestIcons : public QObject
{
    Q_OBJECT

private slots:
    void registeredWithoutApplication();
    void folderHoldsTheTable();
    void pictures_data();
    void pictures();
    void icoHoldsThirteenPngImages();
    void icoOpensAsMultiSizeIcon();
    void windowIconStopsAt128();
    void appIconMatchesTheIcoFile_data();
    void appIconMatchesTheIcoFile();
    void unknownPathsYieldEmptyPictures_data();
    void unknownPathsYieldEmptyPictures();
    void pixelCopiesMatchThePictures_data();
    void pixelCopiesMatchThePictures();
    void pixelNamesWithoutPixelsYieldNull_data();
    void pixelNamesWithoutPixelsYieldNull();
    void splashPictureIsTheLogo();
};

void TestIcons::registeredWithoutApplication()
{
    // The slot can only look at the number main() stored, because the application object already
    // exists by the time a slot runs. A -1 means that the reader did not recognise the resource as
    // "ico".
    QCOMPARE(g_icoImagesBeforeApp, 13);
}

void TestIcons::folderHoldsTheTable()
{
    QStringList names = QDir(QStringLiteral(":/icons")).entryList();
    // Sorted again by plain character order, so the comparison does not depend on QDir's own
    // sorting. The list below must stay in that order, and a picture added to the folder needs a
    // name there and a row in pictures_data().
    names.sort();
    const QStringList expected{"autologin_off", "autologin_on", "close", "color_logo", "empty_data", "ico",
                               "image_error", "login_logo", "logo", "min", "qr_load", "reload_icon"};
    QCOMPARE(names, expected);
}

void TestIcons::pictures_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("alpha");

    QTest::newRow("logo") << ":/icons/logo" << QByteArray("png") << QSize(512, 512) << true;
    QTest::newRow("login_logo") << ":/icons/login_logo" << QByteArray("png") << QSize(230, 230) << true;
    QTest::newRow("color_logo") << ":/icons/color_logo" << QByteArray("png") << QSize(404, 89) << true;
    QTest::newRow("qr_load") << ":/icons/qr_load" << QByteArray("png") << QSize(150, 150) << false;
    QTest::newRow("reload_icon") << ":/icons/reload_icon" << QByteArray("png") << QSize(64, 64) << true;
    QTest::newRow("min") << ":/icons/min" << QByteArray("png") << QSize(50, 50) << true;
    QTest::newRow("close") << ":/icons/close" << QByteArray("png") << QSize(50, 50) << true;
    QTest::newRow("image_error") << ":/icons/image_error" << QByteArray("jpeg") << QSize(533, 300) << false;
    QTest::newRow("autologin_on") << ":/icons/autologin_on" << QByteArray("png") << QSize(64, 64) << true;
    QTest::newRow("autologin_off") << ":/icons/autologin_off" << QByteArray("png") << QSize(64, 64) << true;
    QTest::newRow("empty_data") << ":/icons/empty_data" << QByteArray("png") << QSize(200, 308) << true;
    // QSize() is invalid, so pictures() skips the size check for this row;
    // icoHoldsThirteenPngImages() checks the sizes inside the container instead.
    QTest::newRow("ico") << ":/icons/ico" << QByteArray("ico") << QSize() << true;
}

void TestIcons::pictures()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, format);
    QFETCH(QSize, size);
    QFETCH(bool, alpha);

    const QResource res(path);
    QVERIFY(res.isValid());
    // A folder in the resource tree is also a valid QResource, so being a file is checked
    // separately.
    QVERIFY(QFileInfo(path).isFile());
    QCOMPARE(res.compressionAlgorithm(), QResource::NoCompression);

    // The format comes from the content: the names carry no extension.
    QImageReader reader(path);
    // Asked before read(), since the reader may report an empty format once the picture has been
    // read.
    QCOMPARE(reader.format(), format);
    const QImage img = reader.read();
    QVERIFY2(!img.isNull(), qPrintable(reader.errorString()));
    if (size.isValid())
        QCOMPARE(img.size(), size);
    // This looks at the pixel format only: an image with an alpha channel can still be fully
    // opaque, which is why the corner pixel is tested further down.
    QCOMPARE(img.hasAlphaChannel(), alpha);
    QVERIFY(!QPixmap(path).isNull());

    if (path.endsWith(u"qr_load"))
        QVERIFY(img.isGrayscale());
    if (alpha) {
        // Drawn on a transparent ground: the top-left corner is clear.
        QCOMPARE(qAlpha(img.convertToFormat(QImage::Format_ARGB32).pixel(0, 0)), 0);
    }
}

// Walks the container by hand: a 6-byte header, then one 16-byte entry per image that gives its
// size, depth, byte count and offset. Each image is cut out and decoded by itself, so an entry
// that disagrees with its picture shows up here.
void TestIcons::icoHoldsThirteenPngImages()
{
    QFile f(QStringLiteral(":/icons/ico"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray data = f.readAll();
    QVERIFY(data.size() > 6);
    const auto *u = reinterpret_cast<const uchar *>(data.constData());
    QCOMPARE(qFromLittleEndian<quint16>(u), quint16(0));
    QCOMPARE(qFromLittleEndian<quint16>(u + 2), quint16(1));
    const int count = qFromLittleEndian<quint16>(u + 4);
    // Also guards the loop: a larger count would index past the end of the expected list.
    QCOMPARE(count, 13);
    // The entries must lie inside the data before they are read: with 13 images that is 6 + 16 *
    // 13 = 214 bytes.
    QVERIFY(data.size() >= 6 + 16 * count);

    const QList<int> expected{16, 20, 24, 32, 40, 48, 60, 64, 72, 80, 96, 128, 256};
    for (int i = 0; i < count; ++i) {
        const uchar *e = u + 6 + 16 * i;
        // One byte holds at most 255, so the format writes a side of 256 as 0.
        const int w = e[0] ? e[0] : 256;
        const int h = e[1] ? e[1] : 256;
        QCOMPARE(w, expected[i]);
        QCOMPARE(h, expected[i]);
        QCOMPARE(qFromLittleEndian<quint16>(e + 6), quint16(32));
        const quint32 bytes = qFromLittleEndian<quint32>(e + 8);
        const quint32 offset = qFromLittleEndian<quint32>(e + 12);
        // Added in 64 bits, because a 32-bit sum could wrap: offset 0xFFFFFFF0 plus 32 bytes would
        // come out as 16 and pass.
        QVERIFY(qint64(offset) + bytes <= data.size());
        const QByteArray png = data.mid(offset, bytes);
        // An ico entry may hold a bitmap instead of a PNG, so the signature is checked before
        // decoding.
        QVERIFY(png.startsWith("\x89PNG\r\n\x1a\n"));
        QImage img;
        QVERIFY(img.loadFromData(png, "PNG"));
        QCOMPARE(img.size(), QSize(w, h));
        QVERIFY(img.hasAlphaChannel());
    }
}

// The windows' lazily decoded icon gives the same pictures as the file opened as a QIcon.
void TestIcons::appIconMatchesTheIcoFile_data()
{
    QTest::addColumn<int>("requested");
    QTest::addColumn<int>("decoded");
    QTest::newRow("exact small") << 16 << 16;
    QTest::newRow("exact large") << 256 << 256;
    QTest::newRow("between sizes takes the next larger") << 22 << 24;
    QTest::newRow("beyond the largest") << 300 << 256;
}

// Builds the expected picture from the container image named by "decoded" and compares it with
// what the icon returns for "requested". For 22, the 24-pixel image is scaled down to 22.
void TestIcons::appIconMatchesTheIcoFile()
{
    QFETCH(int, requested);
    QFETCH(int, decoded);
    const QIcon lazy = appIcon();
    QCOMPARE(lazy.availableSizes(), QIcon(QStringLiteral(":/icons/ico")).availableSizes());
    QImageReader reader(QStringLiteral(":/icons/ico"));
    QImage source;
    for (int i = 0; i < reader.imageCount(); ++i) {
        QVERIFY(reader.jumpToImage(i));
        if (reader.size() == QSize(decoded, decoded)) {
            source = reader.read();
            break;
        }
    }
    QVERIFY(!source.isNull());
    const QSize want(requested, requested);
    const QImage got = lazy.pixmap(want).toImage().convertToFormat(QImage::Format_ARGB32);
    // An icon does not scale up, so the wanted size is capped at the source: a request for 300 is
    // expected to give 256 by 256.
    const QImage expected = source.scaled(want.boundedTo(source.size()), Qt::KeepAspectRatio, Qt::SmoothTransformation)
                                .convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(got.size(), expected.size());
    QVERIFY(meanDifference(got, expected) < 1);
}

void TestIcons::icoOpensAsMultiSizeIcon()
{
    const QIcon icon(QStringLiteral(":/icons/ico"));
    QVERIFY(!icon.isNull());
    const QList<QSize> sizes = icon.availableSizes();
    for (int s : {16, 20, 24, 32, 40, 48, 60, 64, 72, 80, 96, 128, 256})
        QVERIFY2(sizes.contains(QSize(s, s)), qPrintable(QString::number(s)));

    // The small and the large image show the application mark: the logo at that size.
    const QImage logo(QStringLiteral(":/icons/logo"));
    for (int s : {16, 256}) {
        const QImage img = icon.pixmap(QSize(s, s)).toImage();
        QCOMPARE(img.size(), QSize(s, s));
        const QImage ref = logo.scaled(s, s, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // The limit is looser than in the other comparisons: the container's own 16-pixel drawing
        // need not equal the logo scaled down by Qt.
        QVERIFY2(meanDifference(img, ref) < 12, qPrintable(QString::number(s)));
    }
    // Rounded corners stay transparent; the middle is opaque.
    const QImage big = icon.pixmap(QSize(256, 256)).toImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(qAlpha(big.pixel(1, 1)), 0);
    QCOMPARE(qAlpha(big.pixel(128, 128)), 255);
}

// Windows carry the icon's images up to 128 pixels: the same pictures, without the 256 one.
void TestIcons::windowIconStopsAt128()
{
    QList<QSize> expected;
    for (const QSize &size : appIcon().availableSizes())
        if (size.width() <= 128)
            expected.append(size);
    // Thirteen sizes less the 256 one. Without this count, two icons with no sizes at all would
    // compare equal below.
    QCOMPARE(expected.size(), 12);
    QCOMPARE(appWindowIcon().availableSizes(), expected);
    // Compared exactly, without a tolerance; 22 is not a stored size, so it covers the scaled case
    // too.
    for (int side : {16, 22, 128})
        QCOMPARE(appWindowIcon().pixmap(side).toImage(), appIcon().pixmap(side).toImage());
    QCOMPARE(appWindowIcon().pixmap(256).size(), QSize(128, 128));
}

void TestIcons::unknownPathsYieldEmptyPictures_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("extension added") << ":/icons/logo.png";
    QTest::newRow("jpeg with extension") << ":/icons/image_error.jpg";
    QTest::newRow("not in the table") << ":/icons/missing";
    QTest::newRow("outside the folder") << ":/logo";
}

void TestIcons::unknownPathsYieldEmptyPictures()
{
    QFETCH(QString, path);
    QVERIFY(!QFile::exists(path));
    QVERIFY(QPixmap(path).isNull());
    QVERIFY(QImage(path).isNull());
    // The pixmap is tested and not the icon, because a QIcon made from a file name can be non-null
    // even when the file does not exist.
    QVERIFY(QIcon(path).pixmap(32).isNull());
}

// The plain-pixel copies the start uses instead of decoding: the same pictures, premultiplied.
void TestIcons::pixelCopiesMatchThePictures_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("picture");
    for (const char *name : {"login_logo", "color_logo", "qr_load", "reload_icon", "min", "close"})
        QTest::newRow(name) << QString::fromLatin1(name) << QStringLiteral(":/icons/") + QLatin1String(name);
    // An empty picture column tells the test to take its reference from the image of that side
    // inside the ico.
    QTest::newRow("icon, smallest") << "ico/16" << QString();
    QTest::newRow("icon, largest") << "ico/256" << QString();
}

void TestIcons::pixelCopiesMatchThePictures()
{
    QFETCH(QString, name);
    QFETCH(QString, picture);
    QImage expected;
    if (picture.isEmpty()) {
        // Skips the four characters of "ico/", so "ico/256" gives 256.
        const int side = name.mid(4).toInt();
        QImageReader reader(QStringLiteral(":/icons/ico"));
        // Stops at the first image that decodes at that side; if there is none, expected stays
        // null and the check after the branches fails.
        for (int i = 0; i < reader.imageCount() && expected.isNull(); ++i)
            if (reader.jumpToImage(i) && reader.size() == QSize(side, side))
                expected = reader.read();
    } else {
        expected = QImage(picture);
    }
    QVERIFY(!expected.isNull());

    const QImage pixels = compiledPixels(name);
    QCOMPARE(pixels.format(), QImage::Format_ARGB32_Premultiplied);
    QCOMPARE(pixels.size(), expected.size());
    // Premultiplying rounds, so an exact match is not possible: red 100 at alpha 10 is stored as 4
    // and comes back as 102.
    QVERIFY(meanDifference(pixels, expected) < 0.5);
    // Converted first because images in different formats compare unequal, and a pixmap may hand
    // back another format than it was made from.
    QCOMPARE(compiledPicture(name).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied), pixels);
}

void TestIcons::pixelNamesWithoutPixelsYieldNull_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("unknown") << "missing";
    QTest::newRow("icon size not compiled in") << "ico/17";
    QTest::newRow("a folder") << "ico";
    QTest::newRow("a PNG, not pixels") << "../icons/logo";
    QTest::newRow("empty") << "";
}

void TestIcons::pixelNamesWithoutPixelsYieldNull()
{
    QFETCH(QString, name);
    QVERIFY(compiledPixels(name).isNull());
    QVERIFY(compiledPicture(name).isNull());
}

void TestIcons::splashPictureIsTheLogo()
{
    // Needs ZELVARO_BUILD_DIR in the environment. If it is unset, the path starts at "/dist", and
    // the failure message shows it.
    const QString dist = qEnvironmentVariable("ZELVARO_BUILD_DIR") + QStringLiteral("/dist/drivers/assets/logo.png");
    QFile splash(dist);
    QVERIFY2(splash.open(QIODevice::ReadOnly), qPrintable(dist));
    QFile logo(QStringLiteral(":/icons/logo"));
    QVERIFY(logo.open(QIODevice::ReadOnly));
    // Compares the file bytes, not the pixels, so a logo that was merely encoded again fails too.
    QCOMPARE(splash.readAll(), logo.readAll());
}

int main(int argc, char **argv)
{
    // Must come before the first use of a ":/" path, here and in the slots.
    qInitResources();
    {
        // QImageReader works without an application object, unlike QPixmap, so the count can be
        // taken here. The block closes the reader before the application is created.
        QImageReader reader(QStringLiteral(":/icons/ico"));
        g_icoImagesBeforeApp = reader.format() == "ico" ? reader.imageCount() : -1;
    }
    QGuiApplication app(argc, argv);
    TestIcons t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_icons.moc"
