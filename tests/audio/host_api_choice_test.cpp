// Which host API's devices the lists show on Windows, from what PortAudio offers: WASAPI while
// it has devices, DirectSound where it has none, every host API where neither has any.
#include <portaudio.h>
#include <QTest>

#include "audio/host_api_choice.h"

using zavlo::audio::HostApiOffer;
using Offers = std::vector<HostApiOffer>;

Q_DECLARE_METATYPE(Offers)

class HostApiChoiceTest : public QObject {
    Q_OBJECT

  private slots:
    void picks_wasapi_then_direct_sound_data() {
        QTest::addColumn<Offers>("offers");
        QTest::addColumn<int>("wanted");
        QTest::addColumn<int>("chosen");
        // A build with every host API, in PortAudio's own order on Windows.
        QTest::newRow("all present")
            << Offers{{paMME, 4}, {paDirectSound, 6}, {paWASAPI, 2}, {paWDMKS, 3}} << -1 << 2;
        QTest::newRow("WASAPI listed first")
            << Offers{{paWASAPI, 2}, {paDirectSound, 4}} << -1 << 0;
        // No audio service (or one that lists nothing): DirectSound's own devices still play.
        QTest::newRow("WASAPI without devices")
            << Offers{{paDirectSound, 4}, {paWASAPI, 0}} << -1 << 0;
        QTest::newRow("WASAPI not built") << Offers{{paMME, 4}, {paDirectSound, 6}} << -1 << 1;
        // Neither has devices: every list is shown rather than nothing.
        QTest::newRow("neither with devices")
            << Offers{{paMME, 3}, {paDirectSound, 0}, {paWASAPI, 0}} << -1 << -1;
        QTest::newRow("only others") << Offers{{paALSA, 5}, {paJACK, 2}} << -1 << -1;
        // Asked for by name: taken where it has devices, passed over where it has none.
        QTest::newRow("DirectSound asked for")
            << Offers{{paDirectSound, 4}, {paWASAPI, 2}} << int{paDirectSound} << 0;
        QTest::newRow("DirectSound asked for, none there")
            << Offers{{paDirectSound, 0}, {paWASAPI, 2}} << int{paDirectSound} << 1;
        QTest::newRow("WASAPI asked for, not built")
            << Offers{{paMME, 4}, {paDirectSound, 6}} << int{paWASAPI} << 1;
        QTest::newRow("nothing offered") << Offers{} << -1 << -1;
    }
    void picks_wasapi_then_direct_sound() {
        QFETCH(Offers, offers);
        QFETCH(int, wanted);
        QFETCH(int, chosen);
        QCOMPARE(zavlo::audio::preferred_host_api(offers, wanted), chosen);
    }

    void names_host_apis() {
        QCOMPARE(zavlo::audio::host_api_named("DirectSound"), int{paDirectSound});
        QCOMPARE(zavlo::audio::host_api_named("wasapi"), int{paWASAPI});
        for (const char* other : {"", "MME", "directsound ", "WDM-KS"})
            QCOMPARE(zavlo::audio::host_api_named(other), -1);
        QCOMPARE(zavlo::audio::host_api_named(nullptr), -1);
    }
};

QTEST_GUILESS_MAIN(HostApiChoiceTest)
#include "host_api_choice_test.moc"
