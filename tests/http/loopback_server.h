#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qn::httptest {

// A request as the server read it off the wire.
struct ReceivedRequest {
  std::string method;
  std::string target;
  std::string head;  // request line and headers, as sent
  std::string body;
  int connection = 0;  // 1 for the first TCP connection accepted, 2 for the next, ...
  // True when request line, headers and the whole body came in the first receive of
  // this request: the client sent them together rather than in separate writes.
  bool arrivedInOneRead = false;

  // The value of a header (name compared without case), empty when absent.
  std::string Header(const std::string& name) const;
};

// What the server does with one request.
struct Reply {
  std::string bytes;  // status line, headers and body, sent as they stand
  bool closeAfter = false;
  // Never answer: keep the connection open and silent.
  bool silent = false;
  // Send the body one byte at a time with this pause before each (zero: all at once).
  std::chrono::milliseconds trickle{0};
  // Sent again and again after `bytes`, with `pause` before each, until the client
  // closes or the server stops (the chunks of a body without end); empty: nothing.
  std::string endless;
  std::chrono::milliseconds pause{0};

  static Reply Status(int status, const std::string& reason, const std::string& body,
                      const std::string& extraHeaders = {});
  static Reply Ok(const std::string& body) { return Status(200, "OK", body); }
};

// A tiny HTTP/1.1 server on 127.0.0.1 in threads of the test program: answers by
// script, counts TCP connections and records every request.
class LoopbackServer {
 public:
  using Script = std::function<Reply(const ReceivedRequest&)>;

  explicit LoopbackServer(Script script);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::uint16_t Port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by path.
  std::u16string Url(const std::string& path) const;
  int Connections() const { return connections_.load(); }
  std::vector<ReceivedRequest> Requests() const;

 private:
  void AcceptLoop();
  void Serve(std::intptr_t socket, int connection);

  Script script_;
  std::intptr_t listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  mutable std::mutex mutex_;
  std::vector<ReceivedRequest> requests_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

// A port on 127.0.0.1 where nothing listens (bound for a moment, then released).
std::uint16_t UnusedPort();

}  // namespace qn::httptest
