// The preference file's byte form and its reading and replacing on disk.
#ifdef __linux__
#include <sys/resource.h>
#include <sys/stat.h>
#endif

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <string>

#include "support/json_in_tests.h"
#include "ui/config_format.h"
#include "ui/device_preferences.h"

using zavlo::ConfigObject;
using zavlo::Json;

namespace {

// Writes with a bare line feed unless a row asks for another break, so expected texts built
// through it do not depend on the platform.
QByteArray written(const ConfigObject& object, std::string_view line_break = "\n") {
    return QByteArray::fromStdString(zavlo::write_config_bytes(object, line_break));
}

// The length goes along with the pointer, so a zero byte inside the input reaches the parser as
// part of the text instead of ending it. The row with a NUL after the object depends on this.
ConfigObject parsed(const QByteArray& bytes) {
    return zavlo::parse_config_bytes(std::string_view(bytes.constData(), bytes.size()));
}

// A file that cannot be opened gives a marker text, not an empty array, so a missing file can
// never compare equal to an empty one.
QByteArray read_file(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return "<unreadable>";
    return file.readAll();
}

// True only if the file opened and the whole content was accepted; a failed write returns -1 and
// so differs from the size.
bool write_file(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Gives one object around depth nested arrays, so the text is depth + 1 levels deep:
// nested_arrays(2) is {"a":[[]]}.
QByteArray nested_arrays(int depth) {
    return "{\"a\":" + QByteArray(depth, '[') + QByteArray(depth, ']') + "}";
}

// A 36-character device name, longer than the lists show.
const char* const LONG_NAME = "Microphone Array (Realtek(R) Audio)";  // 35
const QByteArray LONG_NAME_36 = QByteArray(LONG_NAME) + "X";

}  // namespace

class PreferencesFormatTest : public QObject {
    Q_OBJECT

  private slots:
    // What a file's bytes read as, shown in the written form so that order and values count.
    void reading_data() {
        // Columns have to be declared before the first row, and each row must stream its values in
        // this order and with these types.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("expected");

        QTest::newRow("the two members")
            << QByteArray("{\"last_mic_device\":\"A\",\"last_out_device\":\"B\"}")
            << QByteArray("{\n  \"last_mic_device\": \"A\",\n  \"last_out_device\": \"B\"\n}");
        // The names are deliberately not in alphabetical order: an object type that sorted its
        // members would fail here.
        QTest::newRow("members keep file order")
            << QByteArray(
                   "{\"z\":1,\"last_out_device\":\"B\",\"a\":[true,null],\"last_mic_device\":"
                   "\"A\"}")
            << QByteArray(
                   "{\n  \"z\": 1,\n  \"last_out_device\": \"B\",\n  \"a\": [\n    true,\n"
                   "    null\n  ],\n  \"last_mic_device\": \"A\"\n}");
        QTest::newRow("CR LF and blanks around") << QByteArray("\r\n {\r\n\"a\" : \"b\"\r\n}\r\n ")
                                                 << QByteArray("{\n  \"a\": \"b\"\n}");
        QTest::newRow("non-ASCII as UTF-8") << QByteArray("{\"m\":\"麦克风 مىكروفون 🎤\"}")
                                            << QByteArray("{\n  \"m\": \"麦克风 مىكروفون 🎤\"\n}");
        // The first escape is 麦; the other two are the surrogate pair of one character, U+1F3A4,
        // and have to be joined before they are written as UTF-8.
        QTest::newRow("escaped non-ASCII is the same text")
            << QByteArray("{\"m\":\"\\u9ea6\\ud83c\\udfa4\"}")
            << QByteArray("{\n  \"m\": \"麦🎤\"\n}");
        QTest::newRow("repeated member: first place, last value")
            << QByteArray("{\"a\":1,\"b\":2,\"a\":3}")
            << QByteArray("{\n  \"a\": 3,\n  \"b\": 2\n}");
        // The enclosing object counts as a level too, so MAX_CONFIG_DEPTH - 1 arrays make exactly
        // MAX_CONFIG_DEPTH levels.
        QTest::newRow("nesting at the limit is kept")
            << nested_arrays(zavlo::MAX_CONFIG_DEPTH - 1)
            << written(parsed(nested_arrays(zavlo::MAX_CONFIG_DEPTH - 1)));
        // The string holds 1000 brackets and then an escaped quote. Counting depth must skip what
        // is inside strings, and must not take the escaped quote for the end of one.
        QTest::newRow("brackets inside strings do not nest")
            << QByteArray("{\"a\":\"" + QByteArray(1000, '[') + "\\\"\"}")
            << QByteArray("{\n  \"a\": \"" + QByteArray(1000, '[') + "\\\"\"\n}");
        // Thirty digits do not fit a 64-bit integer, so the value is held as a double and comes
        // back with 17 significant digits.
        QTest::newRow("big integer becomes a number")
            << QByteArray("{\"n\":123456789012345678901234567890}")
            << QByteArray("{\n  \"n\": 1.2345678901234568e+29\n}");

        // From here on each input is refused as a whole: nothing is salvaged from it, even where a
        // valid member comes before the damage.
        const QByteArray empty = "{}";
        QTest::newRow("empty file") << QByteArray() << empty;
        QTest::newRow("blanks only") << QByteArray(" \n\t") << empty;
        QTest::newRow("empty object") << QByteArray("{}") << empty;
        QTest::newRow("array") << QByteArray("[{\"last_mic_device\":\"A\"}]") << empty;
        QTest::newRow("string") << QByteArray("\"last_mic_device\"") << empty;
        QTest::newRow("number") << QByteArray("42") << empty;
        QTest::newRow("null") << QByteArray("null") << empty;
        QTest::newRow("byte-order mark")
            << QByteArray("\xEF\xBB\xBF{\"last_mic_device\":\"A\"}") << empty;
        // The explicit size is needed because the text contains zero bytes; without it the array
        // would end right after the opening brace.
        QTest::newRow("UTF-16 byte-order mark") << QByteArray("\xFF\xFE{\0}\0", 6) << empty;
        QTest::newRow("invalid UTF-8 byte") << QByteArray("{\"a\":\"\xFF\"}") << empty;
        // C0 AF is a two-byte spelling of the slash, which UTF-8 allows only as the single byte
        // 2F.
        QTest::newRow("overlong UTF-8") << QByteArray("{\"a\":\"\xC0\xAF\"}") << empty;
        // ED A0 80 would decode to U+D800, half of a surrogate pair and not a character.
        QTest::newRow("UTF-8 surrogate") << QByteArray("{\"a\":\"\xED\xA0\x80\"}") << empty;
        // E9 BA are the first two of the three bytes of 麦; the closing quote stands where the
        // third belongs.
        QTest::newRow("cut UTF-8 sequence") << QByteArray("{\"a\":\"\xE9\xBA\"}") << empty;
        QTest::newRow("lone surrogate escape") << QByteArray("{\"a\":\"\\ud800\"}") << empty;
        QTest::newRow("Latin-1 outside strings") << QByteArray("{\"a\":1}\xE9") << empty;
        QTest::newRow("cut off") << QByteArray("{\"last_mic_device\":\"A") << empty;
        QTest::newRow("trailing comma") << QByteArray("{\"a\":1,}") << empty;
        QTest::newRow("two objects") << QByteArray("{}{}") << empty;
        QTest::newRow("comment") << QByteArray("{} // x") << empty;
        // Size 3 keeps the zero byte that follows the two braces.
        QTest::newRow("NUL after object") << QByteArray("{}\0", 3) << empty;
        // The largest double is about 1.8e308, so this number has no finite value.
        QTest::newRow("number out of range") << QByteArray("{\"a\":1e400}") << empty;
        // With the enclosing object this is MAX_CONFIG_DEPTH + 1 levels, one more than the deepest
        // text that is accepted.
        QTest::newRow("nesting past the limit") << nested_arrays(zavlo::MAX_CONFIG_DEPTH) << empty;
        QTest::newRow("100000 open brackets") << QByteArray(100000, '[') << empty;
        // All brackets match here, so unlike in the row above the syntax gives no reason to refuse
        // it.
        QTest::newRow("100000 nested arrays") << nested_arrays(100000) << empty;
        // Well-formed JSON whose string alone fills the limit; the 8 bytes around it take the text
        // past it.
        QByteArray too_big = "{\"a\":\"" + QByteArray(int(zavlo::MAX_CONFIG_BYTES), 'x') + "\"}";
        QTest::newRow("bigger than the limit") << too_big << empty;
    }

    void reading() {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, expected);
        const ConfigObject object = parsed(bytes);
        // The writer turns anything that is not an object into {} as well, so the comparison below
        // could not tell a null or an array from an empty object.
        QVERIFY(object.is_object());
        QCOMPARE(written(object), expected);
    }

    void writing_data() {
        QTest::addColumn<zavlo::JsonPayload>("object");
        QTest::addColumn<QByteArray>("line_break");
        QTest::addColumn<QByteArray>("expected");

        ConfigObject devices;
        devices["last_mic_device"] = "Mic";
        devices["last_out_device"] = "Out";
        QTest::newRow("empty object")
            << ConfigObject::object() << QByteArray("\n") << QByteArray("{}");
        QTest::newRow("empty object, CR LF")
            << ConfigObject::object() << QByteArray("\r\n") << QByteArray("{}");
        // The file is to hold an object whatever is passed in, so the array's elements are
        // dropped, not written.
        QTest::newRow("not an object")
            << ConfigObject::array({1, 2}) << QByteArray("\n") << QByteArray("{}");
        QTest::newRow("two members")
            << devices << QByteArray("\n")
            << QByteArray("{\n  \"last_mic_device\": \"Mic\",\n  \"last_out_device\": \"Out\"\n}");
        QTest::newRow("two members, CR LF")
            << devices << QByteArray("\r\n")
            << QByteArray(
                   "{\r\n  \"last_mic_device\": \"Mic\",\r\n  \"last_out_device\": \"Out\"\r\n}");

        ConfigObject text;
        text["zh"] = "扬声器 (虚拟音频线)";
        text["ug"] = "چىقىش ئېغىزىنى تاللاڭ";
        text["emoji"] = "🔈 Out";
        text["long"] = LONG_NAME_36.toStdString();
        QTest::newRow("non-ASCII written as itself")
            << text << QByteArray("\n")
            << QByteArray(
                   "{\n  \"zh\": \"扬声器 (虚拟音频线)\",\n  \"ug\": \"چىقىش ئېغىزىنى تاللاڭ\",\n"
                   "  \"emoji\": \"🔈 Out\",\n  \"long\": \"" +
                   LONG_NAME_36 + "\"\n}");

        ConfigObject escapes;
        escapes["q"] = "a \"b\" \\ c/d";
        escapes["ctl"] = std::string("\n\r\t\x01\x1f", 5);
        QTest::newRow("JSON escapes, CR LF inside a string stays escaped")
            << escapes << QByteArray("\r\n")
            << QByteArray(
                   "{\r\n  \"q\": \"a \\\"b\\\" \\\\ c/d\",\r\n  \"ctl\": "
                   "\"\\n\\r\\t\\u0001\\u001f\"\r\n}");

        ConfigObject nested;
        nested["o"] = ConfigObject::object();
        nested["a"] = ConfigObject::array();
        // Elements that are not empty containers go one to a line, two spaces deeper than the
        // array's own member.
        nested["both"] = ConfigObject::array({ConfigObject::object(), 1.5, -2, nullptr, false});
        QTest::newRow("nested, empty containers inline")
            << nested << QByteArray("\n")
            << QByteArray(
                   "{\n  \"o\": {},\n  \"a\": [],\n  \"both\": [\n    {},\n    1.5,\n    -2,\n"
                   "    null,\n    false\n  ]\n}");

        // Reading is strict and writing lenient: the byte FF empties a file that is read, but in a
        // name to be saved it becomes EF BF BD, the replacement character U+FFFD.
        ConfigObject bad_text;
        bad_text["name"] = std::string("ok\xFF");
        QTest::newRow("invalid UTF-8 in a given name is replaced, not thrown")
            << bad_text << QByteArray("\n") << QByteArray("{\n  \"name\": \"ok\xEF\xBF\xBD\"\n}");
    }

    void writing() {
        QFETCH(zavlo::JsonPayload, object);
        QFETCH(QByteArray, line_break);
        QFETCH(QByteArray, expected);
        // The writer takes a view of the line break; the temporary string behind it lives until
        // the end of this statement, which is long enough.
        const QByteArray bytes = written(object.value, line_break.toStdString());
        QCOMPARE(bytes, expected);
        QVERIFY(!bytes.endsWith('\n'));
    }

    // A file in the written form, changed the way a save changes it, keeps every byte of what it
    // did not change; a member set for the first time goes last.
    void save_cycle_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("member");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("expected");

        // This text must already be in the written form, down to the indentation and the empty
        // containers inline, or the byte-for-byte comparison would fail on parts the save did not
        // touch.
        const QByteArray foreign =
            "{\n  \"theme\": {\n    \"dark\": true,\n    \"accents\": [\n      \"#A78BFA\",\n"
            "      {\n        \"deep\": [\n          [],\n          {}\n        ]\n      }\n    "
            "]\n  },\n"
            "  \"last_mic_device\": \"Old mic\",\n  \"count\": 3,\n  \"ratio\": 0.1,\n  \"none\": "
            "null\n}";
        QByteArray changed = foreign;
        changed.replace("Old mic", "新麦克风");
        QTest::newRow("existing member changes in place, the rest byte for byte")
            << foreign << "last_mic_device"
            << "新麦克风" << changed;
        QByteArray added = foreign;
        // Cuts off the final line feed and brace so that a comma and the new member can follow the
        // last one.
        added.chop(2);
        added += ",\n  \"last_out_device\": \"" + LONG_NAME_36 + "\"\n}";
        QTest::newRow("new member goes last")
            << foreign << "last_out_device" << QString::fromUtf8(LONG_NAME_36) << added;
        QTest::newRow("first member of an empty file")
            << QByteArray("{}") << "last_out_device"
            << "Out" << QByteArray("{\n  \"last_out_device\": \"Out\"\n}");
        // The byte-order mark makes the file read as an empty object, so its member x is gone
        // after the save.
        QTest::newRow("unreadable file starts afresh")
            << QByteArray("\xEF\xBB\xBF{\"x\":1}") << "last_mic_device"
            << "Mic" << QByteArray("{\n  \"last_mic_device\": \"Mic\"\n}");
    }

    void save_cycle() {
        QFETCH(QByteArray, file);
        QFETCH(QString, member);
        QFETCH(QString, value);
        QFETCH(QByteArray, expected);
        ConfigObject object = parsed(file);
        // Assigning to a name that exists changes the value where it stands; a new name is
        // appended at the end.
        object[member.toStdString()] = value.toStdString();
        QCOMPARE(written(object), expected);
    }

    void save_and_load_through_a_file() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("config.json");
        // No file exists yet, as on a first start, and that reads as an empty object.
        QVERIFY(zavlo::load_config(path).empty());

        Json object;
        object["last_mic_device"] = "麦克风 🎤";
        object["last_out_device"] = LONG_NAME_36.toStdString();
        zavlo::save_config(object, path);
        // On disk the line break is the platform's own, so the expected bytes have to be built
        // with NATIVE_LINE_BREAK and not with the default.
        QCOMPARE(read_file(path), written(object, zavlo::NATIVE_LINE_BREAK));
        QCOMPARE(zavlo::load_config(path), object);

        // A shorter object replaces the whole content; nothing is left of the longer one.
        zavlo::save_config(Json::object(), path);
        QCOMPARE(read_file(path), QByteArray("{}"));
        // The temporary file of the replacement is gone.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"config.json"});
    }

    // A file that does not parse reads as empty but is never overwritten: the first save keeps
    // it as "config.json.bad", later saves leave that alone, and a second broken file never
    // replaces a kept one with other bytes (the save is dropped) nor starts a series of files.
    void unparsable_file_is_kept_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("kept_before");  // "" for no kept file
        QTest::addColumn<bool>("saved");
        QTest::addColumn<QByteArray>("kept_after");

        const QByteArray comma = "{\n  \"last_mic_device\": \"Mic\",\n  \"gain\": 3,\n}";
        QTest::newRow("trailing comma") << comma << QByteArray() << true << comma;
        QTest::newRow("cut short") << QByteArray("{\"last_out_device\": \"Spea") << QByteArray()
                                   << true << QByteArray("{\"last_out_device\": \"Spea");
        QTest::newRow("not an object")
            << QByteArray("[\"Mic\"]") << QByteArray() << true << QByteArray("[\"Mic\"]");
        const QByteArray big = "{\"blob\": \"" + QByteArray(zavlo::MAX_CONFIG_BYTES, 'x') + "\"}";
        QTest::newRow("too big to read") << big << QByteArray() << true << big;
        QTest::newRow("broken again the same way") << comma << comma << true << comma;
        QTest::newRow("broken again otherwise: both kept")
            << QByteArray("{,}") << comma << false << comma;
        QTest::newRow("a good file is not kept")
            << QByteArray("{\"x\": 1}") << QByteArray() << true << QByteArray();
        QTest::newRow("an empty file holds nothing to keep")
            << QByteArray(" \n") << QByteArray() << true << QByteArray();
    }

    void unparsable_file_is_kept() {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, kept_before);
        QFETCH(bool, saved);
        QFETCH(QByteArray, kept_after);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("config.json");
        const QString kept = dir.filePath("config.json.bad");
        QVERIFY(write_file(path, file));
        if (!kept_before.isEmpty()) QVERIFY(write_file(kept, kept_before));

        // The saves of one start and of the next.
        Json object = zavlo::load_config(path);
        object["last_mic_device"] = "Mic";
        for (int save = 0; save < 3; ++save) zavlo::save_config(object, path);

        QCOMPARE(read_file(path), saved ? written(object, zavlo::NATIVE_LINE_BREAK) : file);
        QStringList expected{"config.json"};
        if (!kept_after.isEmpty()) expected.append("config.json.bad");
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), expected);
        if (!kept_after.isEmpty()) QCOMPARE(read_file(kept), kept_after);
    }

    // Places where the file cannot be read or written: reading gives an empty object at once and
    // saving changes nothing and reports nothing. The tests run as root, which ignores permission
    // bits, so the places are made unusable by their kind instead.
    void unusable_places_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("parent is a file, not a directory") << "file-parent";
        QTest::newRow("a directory in place of the file") << "directory";
        QTest::newRow("parent does not exist") << "missing-parent";
    }

    void unusable_places() {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QString path = dir.filePath("config.json");
        if (kind == "file-parent") {
            // A regular file stands where the path needs a directory, so nothing below it can be
            // opened or created.
            QVERIFY(write_file(dir.filePath("app"), "binary"));
            path = dir.filePath("app/config.json");
        } else if (kind == "directory") {
            QVERIFY(QDir(dir.path()).mkdir("config.json"));
        } else {
            path = dir.filePath("gone/config.json");
        }
        // Taken after the place is set up, hidden entries included, so that a leftover temporary
        // file or a newly made parent directory would show up as a difference.
        const QStringList before =
            QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

        QVERIFY(zavlo::load_config(path).empty());
        Json object;
        object["last_mic_device"] = "Mic";
        zavlo::save_config(object, path);
        QVERIFY(zavlo::load_config(path).empty());
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 before);
        if (kind == "file-parent") QCOMPARE(read_file(dir.filePath("app")), QByteArray("binary"));
    }

    // The written form of an object too big to read back would be lost at the next read; the old
    // file is kept instead.
    void too_big_to_read_back_is_not_written() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("config.json");
        Json object;
        object["last_mic_device"] = "Mic";
        zavlo::save_config(object, path);
        Json big = object;
        // The value alone is as long as the limit, so the member names and punctuation push the
        // written form over it.
        big["blob"] = std::string(zavlo::MAX_CONFIG_BYTES, 'x');
        zavlo::save_config(big, path);
        QCOMPARE(zavlo::load_config(path), object);
    }

    // Reading must not wait for a writer that never comes; a save then puts a real file there.
    void fifo_in_place_of_the_file() {
#ifndef __linux__
        QSKIP("Windows has no named pipes in the file system");
#else
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("config.json");
        // Opening a pipe for plain reading blocks until someone opens it for writing, and nobody
        // does here: a blocking open would hang the test on the next line.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        QVERIFY(zavlo::load_config(path).empty());
        Json object;
        object["last_out_device"] = "Out";
        zavlo::save_config(object, path);
        // Getting the object back shows that the save replaced the pipe instead of writing into
        // it.
        QCOMPARE(zavlo::load_config(path), object);
#endif
    }

    // A disk that fills up during a save leaves the old file whole. The file-size limit makes
    // the write fail the way a full disk does, for root too.
    void full_disk_keeps_the_old_file() {
#ifndef __linux__
        QSKIP("A file-size limit stands in for a full disk only where setrlimit has one");
#else
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("config.json");
        Json old_object;
        old_object["last_mic_device"] = "Mic";
        old_object["kept"] = "yes";
        zavlo::save_config(old_object, path);
        const QByteArray old_bytes = read_file(path);

        Json big = old_object;
        // 8000 bytes are well over the 1024 allowed below, so this save cannot complete under the
        // limit.
        big["last_out_device"] = std::string(8000, 'o');
        rlimit saved{};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        // Going over the file-size limit raises SIGXFSZ, which by default ends the process.
        // Ignored, it lets the write return an error instead, so this has to come before the limit
        // is set.
        const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise
        // the soft one again afterwards.
        small.rlim_cur = 1024;
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        zavlo::save_config(big, path);
        ::setrlimit(RLIMIT_FSIZE, &saved);
        // The limit and the handler apply to the whole process, and a failing QCOMPARE returns
        // from the function at once, so both are put back before anything is compared.
        std::signal(SIGXFSZ, previous_handler);

        QCOMPARE(read_file(path), old_bytes);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"config.json"});
        // With room again the same save goes through.
        zavlo::save_config(big, path);
        QCOMPARE(zavlo::load_config(path), big);
#endif
    }
};

// Provides a main with a QCoreApplication only, since nothing here needs a display. The moc output
// is included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(PreferencesFormatTest)
#include "preferences_format_test.moc"
