#include "ui/VersionChecker.h"

#include <juce_events/juce_events.h>
#include <atomic>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#ifndef DQM359_VERSION_SERVER
#define DQM359_VERSION_SERVER "http://www.hbxaudio.example"
#endif

namespace
{
// curl takes this both as its connection time-out (name look-up included) and, below 100 bytes/s, as its
// stall limit, so it also ends the wait for a server that accepts and never answers. Ten seconds leave room
// for a slow look-up and connection on a poor line; as nobody waits for the check, a longer limit would only
// keep a thread and a socket busy for longer.
constexpr int connectionTimeOutMs = 10000;

// The stall limit does not stop a server that keeps trickling bytes. The document is a few hundred bytes, so
// these limits only ever cut off a misbehaving server; what they cut off counts as no document.
constexpr auto maxRequestDuration = std::chrono::seconds(20);
constexpr size_t maxBodyBytes = 1 << 20;

// curl's stream fills a whole read before returning, so small reads keep the deadline checks close together.
constexpr int readChunkBytes = 256;

/** The whole body of a GET of url, whatever its status; empty when there is no stream or a limit was hit. */
juce::String fetchBody(const juce::URL& url)
{
    const auto deadline = std::chrono::steady_clock::now() + maxRequestDuration;

    const auto stream =
        url.createInputStream(juce::URL::InputStreamOptions(juce::URL::ParameterHandling::inAddress)
                                  .withConnectionTimeoutMs(connectionTimeOutMs)
                                  .withNumRedirectsToFollow(5)
                                  .withHttpRequestCmd("GET"));
    if (stream == nullptr)
        return {};

    juce::MemoryOutputStream body;
    char chunk[readChunkBytes];

    for (;;)
    {
        const auto numRead = stream->read(chunk, readChunkBytes);

        if (numRead <= 0)
            return body.toString();

        body.write(chunk, (size_t)numRead);

        if (body.getDataSize() > maxBodyBytes || std::chrono::steady_clock::now() > deadline)
            return {};
    }
}
} // namespace

//==============================================================================
/** One check, shared by its checker, its worker thread and the message that delivers its result. */
struct VersionChecker::Request
{
    Request(juce::URL urlToGet, std::function<void(Result)> callback)
        : url(std::move(urlToGet)), onDone(std::move(callback))
    {
    }

    /** Hands the result to the message thread, where it is dropped if the checker has gone meanwhile. */
    static void deliver(std::shared_ptr<Request> request, Result result)
    {
        juce::MessageManager::callAsync(
            [request = std::move(request), result = std::move(result)]
            {
                // Taken out first: the callback may well destroy the checker.
                if (auto callback = std::exchange(request->onDone, nullptr))
                    callback(result);
            });
    }

    /** The worker thread's whole job. */
    static void run(std::shared_ptr<Request> request)
    {
        Result result;

        try
        {
            result = evaluate(fetchBody(request->url), JucePlugin_VersionString);
        }
        catch (...)
        {
            result = {Outcome::hideLink, {}};
        }

        // Nothing may escape a std::thread; a result that cannot be posted is simply lost.
        try
        {
            deliver(request, std::move(result));
        }
        catch (...)
        {
        }

        request->finished = true;
    }

    const juce::URL url;

    /** Touched only on the message thread; emptied when the checker goes. */
    std::function<void(Result)> onDone;

    /** Set by the worker as its last step. */
    std::atomic<bool> finished{false};
};

//==============================================================================
/** Keeps the worker threads joinable so that none runs on after the framework has shut down (in a plug-in,
   the module may be unloaded then). Finished threads are joined whenever a new one arrives, the rest at
   shutdown, which waits at most the request limits.
*/
class VersionChecker::Workers : public juce::DeletedAtShutdown
{
public:
    Workers() = default;

    ~Workers() override
    {
        for (auto& worker : workers)
            worker.thread.join();

        clearSingletonInstance();
    }

    /** Joins the workers that have finished, then starts run on a new one for newRequest. */
    template <typename Function> void start(std::shared_ptr<Request> newRequest, Function&& run)
    {
        for (auto it = workers.begin(); it != workers.end();)
        {
            if (it->request->finished)
            {
                it->thread.join();
                it = workers.erase(it);
            }
            else
            {
                ++it;
            }
        }

        // Room first: a thread that is running must never be left without an owner to join it.
        workers.reserve(workers.size() + 1);
        workers.push_back({std::move(newRequest), std::thread(std::forward<Function>(run))});
    }

    JUCE_DECLARE_SINGLETON(Workers, false)

private:
    struct Worker
    {
        std::shared_ptr<Request> request;
        std::thread thread;
    };

    std::vector<Worker> workers;

    JUCE_DECLARE_NON_COPYABLE(Workers)
};

JUCE_IMPLEMENT_SINGLETON(VersionChecker::Workers)

//==============================================================================
juce::String VersionChecker::getDefaultServerAddress()
{
    return DQM359_VERSION_SERVER;
}

VersionChecker::Result VersionChecker::evaluate(const juce::String& body, const juce::String& ownVersion)
{
    try
    {
        const auto root = juce::XmlDocument(body).getDocumentElement();

        if (root == nullptr)
            return {};

        // Walked by hand: getChildByName asserts when only the case differs.
        for (auto* child : root->getChildIterator())
        {
            if (!child->getTagName().equalsIgnoreCase("DQM359"))
                continue;

            const auto announced = child->getAllSubText();

            if (announced.equalsIgnoreCase(ownVersion))
                return {Outcome::hideLink, {}};

            return {Outcome::showLink, "version " + announced + " available"};
        }

        return {};
    }
    catch (...)
    {
        return {Outcome::hideLink, {}};
    }
}

VersionChecker::VersionChecker() = default;

VersionChecker::~VersionChecker()
{
    // The worker may still be waiting for the server; without a callback its result goes nowhere.
    if (request != nullptr)
    {
        JUCE_ASSERT_MESSAGE_THREAD
        request->onDone = nullptr;
    }
}

void VersionChecker::start(const juce::String& serverAddress, std::function<void(Result)> onDone)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (request != nullptr)
        request->onDone = nullptr;

    request = std::make_shared<Request>(juce::URL(serverAddress + "/versions.xml"), std::move(onDone));

    try
    {
        Workers::getInstance()->start(request, [r = request] { Request::run(r); });
    }
    catch (...)
    {
        Request::deliver(request, {Outcome::hideLink, {}});
    }
}
