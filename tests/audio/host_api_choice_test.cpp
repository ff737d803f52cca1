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
        QTest::addColumn<int>("chosen");
        // A build with every host API, in PortAudio's own order on Windows.
        QTest::newRow("all present")
            << Offers{{paMME, 4}, {paDirectSound, 6}, {paWASAPI, 2}, {paWDMKS, 3}} << 2;
        QTest::newRow("WASAPI listed first") << Offers{{paWASAPI, 2}, {paDirectSound, 4}} << 0;
        // No audio service (or one that lists nothing): DirectSound's own devices still play.
        QTest::newRow("WASAPI without devices") << Offers{{paDirectSound, 4}, {paWASAPI, 0}} << 0;
        QTest::newRow("WASAPI not built") << Offers{{paMME, 4}, {paDirectSound, 6}} << 1;
        // Neither has devices: every list is shown rather than nothing.
        QTest::newRow("neither with devices")
            << Offers{{paMME, 3}, {paDirectSound, 0}, {paWASAPI, 0}} << -1;
        QTest::newRow("only others") << Offers{{paALSA, 5}, {paJACK, 2}} << -1;
        QTest::newRow("nothing offered") << Offers{} << -1;
    }
    void picks_wasapi_then_direct_sound() {
        QFETCH(Offers, offers);
        QFETCH(int, chosen);
        QCOMPARE(zavlo::audio::preferred_host_api(offers), chosen);
    }
};

QTEST_GUILESS_MAIN(HostApiChoiceTest)
#include "host_api_choice_test.moc"
