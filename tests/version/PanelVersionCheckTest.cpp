/*
 * Tests the panel's version lookup against a local HTTP server whose reply each test sets per
 * path. An announced newer version shows the link and stops the check timer, and an equal one
 * hides the link. A panel destroyed before its request never asks, and one destroyed while its
 * request is held is never touched afterwards. Each fixture makes the JUCE GUI runtime, a
 * processor and the server. Each test then drives the message loop with exactly one
 * runMessageLoopUntil call, because a stopped loop cannot be restarted within one runtime.
 */
#include "ui/DQM359UI.h"
#include "tests/support/MessageLoop.h"
#include "tests/version/TestHttpServer.h"

#include <gtest/gtest.h>

namespace
{
using testsupport::runMessageLoopUntil;
using Reply = TestHttpServer::Reply;

// The bound is a safety net; each test normally ends as soon as its condition holds.
constexpr int generousBoundMs = 60000;

const std::string newerVersion = "<versions><DQM359>1.0.1</DQM359></versions>";

class PanelVersionCheckTest : public ::testing::Test
{
protected:
    // Members are built in declaration order and destroyed in reverse, so the GUI runtime outlives
    // the processor and the server.
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    Dqm359AudioProcessor processor;
    TestHttpServer server;
};

TEST_F(PanelVersionCheckTest, ShowsTheAnnouncedVersionAfterItsTimerFires)
{
    server.setReply("/versions.xml", Reply::answer(newerVersion));

    // Never made visible: the check does not wait for the panel to be shown.
    DQM359UI panel(&processor);
    panel.versionServerAddress = server.getAddress();

    EXPECT_FALSE(panel.isVisible());
    EXPECT_FALSE(panel.newVersionLink->isVisible());
    // The check timer is already armed when the constructor returns, before any message is
    // dispatched.
    EXPECT_TRUE(panel.isTimerRunning(DQM359UI::versionCheckTimerId));

    runMessageLoopUntil([&] { return panel.newVersionLink->isVisible(); }, generousBoundMs);

    EXPECT_TRUE(panel.newVersionLink->isVisible());
    EXPECT_EQ(panel.newVersionLink->getButtonText(), "version 1.0.1 available");
    EXPECT_FALSE(panel.isTimerRunning(DQM359UI::versionCheckTimerId));
    // Exactly one request, and only for /versions.xml.
    EXPECT_EQ(server.getRequestLines(), std::vector<std::string>{"GET /versions.xml HTTP/1.1"});
}

TEST_F(PanelVersionCheckTest, HidesTheLinkWhenTheServerAnnouncesThisVersion)
{
    server.setReply("/versions.xml", Reply::answer("<versions><dqm359>1.0.0</dqm359></versions>"));

    DQM359UI panel(&processor);
    panel.versionServerAddress = server.getAddress();
    panel.newVersionLink->setVisible(true); // as if shown before

    EXPECT_TRUE(runMessageLoopUntil([&] { return !panel.newVersionLink->isVisible(); }, generousBoundMs));
    EXPECT_EQ(server.getRequestLines().size(), 1u);
}

TEST_F(PanelVersionCheckTest, APanelClosedBeforeItsTimerFiresNeverAsks)
{
    server.setReply("/versions.xml", Reply::answer(newerVersion));

    auto panel = std::make_unique<DQM359UI>(&processor);
    panel->versionServerAddress = server.getAddress();

    // Close the panel at the first tick, then wait well past the second at which its
    // check would have run (ticks come every 10 ms at the most).
    int ticks = 0;
    // Ticks come at least 10 ms apart, so 200 ticks take at least 2 s, past the one-second check.
    runMessageLoopUntil([&] { return ticks >= 200; }, generousBoundMs,
                        [&]
                        {
                            if (++ticks == 1)
                                panel.reset();
                        });

    EXPECT_EQ(panel, nullptr);
    EXPECT_TRUE(server.getRequestLines().empty());
}

TEST_F(PanelVersionCheckTest, APanelClosedDuringItsCheckIsNeverTouched)
{
    // hold keeps the request open unanswered, so the panel can be deleted mid-check.
    server.setReply("/versions.xml", Reply::misbehave(Reply::Kind::hold));

    auto panel = std::make_unique<DQM359UI>(&processor);
    panel->versionServerAddress = server.getAddress();

    int heldAfterClosing = -1;
    int ticksSinceClientLeft = 0;

    // A result applied to the deleted panel would be a use after free: run this under the sanitizers.
    runMessageLoopUntil([&] { return ticksSinceClientLeft == 50; }, generousBoundMs,
                        [&]
                        {
                            // Once the request is held, the panel is deleted. heldAfterClosing of
                            // 1 shows the deletion did not wait for the server. The reply then
                            // becomes a real answer, so the held request completes after the panel
                            // is gone.
                            if (panel != nullptr && server.getNumHeldRequests() > 0)
                            {
                                panel.reset();
                                heldAfterClosing = server.getNumHeldRequests();
                                server.setReply("/versions.xml", Reply::answer(newerVersion));
                            }
                            else if (panel == nullptr && server.getNumConnectionsLeftByClient() > 0)
                            {
                                // 50 ticks after the client leaves give any late completion time
                                // to run against the deleted panel.
                                ++ticksSinceClientLeft;
                            }
                        });

    EXPECT_EQ(ticksSinceClientLeft, 50) << "the check never finished reading the late answer";
    EXPECT_EQ(heldAfterClosing, 1) << "closing the panel waited for the server";
}
} // namespace
