/*
 * Serves HTTP/1.1 on a loopback port from one background thread. The thread polls the listening
 * socket every 10 ms, accepts at most one connection per pass, then advances every open connection
 * one step. Each Connection moves from reading its request to answered, held, trickling or
 * flooding, and finally to closed, after which the loop closes and drops it. The reply for a
 * connection's path is looked up again on each step, so a reply set by the test thread through
 * setReply reaches a connection that is already held. The mutex guards the replies and the request
 * log, while the counters are atomics the tests read without it.
 */
#include "tests/version/TestHttpServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
using Clock = std::chrono::steady_clock;

// Counted from accept, but checked only on a pass where recv yields no data, so a client that
// keeps sending never reaches it.
constexpr auto requestReadLimit = std::chrono::seconds(10);
// Time between two trickled chunks.
constexpr auto trickleInterval = std::chrono::milliseconds(100);

// Any status not listed here is sent with the phrase "Unknown".
const char* reasonPhrase(int status)
{
    switch (status)
    {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Unknown";
    }
}

// Keeps accept and recv from blocking the single loop thread; the socket's existing flags are
// kept.
void setNonBlocking(int fd)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL, 0) | O_NONBLOCK);
}

/** Sends all of data, waiting for room a bounded time; false when the client has gone. */
bool sendAll(int fd, const std::string& data)
{
    // A short send only advances sent, so the next call resumes where the last one stopped.
    size_t sent = 0;
    const auto giveUp = Clock::now() + std::chrono::seconds(10);

    while (sent < data.size() && Clock::now() < giveUp)
    {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE.
        const auto n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);

        if (n > 0)
        {
            sent += (size_t)n;
        }
        else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        {
            // No room yet: wait at most 20 ms for the socket to become writable, then retry until
            // giveUp.
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 20);
        }
        else
        {
            return false;
        }
    }

    // Also false when the 10 s ran out with bytes still unsent.
    return sent == data.size();
}

/** True once the client has closed its end (it sends nothing after its request). */
bool clientHasLeft(int fd)
{
    char byte;
    // Peeks one byte without consuming it. A result of 0 means the client closed its end, and a
    // hard error such as a reset also counts; a waiting byte or would-block means the client is
    // still there.
    const auto n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

std::string streamingHeader()
{
    // Has no Content-Length, so the body ends only when the connection closes, and it opens a
    // versions element that nothing closes.
    return "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\n\r\n<versions>";
}
} // namespace

//==============================================================================
struct TestHttpServer::Connection
{
    // A held connection can still become answered, trickling or flooding when its path's reply
    // changes; every other state only ends in closed.
    enum class State
    {
        reading,
        held,
        answered,
        trickling,
        flooding,
        closed
    };

    explicit Connection(int socket) : fd(socket) {}

    int fd;
    State state = State::reading;
    std::string request, path;
    // Both times are taken when the connection is accepted, so the first trickled chunk goes out
    // on the first trickling pass.
    Clock::time_point readDeadline = Clock::now() + requestReadLimit;
    Clock::time_point nextTrickle = Clock::now();
};

//==============================================================================
TestHttpServer::TestHttpServer()
{
    listenSocket = ::socket(AF_INET, SOCK_STREAM, 0);

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port; getsockname then reads back which one.
    address.sin_port = 0;

    socklen_t length = sizeof(address);

    // The checks short-circuit, so the first failing call stops the setup and throws.
    if (listenSocket < 0 || ::bind(listenSocket, (sockaddr*)&address, sizeof(address)) != 0 ||
        ::listen(listenSocket, 16) != 0 || ::getsockname(listenSocket, (sockaddr*)&address, &length) != 0)
    {
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }

    port = ntohs(address.sin_port);
    setNonBlocking(listenSocket);
    // Started last, so run sees listenSocket and port already set.
    thread = std::thread([this] { run(); });
}

TestHttpServer::~TestHttpServer()
{
    // The loop reads stopping once per pass, and a pass lasts about 10 ms unless a send waits, so
    // join returns soon after.
    stopping = true;
    // The listening socket is closed only after the thread that polls it has ended.
    thread.join();
    ::close(listenSocket);
}

juce::String TestHttpServer::getAddress() const
{
    return "http://127.0.0.1:" + juce::String(port);
}

void TestHttpServer::setReply(const std::string& path, Reply reply)
{
    const std::lock_guard<std::mutex> guard(lock);
    // Overwrites any earlier reply for the same path.
    replies[path] = std::move(reply);
}

std::vector<std::string> TestHttpServer::getRequestLines() const
{
    const std::lock_guard<std::mutex> guard(lock);
    // Returns a copy taken under the lock, because the loop thread appends to the log.
    return requestLines;
}

int TestHttpServer::getNumHeldRequests() const
{
    return numHeld;
}

int TestHttpServer::getNumConnectionsLeftByClient() const
{
    return numLeftByClient;
}

std::int64_t TestHttpServer::getNumStreamedBytes() const
{
    return numStreamedBytes;
}

//==============================================================================
void TestHttpServer::run()
{
    // Owned by this thread alone, so the connections need no lock.
    std::vector<Connection> connections;

    while (!stopping)
    {
        pollfd listener{listenSocket, POLLIN, 0};

        // The 10 ms timeout paces the whole loop even when nobody connects.
        if (::poll(&listener, 1, 10) > 0)
        {
            const auto fd = ::accept(listenSocket, nullptr, nullptr);

            if (fd >= 0)
            {
                setNonBlocking(fd);
                connections.emplace_back(fd);
            }
        }

        for (auto& connection : connections)
        {
            // Taken before serving, so numHeld drops exactly once when a held connection is
            // answered, starts streaming or is closed by its client.
            const auto wasHeld = connection.state == Connection::State::held;

            if (connection.state == Connection::State::reading)
            {
                // The request has just been completed, so serve runs in the same pass with the
                // state still reading.
                if (readRequest(connection))
                    serve(connection);
            }
            else
            {
                serve(connection);
            }

            if (wasHeld && connection.state != Connection::State::held)
                --numHeld;
        }

        // Closed connections are removed in a second pass, so the loop above never walks a vector
        // that is being erased from.
        for (auto it = connections.begin(); it != connections.end();)
        {
            if (it->state == Connection::State::closed)
            {
                ::close(it->fd);
                it = connections.erase(it);
            }
            else
            {
                ++it;
            }
        }
    }

    // Connections still open when stopping are closed here.
    for (auto& connection : connections)
        ::close(connection.fd);
}

bool TestHttpServer::readRequest(Connection& connection)
{
    char buffer[1024];
    // Reads at most 1024 bytes per pass without waiting.
    const auto n = ::recv(connection.fd, buffer, sizeof(buffer), MSG_DONTWAIT);

    if (n > 0)
        connection.request.append(buffer, (size_t)n);
    else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) ||
             Clock::now() > connection.readDeadline)
        connection.state = Connection::State::closed;

    // Only the header block matters; anything after the blank line is ignored.
    const auto endOfHeaders = connection.request.find("\r\n\r\n");

    if (connection.state == Connection::State::closed || endOfHeaders == std::string::npos)
        return false;

    // For "GET /versions.xml HTTP/1.1" the first space is at 3, so pathStart is 4. The next space
    // is at 17, so path becomes the 13 characters "/versions.xml". A query string stays part of
    // the path.
    const auto requestLine = connection.request.substr(0, connection.request.find("\r\n"));
    const auto pathStart = requestLine.find(' ') + 1;
    connection.path = requestLine.substr(pathStart, requestLine.find(' ', pathStart) - pathStart);

    const std::lock_guard<std::mutex> guard(lock);
    // Logged once per connection, since a complete request is parsed only once.
    requestLines.push_back(requestLine);
    return true;
}

void TestHttpServer::serve(Connection& connection)
{
    // Looked up on every step, which is how a held connection sees a reply set later.
    Reply reply;

    {
        const std::lock_guard<std::mutex> guard(lock);
        const auto found = replies.find(connection.path);
        // A path with no reply gets a 404 with an empty body.
        reply = found != replies.end() ? found->second : Reply{Reply::Kind::answer, 404, {}, {}};
    }

    using State = Connection::State;

    // A freshly read request skips this check. For every later state, a closed client ends the
    // connection and counts towards numLeftByClient.
    if (connection.state != State::reading)
    {
        if (clientHasLeft(connection.fd))
        {
            ++numLeftByClient;
            connection.state = State::closed;
            return;
        }
    }

    // A held connection stays held while its path still says hold.
    if (connection.state == State::reading ||
        (connection.state == State::held && reply.kind != Reply::Kind::hold))
    {
        switch (reply.kind)
        {
        case Reply::Kind::answer:
        {
            // For redirectTo("/1") this gives "HTTP/1.1 302 Found", then the fixed headers with
            // "Content-Length: 0", then "Location: /1" and the blank line.
            const auto response =
                "HTTP/1.1 " + std::to_string(reply.status) + " " + reasonPhrase(reply.status) +
                "\r\nContent-Type: text/xml\r\nContent-Length: " + std::to_string(reply.body.size()) +
                "\r\nConnection: close\r\n" + reply.extraHeaders + "\r\n" + reply.body;
            // Kept open until the client closes it, so tests can tell when the client is done.
            connection.state = sendAll(connection.fd, response) ? State::answered : State::closed;
            ::shutdown(connection.fd, SHUT_WR);
            return;
        }
        case Reply::Kind::hold:
            connection.state = State::held;
            // run decrements this when the connection leaves held.
            ++numHeld;
            return;
        case Reply::Kind::trickle:
        case Reply::Kind::flood:
            // The header goes out once; later passes send only body chunks.
            if (!sendAll(connection.fd, streamingHeader()))
                connection.state = State::closed;
            else
                connection.state = reply.kind == Reply::Kind::trickle ? State::trickling : State::flooding;
            return;
        }
    }

    if (connection.state == State::trickling && Clock::now() >= connection.nextTrickle)
    {
        // 64 bytes every 100 ms stays well above any "too slow" limit a client may set.
        static const std::string chunk = std::string(58, ' ') + "<pad/>";
        // Scheduled before sending, so each interval runs from the start of a chunk.
        connection.nextTrickle = Clock::now() + trickleInterval;

        // Only a fully sent chunk is counted. A failed send leaves the state alone, and
        // clientHasLeft closes the connection on a later pass.
        if (sendAll(connection.fd, chunk))
            numStreamedBytes += (std::int64_t)chunk.size();
    }
    else if (connection.state == State::flooding)
    {
        // 65530 spaces plus "<pad/>" make 65536 bytes, and up to 64 such chunks (4 MiB) go out per
        // pass.
        static const std::string chunk = std::string(65536 - 6, ' ') + "<pad/>";

        for (int i = 0; i < 64; ++i)
        {
            const auto n = ::send(connection.fd, chunk.data(), chunk.size(), MSG_NOSIGNAL | MSG_DONTWAIT);

            // Stops at the first send that would block or fails; partial sends are counted by what
            // send returned.
            if (n <= 0)
                break;

            numStreamedBytes += n;
        }
    }
}
