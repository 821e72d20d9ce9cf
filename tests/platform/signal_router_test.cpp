/*
 * Checks that the router catches SIGTERM and SIGINT but runs its callback only later, from the Qt
 * event loop. It also checks that it hands each signal's earlier handling back, leaves a signal
 * already set to SIG_IGN alone, and refuses a second router while one exists. Every test resets
 * the dispositions it changed, so the next test starts from SIG_DFL.
 */
#include "platform/signal_router.h"

#include "tests/platform/application_test.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

namespace klangor {
namespace {

class SignalRouterTest : public klangor::testing::ApplicationTest {
protected:
    // Signal numbers passed to the router's callback, in the order the callback ran.
    std::vector<int> received;

    // Lets the event loop read the pipe; a raised signal is handled before raise() returns.
    void deliver() { QCoreApplication::processEvents(); }

    // Reads the current disposition without changing it: a null new action makes sigaction only
    // fill `current`. The result is a plain handler pointer, so it compares directly with SIG_DFL,
    // SIG_IGN or a function's address.
    static void (*handler_of(int signal_number))(int) {
        struct sigaction current {};
        ::sigaction(signal_number, nullptr, &current);
        return current.sa_handler;
    }
};

// Does nothing; its address marks a recognisable earlier SIGTERM handler, which the router must
// give back.
extern "C" void test_handler(int /*signal_number*/) {}

TEST_F(SignalRouterTest, BothSignalsReachTheEventLoop) {
    const SignalRouter router([this](int s) { received.push_back(s); });
    // The router reports the signals it took, SIGTERM before SIGINT.
    EXPECT_EQ(router.routed_signals(), (std::vector<int>{SIGTERM, SIGINT}));
    std::raise(SIGTERM);
    EXPECT_TRUE(received.empty()) << "nothing runs inside the signal handler";
    deliver();
    std::raise(SIGINT);
    deliver();
    // Each signal reached the callback once, in the order it was raised.
    EXPECT_EQ(received, (std::vector<int>{SIGTERM, SIGINT}));
}

TEST_F(SignalRouterTest, ARoutedSignalGetsItsEarlierHandlingBack) {
    // Gives SIGTERM a non-default disposition, so that restoring it is visible.
    std::signal(SIGTERM, test_handler);
    {
        const SignalRouter router([this](int s) { received.push_back(s); });
        // While routed, SIGTERM's handler is the router's and not test_handler.
        EXPECT_NE(handler_of(SIGTERM), &test_handler);
        std::raise(SIGTERM);
        deliver();
        ASSERT_EQ(received.size(), 1U);
        EXPECT_EQ(handler_of(SIGTERM), &test_handler) << "a second SIGTERM is no longer held back";
        EXPECT_NE(handler_of(SIGINT), SIG_DFL) << "SIGINT is still routed";
    }
    EXPECT_EQ(handler_of(SIGINT), SIG_DFL) << "the router gives back what it took";
    // Resets SIGTERM so later tests start from the default.
    std::signal(SIGTERM, SIG_DFL);
}

TEST_F(SignalRouterTest, AnIgnoredSignalStaysIgnored) {
    // A SIGINT already ignored must not be taken over by the router.
    std::signal(SIGINT, SIG_IGN);
    {
        const SignalRouter router([this](int s) { received.push_back(s); });
        // Only SIGTERM is routed, because SIGINT was ignored beforehand.
        EXPECT_EQ(router.routed_signals(), (std::vector<int>{SIGTERM}));
        EXPECT_EQ(handler_of(SIGINT), SIG_IGN);
        std::raise(SIGINT);
        deliver();
    }
    // The raised SIGINT was ignored and never reached the callback.
    EXPECT_TRUE(received.empty());
    std::signal(SIGINT, SIG_DFL);
}

TEST_F(SignalRouterTest, OnlyOneRouterAtATime) {
    const SignalRouter router([](int) {});
    // The temporary second router is built inside EXPECT_THROW while `router` still lives.
    EXPECT_THROW(SignalRouter([](int) {}), std::logic_error);
    std::raise(SIGTERM);
    deliver(); // the first router still works after the refused second one
}

} // namespace
} // namespace klangor
