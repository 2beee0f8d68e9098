/*
 * Plays a scripted HTTP server inside the test program. One thread accepts connections and gives
 * each a worker, which cuts requests out of the byte stream, asks the script for a Reply, records
 * the request and then sends the reply. The workers call the script without holding the mutex, so
 * a script used by several connections at once must allow that. All loops watch stopping_, which
 * the destructor sets before it joins the threads.
 */
#include "loopback_server.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <utility>

namespace qn::httptest {
namespace {

#ifdef _WIN32
using Socket = SOCKET;
const Socket kNoSocket = INVALID_SOCKET;
void CloseSocket(Socket s) { ::closesocket(s); }
constexpr int kSendFlags = 0;

void StartSockets() {
  // The static runs Winsock's start once, even with several threads, and keeps the result, so
  // after a failure every later call throws too.
  static const bool started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) throw std::runtime_error("Winsock could not be started");
}
#else
using Socket = int;
const Socket kNoSocket = -1;
void CloseSocket(Socket s) { ::close(s); }
// A client that went away must not end the test program with SIGPIPE.
constexpr int kSendFlags = MSG_NOSIGNAL;
void StartSockets() {}
#endif

// The class keeps sockets as intptr_t, which spares its header the platform's socket headers.
Socket ToSocket(std::intptr_t value) { return static_cast<Socket>(value); }

// Sockets of the server are polled so that the threads notice when the server stops.
constexpr long kPollMicroseconds = 20000;

// Waits at most 20 ms. True also when the peer has closed: the next recv then returns 0. The set
// is rebuilt on each call because select overwrites it.
bool Readable(Socket s) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(s, &set);
  timeval wait{0, kPollMicroseconds};
  return ::select(static_cast<int>(s) + 1, &set, nullptr, nullptr, &wait) > 0;
}

// send may take only part of the data, so the loop goes on with the rest. False means that the
// client is gone.
bool SendAll(Socket s, const char* data, std::size_t size) {
  while (size > 0) {
    const auto sent = ::send(s, data, static_cast<int>(size), kSendFlags);
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Searches a lower-case copy but cuts the value from the original, whose positions are the same.
// The leading CRLF in the key ties the match to the start of a line, so "Type" does not find
// "Content-Type". The head must keep its last CRLF, or the last header would have no end.
std::string HeaderIn(const std::string& head, const std::string& name) {
  const std::string lowerHead = Lower(head);
  const std::string key = "\r\n" + Lower(name) + ":";
  const auto at = lowerHead.find(key);
  if (at == std::string::npos) return {};
  auto start = at + key.size();
  const auto end = head.find("\r\n", start);
  while (start < end && head[start] == ' ') ++start;
  return head.substr(start, end - start);
}

// The length of the first complete request in buffer, 0 while it is incomplete.
std::size_t CompleteLength(const std::string& buffer) {
  const auto headEnd = buffer.find("\r\n\r\n");
  if (headEnd == std::string::npos) return 0;
  const std::string length = HeaderIn(buffer.substr(0, headEnd + 2), "Content-Length");
  // With the blank line found at 40 and a Content-Length of 7, the request is 40 + 4 + 7 = 51
  // bytes long. Without the header the body counts as empty.
  const std::size_t total = headEnd + 4 + (length.empty() ? 0 : std::stoul(length));
  // The buffer may hold more than one request; the surplus stays for the next one.
  return buffer.size() >= total ? total : 0;
}

}  // namespace

std::string ReceivedRequest::Header(const std::string& name) const { return HeaderIn(head, name); }

// extraHeaders must consist of whole lines, each with its CRLF. Content-Length is always written,
// even as 0, so that the client finds the end of the reply while the connection stays open.
Reply Reply::Status(int status, const std::string& reason, const std::string& body,
                    const std::string& extraHeaders) {
  Reply reply;
  reply.bytes = "HTTP/1.1 " + std::to_string(status) + " " + reason +
                "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extraHeaders +
                "\r\n" + body;
  return reply;
}

LoopbackServer::LoopbackServer(Script script) : script_(std::move(script)) {
  StartSockets();
  const Socket listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (listener == kNoSocket) throw std::runtime_error("no socket for the test server");
  listener_ = static_cast<std::intptr_t>(listener);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free one; getsockname then tells which.
  address.sin_port = 0;
  socklen_t size = sizeof(address);
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(listener, 16) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    // The destructor does not run when a constructor throws, so the socket is closed here.
    CloseSocket(listener);
    throw std::runtime_error("the test server could not listen");
  }
  port_ = ntohs(address.sin_port);
  // Started last, because the thread reads listener_. Clients that connect earlier wait in the
  // listen queue.
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

LoopbackServer::~LoopbackServer() {
  stopping_ = true;
  // The acceptor goes first: it alone adds to workers_, so after this join the vector no longer
  // changes. The listener is closed once nobody polls it.
  acceptor_.join();
  for (auto& worker : workers_) worker.join();
  CloseSocket(ToSocket(listener_));
}

std::u16string LoopbackServer::Url(const std::string& path) const {
  const std::string url = "http://127.0.0.1:" + std::to_string(port_) + path;
  // Widens byte by byte, which is right for ASCII paths only.
  return std::u16string(url.begin(), url.end());
}

std::vector<ReceivedRequest> LoopbackServer::Requests() const {
  // Returns a copy made under the lock, as workers may still be adding requests.
  std::lock_guard lock(mutex_);
  return requests_;
}

void LoopbackServer::AcceptLoop() {
  const Socket listener = ToSocket(listener_);
  while (!stopping_) {
    if (!Readable(listener)) continue;
    const Socket client = ::accept(listener, nullptr, nullptr);
    if (client == kNoSocket) continue;
    const int connection = ++connections_;
    workers_.emplace_back(
        [this, client, connection] { Serve(static_cast<std::intptr_t>(client), connection); });
  }
}

void LoopbackServer::Serve(std::intptr_t socketValue, int connection) {
  const Socket s = ToSocket(socketValue);
  // Outlives the single request: bytes read beyond one request are the beginning of the next.
  std::string buffer;
  // On the heap and of moderate size: under Wine on qemu-i386 a receive into a 64 KiB
  // buffer on a thread's stack crashed the program.
  std::vector<char> buffer_(16384);
  char* const chunk = buffer_.data();
  const int chunkSize = static_cast<int>(buffer_.size());
  while (!stopping_) {
    bool firstRead = true;
    bool oneRead = false;
    std::size_t length = CompleteLength(buffer);
    while (length == 0) {
      if (stopping_) return CloseSocket(s);
      if (!Readable(s)) continue;
      const auto received = ::recv(s, chunk, chunkSize, 0);
      if (received <= 0) return CloseSocket(s);
      const bool startedEmpty = buffer.empty();
      buffer.append(chunk, static_cast<std::size_t>(received));
      length = CompleteLength(buffer);
      // Only the first receive of a request decides, and only if nothing was left over: it must
      // have brought the complete request by itself.
      if (firstRead) oneRead = startedEmpty && length != 0;
      firstRead = false;
    }

    ReceivedRequest request;
    const auto headEnd = buffer.find("\r\n\r\n");
    request.head = buffer.substr(0, headEnd + 2);
    // Continuing the example of 51 bytes with the blank line at 40: the body starts at 44 and has
    // 51 - 40 - 4 = 7 bytes.
    request.body = buffer.substr(headEnd + 4, length - headEnd - 4);
    buffer.erase(0, length);
    const auto firstSpace = request.head.find(' ');
    request.method = request.head.substr(0, firstSpace);
    // In "GET /ix HTTP/1.1" the spaces are at 3 and 7, so three characters from 4 on give "/ix".
    request.target = request.head.substr(firstSpace + 1,
                                         request.head.find(' ', firstSpace + 1) - firstSpace - 1);
    request.connection = connection;
    request.arrivedInOneRead = oneRead;
    const Reply reply = script_(request);
    {
      std::lock_guard lock(mutex_);
      // Recorded before any byte of the reply goes out, so a client that has its response will
      // find the request in Requests().
      requests_.push_back(std::move(request));
    }

    if (reply.silent) {
      // Hold the connection until the client gives up or the server stops.
      while (!stopping_) {
        // Input is read and dropped; 0 or an error means that the client has gone.
        if (Readable(s) && ::recv(s, chunk, chunkSize, 0) <= 0) break;
      }
      return CloseSocket(s);
    }
    if (reply.trickle.count() > 0) {
      // The head goes at once, the body a byte at a time.
      const auto bodyStart = reply.bytes.find("\r\n\r\n") + 4;
      if (!SendAll(s, reply.bytes.data(), bodyStart)) return CloseSocket(s);
      for (auto at = bodyStart; at < reply.bytes.size(); ++at) {
        std::this_thread::sleep_for(reply.trickle);
        if (stopping_ || !SendAll(s, &reply.bytes[at], 1)) return CloseSocket(s);
      }
    } else if (!SendAll(s, reply.bytes.data(), reply.bytes.size())) {
      return CloseSocket(s);
    }
    while (!reply.endless.empty()) {
      std::this_thread::sleep_for(reply.pause);
      // A failed send is the normal end here, as the client closes when it has had enough. The
      // loop is left only by returning, so closeAfter has no effect on an endless reply.
      if (stopping_ || !SendAll(s, reply.endless.data(), reply.endless.size())) {
        return CloseSocket(s);
      }
    }
    if (reply.closeAfter) return CloseSocket(s);
  }
  CloseSocket(s);
}

std::uint16_t UnusedPort() {
  // Needed here as well, since a port may be asked for before any server exists.
  StartSockets();
  const Socket s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof(address);
  ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
  CloseSocket(s);
  return ntohs(address.sin_port);
}

}  // namespace qn::httptest
