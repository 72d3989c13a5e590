/*
 * Drives VersionChecker against TestHttpServer instances on loopback. Each test starts its checks
 * from this thread, which the JUCE runtime makes the message thread. It then pumps the message
 * loop until every result callback has run or a bound passes, and finally compares outcome and
 * link text. Concurrent checks, one per server, keep the table-driven test short. The last two
 * tests call evaluate and the default address directly, with no network involved.
 */
#include "ui/VersionChecker.h"
#include "tests/support/MessageLoop.h"
#include "tests/version/TestHttpServer.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
using testsupport::runMessageLoopUntil;
using Outcome = VersionChecker::Outcome;
using Reply = TestHttpServer::Reply;

// Only an upper bound: a check that never delivers fails its has_value assertion instead of
// hanging the run.
constexpr int generousBoundMs = 60000;

// Wraps children in an XML declaration and a versions root element.
std::string versions(const std::string& children)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<versions>" + children + "</versions>";
}

/** A port on 127.0.0.1 with nobody listening on it. */
int closedPort()
{
    // Binds to port 0 so the kernel picks a free loopback port, reads that port back, then closes
    // the socket, leaving the port with no listener.
    const auto fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ::bind(fd, (sockaddr*)&address, sizeof(address));
    ::getsockname(fd, (sockaddr*)&address, &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

class VersionCheckerTest : public ::testing::Test
{
protected:
    /** Runs one check per server address at once on the message loop and returns their results. */
    std::vector<std::optional<VersionChecker::Result>> checkAll(const juce::StringArray& addresses)
    {
        // One slot per address. Each callback writes only its own index, so results line up with
        // addresses.
        std::vector<std::optional<VersionChecker::Result>> results((size_t)addresses.size());
        std::vector<std::unique_ptr<VersionChecker>> checkers;

        for (int i = 0; i < addresses.size(); ++i)
        {
            // All checkers start before the loop runs, so the checks overlap; they are destroyed
            // when this method returns.
            checkers.push_back(std::make_unique<VersionChecker>());
            checkers.back()->start(addresses[i],
                                   [&results, i](VersionChecker::Result r) { results[(size_t)i] = r; });
        }

        // Ends once every slot is filled, or after the bound with some slots still empty.
        runMessageLoopUntil(
            [&]
            { return std::all_of(results.begin(), results.end(), [](auto& r) { return r.has_value(); }); },
            generousBoundMs);

        return results;
    }

    // Makes this thread the message thread; its shutdown also waits for any worker still running.
    juce::ScopedJuceInitialiser_GUI juceRuntime;
};

// One row of the table: the server's reply, and the outcome and link text expected from it.
struct BodyCase
{
    const char* name;
    Reply reply;
    Outcome outcome;
    const char* linkText;
};

TEST_F(VersionCheckerTest, AppliesTheResultRulesToWhatTheServerSends)
{
    // The rows treat 1.0.0 as the running version. They expect the element's text to appear
    // unchanged between "version " and " available", which is why " 1.0.0" yields two spaces and
    // an empty element yields "version  available". They also expect only a direct child of the
    // root to count, the first match to win, and nested text to be joined.
    const std::vector<BodyCase> cases{
        {"same version", Reply::answer(versions("<DQM359>1.0.0</DQM359>")), Outcome::hideLink, ""},
        {"newer version", Reply::answer(versions("<DQM359>1.0.1</DQM359>")), Outcome::showLink,
         "version 1.0.1 available"},
        {"tag in lower case", Reply::answer(versions("<dqm359>1.0.1</dqm359>")), Outcome::showLink,
         "version 1.0.1 available"},
        {"white space kept", Reply::answer(versions("<DQM359> 1.0.0</DQM359>")), Outcome::showLink,
         "version  1.0.0 available"},
        {"empty element", Reply::answer(versions("<DQM359></DQM359>")), Outcome::showLink,
         "version  available"},
        {"root named DQM359", Reply::answer("<DQM359>1.0.1</DQM359>"), Outcome::leaveUnchanged, ""},
        {"match below another child", Reply::answer(versions("<plugins><DQM359>1.0.1</DQM359></plugins>")),
         Outcome::leaveUnchanged, ""},
        {"first of two matches", Reply::answer(versions("<DQM359>1.0.1</DQM359><DQM359>1.0.0</DQM359>")),
         Outcome::showLink, "version 1.0.1 available"},
        {"other products first", Reply::answer(versions("<DQM360>2.0.0</DQM360><DQM359>1.0.0</DQM359>")),
         Outcome::hideLink, ""},
        {"text of nested elements", Reply::answer(versions("<DQM359>1.0.<b>1</b></DQM359>")),
         Outcome::showLink, "version 1.0.1 available"},
        {"not XML", Reply::answer("DQM359 1.0.1"), Outcome::leaveUnchanged, ""},
        {"empty body", Reply::answer(""), Outcome::leaveUnchanged, ""},
        {"error status with a matching body", Reply::answer(versions("<DQM359>1.0.1</DQM359>"), 500),
         Outcome::showLink, "version 1.0.1 available"},
        {"error status with an error page", Reply::answer("<html><body>Not Found</body></html>", 404),
         Outcome::leaveUnchanged, ""},
    };

    // One server per row, so each request log belongs to exactly one row.
    std::vector<std::unique_ptr<TestHttpServer>> servers;
    juce::StringArray addresses;

    for (auto& c : cases)
    {
        servers.push_back(std::make_unique<TestHttpServer>());
        // Only /versions.xml has a reply; any other path would get a 404.
        servers.back()->setReply("/versions.xml", c.reply);
        addresses.add(servers.back()->getAddress());
    }

    const auto results = checkAll(addresses);

    for (size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE(cases[i].name);
        ASSERT_TRUE(results[i].has_value());
        EXPECT_EQ(results[i]->outcome, cases[i].outcome);
        EXPECT_EQ(results[i]->linkText, juce::String(cases[i].linkText));
        // Exactly one request per check: no retry, and the path is always /versions.xml, even
        // after an error status.
        EXPECT_EQ(servers[i]->getRequestLines(), std::vector<std::string>{"GET /versions.xml HTTP/1.1"});
    }
}

TEST_F(VersionCheckerTest, FollowsAtMostFiveRedirectsAndLeavesTheLinkWithoutAStream)
{
    // /versions.xml -> /1 -> ... -> /n, which holds the document.
    const auto redirectChain = [](TestHttpServer& server, int numRedirects)
    {
        // With numRedirects 5, the chain runs /versions.xml to /1, /1 to /2 and so on up to /4 to
        // /5, and /5 answers, making five redirects. With 6, /6 answers after six redirects.
        server.setReply("/versions.xml", Reply::redirectTo("/1"));

        for (int i = 1; i < numRedirects; ++i)
            server.setReply("/" + std::to_string(i), Reply::redirectTo("/" + std::to_string(i + 1)));

        server.setReply("/" + std::to_string(numRedirects),
                        Reply::answer(versions("<DQM359>1.0.1</DQM359>")));
    };

    TestHttpServer fiveRedirects, sixRedirects;
    redirectChain(fiveRedirects, 5);
    redirectChain(sixRedirects, 6);

    // The third check targets a port nobody listens on.
    const auto results = checkAll({fiveRedirects.getAddress(), sixRedirects.getAddress(),
                                   "http://127.0.0.1:" + juce::String(closedPort())});

    // All three checks must have delivered before their outcomes are compared.
    ASSERT_TRUE(results[0] && results[1] && results[2]);
    EXPECT_EQ(results[0]->outcome, Outcome::showLink);
    EXPECT_EQ(results[0]->linkText, "version 1.0.1 available");
    EXPECT_EQ(results[1]->outcome, Outcome::leaveUnchanged) << "a sixth redirect is not followed";
    EXPECT_EQ(results[2]->outcome, Outcome::leaveUnchanged) << "connection refused";
}

TEST_F(VersionCheckerTest, MessageThreadKeepsRunningWhileTheServerHoldsTheRequest)
{
    TestHttpServer server;
    server.setReply("/versions.xml", Reply::misbehave(Reply::Kind::hold));

    VersionChecker checker;
    std::optional<VersionChecker::Result> result;
    checker.start(server.getAddress(), [&](VersionChecker::Result r) { result = r; });

    // Answered only from a tick seen while the request is held: the answer can only reach the check if the
    // message thread was free while the check waited for the server.
    int ticksWhileHeld = 0;

    runMessageLoopUntil(
        [&] { return result.has_value(); }, generousBoundMs,
        [&]
        {
            // Counts only ticks during which the server reports a held request, and stops at 5. On
            // the fifth tick the reply changes, which releases the held request with the answer.
            if (ticksWhileHeld < 5 && server.getNumHeldRequests() > 0 && ++ticksWhileHeld == 5)
                server.setReply("/versions.xml", Reply::answer(versions("<DQM359>1.0.1</DQM359>")));
        });

    ASSERT_TRUE(result.has_value());
    // Exactly five ticks ran while the request was held, so the waiting check did not block the
    // loop.
    ASSERT_EQ(ticksWhileHeld, 5);
    EXPECT_EQ(result->outcome, Outcome::showLink);
    EXPECT_EQ(result->linkText, "version 1.0.1 available");
}

TEST_F(VersionCheckerTest, DestroyingTheCheckerDuringARequestIsSafeAndDeliversNothing)
{
    TestHttpServer server;
    server.setReply("/versions.xml", Reply::misbehave(Reply::Kind::hold));

    auto checker = std::make_unique<VersionChecker>();
    bool delivered = false;
    // The callback holds the only other owner of this int, so the weak pointer shows whether the
    // callback's copy is still alive.
    auto capturedByCallback = std::make_shared<int>(0);
    const std::weak_ptr<int> callbackAlive = capturedByCallback;
    checker->start(server.getAddress(),
                   [&delivered, capturedByCallback](VersionChecker::Result) { delivered = true; });
    // After this reset, the callback's copy is the only owner left.
    capturedByCallback.reset();

    bool callbackAliveBeforeDestruction = false, callbackReleasedWithChecker = false;
    int heldAfterDestruction = -1;
    int ticksSinceClientLeft = 0;

    runMessageLoopUntil([&] { return ticksSinceClientLeft == 50; }, generousBoundMs,
                        [&]
                        {
                            // The first tick with the request held destroys the checker while its
                            // worker still waits on the server.
                            if (checker != nullptr && server.getNumHeldRequests() > 0)
                            {
                                callbackAliveBeforeDestruction = !callbackAlive.expired();
                                checker.reset();
                                // Checked right after the reset: the checker must have dropped the
                                // callback at once.
                                callbackReleasedWithChecker = callbackAlive.expired();
                                // A value of 1 means the destructor returned before the server
                                // answered.
                                heldAfterDestruction = server.getNumHeldRequests();

                                // The late answer must reach a check whose checker has gone.
                                server.setReply("/versions.xml",
                                                Reply::answer(versions("<DQM359>1.0.1</DQM359>")));
                            }
                            else if (checker == nullptr && server.getNumConnectionsLeftByClient() > 0)
                            {
                                // The worker has read the answer and let go of the connection; these ticks
                                // give its result time to come through.
                                ++ticksSinceClientLeft;
                            }
                        });

    // Reaching 50 ticks after the client closed the answered connection means the late result had
    // time to arrive and still did not.
    EXPECT_EQ(ticksSinceClientLeft, 50) << "the check never finished reading the late answer";
    EXPECT_EQ(heldAfterDestruction, 1) << "the destructor waited for the server";
    EXPECT_TRUE(callbackAliveBeforeDestruction);
    EXPECT_TRUE(callbackReleasedWithChecker) << "a late result could still reach the callback";
    EXPECT_FALSE(delivered);
    // Destroying the checker must not cause a second request.
    EXPECT_EQ(server.getRequestLines().size(), 1u);
}

TEST(VersionCheckerEvaluate, ComparesTheVersionIgnoringCase)
{
    const auto body = versions("<DQM359>2.1.0-Beta</DQM359>");

    // A version differing only in letter case counts as equal and hides the link; a different
    // suffix shows it.
    EXPECT_EQ(VersionChecker::evaluate(body, "2.1.0-beta").outcome, Outcome::hideLink);
    EXPECT_EQ(VersionChecker::evaluate(body, "2.1.0-gamma").outcome, Outcome::showLink);
}

TEST(VersionCheckerAddress, DefaultServerIsAReservedName)
{
    const juce::URL address(VersionChecker::getDefaultServerAddress());

    // .example is a reserved top-level name, so the default address names no real host.
    EXPECT_TRUE(address.getDomain().endsWith(".example")) << address.toString(false);
}
} // namespace
