// Times reading one JSON object of many distinct keys (100,000 by default, about 1.6 MB) with the
// ordered reader (JsonValue::parse) and with Qt's QJsonDocument on the same text, and prints both
// times and their ratio (target: at most 2). Each reader runs several times; the best run counts.
//
//   bench_json [--keys N] [--runs N]

#include "json/JsonValue.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace {

// {"k00000": 0, "k07919": 1, ...}: distinct keys, in an order that is not sorted.
QByteArray generate(int keys)
{
    QByteArray text;
    text.reserve(qsizetype(keys) * 20);
    text += '{';
    for (int i = 0; i < keys; ++i) {
        const int k = int((qint64(i) * 7919) % keys);
        if (i)
            text += ", ";
        text += "\"k" + QByteArray::number(k).rightJustified(5, '0') + "\": " + QByteArray::number(i);
    }
    text += '}';
    return text;
}

template<typename F>
double bestMs(int runs, F &&run)
{
    double best = std::numeric_limits<double>::max();
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer t;
        t.start();
        run();
        best = std::min(best, double(t.nsecsElapsed()) / 1e6);
    }
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int keys = 100000;
    int runs = 5;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--keys"))
            keys = args.at(++i).toInt();
        else if (args.at(i) == QLatin1String("--runs"))
            runs = args.at(++i).toInt();
    }
    QTextStream out(stdout);
    const QByteArray text = generate(keys);

    int oursCount = 0, qtCount = 0;
    const double ours = bestMs(runs, [&] {
        const std::optional<JsonValue> v = JsonValue::parse(text);
        oursCount = v ? v->size() : -1;
    });
    const double qt = bestMs(runs, [&] {
        const QJsonDocument d = QJsonDocument::fromJson(text);
        qtCount = int(d.object().size());
    });
    if (oursCount != keys || qtCount != keys) {
        out << "reading failed: " << oursCount << " and " << qtCount << " members of " << keys << "\n";
        return 1;
    }
    out << "text: " << keys << " keys, " << text.size() << " bytes; best of " << runs << " runs\n";
    out << "JsonValue::parse:         " << QString::number(ours, 'f', 1) << " ms\n";
    out << "QJsonDocument::fromJson:  " << QString::number(qt, 'f', 1) << " ms\n";
    out << "ratio (ours / Qt):        " << QString::number(ours / qt, 'f', 2) << " (target at most 2)\n";
    return 0;
}
