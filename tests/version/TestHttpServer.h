#pragma once

#include <juce_core/juce_core.h>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

/** A small HTTP server on 127.0.0.1 for the version check's tests.

    It answers each path with a canned reply, or misbehaves on purpose: holds a
    request unanswered (until the reply for its path changes, or forever), trickles
    an endless body, or floods one. Every wait inside is bounded, and the
    destructor closes every connection; a connection a client never closes stays
    open until then.
*/
class TestHttpServer
{
public:
    /** What the server does with a request for one path. */
    struct Reply
    {
        enum class Kind
        {
            answer,  ///< status, headers and body, then close
            hold,    ///< read the request and say nothing, until the path's reply changes
            trickle, ///< a 200 with a few bytes of an endless body every 100 ms
            flood    ///< a 200 with an endless body sent as fast as the client takes it
        };

        Kind kind = Kind::answer;
        int status = 200;
        std::string body;
        /** Extra header lines, each ending in "\r\n". */
        std::string extraHeaders;

        /** A reply of the given status and body. */
        static Reply answer(std::string body, int status = 200)
        {
            return {Kind::answer, status, std::move(body), {}};
        }

        /** A 302 to another path of the same server. */
        static Reply redirectTo(const std::string& path)
        {
            return {Kind::answer, 302, {}, "Location: " + path + "\r\n"};
        }

        /** One of the misbehaviours. */
        static Reply misbehave(Kind kind) { return {kind, 200, {}, {}}; }
    };

    /** Listens on a free port of 127.0.0.1; paths without a reply get a 404 with an empty body. */
    TestHttpServer();

    /** Stops serving and closes every connection. */
    ~TestHttpServer();

    /** "http://127.0.0.1:<port>", the form a server address takes. */
    juce::String getAddress() const;

    /** Sets what requests for path get from now on; a request held on path gets it too. */
    void setReply(const std::string& path, Reply reply);

    /** The request lines received so far, such as "GET /versions.xml HTTP/1.1". */
    std::vector<std::string> getRequestLines() const;

    /** Requests being held unanswered, with their clients still connected. */
    int getNumHeldRequests() const;

    /** Connections that the client closed while the server kept them open: held,
        streaming, or answered (an answered connection waits for the client to close). */
    int getNumConnectionsLeftByClient() const;

    /** Body bytes sent by the streaming replies so far. */
    std::int64_t getNumStreamedBytes() const;

private:
    struct Connection;

    void run();
    bool readRequest(Connection&);
    void serve(Connection&);

    int listenSocket = -1;
    int port = 0;
    std::atomic<bool> stopping{false};

    mutable std::mutex lock;
    std::map<std::string, Reply> replies;
    std::vector<std::string> requestLines;
    std::atomic<int> numHeld{0}, numLeftByClient{0};
    std::atomic<std::int64_t> numStreamedBytes{0};

    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE(TestHttpServer)
};
