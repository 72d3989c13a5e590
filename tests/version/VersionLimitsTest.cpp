/*
 * Checks that VersionChecker ends on its own against servers that never finish. One server holds
 * the request, one trickles an endless body and one floods it. All three checks run at once. The
 * loop waits until each check has delivered a result and its server has seen the client close,
 * with a bound far above the check's own limits.
 */
#include "ui/VersionChecker.h"
#include "tests/support/MessageLoop.h"
#include "tests/version/TestHttpServer.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <optional>

namespace
{
using testsupport::runMessageLoopUntil;
using Reply = TestHttpServer::Reply;

// Far beyond the check's own limits; reaching it means a check that would never have ended.
constexpr int generousBoundMs = 180000;

class VersionLimitsTest : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juceRuntime;
};

TEST_F(VersionLimitsTest, AServerThatNeverFinishesCannotKeepTheCheckRunning)
{
    struct Case
    {
        const char* name;
        Reply::Kind kind;
    };

    // Each row's kind goes to its own server.
    const std::vector<Case> cases{
        {"never answers", Reply::Kind::hold},
        {"trickles an endless body", Reply::Kind::trickle},
        {"floods an endless body", Reply::Kind::flood},
    };

    std::vector<std::unique_ptr<TestHttpServer>> servers;
    std::vector<std::unique_ptr<VersionChecker>> checkers;
    std::vector<std::optional<VersionChecker::Result>> results(cases.size());

    for (size_t i = 0; i < cases.size(); ++i)
    {
        servers.push_back(std::make_unique<TestHttpServer>());
        servers[i]->setReply("/versions.xml", Reply::misbehave(cases[i].kind));
        checkers.push_back(std::make_unique<VersionChecker>());
        checkers[i]->start(servers[i]->getAddress(),
                           [&results, i](VersionChecker::Result r) { results[i] = r; });
    }

    // Done only when every check has a result and every server counts a connection left by its
    // client.
    runMessageLoopUntil(
        [&]
        {
            for (size_t i = 0; i < cases.size(); ++i)
                if (!results[i].has_value() || servers[i]->getNumConnectionsLeftByClient() == 0)
                    return false;

            return true;
        },
        generousBoundMs);

    for (size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE(cases[i].name);
        ASSERT_TRUE(results[i].has_value()) << "the check did not end by itself";
        EXPECT_EQ(results[i]->outcome, VersionChecker::Outcome::leaveUnchanged);
        // Exactly one: the single connection must have been closed by the check.
        EXPECT_EQ(servers[i]->getNumConnectionsLeftByClient(), 1) << "the check did not let go of the server";
    }

    // The document is tiny; an endless body must not be swallowed whole.
    EXPECT_LT(servers[2]->getNumStreamedBytes(), 32 * 1024 * 1024);
}
} // namespace
