#pragma once

#include <QGuiApplication>
#include <QtTest>

#include "tls_fixtures.h"

// main() of a test that talks to the scripted server: a GUI application object (pictures are
// decoded with Qt's image plugins), direct connections, and the test CA trusted.
#define ZAVLO_NETWORK_TEST_MAIN(TestObject)     \
    int main(int argc, char** argv) {           \
        zavlo::test::clear_proxy_environment(); \
        QGuiApplication app(argc, argv);        \
        zavlo::test::trust_test_ca();           \
        TestObject test;                        \
        QTEST_SET_MAIN_SOURCE_PATH              \
        return QTest::qExec(&test, argc, argv); \
    }
