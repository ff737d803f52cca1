// The virtual audio rig itself: JACK's registry of servers has room for eight, and a server that
// ends without unregistering keeps its entry. Rigs must go on starting however many of their
// servers ended that way, and rigs running side by side must never share a server. A stall of a
// rig's server is its own fault, and the rig names it.
#include <signal.h>
#include <QDir>
#include <QFile>
#include <QTest>

#include "audio_rig.h"

using zavlo::test::AudioRig;

namespace {

// One more server than JACK's registry has entries.
constexpr int RIGS_KILLED = 9;

QByteArray rig_file(const AudioRig& rig, const char* name) {
    QFile file(QDir(rig.dir()).filePath(QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
}

QByteArray server_name(const AudioRig& rig) {
    for (const QByteArray& line : rig_file(rig, "env").split('\n')) {
        if (line.startsWith("export JACK_DEFAULT_SERVER=")) return line.mid(27);
    }
    return {};
}

}  // namespace

class AudioRigTest : public QObject {
    Q_OBJECT

  private slots:
    void servers_killed_without_unregistering_leave_room_for_new_ones() {
        for (int i = 0; i < RIGS_KILLED; ++i) {
            AudioRig rig;
            QVERIFY2(rig.ok(), qPrintable(QStringLiteral("rig %1: %2").arg(i).arg(rig.error())));
            bool is_number = false;
            const pid_t server = rig_file(rig, "jackd.pid").toInt(&is_number);
            QVERIFY(is_number && server > 0);
            // SIGKILL: the server gets no chance to remove its registry entry.
            QCOMPARE(::kill(server, SIGKILL), 0);
        }
    }

    void rigs_side_by_side_run_servers_of_their_own() {
        AudioRig first;
        QVERIFY2(first.ok(), qPrintable(first.error()));
        AudioRig second;
        QVERIFY2(second.ok(), qPrintable(second.error()));
        QVERIFY(!server_name(first).isEmpty());
        QVERIFY(server_name(first) != server_name(second));
        QVERIFY(rig_file(first, "jackd.pid") != rig_file(second, "jackd.pid"));
    }

    // A server stopped for a while comes back late and the rig counts that stall, once; a
    // restart keeps what the earlier run counted.
    void a_stalled_server_is_counted() {
        AudioRig rig;
        QVERIFY2(rig.ok(), qPrintable(rig.error()));
        const int before = rig.server_stalls();
        QVERIFY2(rig.stall(0.3), qPrintable(rig.error()));
        // The server logs the stall at its first cycle after it resumed.
        QTRY_COMPARE_WITH_TIMEOUT(rig.server_stalls(), before + 1, 20000);
        QVERIFY2(rig.restart(), qPrintable(rig.error()));
        QCOMPARE(rig.server_stalls(), before + 1);
    }
};

QTEST_GUILESS_MAIN(AudioRigTest)
#include "audio_rig_test.moc"
