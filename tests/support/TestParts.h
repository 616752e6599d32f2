#pragma once

// Which test functions this run of a test program takes when CTest runs the program in several
// parts side by side (zelvaro_add_test's PARTS n): ZELVARO_TEST_PART="i/n" takes every n-th test
// function in declaration order, starting with the i-th; without it a run takes them all. The
// test class's init() starts with ZELVARO_TEST_PART_GUARD(), which skips the others.

#include <QByteArray>
#include <QMetaMethod>
#include <QObject>
#include <QtTest>

namespace testparts {

inline bool takes(const QObject *test, const char *function)
{
    const QByteArray share = qgetenv("ZELVARO_TEST_PART");
    const int slash = share.indexOf('/');
    const int part = share.left(slash).toInt(), parts = share.mid(slash + 1).toInt();
    if (slash < 0 || parts <= 1 || part < 1 || part > parts)
        return true;
    const QMetaObject *meta = test->metaObject();
    int ordinal = 0;
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod m = meta->method(i);
        const QByteArray name = m.name();
        if (m.methodType() != QMetaMethod::Slot || m.access() != QMetaMethod::Private || m.parameterCount() != 0
            || name == "initTestCase" || name == "cleanupTestCase" || name == "init" || name == "cleanup"
            || name.endsWith("_data"))
            continue;
        if (name == function)
            return ordinal % parts == part - 1;
        ++ordinal;
    }
    return true;
}

} // namespace testparts

#define ZELVARO_TEST_PART_GUARD()                                                                  \
    do {                                                                                           \
        if (!testparts::takes(this, QTest::currentTestFunction()))                                 \
            QSKIP("run by another part of this test");                                             \
    } while (false)
