// The panel's one version check, against a server on this machine.

#include "UiTestSupport.h"

#include <atomic>

using namespace uitest;

namespace
{
/** Answers every GET on 127.0.0.1 with one fixed versions document, and counts the requests. */
class VersionsServer : private juce::Thread
{
public:
    explicit VersionsServer(juce::String documentToServe)
        : juce::Thread("versions server"), document(std::move(documentToServe))
    {
        listener.createListener(0, "127.0.0.1");
        startThread();
    }

    ~VersionsServer() override
    {
        // The order matters: closing the listener is what releases run() from a blocking
        // waitForNextConnection. The null check there then returns, and stopThread waits up to 5 s
        // for that.
        signalThreadShouldExit();
        listener.close();
        stopThread(5000);
    }

    juce::String getAddress() const { return "http://127.0.0.1:" + juce::String(listener.getBoundPort()); }

    std::atomic<int> requests{0};

private:
    void run() override
    {
        while (!threadShouldExit())
        {
            std::unique_ptr<juce::StreamingSocket> client(listener.waitForNextConnection());
            // A null client means the listener was closed or failed, so the thread ends instead of
            // spinning.
            if (client == nullptr)
                return;

            juce::MemoryBlock request;
            char buffer[1024];
            // Gathers reads until the blank line that ends the headers, or until 2 s pass with no
            // data, so a request split over several reads is still seen whole.
            while (!request.toString().contains("\r\n\r\n") && client->waitUntilReady(true, 2000) == 1)
            {
                const int got = client->read(buffer, (int)sizeof(buffer), false);
                if (got <= 0)
                    break;
                request.append(buffer, (size_t)got);
            }

            // Only GETs of /versions.xml are counted, but every connection gets the same document
            // back.
            if (request.toString().startsWith("GET /versions.xml "))
                ++requests;

            const auto body = document.toStdString();
            // Content-Length is the byte size of the std::string body. Connection: close matches
            // the socket being dropped when client goes out of scope.
            const auto response =
                "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\nContent-Length: " +
                std::to_string(body.size()) + "\r\n\r\n" + body;
            client->write(response.data(), (int)response.size());
        }
    }

    juce::StreamingSocket listener;
    juce::String document;
};
} // namespace

TEST(VersionLink, ShowsTheAnnouncedVersionAboutASecondAfterThePanelIsMade)
{
    // The document lists another product first, so the panel has to pick out the DQM359 entry
    // rather than the first one.
    VersionsServer server("<versions><other>2.0</other><DQM359>1.0.1</DQM359></versions>");
    Dqm359AudioProcessor processor;
    Dqm359AudioProcessorEditor editor(processor);
    auto& panel = *editor.mainUI;
    panel.versionServerAddress = server.getAddress();
    panel.setVisible(false); // the check does not depend on visibility

    ASSERT_TRUE(runUntil([&] { return panel.newVersionLink->isVisible(); }));
    EXPECT_EQ(panel.newVersionLink->getButtonText(), "version 1.0.1 available");
    // After one answer the check timer is stopped, not rearmed.
    EXPECT_FALSE(panel.isTimerRunning(DQM359UI::versionCheckTimerId));

    // Another 1.5 s with still one request shows the check does not repeat.
    runFor(1500);
    EXPECT_EQ(server.requests.load(), 1);
}

TEST(VersionLink, StaysHiddenWhenTheServerAnnouncesThisVersion)
{
    // A lowercase tag holding 1.0.0: the test relies on the tag match ignoring case and on 1.0.0
    // counting as this panel's own version.
    VersionsServer server("<versions><dqm359>1.0.0</dqm359></versions>");
    Dqm359AudioProcessor processor;
    Dqm359AudioProcessorEditor editor(processor);
    editor.mainUI->versionServerAddress = server.getAddress();
    editor.mainUI->newVersionLink->setVisible(true); // as if shown before: a match hides it

    EXPECT_TRUE(runUntil([&] { return !editor.mainUI->newVersionLink->isVisible(); }));
    EXPECT_EQ(server.requests.load(), 1);
}

TEST(VersionLink, APanelClosedWithinTheFirstSecondNeverAsks)
{
    VersionsServer server("<versions><DQM359>1.0.1</DQM359></versions>");
    Dqm359AudioProcessor processor;
    {
        Dqm359AudioProcessorEditor editor(processor);
        editor.mainUI->versionServerAddress = server.getAddress();
        // 300 ms is inside the first second, so the editor is destroyed before its check is due.
        runFor(300);
    }
    // This waits past the moment the check would have fired, had the editor lived.
    runFor(1500);
    EXPECT_EQ(server.requests.load(), 0);
}
