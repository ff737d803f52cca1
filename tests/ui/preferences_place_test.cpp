// Where the preference file lives: beside the executable where a file can be made there, else in
// the per-user place, and in the per-user place also when only it holds a file. Each case reads
// what the window would read at start-up, saves a change, and looks at both files afterwards.
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "ui/config_format.h"
#include "ui/device_preferences.h"

using zavlo::Json;

namespace {

const QByteArray BESIDE_FILE = R"({"last_mic_device":"beside mic","own":1})";
const QByteArray PER_USER_FILE = R"({"last_out_device":"per-user speaker"})";

QByteArray read_file(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return "<missing>";
    return file.readAll();
}

bool write_file(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray written_form(const QByteArray& bytes) {
    const auto object =
        zavlo::parse_config_bytes(std::string_view(bytes.constData(), bytes.size()));
    return QByteArray::fromStdString(zavlo::write_config_bytes(object));
}

// Root makes files in any directory whatever its mode. Without the capability that allows this,
// root meets permission bits as any user does, so an unwritable directory is unwritable here too.
bool honour_permission_bits() {
    if (::geteuid() != 0) return true;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capget, &header, data) != 0) return false;
    for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
        data[capability / 32].effective &= ~(1U << (capability % 32));
    }
    return ::syscall(SYS_capset, &header, data) == 0;
}

}  // namespace

class PreferencesPlaceTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { QVERIFY(honour_permission_bits()); }

    void place_data() {
        QTest::addColumn<bool>("beside_writable");
        QTest::addColumn<bool>("file_beside");
        QTest::addColumn<bool>("file_per_user");
        QTest::addColumn<bool>("per_user_chosen");
        // What the window reads at start-up, in the written form ("{}" for nothing).
        QTest::addColumn<QByteArray>("read");

        const QByteArray nothing = "{}";
        const QByteArray beside = written_form(BESIDE_FILE);
        const QByteArray per_user = written_form(PER_USER_FILE);
        // Writable beside: the file there, as a portable copy always had it.
        QTest::newRow("writable, no file anywhere") << true << false << false << false << nothing;
        QTest::newRow("writable, file beside") << true << true << false << false << beside;
        QTest::newRow("writable, files in both") << true << true << true << false << beside;
        // ... unless only the per-user place holds one (the folder was locked at an earlier run).
        QTest::newRow("writable, file per-user") << true << false << true << true << per_user;
        // Locked beside (an installed program): the per-user place; a file beside is read until
        // the first save there, which carries its devices over.
        QTest::newRow("locked, no file anywhere") << false << false << false << true << nothing;
        QTest::newRow("locked, file beside") << false << true << false << true << beside;
        QTest::newRow("locked, file per-user") << false << false << true << true << per_user;
        QTest::newRow("locked, files in both") << false << true << true << true << per_user;
    }

    void place() {
        QFETCH(bool, beside_writable);
        QFETCH(bool, file_beside);
        QFETCH(bool, file_per_user);
        QFETCH(bool, per_user_chosen);
        QFETCH(QByteArray, read);

        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QString beside_dir = root.filePath("program");
        // Not made yet: the first save makes it.
        const QString per_user_dir = root.filePath("home/.config/Zavlo");
        QVERIFY(QDir().mkpath(beside_dir));
        const QString beside = QDir(beside_dir).filePath("config.json");
        const QString per_user = QDir(per_user_dir).filePath("config.json");
        if (file_beside) QVERIFY(write_file(beside, BESIDE_FILE));
        if (file_per_user) {
            QVERIFY(QDir().mkpath(per_user_dir));
            QVERIFY(write_file(per_user, PER_USER_FILE));
        }
        const auto writable = QFile::permissions(beside_dir);
        if (!beside_writable) {
            QVERIFY(QFile::setPermissions(beside_dir, QFile::ReadOwner | QFile::ExeOwner |
                                                          QFile::ReadOther | QFile::ExeOther));
        }

        const zavlo::ConfigPlace place = zavlo::choose_config_place(beside_dir, per_user_dir);
        QCOMPARE(place.path, per_user_chosen ? per_user : beside);
        Json config = zavlo::load_config(place);
        QCOMPARE(QByteArray::fromStdString(zavlo::write_config_bytes(config)), read);

        config["last_mic_device"] = "chosen mic";
        zavlo::save_config(config, place);
        // The save lands in the chosen file, in the written form; the other file is untouched,
        // and the probe for a writable folder has left nothing behind.
        const QString saved = per_user_chosen ? per_user : beside;
        const QString other = per_user_chosen ? beside : per_user;
        QCOMPARE(read_file(saved), QByteArray::fromStdString(zavlo::write_config_bytes(config)));
        const bool other_held_file = per_user_chosen ? file_beside : file_per_user;
        QCOMPARE(read_file(other), other_held_file ? (per_user_chosen ? BESIDE_FILE : PER_USER_FILE)
                                                   : QByteArray("<missing>"));
        QCOMPARE(QDir(beside_dir).entryList(QDir::Files | QDir::Hidden),
                 (file_beside || !per_user_chosen) ? QStringList{"config.json"} : QStringList{});
        // Once saved, the place holds the file and is chosen again at the next start.
        QCOMPARE(zavlo::choose_config_place(beside_dir, per_user_dir).path, saved);

        QVERIFY(QFile::setPermissions(beside_dir, writable));
    }

    // A per-user directory that cannot be made (a file stands in its way) remembers nothing and
    // reports nothing; the file beside, though locked, is still read.
    void per_user_place_that_cannot_be_made() {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QString beside_dir = root.filePath("program");
        QVERIFY(QDir().mkpath(beside_dir));
        QVERIFY(write_file(QDir(beside_dir).filePath("config.json"), BESIDE_FILE));
        QVERIFY(write_file(root.filePath("blocked"), "not a directory"));
        const auto writable = QFile::permissions(beside_dir);
        QVERIFY(QFile::setPermissions(beside_dir, QFile::ReadOwner | QFile::ExeOwner));

        const zavlo::ConfigPlace place =
            zavlo::choose_config_place(beside_dir, root.filePath("blocked/Zavlo"));
        Json config = zavlo::load_config(place);
        QCOMPARE(config["last_mic_device"], Json("beside mic"));
        config["last_mic_device"] = "chosen mic";
        zavlo::save_config(config, place);
        QCOMPARE(read_file(root.filePath("blocked")), QByteArray("not a directory"));
        QCOMPARE(read_file(QDir(beside_dir).filePath("config.json")), BESIDE_FILE);

        QVERIFY(QFile::setPermissions(beside_dir, writable));
    }
};

QTEST_GUILESS_MAIN(PreferencesPlaceTest)
#include "preferences_place_test.moc"
