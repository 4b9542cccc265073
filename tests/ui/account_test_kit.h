#pragma once

// Shared pieces of the sign-in, registration, profile and password screen tests: the holder
// fixtures of the client tests, and checks of the notice a screen left in the root notice area.

#include "app/notices.h"
#include "client/holder_test_kit.h"

#include <QTest>

// The notice on screen now: its text, fill (0xAARRGGBB), icon, text colour and corner radius
// (0: the theme's).
#define ZELTO_EXPECT_NOTICE(expectedText, expectedFill, expectedIcon, expectedInk, expectedRadius) \
    do {                                                                                           \
        const auto *notices_ = zelto::app::Notices::instance();                                    \
        QVERIFY2(notices_->visible(), "no notice is shown");                                       \
        QCOMPARE(notices_->text(), QString(expectedText));                                         \
        QCOMPARE(notices_->background().rgba(), QRgb(expectedFill));                               \
        QCOMPARE(notices_->icon(), QString(expectedIcon));                                         \
        QCOMPARE(notices_->textColor().rgba(), QRgb(expectedInk));                                 \
        QCOMPARE(notices_->radius(), int(expectedRadius));                                         \
    } while (false)

// The sign-in screen's red notice: error red at 95 %, white error icon, theme radius.
#define ZELTO_EXPECT_SIGN_IN_ERROR(expectedText)                                                   \
    ZELTO_EXPECT_NOTICE(expectedText, 0xF2FF4D5A, QStringLiteral("error"), 0xFFFFFFFF, 0)
