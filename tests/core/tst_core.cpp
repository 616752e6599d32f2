/*
 * Checks the core code with Qt Test: constants, ciphers, the error log, the settings store, the
 * device and GPU records, text formatting, folder handling, process ending and the choice of the
 * service root. A fresh TestEnv is built before a test row and dropped after it, while appglobal,
 * RegWindowSettings and the volume provider are process-wide state that the rows share through it.
 * The tests call the real functions and then look at what they left on disk, in the globals or in
 * child processes. The program also acts as its own child: main looks for two environment
 * variables first, and the tests needing a second process start this same executable with one of
 * them set.
 */
#include "config/AppConstants.h"
#include "config/AppGlobal.h"
#include "config/AppMessage.h"
#include "crypto/AesCrypto.h"
#include "crypto/Digest.h"
#include "device/Devinfo.h"
#include "device/GpuInfo.h"
#include "files/MediaFiles.h"
#include "files/Paths.h"
#include "files/SizeTime.h"
#include "log/ErrorLog.h"
#include "platform/Platform.h"
#include "service/Processes.h"
#include "service/ServiceRoot.h"
#include "settings/RegSettings.h"
#include "support/TestEnv.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QtTest>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

// Qt Test runs the private slots in the order they are declared. A slot ending in _data fills the
// table for the slot of the same name, and init and cleanup are run around a row, not just around
// a function. The _data slots run before init, when env is still null, so their rows hold names
// relative to the test folder and the test bodies turn them into real paths.
class TestCore : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void constantsFile_data();
    void constantsFile();

    void cipherMatchesOpenssl_data();
    void cipherMatchesOpenssl();
    void cipherLengthsAndFailures();
    void cipherWrongKey();
    void deviceCiphersBindToRecord();

    void md5IsLowerHex();
    void writeLog_data();
    void writeLog();
    void writeLogFailure();

    void settingsTypes_data();
    void settingsTypes();
    void settingsMissingAndRemoval();
    void settingsRefusedWriteKeepsValue();
    void settingsFilesArePrivate();
    void settingsFailedReplaceLeavesNothing();
    void settingsSameValueLeavesTheFile_data();
    void settingsSameValueLeavesTheFile();
    void settingsTwoProcesses();

    void deviceRecord();
    void deviceIdInputs_data();
    void deviceIdInputs();

    void gpuRecord_data();
    void gpuRecord();
    void gpuInfoWithoutDriver();

    void fileType_data();
    void fileType();
    void wavInfo();
    void sizeTexts_data();
    void sizeTexts();
    void durationTexts_data();
    void durationTexts();
    void ymdTexts_data();
    void ymdTexts();

    void fittedFileName_data();
    void fittedFileName();
    void nearestExistingFolder_data();
    void nearestExistingFolder();
    void deleteDir();
    void deleteDirOfALink_data();
    void deleteDirOfALink();
    void deleteDirStaysInsideTree();
    void killByName();

    void serviceRoot_data();
    void serviceRoot();
    void serviceRootRemembered();
    void serviceRootFailures_data();
    void serviceRootFailures();
    void messageWithoutHook();

private:
    // Set only between init and cleanup. Paths taken from it are valid for one row, so nothing
    // built from them may be kept for the next.
    std::unique_ptr<TestEnv> env;
};

void TestCore::init()
{
    // The environment is applied before the constants are loaded and before a path is derived from
    // it. If the QVERIFY below fails, Qt Test skips the test body for that row.
    env = std::make_unique<TestEnv>();
    env->apply();
    QVERIFY(AppConstants::load());
    // appglobal outlives a row, so the fields that tests change are set again here. killByName and
    // up_service_path leave servicedir filled, and a left-over value would decide which service
    // program kill_by_name may end.
    appglobal.APPDATA = env->path("appdata/ZelvaroAI");
    appglobal.servicedir.clear();
    platform::setVolumeProvider({});
}

void TestCore::cleanup()
{
    // Qt Test calls cleanup even when a check ended the test early. serviceRootRemembered installs
    // a provider that refers to its own local variables, so it has to be replaced before volumes
    // are asked for again.
    platform::setVolumeProvider({});
    env.reset();
}

// ---- constants ----

void TestCore::constantsFile_data()
{
    // The expected column is a fragment of the error text: "missing or unreadable", "damaged" and
    // "lacks".
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("expected");
    QTest::newRow("missing") << QByteArray() << "缺失或无法读取";
    QTest::newRow("not json") << QByteArray("{oops") << "已损坏";
    QTest::newRow("missing key") << QByteArray(R"({"deviceIdPrefix": "p"})") << "缺少";
}

void TestCore::constantsFile()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, expected);
    const QString path = env->path("constants.json");
    // Empty content means that no file is made, which is the missing case. The file object ends
    // with this block, which flushes and closes it before loadFrom opens the path.
    if (!content.isEmpty()) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    QString error;
    QVERIFY(!AppConstants::loadFrom(path, &error));
    // The reason alone is not enough: the error must also name the file, so that a user can find
    // it.
    QVERIFY2(error.contains(expected) && error.contains(path), qPrintable(error));
}

// ---- ciphers ----

static QByteArray runOpenssl(const QStringList &args, const QByteArray &input)
{
    // Feeds input to the openssl command and returns its output trimmed. Trimming removes the
    // final line break, but also blanks at either end of decrypted text, so the caller trims its
    // own side too. When the program cannot start, the returned words match no expected value and
    // the comparison fails with a readable text.
    QProcess p;
    p.start(QStringLiteral("openssl"), args);
    if (!p.waitForStarted())
        return "openssl missing";
    p.write(input);
    // openssl enc reads until the end of its input. Without closing the channel it would go on
    // waiting, and waitForFinished would run into its time limit.
    p.closeWriteChannel();
    p.waitForFinished();
    return p.readAllStandardOutput().trimmed();
}

void TestCore::cipherMatchesOpenssl_data()
{
    // The lengths matter because of padding to 16 bytes. Text of exactly 16 bytes gets a whole
    // extra block, and 1000 bytes become 1008, which is 1344 base64 characters, far past the
    // length at which openssl breaks lines by default.
    QTest::addColumn<QByteArray>("plain");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("short") << QByteArray("token-123");
    QTest::newRow("one block") << QByteArray("0123456789abcdef");
    QTest::newRow("chinese") << QStringLiteral("用户令牌 token").toUtf8();
    QTest::newRow("long") << QByteArray(1000, 'x');
}

void TestCore::cipherMatchesOpenssl()
{
    QFETCH(QByteArray, plain);
    const QString devstr = QStringLiteral("PlatformName=hostDevSpace=1000DevXulie=SN1Platform=Linux-debian-12");
    // Key and IV come from the same tag and the same device text, so the same machine derives them
    // again without storing either.
    const AesCrypto cipher(devicecipher::deriveKey(appConstants().localTag, devstr),
                           devicecipher::deriveIv(appConstants().localTag, devstr));
    // AES-256 in CBC mode takes a 32-byte key and a 16-byte IV. The sizes are checked first
    // because openssl fills up a short hex value with zeros, which would show up later as a
    // puzzling mismatch.
    QCOMPARE(cipher.key.size(), 32);
    QCOMPARE(cipher.iv.size(), 16);
    // Passing -K and -iv directly means no password and no salt header, so the output can be
    // compared byte for byte. -A keeps the base64 on a single line.
    const QStringList args{"enc", "-aes-256-cbc", "-K", QString::fromLatin1(cipher.key.toHex()),
                           "-iv", QString::fromLatin1(cipher.iv.toHex()), "-base64", "-A"};
    const QByteArray ours = cipher.encrypt(plain);
    QCOMPARE(ours, runOpenssl(args, plain));
    QVERIFY(!ours.contains('\n'));
    QCOMPARE(*cipher.decrypt(ours), plain);
    // openssl decrypts what we made.
    QCOMPARE(runOpenssl(args + QStringList{"-d"}, ours + '\n'), plain.trimmed());
}

void TestCore::cipherLengthsAndFailures()
{
    // Sizes follow from padding and base64: 16 bytes pad to 32 and give 44 characters, while empty
    // text pads to 16 and gives 24.
    const AesCrypto c(QByteArray(32, 'k'), QByteArray(16, 'i'));
    QCOMPARE(c.encrypt(QByteArray(16, 'a')).size(), 44); // full padding block
    QCOMPARE(c.encrypt(QByteArray()).size(), 24);
    // The IV belongs to the cipher object and is not drawn anew per call, so equal text gives
    // equal output.
    QCOMPARE(c.encrypt(QByteArrayLiteral("same")), c.encrypt(QByteArrayLiteral("same")));

    // 100 bytes pad to 112 and encode to 152 characters, so position 20 is well inside the text.
    // Line breaks there must be skipped, as wrapped base64 is valid input.
    QByteArray wrapped = c.encrypt(QByteArray(100, 'z'));
    wrapped.insert(20, "\r\n");
    QCOMPARE(*c.decrypt(wrapped), QByteArray(100, 'z'));

    // Failure comes back as an empty optional, not as empty bytes, because empty plain text is
    // itself a valid result.
    QVERIFY(!c.decrypt(QByteArray()));                          // no last byte
    QVERIFY(!c.decrypt(QByteArray(20, 'a').toBase64()));        // not a multiple of 16
    QVERIFY(!c.decrypt(QByteArray("YWJj\xc3\xa9")));            // non-ASCII
    QVERIFY(!c.decrypt(QByteArray("YWI")));                     // bad padding
}

// Both ciphers share the IV and differ only in the key. Padding is the only clue decryptChecked
// has here: random bytes end in valid padding about once in 256 tries, so it cannot notice each
// wrong key. The fixed keys and text make the outcome the same on each run.
void TestCore::cipherWrongKey()
{
    const AesCrypto mine(QByteArray(32, 'k'), QByteArray(16, 'i'));
    const AesCrypto other(QByteArray(32, 'K'), QByteArray(16, 'i'));
    const QByteArray stored = other.encrypt(QByteArrayLiteral("a token from another machine"));
    // The plain variant never fails on a wrong key; the checked one refuses its padding.
    QVERIFY(mine.decrypt(stored));
    QVERIFY(!mine.decryptChecked(stored));
    QCOMPARE(*other.decryptChecked(stored), QByteArrayLiteral("a token from another machine"));

    // This variant works on QString, so Chinese text shows that characters outside Latin-1 survive
    // the round trip.
    const AesCryptoPhp web(QByteArray(32, 'w'), QByteArray(16, 'v'));
    QCOMPARE(*web.decrypt(web.encrypt(QStringLiteral("中文 answer")).toLatin1()), QStringLiteral("中文 answer"));
}

void TestCore::deviceCiphersBindToRecord()
{
    // Fills the two global ciphers used below, so it has to succeed before either pointer is
    // followed.
    QVERIFY(initDeviceCiphers());
    QVERIFY(_aesCrypto->key != _aesCryptophp->key);
    QCOMPARE(_aesCrypto->key, get_key(appConstants().localTag));
    // A text made by one variant does not read back with the other.
    const QByteArray sealed = _aesCrypto->encrypt(QStringLiteral("secret"));
    // A wrong key may fail outright or give meaningless text. Both are accepted; only getting the
    // original back would be wrong.
    const std::optional<QString> crossed = _aesCryptophp->decrypt(sealed);
    QVERIFY(!crossed || *crossed != QStringLiteral("secret"));
}

// ---- digests and the error log ----

void TestCore::md5IsLowerHex()
{
    QCOMPARE(get_md5(QStringLiteral("abc")), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
    // A character outside ASCII pins down which byte encoding is hashed. Changing the encoding
    // would change this digest while "abc" stayed the same.
    QCOMPARE(get_md5(QStringLiteral("中")), QStringLiteral("aed1dfbc31703955e64806b799b67645"));
}

void TestCore::writeLog_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QByteArray>("content");
    // The text is encoded as UTF-8, then base64, then percent-encoded. "ab" gives YWI=, and its
    // equals sign becomes %3D.
    QTest::newRow("ab") << "ab" << QByteArray("YWI%3D");
    QTest::newRow("empty") << "" << QByteArray();
    // Three times U+00FF is C3 BF three times in UTF-8, which encodes to w7/Dv8O/. The slash is
    // left alone, unlike the plus sign in the next row, which becomes %2B.
    QTest::newRow("slash kept") << QString::fromLatin1("\xff\xff\xff") << QByteArray("w7/Dv8O/");
    QTest::newRow("chinese") << "错误" << QByteArray("6ZSZ6K%2Bv");
}

void TestCore::writeLog()
{
    QFETCH(QString, message);
    QFETCH(QByteArray, content);
    // write_log returns the id that names the file and the encoded text it wrote, so the caller
    // can pass on both without reading the file again.
    const auto [id, text] = write_log(message);
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(id).hasMatch());
    QCOMPARE(text.toLatin1(), content);
    QFile f(appglobal.APPDATA + QStringLiteral("/logs/") + id + QStringLiteral(".log"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), content);

    // An empty data folder writes below the working folder.
    appglobal.APPDATA.clear();
    // With no data folder the log path is relative, so the working folder is moved into the test
    // folder for this one call. No check stands between the two setCurrent calls: one that failed
    // would return early and leave the whole process in a folder that is about to go.
    const QString old = QDir::currentPath();
    QDir::setCurrent(env->path());
    const QString relativeId = write_log(message).first;
    QDir::setCurrent(old);
    QVERIFY(QFile::exists(env->path(QStringLiteral("logs/") + relativeId + QStringLiteral(".log"))));
}

void TestCore::writeLogFailure()
{
    // A plain file in place of the data folder makes creating logs below it impossible even for
    // root, whom permission bits would not stop.
    QFile blocker(env->path("blocker"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    appglobal.APPDATA = env->path("blocker"); // a file where the folder should be
    const auto [id, text] = write_log(QStringLiteral("x"));
    // Null is checked instead of empty, since an empty message that was written successfully gives
    // empty text as well.
    QVERIFY(id.isNull());
    QVERIFY(text.isNull());
}

// ---- settings store ----

void TestCore::settingsTypes_data()
{
    // The store knows whole numbers, text and bytes. Booleans and ints come back as qint64, a null
    // value as the text "None", and a fraction as its decimal text.
    QTest::addColumn<QVariant>("written");
    QTest::addColumn<QVariant>("read");
    QTest::newRow("true") << QVariant(true) << QVariant::fromValue(qint64(1));
    QTest::newRow("false") << QVariant(false) << QVariant::fromValue(qint64(0));
    QTest::newRow("int") << QVariant(51028) << QVariant::fromValue(qint64(51028));
    // 4294967295 is 2^32 - 1, the largest number the store takes. One more is refused, as
    // settingsRefusedWriteKeepsValue checks.
    QTest::newRow("max") << QVariant::fromValue(qint64(4294967295LL)) << QVariant::fromValue(qint64(4294967295LL));
    QTest::newRow("text number stays text") << QVariant(QStringLiteral("5")) << QVariant(QStringLiteral("5"));
    QTest::newRow("text") << QVariant(QStringLiteral("深色")) << QVariant(QStringLiteral("深色"));
    QTest::newRow("empty text") << QVariant(QString(QLatin1String(""))) << QVariant(QString(QLatin1String("")));
    // The length is given explicitly because the first byte is zero and would otherwise end the
    // literal. Two control bytes and "token" make 7.
    QTest::newRow("bytes") << QVariant(QByteArray("\x00\x01token", 7)) << QVariant(QByteArray("\x00\x01token", 7));
    QTest::newRow("null") << QVariant() << QVariant(QStringLiteral("None"));
    QTest::newRow("float") << QVariant(1.5) << QVariant(QStringLiteral("1.5"));
}

void TestCore::settingsTypes()
{
    QFETCH(QVariant, written);
    QFETCH(QVariant, read);
    QVERIFY(RegWindowSettings.setValue(QStringLiteral("value"), written));
    const QVariant got = RegWindowSettings.getValue(QStringLiteral("value"));
    // Types are compared on their own because QVariant treats equal numbers of different integer
    // types as equal, so an int in place of a qint64 would pass the next line.
    QCOMPARE(got.typeId(), read.typeId());
    QCOMPARE(got, read);
}

void TestCore::settingsMissingAndRemoval()
{
    // No store yet: defaults, empty listing, removals do nothing.
    QCOMPARE(RegWindowSettings.getValue(QStringLiteral("theme"), QStringLiteral("DARK")), QVariant(QStringLiteral("DARK")));
    // Without a default the result is an invalid QVariant, which callers can tell apart from a
    // stored empty text or a stored 0.
    QVERIFY(!RegWindowSettings.getValue(QStringLiteral("theme")).isValid());
    QVERIFY(RegWindowSettings.get_all_settings().isEmpty());
    QVERIFY(RegWindowSettings.removeValue(QStringLiteral("theme")));
    QVERIFY(RegWindowSettings.clearSettings());

    QVERIFY(RegWindowSettings.setValue(QStringLiteral("theme"), QStringLiteral("LIGHT")));
    QVERIFY(RegWindowSettings.setValue(QStringLiteral("servicecore"), 0));
    // The listing is a map sorted by key, so servicecore comes first although theme was written
    // before it.
    QCOMPARE(RegWindowSettings.get_all_settings().keys(), QStringList({"servicecore", "theme"}));
    QVERIFY(RegWindowSettings.removeValue(QStringLiteral("theme")));
    QVERIFY(!RegWindowSettings.getValue(QStringLiteral("theme")).isValid());
    QVERIFY(RegWindowSettings.clearSettings());
    QVERIFY(RegWindowSettings.get_all_settings().isEmpty());
}

void TestCore::settingsRefusedWriteKeepsValue()
{
    QVERIFY(RegWindowSettings.setValue(QStringLiteral("gpusize"), 8));
    // Both values lie just outside the range 0 to 4294967295. A refusal has to come before the
    // file is touched, or the earlier 8 would be lost.
    for (const QVariant &bad : {QVariant::fromValue(qint64(4294967296LL)), QVariant(-1)}) {
        QString error;
        QVERIFY(!RegWindowSettings.setValue(QStringLiteral("gpusize"), bad, &error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(RegWindowSettings.getValue(QStringLiteral("gpusize")), QVariant::fromValue(qint64(8)));
    }
}

// A key is stored as a file of that name in the WindowSettings folder. Only the owner may enter
// the folder (0700) or read the file (0600), which matters because tokens are kept here.
void TestCore::settingsFilesArePrivate()
{
    QVERIFY(RegWindowSettings.setValue(QStringLiteral("token"), QByteArray("sealed")));
    const QString folder = env->path("config/ZelvaroAI/WindowSettings");
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(folder).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, mode_t(0700));
    QCOMPARE(::stat(QFile::encodeName(folder + QStringLiteral("/token")).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, mode_t(0600));
}

void TestCore::settingsFailedReplaceLeavesNothing()
{
    // A value whose file cannot be replaced (a folder stands in its place) fails with a reason
    // and leaves no half-written file behind.
    QVERIFY(RegWindowSettings.setValue(QStringLiteral("theme"), QStringLiteral("DARK")));
    const QString folder = env->path("config/ZelvaroAI/WindowSettings");
    // A folder with something in it cannot be overwritten by moving a file onto its name, so the
    // final step of the write fails for root too.
    QVERIFY(QDir(folder).mkpath(QStringLiteral("blocked/inside")));
    QString error;
    QVERIFY(!RegWindowSettings.setValue(QStringLiteral("blocked"), QStringLiteral("x"), &error));
    QVERIFY2(error.contains(QStringLiteral("blocked")), qPrintable(error));
    // Hidden files are listed as well, so a temporary file with a leading dot would be noticed.
    // The blocking folder itself is left out by the Files filter.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("theme")});
    QCOMPARE(RegWindowSettings.getValue(QStringLiteral("theme")).toString(), QStringLiteral("DARK"));
    QVERIFY(QDir(folder + QStringLiteral("/blocked")).removeRecursively());
}

// Writing the value a key already holds changes nothing on disk; any other value replaces the file.
void TestCore::settingsSameValueLeavesTheFile_data()
{
    QTest::addColumn<QVariant>("first");
    QTest::addColumn<QVariant>("second");
    QTest::addColumn<bool>("replaced");
    QTest::newRow("same text") << QVariant(QStringLiteral("DARK")) << QVariant(QStringLiteral("DARK")) << false;
    QTest::newRow("same number") << QVariant(1280) << QVariant(1280) << false;
    QTest::newRow("same bytes") << QVariant(QByteArray("sealed")) << QVariant(QByteArray("sealed")) << false;
    // Same length, different last letter: comparing file sizes would wrongly take these as equal.
    QTest::newRow("other text, same length") << QVariant(QStringLiteral("DARK")) << QVariant(QStringLiteral("DARL")) << true;
    QTest::newRow("other number") << QVariant(1280) << QVariant(1281) << true;
    // The kind of value counts as part of it. The number 1 and the text "1" look alike when
    // printed but must be stored anew.
    QTest::newRow("number to text") << QVariant(1) << QVariant(QStringLiteral("1")) << true;
    // LIGHT is the beginning of LIGHTER, so comparing only as many bytes as the old value has
    // would miss the change.
    QTest::newRow("longer text") << QVariant(QStringLiteral("LIGHT")) << QVariant(QStringLiteral("LIGHTER")) << true;
}

void TestCore::settingsSameValueLeavesTheFile()
{
    QFETCH(QVariant, first);
    QFETCH(QVariant, second);
    QFETCH(bool, replaced);
    const QByteArray file = QFile::encodeName(env->path("config/ZelvaroAI/WindowSettings/value"));
    // The inode number shows whether the file was replaced. A new file written beside the old one
    // and moved over it has another number, as both exist for a moment, while an untouched file
    // keeps its own. 0 stands for a missing file.
    const auto inode = [&file] {
        struct stat st {};
        return ::stat(file.constData(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    QVERIFY(RegWindowSettings.setValue(QStringLiteral("value"), first));
    const ino_t before = inode();
    QVERIFY(before != 0);
    QVERIFY(RegWindowSettings.setValue(QStringLiteral("value"), second));
    QCOMPARE(inode() != before, replaced);
    const QVariant got = RegWindowSettings.getValue(QStringLiteral("value"));
    // Only text or not text is compared, because a row holds an int where the store returns a
    // qint64.
    QCOMPARE(got.typeId() == QMetaType::QString, second.typeId() == QMetaType::QString);
    QCOMPARE(got.toString(), second.toString());
    QVERIFY(RegWindowSettings.removeValue(QStringLiteral("value")));
}

void TestCore::settingsTwoProcesses()
{
    // Two processes write different values at the same time; none is lost.
    const int count = 300;
    QList<QProcess *> writers;
    for (const char *prefix : {"a", "b"}) {
        auto *p = new QProcess(this);
        QProcessEnvironment e = env->processEnvironment();
        // The variable carries prefix and count, for example "a,300". main splits it at the comma,
        // writes the values a0 to a299 and ends without running a test.
        e.insert(QStringLiteral("SETTINGS_WRITER"), QStringLiteral("%1,%2").arg(QLatin1String(prefix)).arg(count));
        // The children get the environment of this row, so that both write to the store that the
        // parent reads afterwards.
        p->setProcessEnvironment(e);
        p->start(QCoreApplication::applicationFilePath(), {});
        writers << p;
    }
    // A child ends with 1 as soon as one write fails, so an exit code of 0 means that its 300
    // writes were all accepted.
    for (QProcess *p : writers) {
        QVERIFY(p->waitForFinished(60000));
        QCOMPARE(p->exitCode(), 0);
    }
    const QVariantMap all = RegWindowSettings.get_all_settings();
    // 600 entries are expected, neither fewer nor more. The a keys hold numbers and the b keys
    // text, so a value that landed under the wrong key would show by its type.
    QCOMPARE(all.size(), 2 * count);
    for (int i = 0; i < count; ++i) {
        QCOMPARE(all.value(QStringLiteral("a%1").arg(i)), QVariant::fromValue(qint64(i)));
        QCOMPARE(all.value(QStringLiteral("b%1").arg(i)), QVariant(QStringLiteral("v%1").arg(i)));
    }
}

// ---- device record ----

void TestCore::deviceRecord()
{
    const std::optional<JsonValue> first = DeviceInfo.getdevinfo();
    QVERIFY(first);
    // Lists are compared in order, so this fixes the order of the fields as well as their names.
    QCOMPARE(first->keys(), QStringList({"PlatformName", "DevSpace", "DevXulie", "Platform"}));
    QVERIFY((*first)["DevSpace"].toInt() > 0);
    // getdevinfo also stores the record and the id derived from it in appglobal. A second call
    // must give the same record and id, or data bound to this device would stop matching.
    const QString id = appglobal.deviceId;
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(id).hasMatch());
    QCOMPARE(*DeviceInfo.getdevinfo(), *first);
    QCOMPARE(appglobal.deviceId, id);
    QCOMPARE(appglobal.devinfo, *first);
}

void TestCore::deviceIdInputs_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("changes");
    // Host name, volume size and disk serial feed the id. The system text does not, so a system
    // upgrade keeps the id although the record changes.
    QTest::newRow("host name") << "PlatformName" << QVariant("other-host") << true;
    QTest::newRow("volume size") << "DevSpace" << QVariant(qint64(999)) << true;
    QTest::newRow("disk serial") << "DevXulie" << QVariant("SN-2") << true;
    QTest::newRow("system text") << "Platform" << QVariant("Linux-debian-13") << false;
}

void TestCore::deviceIdInputs()
{
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    QFETCH(bool, changes);
    // The record is made by hand, with empty host name and serial, so the result does not depend
    // on the machine running the test.
    JsonValue record = JsonValue::object({{"PlatformName", ""}, {"DevSpace", qint64(512110190592)},
                                          {"DevXulie", ""}, {"Platform", "Linux-debian-12"}});
    const QString before = getDeviceInfo::deviceIdOf(record);
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(before).hasMatch());
    // A number has to go in as a JSON number. Turned into text, the volume size would change in
    // kind as well as in value, and the row would prove less.
    record.insert(key, value.typeId() == QMetaType::LongLong ? JsonValue(value.toLongLong()) : JsonValue(value.toString()));
    QCOMPARE(getDeviceInfo::deviceIdOf(record) != before, changes);
}

// ---- GPU ----

void TestCore::gpuRecord_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("json");
    // The second column is total memory: 8192 MiB / 1024 gives 8.0, which goes into size and is
    // also added to the name.
    QTest::newRow("one gpu") << "NVIDIA GeForce RTX 3060, 8192 MiB, 512 MiB\n"
                             << R"({"name": "NVIDIA GeForce RTX 3060 8.0GB", "count": 1, "size": 8.0})";
    QTest::newRow("two gpus, last wins") << "A, 4096 MiB, 1 MiB\nB, 12288 MiB, 2 MiB"
                                         << R"({"name": "B 12.0GB", "count": 2, "size": 12.0})";
    // 8183 / 1024 is 7.991, rounded to two places as 7.99.
    QTest::newRow("rounded") << "T4, 8183 MiB, 0 MiB" << R"({"name": "T4 7.99GB", "count": 1, "size": 7.99})";
    // A card with no memory still counts as one and has size 0.0. The rows below, where no line
    // could be used, give count 0 and a whole 0 for size.
    QTest::newRow("zero memory") << "X, 0 MiB, 0 MiB" << R"({"name": "X 0.0GB", "count": 1, "size": 0.0})";
    QTest::newRow("empty") << "" << R"({"name": "\u65e0GPU", "count": 0, "size": 0})";
    QTest::newRow("short line") << "just a name" << R"({"name": "\u65e0GPU", "count": 0, "size": 0})";
    QTest::newRow("unreadable memory") << "X, [N/A], [N/A]" << R"({"name": "\u65e0GPU", "count": 0, "size": 0})";
}

void TestCore::gpuRecord()
{
    QFETCH(QString, output);
    QFETCH(QString, json);
    QCOMPARE(gpuRecordFromOutput(output).dump(), json);
}

void TestCore::gpuInfoWithoutDriver()
{
    if (QFile::exists(QStringLiteral("/usr/bin/nvidia-smi")))
        QSKIP("this machine has an NVIDIA driver");
    // A fake nvidia-smi first in PATH is never used.
    QDir().mkpath(env->path("fakebin"));
    QFile fake(env->path("fakebin/nvidia-smi"));
    QVERIFY(fake.open(QIODevice::WriteOnly));
    fake.write("#!/bin/sh\necho 'Fake, 8192 MiB, 1 MiB'\n");
    // Closing writes the script out and ends write access; Linux refuses to run a program file
    // that is still open for writing.
    fake.close();
    fake.setPermissions(QFileDevice::ExeOwner | QFileDevice::ReadOwner);
    qputenv("PATH", env->path("fakebin").toLocal8Bit() + ':' + qgetenv("PATH"));
    // Stores a size that differs from the expected 0, so the last check can only pass if
    // get_gpu_info writes the setting itself.
    QVERIFY(RegWindowSettings.setValue(QStringLiteral("gpusize"), 5));
    const QByteArray b64 = get_gpu_info();
    QCOMPARE(QByteArray::fromBase64(b64), QByteArray(R"({"name": "\u65e0GPU", "count": 0, "size": 0})"));
    QCOMPARE(RegWindowSettings.getValue(QStringLiteral("gpusize")), QVariant::fromValue(qint64(0)));
}

// ---- file, size and time texts ----

void TestCore::fileType_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("type");
    // The extension is compared without regard to case. No slash occurs here, so the whole Windows
    // path is taken as one name, and its extension is still found.
    QTest::newRow("video upper case") << "C:\\v\\Clip.MP4" << "Video";
    QTest::newRow("audio mixed case") << "song.Flac" << "Audio";
    QTest::newRow("posix path") << "/home/u/a.webm" << "Video";
    QTest::newRow("double extension") << "a.tar.gz" << QString();
    QTest::newRow("no dot") << "README" << QString();
    // Leading dots do not start an extension: ".mp3" and "..mp3" are names without one, hence no
    // type.
    QTest::newRow("only extension") << ".mp3" << QString();
    QTest::newRow("leading dots") << "..mp3" << QString();
    QTest::newRow("m2ts not listed") << "x.m2ts" << QString();
    QTest::newRow("dot in folder") << "/a.mp4/file" << QString();
    QTest::newRow("backslash is part of the name") << "/m/a\\.mp3" << "Audio";
}

void TestCore::fileType()
{
    QFETCH(QString, path);
    QFETCH(QString, type);
    QCOMPARE(get_file_type(path), type);
    // QCOMPARE takes a null and an empty QString as equal, so null, the sign for "no type", is
    // checked separately.
    QCOMPARE(get_file_type(path).isNull(), type.isNull());
}

void TestCore::wavInfo()
{
    QCOMPARE(get_wav_info(QStringLiteral("/music/take.final.wav")).dump(),
             QStringLiteral(R"({"path": "/music/take.final.wav", "title": "take.final.wav", "name": "take.final"})"));
    // Only "/" separates folders: a backslash is part of the name.
    QCOMPARE(get_wav_info(QStringLiteral("/music/a\\b.wav")).dump(),
             QStringLiteral(R"({"path": "/music/a\\b.wav", "title": "a\\b.wav", "name": "a\\b"})"));
    // The title keeps the extension and the name loses only the last one. A name that merely
    // begins with a dot has none to lose.
    QCOMPARE(get_wav_info(QStringLiteral("/m/.hidden"))["name"].toString(), QStringLiteral(".hidden"));
}

void TestCore::sizeTexts_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << "0.00 MB";
    // The unit is chosen by the byte count, before rounding. One byte below 2^30 still counts as
    // MB and rounds up to 1024.00 instead of turning into 1.00 GB.
    QTest::newRow("below a gib") << qint64(1073741823) << "1024.00 MB";
    QTest::newRow("one gib") << qint64(1073741824) << "1.00 GB";
    QTest::newRow("one and a half") << qint64(1610612736) << "1.50 GB";
    // 131072 bytes are exactly 0.125 MB. A tie goes to the even digit, so 0.12 and not 0.13.
    QTest::newRow("half-even tie") << qint64(1048576 / 8) << "0.12 MB";
}

void TestCore::sizeTexts()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(sizeText(bytes), text);
}

void TestCore::durationTexts_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0.0 << "00:00:00";
    QTest::newRow("cut, not rounded") << 59.999 << "00:00:59";
    // 3725.7 seconds are 3600 + 120 + 5.7: one hour, two minutes and five seconds, with the
    // fraction dropped.
    QTest::newRow("mixed") << 3725.7 << "01:02:05";
    QTest::newRow("hundred hours") << 360000.0 << "100:00:00";
    QTest::newRow("a billion years") << 1e15 << "277777777777:46:40";
    QTest::newRow("last whole second") << 9007199254740991.0 << "2501999792983:36:31";
    // Just below 2^52 a double can still hold halves. Rounding instead of cutting would give 16
    // seconds here.
    QTest::newRow("half a second below 2^52") << 4503599627370495.5 << "1250999896491:48:15";
    // Beyond whole seconds in a double: no text rather than an overflow.
    QTest::newRow("1e300") << 1e300 << QString();
    QTest::newRow("-1e300") << -1e300 << QString();
    // The first value that no longer fits a signed 64-bit integer, where converting a double is
    // undefined in C++.
    QTest::newRow("2^63") << 9223372036854775808.0 << QString();
    QTest::newRow("not a number") << qQNaN() << QString();
    QTest::newRow("infinite") << qInf() << QString();
}

void TestCore::durationTexts()
{
    QFETCH(double, seconds);
    QFETCH(QString, text);
    const std::optional<QString> got = duration_to_time(seconds);
    // A null text in the table stands for "no result". Whether there is one is checked before the
    // optional is read.
    QCOMPARE(got.has_value(), !text.isNull());
    if (got)
        QCOMPARE(*got, text);
}

void TestCore::ymdTexts_data()
{
    QTest::addColumn<QVariant>("stamp");
    QTest::addColumn<QString>("text");
    // Month and day have no leading zero, hour and minute do. The stamp may come as a number or as
    // text holding one.
    QTest::newRow("march") << QVariant(1709802300.0) << "3/7 09:05";         // 2024-03-07 09:05 UTC
    QTest::newRow("december as text") << QVariant("1703548740") << "12/25 23:59";
    QTest::newRow("not a number") << QVariant("soon") << QString();
    QTest::newRow("out of range") << QVariant(1e300) << QString();
}

void TestCore::ymdTexts()
{
    QFETCH(QVariant, stamp);
    QFETCH(QString, text);
    // The text is in local time, so the zone is fixed to UTC. tzset makes the C library take up
    // the changed variable.
    qputenv("TZ", "UTC");
    tzset();
    const std::optional<QString> got = get_ymd(stamp);
    QCOMPARE(bool(got), !text.isNull());
    if (got)
        QCOMPARE(*got, text);
}

// ---- processes and folders ----

void TestCore::fittedFileName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("tail");
    QTest::addColumn<int>("keep"); // of `name`, in UTF-16 units
    // The limit counts bytes while QString counts UTF-16 units, and a reader sees whole
    // characters. The sample names make the three differ: a Chinese character is 3 bytes and 1
    // unit, an emoji 4 bytes and 2 units, and e with a combining accent 3 bytes and 2 units.
    const QString cjk = QString(QStringLiteral("讲")).repeated(83);          // 249 bytes
    const QString emoji = QString(QStringLiteral("😀")).repeated(63);        // 252 bytes, 126 units
    const QString marked = QString(QStringLiteral("e\u0301")).repeated(84); // 252 bytes, 168 units
    const QString timed = QStringLiteral("_视频提取音频文件_1757344657.wav");     // 40 bytes
    QTest::newRow("short") << "trip.2024" << "_1.mp4" << 9;
    QTest::newRow("no tail") << "trip" << "" << 4;
    // The tail is 6 bytes, and 249 + 6 is exactly 255. With the 7-byte tail of a tenth part only
    // 248 letters stay.
    QTest::newRow("ASCII, exact fit") << QString(249, 'a') << "_9.mp4" << 249;
    QTest::newRow("ASCII, one byte over") << QString(250, 'a') << "_9.mp4" << 249;
    QTest::newRow("ASCII, tenth part") << QString(251, 'a') << "_10.mp4" << 248;
    QTest::newRow("CJK, ninth part fits") << cjk << "_9.mp4" << 83;
    QTest::newRow("CJK, tenth part") << cjk << "_10.mp4" << 82;       // 246 + 7
    QTest::newRow("CJK, timed output") << cjk << timed << 71;         // 213 + 40
    // 2 + 82 * 3 = 248 bytes, plus 6 makes 254. One more Chinese character would need 257.
    QTest::newRow("CJK after ASCII") << QStringLiteral("ab") + cjk << "_1.mp4" << 2 + 82;
    QTest::newRow("4-byte emoji") << emoji << "_1.mp4" << 2 * 62;     // 248 + 6
    // 1 + 61 * 4 = 245 bytes, plus 7 makes 252. Another emoji would need 256, so three bytes stay
    // unused.
    QTest::newRow("emoji after ASCII") << QStringLiteral("a") + emoji.left(124) << "_12.mp4" << 1 + 2 * 61;
    // A woman and a laptop, joined: one character of 11 bytes, 5 units.
    QTest::newRow("joined emoji") << QString(QStringLiteral("👩\u200d💻")).repeated(23) << "_1.mp4" << 5 * 22; // 242 + 6
    QTest::newRow("flags") << QString(QStringLiteral("🇨🇳")).repeated(32) << "_123456.mp4" << 4 * 30; // 240 + 11, not half a flag more
    QTest::newRow("combining marks") << marked << "_10.mp4" << 2 * 82; // 246 + 7, not the 247th byte's bare e
    QTest::newRow("precomposed") << QString(QStringLiteral("é")).repeated(127) << "_1.mp4" << 124;
    // The tail takes 1 + 246 + 4 = 251 bytes. One character of 3 bytes fits in the remaining 4;
    // the second would not.
    QTest::newRow("long tail leaves one character") << QStringLiteral("会议记录") << QLatin1Char('_') + QString(246, 'x') + ".mp4" << 1;
    // Here the tail is 253 bytes. The 2 bytes left hold no Chinese character, so the name is
    // dropped whole instead of being cut inside one.
    QTest::newRow("long tail leaves no whole character") << QStringLiteral("会议记录") << QLatin1Char('_') + QString(248, 'x') + ".mp4" << 0;
    QTest::newRow("tail of 255 bytes") << QStringLiteral("会议") << QString(255, 'x') << 0;
    // When the tail alone is over the limit, no shortening of the name could help, so it is left
    // as it is.
    QTest::newRow("tail alone too long") << QStringLiteral("会议") << QString(256, 'x') << 2;
    QTest::newRow("empty name") << "" << "_1.mp4" << 0;
}

// The name as made, and on the file system: it can be created, and one character more of the
// user's name would not fit.
void TestCore::fittedFileName()
{
    QFETCH(QString, name);
    QFETCH(QString, tail);
    QFETCH(int, keep);
    // The leading :: selects the free function. Without it the name would mean this test slot,
    // which hides it.
    const QString fitted = ::fittedFileName(name, tail);
    QCOMPARE(fitted, name.left(keep) + tail);
    const QByteArray bytes = QFile::encodeName(fitted);
    // For a tail that is too long by itself the result is not a usable file name, so the file
    // system checks below do not apply.
    if (QFile::encodeName(tail).size() > kMaxFileNameBytes)
        return;
    QVERIFY2(bytes.size() <= kMaxFileNameBytes, bytes.constData());
    // Bytes that decode back to the same text prove that no character was cut in the middle.
    QCOMPARE(QFile::decodeName(bytes), fitted);
    QFile made(env->path(QStringLiteral("names/") + fitted));
    QVERIFY(QDir().mkpath(env->path("names")));
    QVERIFY2(made.open(QIODevice::WriteOnly), qPrintable(made.errorString()));
    made.close();
    // Shows that the cut is not too early: the next character as a reader sees it is added, found
    // by grapheme boundaries so that joined emoji, flags and accents count as one, and the longer
    // name must exceed the limit and be refused by the file system.
    if (keep < name.size()) {
        QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, name);
        characters.setPosition(keep);
        const QString more = name.left(characters.toNextBoundary()) + tail;
        QVERIFY(QFile::encodeName(more).size() > kMaxFileNameBytes);
        QVERIFY(!QFile(env->path(QStringLiteral("names/") + more)).open(QIODevice::WriteOnly));
    }
}

// Where a folder chooser starts for a folder that may not be made yet.
void TestCore::nearestExistingFolder_data()
{
    QTest::addColumn<QString>("path");     // below the test folder, or "/…" as it is
    QTest::addColumn<QString>("expected"); // below the test folder, "/" or empty
    QTest::newRow("made") << "out/speechs" << "out/speechs";
    QTest::newRow("one level missing") << "out/视频压缩" << "out";
    QTest::newRow("three levels missing") << "out/新/视频分割/trip" << "out";
    // The nearest folder is wanted, so a file or a dangling link on the way counts as missing and
    // the search goes on to its parent.
    QTest::newRow("a file in the way") << "out/file.bin/视频压缩" << "out";
    QTest::newRow("a dangling link in the way") << "out/gone-link/视频压缩" << "out";
    // The link is returned under its own path and is not replaced by the folder it points to.
    QTest::newRow("a link to a folder") << "out/folder-link/新" << "out/folder-link";
    // With the dot parts resolved the path is out/新/x, so speechs is no longer part of it and out
    // is the nearest folder.
    QTest::newRow("dot parts") << "out/speechs/../新/./x" << "out";
    QTest::newRow("the root") << "/" << "/";
    QTest::newRow("nothing below the root") << "/zelvaro-no-such-folder/a" << "/";
    // A relative path has no fixed starting point, so the answer is empty, as it is for an empty
    // path.
    QTest::newRow("relative") << "relative/folder" << "";
    QTest::newRow("empty") << "" << "";
}

void TestCore::nearestExistingFolder()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QVERIFY(QDir().mkpath(env->path("out/speechs")));
    QFile file(env->path("out/file.bin"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // QFile::link does not overwrite an existing name, so earlier links are removed first.
    QFile::remove(env->path("out/gone-link"));
    QFile::remove(env->path("out/folder-link"));
    QVERIFY(QFile::link(env->path("out/gone"), env->path("out/gone-link")));
    QVERIFY(QFile::link(env->path("out/speechs"), env->path("out/folder-link")));
    // Puts a table entry below the test folder, except for empty, absolute and "relative" entries,
    // which have to reach the function unchanged. It serves input and expected value alike.
    const auto inTest = [this](const QString &p) { return p.isEmpty() || p.startsWith('/') || p.startsWith("relative") ? p : env->path(p); };
    QCOMPARE(::nearestExistingFolder(inTest(path)), inTest(expected));
}

void TestCore::deleteDir()
{
    const QString root = env->path("tree");
    QDir().mkpath(root + QStringLiteral("/a/b"));
    for (const QString &file : {root + "/top.txt", root + "/a/b/deep.txt"}) {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        f.setPermissions(QFileDevice::ReadOwner);
    }
    ::chmod(QFile::encodeName(root + "/a/b").constData(), 0500);
    // deep.txt is read-only and lies in a folder with mode 0500, from which an ordinary user
    // cannot remove anything. The tree therefore disappears only if delete_dir gives itself write
    // access on the way down.
    delete_dir(root);
    QVERIFY(!QFileInfo::exists(root));
    delete_dir(root); // a missing folder is no failure
    // Qt takes an empty folder path as the current folder, which makes this input a case of its
    // own.
    delete_dir(QString());
}

// A path that is itself a link is not the folder it names: neither the link nor anything behind
// it is removed, and the link is reported as left.
void TestCore::deleteDirOfALink_data()
{
    QTest::addColumn<QString>("target"); // what the link names, below the test folder
    QTest::newRow("link to a folder") << "linked/folder";
    QTest::newRow("link to a file") << "linked/folder/file.bin";
    QTest::newRow("dangling link") << "linked/gone";
}

void TestCore::deleteDirOfALink()
{
    QFETCH(QString, target);
    const QString folder = env->path("linked/folder");
    QVERIFY(QDir().mkpath(folder + QStringLiteral("/sub")));
    for (const QString &file : {folder + "/file.bin", folder + "/sub/deep.bin"}) {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    const QString link = env->path("cache-link");
    QFile::remove(link);
    QVERIFY(QFile::link(env->path(target), link));
    // delete_dir returns the paths it could not or would not remove, so a link passed as the root
    // appears there under its own name.
    QCOMPARE(delete_dir(link), QStringList{link});
    // isSymLink looks at the link itself, so this also holds for the dangling one, for which
    // exists would be false.
    QVERIFY(QFileInfo(link).isSymLink());
    QVERIFY(QFileInfo::exists(folder + QStringLiteral("/file.bin")));
    QVERIFY(QFileInfo::exists(folder + QStringLiteral("/sub/deep.bin")));
}

// Sets or clears a folder's immutable flag: nothing inside it can then be removed, not even by root.
static bool setImmutable(const QString &folder, bool on)
{
    // The flags are changed through an open descriptor. O_DIRECTORY makes anything but a folder
    // fail here, and O_CLOEXEC keeps the descriptor out of the programs that tests start.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    // The current flags are read first and only the immutable bit is changed, because the set call
    // replaces the whole set and would otherwise clear the others. A failure in either call gives
    // false, which the caller uses to skip.
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

static QFile::Permissions modeOf(const QString &path)
{
    // A new QFileInfo is made per call, so the answer is read from disk and not from an earlier
    // cached one. It follows links, which is why it is given the real paths outside the tree.
    return QFileInfo(path).permissions();
}

void TestCore::deleteDirStaysInsideTree()
{
    // parent/tree/frozen holds links to a file and a folder outside the tree. Nothing in frozen can
    // be removed, so every removal there fails and is retried; the retry must not reach outside.
    const QString outside = env->path("outside");
    const QString parent = env->path("parent");
    const QString tree = parent + QStringLiteral("/tree");
    const QString frozen = tree + QStringLiteral("/frozen");
    QVERIFY(QDir().mkpath(outside + QStringLiteral("/folder")) && QDir().mkpath(frozen));
    QFile file(outside + QStringLiteral("/file"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QVERIFY(QFile::link(file.fileName(), frozen + QStringLiteral("/file-link")));
    QVERIFY(QFile::link(outside + QStringLiteral("/folder"), frozen + QStringLiteral("/folder-link")));
    QVERIFY(QFile(tree + QStringLiteral("/plain.txt")).open(QIODevice::WriteOnly));
    ::chmod(QFile::encodeName(file.fileName()).constData(), 0640);
    ::chmod(QFile::encodeName(outside + QStringLiteral("/folder")).constData(), 0550);
    ::chmod(QFile::encodeName(parent).constData(), 0550);
    // The modes are remembered after the chmod calls above. They are deliberately narrow (0640,
    // 0550), so a retry that adds write access through a link, or to the parent folder, would
    // leave a visible difference.
    const QFile::Permissions fileMode = modeOf(file.fileName());
    const QFile::Permissions folderMode = modeOf(outside + QStringLiteral("/folder"));
    const QFile::Permissions parentMode = modeOf(parent);

    // Setting this flag needs a special privilege and a file system that supports it, so the test
    // is skipped where either is absent.
    if (!setImmutable(frozen, true))
        QSKIP("the immutable flag cannot be set here (needs root on a file system that has it)");
    delete_dir(tree);
    // Cleared before the first check: a failing check returns at once, and an immutable folder
    // left behind could not be deleted with the rest of the test folder.
    setImmutable(frozen, false);

    QCOMPARE(modeOf(file.fileName()), fileMode);
    QCOMPARE(modeOf(outside + QStringLiteral("/folder")), folderMode);
    QCOMPARE(modeOf(parent), parentMode);
    // What could be removed is gone; the frozen folder and its links stay.
    QVERIFY(!QFileInfo::exists(tree + QStringLiteral("/plain.txt")));
    QVERIFY(QFileInfo(frozen + QStringLiteral("/file-link")).isSymLink());
    QVERIFY(QFileInfo::exists(file.fileName()));
}

// Copies the sleep program to the given path and starts it, so that a process with a chosen name
// and location exists to be ended. Returns null when the copy fails; otherwise parent owns the
// process. A process that nobody ends stops by itself after 60 seconds.
static QProcess *startDummy(const QString &path, QObject *parent)
{
    // QFile::copy refuses to overwrite, so an earlier copy has to go first.
    QFile::remove(path);
    QDir().mkpath(QFileInfo(path).path());
    if (!QFile::copy(QStringLiteral("/bin/sleep"), path))
        return nullptr;
    auto *p = new QProcess(parent);
    p->start(path, {QStringLiteral("60")});
    p->waitForStarted();
    return p;
}

void TestCore::killByName()
{
    // A uniquely named program of our own.
    const QString unique = QStringLiteral("zelvaro-dummy-%1").arg(QCoreApplication::applicationPid());
    QProcess *plain = startDummy(env->path("bin/") + unique, this);
    QVERIFY(plain && plain->state() == QProcess::Running);
    // Callers pass Windows-style names. The running program has no .exe, so the ending must be
    // dropped before names are compared.
    kill_by_name(unique + QStringLiteral(".exe"));
    QVERIFY(plain->waitForFinished(3000));

    // The service program is ended only below our service root.
    appglobal.servicedir = env->path("root/service");
    QProcess *ours = startDummy(appglobal.servicedir + QStringLiteral("/core/ZelvaroService"), this);
    QProcess *foreign = startDummy(env->path("elsewhere/ZelvaroService"), this);
    QVERIFY(ours && foreign);
    kill_by_name(QStringLiteral("ZelvaroService.exe"));
    QVERIFY(ours->waitForFinished(3000));
    QCOMPARE(foreign->state(), QProcess::Running);
    foreign->kill();
    foreign->waitForFinished();

    // The launcher only by the id the client was given.
    QProcess *launcher = startDummy(env->path("dist/ZelvaroAI"), this);
    QProcess *otherLauncher = startDummy(env->path("other/ZelvaroAI"), this);
    // For the launcher the recorded process id decides, not the folder, so a second launcher of
    // the same name survives.
    appglobal.launcherPID = launcher->processId();
    kill_by_name(QStringLiteral("ZelvaroAI.exe"));
    QVERIFY(launcher->waitForFinished(3000));
    QCOMPARE(otherLauncher->state(), QProcess::Running);
    otherLauncher->kill();
    otherLauncher->waitForFinished();
    // The id is cleared because appglobal lives on and the system may give the number to another
    // process later.
    appglobal.launcherPID = 0;

    kill_by_name(QStringLiteral("no-such-program-here")); // nothing to end is no failure
}

void TestCore::serviceRoot_data()
{
    QTest::addColumn<QStringList>("volumes"); // "name:free"; "home" is the home volume; "gone" refuses
    QTest::addColumn<QString>("chosen");      // volume name, or "c"
    // "c" stands for the data folder of the home volume. It is chosen when home has the most space
    // and also when no volume can be written.
    QTest::newRow("only home") << QStringList{"home:500"} << "c";
    QTest::newRow("bigger volume") << QStringList{"home:100", "d:500"} << "d";
    // The most space does not suffice: a volume that refuses the write test is passed over and the
    // next largest is tried.
    QTest::newRow("biggest refuses") << QStringList{"gone:900", "home:100", "e:500"} << "e";
    QTest::newRow("equal space keeps order") << QStringList{"d:500", "e:500"} << "d";
    QTest::newRow("none answer") << QStringList{} << "c";
    QTest::newRow("none writable") << QStringList{"gone:5"} << "c";
}

void TestCore::serviceRoot()
{
    QFETCH(QStringList, volumes);
    QFETCH(QString, chosen);
    QList<platform::Volume> list;
    for (const QString &v : volumes) {
        const QString name = v.section(QLatin1Char(':'), 0, 0);
        // Splits entries such as "d:500". Home uses the platform's own root and the others a
        // folder in the test environment. "gone" gets a path but no folder, so writing there
        // fails.
        QString root = name == QLatin1String("home") ? platform::homeVolumeRoot() : env->path("vol-" + name);
        if (name != QLatin1String("gone") && name != QLatin1String("home"))
            QDir().mkpath(root);
        list.append({root, v.section(QLatin1Char(':'), 1).toLongLong()});
    }
    platform::setVolumeProvider([list] { return list; });
    QDir().mkpath(appglobal.APPDATA);

    // get_largest_drive returns either the letter c or the root path of the volume.
    // up_service_path turns the former into the data folder and the latter into a ZelvaroAI folder
    // on that volume.
    const QString drive = get_largest_drive();
    QCOMPARE(drive, chosen == QLatin1String("c") ? QStringLiteral("c") : env->path("vol-" + chosen));
    QVERIFY(up_service_path());
    const QString root = chosen == QLatin1String("c") ? appglobal.APPDATA : env->path("vol-" + chosen + "/ZelvaroAI");
    QCOMPARE(appglobal.servicedir, root + QStringLiteral("/service"));
    QCOMPARE(appglobal.servicemodel, root + QStringLiteral("/service/models"));
    QCOMPARE(appglobal.servicecore, root + QStringLiteral("/service/core"));
    QCOMPARE(appglobal.servicedone, root + QStringLiteral("/service/core/zelvaroversion.ini"));
    // The static folder stays in the data folder even when the service goes to another volume.
    QCOMPARE(appglobal.staticdir, appglobal.APPDATA + QStringLiteral("/static"));
    for (const QString &dir : {appglobal.servicemodel, appglobal.servicecore, appglobal.staticdir})
        QVERIFY(QFileInfo(dir).isDir());
    // This path is only filled in. Creating the file here would make an absent service look
    // installed.
    QVERIFY(!QFileInfo::exists(appglobal.servicedone));
    // The setting holds the root without "/service", which is added again when the value is read
    // back.
    QCOMPARE(RegWindowSettings.getValue(QStringLiteral("servicepath")).toString(), root);
    // No test file is left behind.
    for (const platform::Volume &v : list)
        QVERIFY(QDir(v.root).entryList({QStringLiteral("write_test_*")}).isEmpty());
}

void TestCore::serviceRootRemembered()
{
    int scans = 0;
    const QString vol = env->path("vol-d");
    QDir().mkpath(vol);
    platform::setVolumeProvider([&] {
        ++scans;
        return QList<platform::Volume>{{vol, 1000}};
    });
    // The first call scans the volumes and stores the root; the second finds it in the settings.
    // The counter therefore stays at 1, and the choice does not move when free space changes
    // later.
    QVERIFY(up_service_path());
    QVERIFY(up_service_path());
    QCOMPARE(scans, 1);
    QCOMPARE(appglobal.servicedir, vol + QStringLiteral("/ZelvaroAI/service"));
}

void TestCore::serviceRootFailures_data()
{
    QTest::addColumn<QString>("storedRoot");
    QTest::addColumn<QString>("message");
    // /sys takes no new folders, not even from root. The message says that the drive cannot be
    // written and asks the user not to pick a network or NAS drive; the next row's message asks
    // for another folder.
    QTest::newRow("refused") << "/sys/zelvaro-test" << "盘符无法写入，请不要选择网盘挂载盘或NAS盘";
    QTest::newRow("file in the way") << "FILE/sub" << "选择的目录无法写入，请重新选择目录";
}

void TestCore::serviceRootFailures()
{
    QFETCH(QString, storedRoot);
    QFETCH(QString, message);
    QFile file(env->path("FILE"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // FILE is a placeholder for a plain file in the test folder, so the stored root lies below
    // something that is not a folder. The /sys row does not contain the word and stays as it is.
    storedRoot.replace(QStringLiteral("FILE"), env->path("FILE"));
    QVERIFY(RegWindowSettings.setValue(QStringLiteral("servicepath"), storedRoot));
    QStringList shown;
    setMessageBoxHook([&](const QString &text) { shown << text; });
    const bool ok = up_service_path();
    // The hook refers to the local list, so it is removed before the checks, any of which may
    // leave the function.
    setMessageBoxHook({});
    QVERIFY(!ok);
    QCOMPARE(shown, QStringList{message});
    // The failed root is forgotten, so the next call is free to choose again instead of failing on
    // the same folder.
    QVERIFY(!RegWindowSettings.getValue(QStringLiteral("servicepath")).isValid());
    // The fields keep the failed root's paths.
    QCOMPARE(appglobal.servicedir, storedRoot + QStringLiteral("/service"));
}

void TestCore::messageWithoutHook()
{
    // Core shows no box of its own: without the windowed program's hook the text goes to standard
    // error, and the message-box seam stays untouched.
    QProcess child;
    // A child process is used because its standard error can be captured whole, with nothing from
    // the test run mixed in.
    QProcessEnvironment e = env->processEnvironment();
    e.insert(QStringLiteral("MESSAGE_WITHOUT_HOOK"), QStringLiteral("盘符无法写入"));
    child.setProcessEnvironment(e);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForFinished(10000));
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(QString::fromLocal8Bit(child.readAllStandardError()), QStringLiteral("盘符无法写入\n"));
    QVERIFY(env->messageBoxes().isEmpty());
}

// The two child modes are handled before the test object exists, so init does not run in them and
// their paths come from the environment passed by the parent. Setting either variable for a normal
// run would end it without a single test.
int main(int argc, char **argv)
{
    // Child mode of settingsTwoProcesses: write `count` values with the given prefix.
    const QString writer = qEnvironmentVariable("SETTINGS_WRITER");
    if (!writer.isEmpty()) {
        const QString prefix = writer.section(QLatin1Char(','), 0, 0);
        const int count = writer.section(QLatin1Char(','), 1).toInt();
        for (int i = 0; i < count; ++i) {
            // Prefix a writes numbers and b writes text such as v7, matching what the parent
            // expects for both kinds.
            const QVariant value = prefix == QLatin1String("a") ? QVariant(i) : QVariant(QStringLiteral("v%1").arg(i));
            if (!RegWindowSettings.setValue(prefix + QString::number(i), value))
                return 1;
        }
        return 0;
    }
    // Child mode of messageWithoutHook.
    const QString message = qEnvironmentVariable("MESSAGE_WITHOUT_HOOK");
    if (!message.isEmpty()) {
        app_showmessage(message);
        return 0;
    }
    // Must exist before the tests run: they use it to find this executable and its process id. The
    // result of qExec becomes the exit code and is 0 only when no test failed.
    QCoreApplication app(argc, argv);
    TestCore test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_core.moc"
