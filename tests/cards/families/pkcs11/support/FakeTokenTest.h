// The fixture of the PKCS#11 card tests on the fake module: reader 1 of a fresh fake module
// with its token behind a fresh bench, the card trace recorded.
//
//     TEST_F(FakeTokenTest, ...)
//     {
//         openToken(baseTokenFlags | CKF_PROTECTED_AUTHENTICATION_PATH);
//         auto card = pairedCard<CardPKCS11>();      // key position 0, log and events emptied
//         card->verify(SecretUniString());
//         EXPECT_EQ(fake.calls(), Strings{"C_Login"});
//     }
#pragma once

#include "support/CardTraceRecorder.h"
#include "support/FakeTokens.h"
#include "support/P11Bench.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using Strings = std::vector<std::string>;

constexpr CK_FLAGS baseTokenFlags = CKF_TOKEN_INITIALIZED | CKF_USER_PIN_INITIALIZED | CKF_LOGIN_REQUIRED;

inline bool containsLine(const Strings& lines, const std::string& part)
{
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

class FakeTokenTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(fake.isOpen()) << fake.error(); }

    // A fresh module with reader 1 and its token, filled by `fill` (by default the key pair and
    // certificate under keyId), behind a fresh bench.
    void openToken(CK_FLAGS tokenFlags = baseTokenFlags, CK_ULONG minPin = 4, CK_ULONG maxPin = 8,
                   const std::function<void()>& fill = nullptr)
    {
        bench.reset();
        fake.reset();
        fake.addSlot(1, "Fake Reader", fakeReaderFlags);
        fake.setToken(1, "Fake Token", tokenFlags, minPin, maxPin);
        if (fill)
            fill();
        else
            keys = addFakeKeyPair(fake, 1, keyId);
        bench = std::make_unique<P11Bench>();
        ASSERT_TRUE(bench->open(fake.path(), 1)) << bench->error();
    }

    // The card of the key at position 0, paired, with log, trace and events emptied.
    template <class Card>
    std::unique_ptr<Card> pairedCard()
    {
        auto card = bench->card<Card>(CardTypeEntry{0x10003000, 0, 0});
        EXPECT_TRUE(card->initCard()) << trace.allText();
        forget();
        return card;
    }

    void forget()
    {
        fake.clearLog();
        trace.clear();
        bench->events->clearEvents();
    }

    SeLogEvents events() const { return bench->events->events(); }

    const P11Bytes keyId = {0x42};
    CardTraceRecorder trace;
    FakeP11Module fake;
    std::unique_ptr<P11Bench> bench;
    FakeKeyPair keys;
};
