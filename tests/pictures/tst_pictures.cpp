// The pictures the client scales, made at the screen's device pixel ratio and drawn one to one on
// device pixels: the video header card's cover, a record card's, a clip card's, the
// customer-service QR picture and the login window's QR code (from the stand-in web service); a
// card's cover holds its pixels and little else. CTest runs it at Qt's scale factors 1, 1.25, 1.5,
// 1.75 and 2.

#include "records/RecordsFixture.h"

#include "config/SignalBus.h"
#include "kit/common/device_pixels.h"
#include "kit/components/widgets/label.h"
#include "login/LoginMainWindow.h"
#include "login/LoginWidget.h"
#include "support/WebClient.h"
#include "widgets/CoverLoader.h"
#include "widgets/DetailItem.h"
#include "widgets/KefuWidget.h"
#include "widgets/reslListItemView.h"
#include "widgets/videoviewWidget.h"

#include <QDir>
#include <QFont>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QTest>

#include <cmath>
#include <memory>

#include <malloc.h>

namespace {

// A frame as the video probe writes covers: a dark picture with a time code burnt in, white on
// black in thin strokes, and a one-pixel grid whose edges a resampling would smear.
QString coverFile(const QString &path, const QSize &size)
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(QColor(20, 24, 32));
    QPainter p(&img);
    for (int x = 0; x < size.width(); x += 4)
        p.fillRect(x, 0, 1, size.height() / 4, QColor(230, 230, 230));
    p.setPen(Qt::white);
    QFont font(QStringLiteral("Noto Sans Mono"));
    font.setPixelSize(size.height() / 8);
    p.setFont(font);
    p.drawText(QRect(0, size.height() / 2, size.width(), size.height() / 2), Qt::AlignCenter, QStringLiteral("00:12:34:05"));
    p.end();
    img.save(path, "PNG");
    return path;
}

// A QR picture of 8-pixel modules.
QString qrFile(const QString &path, int side)
{
    QImage img(side, side, QImage::Format_RGB32);
    img.fill(Qt::white);
    for (int y = 0; y < side / 8; ++y)
        for (int x = 0; x < side / 8; ++x)
            if ((x * 7 + y * 13) % 5 < 2)
                for (int k = 0; k < 64; ++k)
                    img.setPixel(x * 8 + k % 8, y * 8 + k / 8, qRgb(0, 0, 0));
    img.save(path, "PNG");
    return path;
}

// Bytes the heap has handed out and not taken back; 0 where the allocator keeps no such count
// (the sanitizers').
qint64 heapInUse()
{
    const struct mallinfo2 m = mallinfo2();
    return qint64(m.uordblks + m.hblkhd);
}

} // namespace

class TestPictures : public QObject
{
    Q_OBJECT

    std::unique_ptr<RecordsFixture> f;
    qreal ratio = 1;

    // The label, once it shows its picture; `widget` is the card or panel that holds it.
    PixmapLabel *shown(const QString &kind, const QString &picture, std::unique_ptr<QWidget> &widget)
    {
        if (kind == QLatin1String("video header card")) {
            auto *card = new videoviewWidget(f->host.get());
            widget.reset(card);
            VideoInfo info;
            info.path = QStringLiteral("/videos/clip.mp4");
            info.title = QStringLiteral("clip.mp4");
            info.picurl = picture;
            card->up_data(info);
            return card->PixmapLabel;
        }
        if (kind == QLatin1String("record card")) {
            auto *card = new reslListItemView(f->host.get());
            widget.reset(card);
            card->init_data(JsonValue::object({{"id", "r1"}, {"title", "访谈.mp4"}, {"time", "1718000000"}, {"status", 2},
                                               {"shortsum", 5}, {"picurl", picture}}));
            card->show();
            return card->PixmapLabel;
        }
        if (kind == QLatin1String("clip card")) {
            auto *card = new DetailItem(f->host.get());
            widget.reset(card);
            card->init_data(0, JsonValue::object({{"picpath", picture}, {"title", "短片"}, {"path", "/clips/c.mp4"},
                                                  {"info", JsonValue::object({{"topic", "话题"}, {"timed", "00:00:30"}, {"rating", 9},
                                                                              {"tags", JsonValue::array({"访谈"})}})}}));
            card->show();
            return card->PixmapLabel;
        }
        appglobal.qrurl = picture;
        auto *panel = new kefuGui(f->host.get());
        widget.reset(panel);
        panel->setFixedSize(266, 290);
        panel->show();
        return panel->PixmapLabel;
    }

private slots:
    void initTestCase()
    {
        f = std::make_unique<RecordsFixture>();
        f->host->show();
        QVERIFY(QTest::qWaitForWindowExposed(f->host.get()));
        // The scale this run is for: a run that fell back to 1 would prove nothing.
        ratio = f->host->devicePixelRatioF();
        QCOMPARE(ratio, qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1")).toDouble());
    }
    void cleanupTestCase() { f.reset(); }

    void drawnAtTheScreensRatio_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QSize>("source"); // the picture file's pixels
        QTest::addColumn<QSize>("box");    // the logical box it is fitted into
        QTest::newRow("video header card") << "video header card" << QSize(533, 300) << QSize(213, 120);
        QTest::newRow("video header card, portrait") << "video header card" << QSize(169, 300) << QSize(213, 120);
        QTest::newRow("record card") << "record card" << QSize(533, 300) << reslListItemView::kCoverBox;
        QTest::newRow("record card, a large frame") << "record card" << QSize(1920, 1080) << reslListItemView::kCoverBox;
        QTest::newRow("clip card") << "clip card" << QSize(1920, 1080) << DetailItem::kCoverBox;
        QTest::newRow("clip card, portrait") << "clip card" << QSize(1080, 1920) << DetailItem::kCoverBox;
        QTest::newRow("customer-service picture") << "kefu" << QSize(400, 400) << QSize(200, 200);
    }

    // The label's picture has the screen's ratio and fills the box's device pixels (the cover file
    // is larger than the card at every scale); what the screen shows of it is its own pixels,
    // not a resampling, also where the label starts between two device pixels.
    void drawnAtTheScreensRatio()
    {
        QFETCH(QString, kind);
        QFETCH(QSize, source);
        QFETCH(QSize, box);
        const QString name = QStringLiteral("%1_%2x%3.png").arg(QString(kind).replace(QLatin1Char(' '), QLatin1Char('_'))).arg(source.width()).arg(source.height());
        const QString file = kind == QLatin1String("kefu") ? qrFile(f->env.path(name), source.width()) : coverFile(f->env.path(name), source);
        std::unique_ptr<QWidget> widget;
        PixmapLabel *label = shown(kind, file, widget);
        QTRY_VERIFY(!label->pixmap().isNull());
        const QPixmap pm = label->pixmap();

        QCOMPARE(pm.devicePixelRatio(), ratio);
        QCOMPARE(pm.size(), source.scaled(devicePixels(box, ratio), Qt::KeepAspectRatio));
        QCOMPARE(label->size(), pm.deviceIndependentSize().toSize());

        // The buttons laid over the picture aside.
        QWidget *area = label->parentWidget();
        for (QWidget *over : area->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (over != label)
                over->hide();
        const QImage drawn = area->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(drawn.devicePixelRatio(), ratio);
        const QImage own = pm.toImage().convertToFormat(QImage::Format_ARGB32);
        const QPoint at(int(std::round(label->x() * ratio)), int(std::round(label->y() * ratio)));
        // The middle, clear of the rounded corners and of the edge a half pixel may cut.
        const int inset = int(std::ceil(8 * ratio));
        int differing = 0;
        for (int y = inset; y < own.height() - inset; ++y)
            for (int x = inset; x < own.width() - inset; ++x)
                differing += drawn.pixel(at.x() + x, at.y() + y) != own.pixel(x, y);
        QVERIFY2(differing == 0, qPrintable(QStringLiteral("%1 pixels drawn other than the picture's, label at %2, %3")
                                                .arg(differing).arg(label->x()).arg(label->y())));
        QVERIFY(f->failures.isEmpty());
    }

    // The login window's QR code, as the web service sends it (modules of 8 pixels), is drawn one
    // to one on device pixels at every scale: what the screen shows is the picture scaled once to
    // the square's device pixels, and so each edge between a black and a white module is one
    // device pixel wide, where a picture scaled again when drawn at a fractional place (187.5
    // device pixels at 1.25) smeared it over two.
    void loginCodeDrawnOneToOne()
    {
        standin::StandinProcess web;
        // No scan: the code stays on the screen.
        QVERIFY(startSignedWebClient(f->env, web, {QStringLiteral("--scan-after"), QStringLiteral("0")}));
        auto *dialog = new LoginMainWindow;
        const std::unique_ptr<LoginMainWindow> owned(dialog);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        LoginWidget *page = dialog->loginWidget;
        QTRY_VERIFY_WITH_TIMEOUT(page->CheckThread, 15000); // the picture came, the polls began
        QCOMPARE(dialog->devicePixelRatioF(), ratio);

        // The picture as the web service sends it, scaled once into the square's device pixels.
        QNetworkAccessManager net;
        std::unique_ptr<QNetworkReply> reply(net.get(QNetworkRequest(QUrl(page->loginurl))));
        QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 10000);
        QPixmap sent;
        QVERIFY(sent.loadFromData(reply->readAll()));
        const QImage once = sent.scaled(devicePixels(page->pushButton_qr->iconSize(), ratio), Qt::KeepAspectRatio, Qt::SmoothTransformation)
                                .toImage()
                                .convertToFormat(QImage::Format_ARGB32);

        const QImage drawn = dialog->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(drawn.devicePixelRatio(), ratio);
        // Where the picture lies on the window's device pixels: in the middle of the square.
        const QPointF square = page->pushButton_qr->mapTo(dialog, QPointF(0, 0));
        const QSizeF free = QSizeF(page->pushButton_qr->size()) - QSizeF(once.size()) / ratio;
        const QPoint at(int(std::round((square.x() + free.width() / 2) * ratio)), int(std::round((square.y() + free.height() / 2) * ratio)));
        const QString dir = TestEnv::buildDir() + QStringLiteral("/screenshots");
        QDir().mkpath(dir);
        drawn.copy(QRect(at, once.size())).save(dir + QStringLiteral("/login_qr_%1.png").arg(ratio));

        // 0 black, 2 white, 1 the grey between.
        const auto tone = [&](int x, int y) {
            const int g = qGray(drawn.pixel(at.x() + x, at.y() + y));
            return g < 32 ? 0 : g > 223 ? 2 : 1;
        };
        // An edge two device pixels wide: white (or black), two greys, then the other, the same
        // in the rows (or columns) on either side, so that it runs across the edge.
        const auto wideAt = [&](int x, int y, int dx, int dy) {
            for (int d = -1; d <= 1; ++d) {
                const int px = x + d * dy, py = y + d * dx;
                const int from = tone(px - dx, py - dy);
                if (from == 1 || tone(px, py) != 1 || tone(px + dx, py + dy) != 1 || tone(px + 2 * dx, py + 2 * dy) != 2 - from)
                    return false;
            }
            return true;
        };
        int differing = 0, wideEdges = 0, dark = 0;
        for (int y = 2; y < once.height() - 3; ++y)
            for (int x = 2; x < once.width() - 3; ++x) {
                differing += drawn.pixel(at.x() + x, at.y() + y) != once.pixel(x, y);
                dark += tone(x, y) == 0;
                wideEdges += wideAt(x, y, 1, 0) || wideAt(x, y, 0, 1);
            }
        QVERIFY2(dark > once.width() * once.height() / 5, qPrintable(QStringLiteral("%1 dark pixels: no QR code").arg(dark)));
        QVERIFY2(wideEdges == 0, qPrintable(QStringLiteral("%1 places where a module's edge is two device pixels wide").arg(wideEdges)));
        QVERIFY2(differing == 0, qPrintable(QStringLiteral("%1 pixels drawn other than the picture's").arg(differing)));
        QVERIFY(f->failures.isEmpty());
    }

    // What the cards keep of a cover is its pixels: a picture painted on (its corners rounded)
    // kept its paint engine, some 3 kB a card, for as long as the card lived.
    void coverHoldsItsPixels()
    {
        const QString file = coverFile(f->env.path(QStringLiteral("kept.png")), QSize(533, 300));
        std::vector<QImage> kept;
        kept.reserve(200);
        kept.push_back(cover::load(file, reslListItemView::kCoverBox, reslListItemView::kCoverRadius, ratio));
        const qint64 before = heapInUse();
        if (before == 0)
            QSKIP("this allocator keeps no count of the bytes in use");
        for (int i = 1; i < 200; ++i)
            kept.push_back(cover::load(file, reslListItemView::kCoverBox, reslListItemView::kCoverRadius, ratio));
        const double perCover = double(heapInUse() - before) / 199;
        const double pixels = double(kept.back().sizeInBytes());
        QVERIFY2(perCover - pixels < 512, qPrintable(QStringLiteral("%1 bytes a cover of %2 pixel bytes").arg(perCover).arg(pixels)));
    }
};

QTEST_MAIN(TestPictures)
#include "tst_pictures.moc"
