// How an enumeration becomes the rows of the two device lists, and what Qt's combo box reports
// while the lists are filled (each report is a handler call in the main window).
#include <QComboBox>
#include <QtTest>

#include "ui/device_entry.h"
#include "ui/device_rows.h"

using zavlo::DeviceEntry;
using zavlo::audio::DeviceInfo;

namespace {

// The defaults let a case spell out only the fields it checks. Inputs come before outputs and both
// are plain ints, so swapping them still compiles and moves the device to the other list.
DeviceInfo device(int index, std::string name, int inputs, int outputs, double rate = 48000,
                  std::string host_api = "ALSA") {
    return DeviceInfo{index, std::move(name), inputs, outputs, rate, std::move(host_api)};
}

// Takes a whole string as the unit, because an emoji fills two QChars and could not be passed as a
// single one.
QString repeated(const QString& unit, int times) {
    QString text;
    for (int i = 0; i < times; ++i) text += unit;
    return text;
}

}  // namespace

// Each slot builds its own rows and combo boxes, so no case depends on what an earlier one left
// behind.
class CatalogueRowsTest : public QObject {
    Q_OBJECT

  private slots:
    // The rows sit on either side of the 35-character limit; "shown" is the expected text without
    // the list's prefix.
    void shortened_names_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        const QString a35 = repeated("a", 35);
        QTest::newRow("35 shown whole") << a35 << a35;
        QTest::newRow("36 cut to 35") << a35 + "b" << a35;
        // The cut falls between the two spaces: 34 letters plus one space make 35, so the shown
        // name must end in a space.
        QTest::newRow("no trimming of the cut")
            << repeated("a", 34) + "  tail" << repeated("a", 34) + " ";
        // A cut that counted UTF-16 units would stop after 17 emoji and half of the 18th.
        const QString mics35 = repeated("🎧", 35);  // 70 UTF-16 units
        QTest::newRow("35 emoji shown whole") << mics35 << mics35;
        QTest::newRow("36 emoji cut by code point") << mics35 + "🎧" << mics35;
        // Each of these characters is one UTF-16 unit but three UTF-8 bytes, so a cut at 35 bytes
        // would keep only 11 whole ones.
        QTest::newRow("Chinese 40") << repeated("声", 40) << repeated("声", 35);
    }
    void shortened_names() {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        // Two channels each way put the one device in both lists, so a single call checks both
        // prefixes.
        const auto rows = zavlo::device_rows({device(3, name.toStdString(), 2, 2)});
        QCOMPARE(rows.inputs.size(), 1u);
        // The prefix does not count towards the limit: a 35-character name still appears whole
        // behind it.
        QCOMPARE(rows.inputs[0].text, "🎤 " + shown);
        QCOMPARE(rows.outputs[0].text, "🔈 " + shown);
        QCOMPARE(rows.inputs[0].entry.name, name);  // the entry keeps the full name
        QCOMPARE(rows.outputs[0].entry.name, name);
    }

    // A device belongs to a list when it has channels in that direction, and its entry carries
    // that direction's count: the first one gives 4 as an input and 6 as an output.
    void directions_and_order() {
        const auto rows = zavlo::device_rows({
            device(0, "duplex", 4, 6, 44100), device(1, "speaker only", 0, 1),
            device(2, "nothing", 0, 0), device(3, "mic only", 1, 0, 16000),
            device(4, "duplex", 2, 2),  // the same name under another host API
        });
        QCOMPARE(rows.inputs.size(), 3u);
        QCOMPARE(rows.outputs.size(), 3u);

        // A failed QCOMPARE leaves only this lambda, so the remaining rows are still compared and
        // reported.
        const auto expect = [](const zavlo::DeviceRow& row, int id, const char* name, int ch,
                               double sr) {
            QCOMPARE(row.entry.id, id);
            QCOMPARE(row.entry.name, QString::fromUtf8(name));
            QCOMPARE(row.entry.ch, ch);
            QCOMPARE(row.entry.sr, sr);
        };
        expect(rows.inputs[0], 0, "duplex", 4, 44100);
        expect(rows.inputs[1], 3, "mic only", 1, 16000);
        expect(rows.inputs[2], 4, "duplex", 2, 48000);
        expect(rows.outputs[0], 0, "duplex", 6, 44100);
        expect(rows.outputs[1], 1, "speaker only", 1, 48000);
        expect(rows.outputs[2], 4, "duplex", 2, 48000);
        // Equal names give equal texts, so a row's text cannot tell which device it stands for;
        // the entry must.
        QCOMPARE(rows.inputs[0].text, rows.inputs[2].text);
    }

    // Names are PortAudio's UTF-8 bytes, decoded the one way the preference store also uses.
    void names_are_decoded_as_utf8() {
        // The space after \x8E also ends that escape, since a hex escape swallows every hex digit
        // that follows it.
        const std::string bytes = "\xE9\xBA\xA6\xE5\x85\x8B\xE9\xA3\x8E mic";  // "麦克风 mic"
        const auto rows = zavlo::device_rows({device(0, bytes, 1, 0)});
        QCOMPARE(rows.inputs[0].entry.name, QStringLiteral("麦克风 mic"));
        QCOMPARE(zavlo::device_name_text(bytes), QStringLiteral("麦克风 mic"));
    }

    // Filling fresh lists: each placeholder becomes current as it is added (index 0, input list
    // first); the device rows behind it change nothing.
    void filling_reports_index_zero_once_per_list() {
        QComboBox mic, out;
        // Both handlers write to one list, so the order between the two combo boxes is checked
        // too. They are connected before the fill, or its reports would be missed.
        QStringList reports;
        connect(&mic, &QComboBox::currentIndexChanged, this,
                [&](int i) { reports << QStringLiteral("mic %1").arg(i); });
        connect(&out, &QComboBox::currentIndexChanged, this,
                [&](int i) { reports << QStringLiteral("out %1").arg(i); });
        zavlo::fill_device_lists(
            &mic, &out,
            zavlo::device_rows({device(0, "a", 2, 2), device(1, "b", 1, 0), device(2, "c", 0, 2)}));
        QCOMPARE(reports, QStringList({"mic 0", "out 0"}));
        // The placeholder plus two devices: "a" is in both lists, "b" only here and "c" only in
        // the outputs.
        QCOMPARE(mic.count(), 3);
        QCOMPARE(out.count(), 3);
        QCOMPARE(mic.itemText(0), QString::fromUtf8(zavlo::MIC_PLACEHOLDER));
        QCOMPARE(out.itemText(0), QString::fromUtf8(zavlo::OUT_PLACEHOLDER));
        // The placeholder carries no data, which sets it apart from a device row.
        QVERIFY(!mic.itemData(0).isValid());
        QVERIFY(!out.itemData(0).isValid());
        QCOMPARE(mic.itemText(2), QStringLiteral("🎤 b"));
        QCOMPARE(out.itemText(2), QStringLiteral("🔈 c"));
    }

    void no_devices_leaves_the_placeholders_only() {
        QComboBox mic, out;
        zavlo::fill_device_lists(&mic, &out, zavlo::device_rows({}));
        QCOMPARE(mic.count(), 1);
        QCOMPARE(out.count(), 1);
        QVERIFY(!zavlo::current_entry(&mic));
        QVERIFY(!zavlo::current_entry(&out));
    }

    // Two devices of one name: a choice of the second stays on the second when the lists are
    // refilled from a catalogue where every index moved, and waits, marked, when only its twin
    // is left.
    void the_second_of_two_same_named_devices_stays_chosen() {
        QComboBox mic, out;
        zavlo::fill_device_lists(
            &mic, &out,
            zavlo::device_rows({device(0, "USB Mic", 1, 0), device(1, "USB Mic", 1, 0),
                                device(2, "USB Mic", 1, 0, 48000, "JACK")}));
        // Row 0 is the placeholder, so row 2 is the device with index 1.
        mic.setCurrentIndex(2);
        const auto chosen = zavlo::current_entry(&mic);
        // Occurrences count from 0.
        QCOMPARE(chosen->occurrence, 1);

        zavlo::fill_device_lists(
            &mic, &out,
            zavlo::device_rows({device(0, "HDMI", 0, 8), device(1, "USB Mic", 1, 0, 48000, "JACK"),
                                device(2, "USB Mic", 1, 0), device(3, "USB Mic", 1, 0)}));
        // Only namesakes under the same host API count: the JACK device is passed over, index 2 is
        // occurrence 0 and index 3 is occurrence 1. Counting all three would pick index 2.
        zavlo::keep_choice(&mic, chosen, zavlo::MIC_ROW_PREFIX);
        QCOMPARE(zavlo::current_entry(&mic)->id, 3);

        zavlo::fill_device_lists(&mic, &out, zavlo::device_rows({device(0, "USB Mic", 1, 0)}));
        // The remaining device is occurrence 0, so it does not replace the choice; the marked row
        // has id -1 instead.
        zavlo::keep_choice(&mic, chosen, zavlo::MIC_ROW_PREFIX);
        QCOMPARE(zavlo::current_entry(&mic)->id, -1);
        QCOMPARE(mic.currentText(), QString::fromUtf8(zavlo::MIC_ROW_PREFIX) +
                                        QStringLiteral("USB Mic") +
                                        QString::fromUtf8(zavlo::NOT_CONNECTED_MARK));
        QCOMPARE(zavlo::current_entry(&mic)->occurrence, 1);  // still waiting for the second
    }

    void current_entry_of_a_list() {
        QComboBox list;
        QVERIFY(!zavlo::current_entry(&list));  // empty list
        QVERIFY(!zavlo::current_entry(nullptr));
        QComboBox other;
        // With no outputs, the second list gets its placeholder alone. Index 7 in row 1 shows that
        // the id comes from the device, not from the row.
        zavlo::fill_device_lists(&list, &other, zavlo::device_rows({device(7, "x", 3, 0, 22050)}));
        QVERIFY(!zavlo::current_entry(&list));  // placeholder row
        list.setCurrentIndex(1);
        const auto entry = zavlo::current_entry(&list);
        QVERIFY(entry);
        QCOMPARE(entry->id, 7);
        QCOMPARE(entry->name, QStringLiteral("x"));
        QCOMPARE(entry->ch, 3);
        QCOMPARE(entry->sr, 22050.0);
        // This row has valid data of another type, so checking only that data exists would not be
        // enough to yield no entry.
        list.addItem(QStringLiteral("row with other data"), 5);
        list.setCurrentIndex(2);
        QVERIFY(!zavlo::current_entry(&list));
    }
};

QTEST_MAIN(CatalogueRowsTest)
#include "catalogue_rows_test.moc"
