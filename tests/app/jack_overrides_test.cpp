// The built program must still provide its own JACK client entry points to the libraries it
// loads: without them a stream closed after its JACK server's death runs on a client libjack has
// freed (see src/audio/jack_client_guard_linux.cpp). A static library member is linked only when
// referenced and the executable exports only what a shared library asks of it, so a change to the
// build can drop them silently; the executable's dynamic symbol table shows whether they are there.
#include <QProcess>
#include <QtTest>

class JackOverridesTest : public QObject {
    Q_OBJECT

  private slots:
    void program_exports_its_jack_calls_data() {
        QTest::addColumn<QString>("symbol");
        QTest::newRow("deactivate") << QStringLiteral("jack_deactivate");
        QTest::newRow("close") << QStringLiteral("jack_client_close");
        QTest::newRow("open") << QStringLiteral("jack_client_open");
        QTest::newRow("shutdown callback") << QStringLiteral("jack_on_shutdown");
    }
    void program_exports_its_jack_calls() {
        QFETCH(QString, symbol);
        QProcess nm;
        nm.start(QStringLiteral("nm"), {QStringLiteral("-D"), QStringLiteral("--defined-only"),
                                        QStringLiteral(ZAVLO_EXECUTABLE)});
        QVERIFY(nm.waitForFinished(60000));
        QCOMPARE(nm.exitCode(), 0);
        bool defined = false;
        for (const QString& line : QString::fromUtf8(nm.readAllStandardOutput()).split('\n')) {
            const QStringList fields = line.split(' ', Qt::SkipEmptyParts);
            // "ADDRESS T NAME": defined in the program's own code.
            if (fields.size() == 3 && fields[1] == QLatin1String("T") && fields[2] == symbol)
                defined = true;
        }
        QVERIFY2(defined, qPrintable(symbol + QStringLiteral(" is not exported by the program")));
    }
};

QTEST_GUILESS_MAIN(JackOverridesTest)
#include "jack_overrides_test.moc"
