/*
 * Talks blocking HTTP/1.1 to a server on the loopback interface and reads the SOAP replies that
 * come back. Get and Post write a request through Send and hand over to Receive, which parses one
 * response out of buffer_. Fill is the only reader of the socket, and bytes beyond the current
 * response stay in buffer_ for the next call. A reply body then goes to SoapReply, which indexes
 * elements by id while parsing so that later lookups can follow href references. Nodes it hands
 * out belong to its document and must not outlive it.
 */
#include "ixsim_client.h"

#include <arpa/inet.h>
#include <libxml/parser.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <stdexcept>

namespace ixsim_test {

// Matching is exact, so name must be lower case. An absent header and an empty one both give "".
std::string HttpReply::Header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

std::optional<size_t> HttpReply::ContentLength() const {
  std::string v = Header("content-length");
  if (v.empty()) return std::nullopt;
  // Text that does not start with a number makes stoull throw.
  return static_cast<size_t>(std::stoull(v));
}

RawConnection::RawConnection(uint16_t port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) throw std::runtime_error("socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  // The destructor does not run when a constructor throws, so the socket is closed here first.
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd_);
    throw std::runtime_error("connect");
  }
}

RawConnection::~RawConnection() { ::close(fd_); }

void RawConnection::Send(const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE that
    // would end the test process.
    ssize_t n = ::send(fd_, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) throw std::runtime_error("send");
    sent += static_cast<size_t>(n);
  }
}

// Does at most one poll and one recv, so callers loop on it. False means the deadline passed, poll
// failed or the stream ended; only the last sets eof_. Less than a millisecond left rounds down to
// zero and counts as expired.
bool RawConnection::Fill(std::chrono::steady_clock::time_point deadline) {
  if (eof_) return false;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return false;
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
  char chunk[65536];
  ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
  if (n <= 0) {
    eof_ = true;
    return false;
  }
  buffer_.append(chunk, static_cast<size_t>(n));
  return true;
}

HttpReply RawConnection::Receive(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  HttpReply reply;
  size_t end;
  // The head may arrive in pieces. On giving up, status stays 0 and the bytes read so far remain
  // in buffer_.
  while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
    if (!Fill(deadline)) {
      reply.closed = eof_;
      return reply;
    }
  }
  std::string head = buffer_.substr(0, end);
  buffer_.erase(0, end + 4);
  size_t lineEnd = head.find("\r\n");
  std::string status = head.substr(0, lineEnd);
  // In "HTTP/1.1 200 OK" the first space is at 8, so the three characters from 9 give 200.
  reply.status = std::stoi(status.substr(status.find(' ') + 1, 3));
  // Each pass cuts off the line before; on the last header line find gives npos, which takes the
  // rest of head and ends the loop.
  while (lineEnd != std::string::npos) {
    head.erase(0, lineEnd + 2);
    lineEnd = head.find("\r\n");
    std::string h = head.substr(0, lineEnd);
    size_t colon = h.find(':');
    if (colon == std::string::npos) continue;
    std::string name = h.substr(0, colon);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    size_t v = h.find_first_not_of(' ', colon + 1);
    // A repeated header overwrites the earlier value.
    reply.headers[name] = v == std::string::npos ? "" : h.substr(v);
  }
  // Without a Content-Length the body counts as empty and complete.
  size_t length = reply.ContentLength().value_or(0);
  while (buffer_.size() < length && Fill(deadline)) {
  }
  reply.complete = buffer_.size() >= length;
  reply.body = buffer_.substr(0, std::min(length, buffer_.size()));
  // Removes just this body, so a following response already read is kept.
  buffer_.erase(0, reply.body.size());
  reply.closed = eof_;
  return reply;
}

HttpReply RawConnection::Get(const std::string& target, std::chrono::milliseconds timeout) {
  Send("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  return Receive(timeout);
}

HttpReply RawConnection::Post(const std::string& target, const std::string& body,
                              std::chrono::milliseconds timeout) {
  Send("POST " + target +
       " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml; charset=utf-8\r\nSOAPAction: "
       "\"\"\r\nContent-Length: " +
       std::to_string(body.size()) + "\r\n\r\n" + body);
  return Receive(timeout);
}

// Data that arrives while waiting is kept in buffer_, not dropped. If the peer stays open, this
// takes the whole timeout.
bool RawConnection::PeerClosed(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (Fill(deadline)) {
  }
  return eof_;
}

// parts is inserted verbatim and must already be well-formed XML. The xsi prefix that ClientInfo
// and Selector use is declared here.
std::string Envelope(const std::string& op, const std::string& parts, const std::string& ns) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
         "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">"
         "<soapenv:Body><op:" +
         op + " xmlns:op=\"" + ns + "\">" + parts + "</op:" + op +
         "></soapenv:Body></soapenv:Envelope>";
}

// An empty ticket is sent as nil, not as an empty string.
std::string ClientInfo(const std::string& ticket) {
  std::string t = ticket.empty() ? "<ticket xsi:nil=\"true\"/>" : "<ticket>" + ticket + "</ticket>";
  return "<ClientInfo_1><language>de</language><country>DE</country>" + t + "</ClientInfo_1>";
}

std::string Selector(const std::string& part, const std::string& type, int64_t bset) {
  return "<" + part + " xsi:type=\"t:" + type +
         "\" xmlns:t=\"urn:ixsim:IndexServer:types\"><bset>" + std::to_string(bset) + "</bset></" +
         part + ">";
}

SoapReply::SoapReply(const std::string& body)
    : doc_(xmlReadMemory(body.data(), static_cast<int>(body.size()), "reply.xml", nullptr,
                         XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING)) {
  if (!doc_) return;
  // An explicit stack replaces recursion, so deep nesting cannot exhaust the call stack. Each
  // entry is the first node of a sibling list, or null for an element without children.
  std::vector<xmlNode*> stack{xmlDocGetRootElement(doc_.get())};
  while (!stack.empty()) {
    xmlNode* n = stack.back();
    stack.pop_back();
    for (; n != nullptr; n = n->next) {
      if (n->type != XML_ELEMENT_NODE) continue;
      std::string id = Attr(n, "id");
      if (!id.empty()) ids_[id] = n;
      stack.push_back(n->children);
    }
  }
}

// Without ns only an attribute in no namespace matches. libxml2 returns an allocated copy, hence
// the xmlFree.
std::string SoapReply::Attr(const xmlNode* n, const char* name, const char* ns) {
  if (n == nullptr) return {};
  xmlChar* v = ns == nullptr ? xmlGetNoNsProp(n, reinterpret_cast<const xmlChar*>(name))
                             : xmlGetNsProp(n, reinterpret_cast<const xmlChar*>(name),
                                            reinterpret_cast<const xmlChar*>(ns));
  if (v == nullptr) return {};
  std::string s(reinterpret_cast<const char*>(v));
  xmlFree(v);
  return s;
}

// Looks at no more than eight nodes, so a reference cycle ends in null instead of looping. An
// unknown id gives null too.
const xmlNode* SoapReply::Resolve(const xmlNode* n) const {
  for (int i = 0; n != nullptr && i < 8; ++i) {
    std::string href = Attr(n, "href");
    if (href.empty()) return n;
    // "#id3" is looked up as "id3".
    auto it = ids_.find(href.substr(1));
    n = it == ids_.end() ? nullptr : it->second;
  }
  return nullptr;
}

namespace {
// Compares the local name, so "Body" finds soapenv:Body. A null parent gives null, which lets
// lookups be chained unchecked.
const xmlNode* ChildByName(const xmlNode* parent, const std::string& name) {
  if (parent == nullptr) return nullptr;
  for (const xmlNode* c = parent->children; c != nullptr; c = c->next) {
    if (c->type == XML_ELEMENT_NODE && name == reinterpret_cast<const char*>(c->name)) return c;
  }
  return nullptr;
}
}  // namespace

std::string SoapReply::FaultString() const {
  if (!doc_) return {};
  const xmlNode* body = ChildByName(xmlDocGetRootElement(doc_.get()), "Body");
  const xmlNode* fault = ChildByName(body, "Fault");
  const xmlNode* text = ChildByName(fault, "faultstring");
  if (text == nullptr) return {};
  xmlChar* c = xmlNodeGetContent(text);
  std::string s(reinterpret_cast<const char*>(c));
  xmlFree(c);
  return s;
}

// Only the first element in Body is searched; elements beside it are reached through ids_.
const xmlNode* SoapReply::Result() const {
  if (!doc_) return nullptr;
  const xmlNode* body = ChildByName(xmlDocGetRootElement(doc_.get()), "Body");
  for (const xmlNode* c = body != nullptr ? body->children : nullptr; c != nullptr; c = c->next) {
    if (c->type == XML_ELEMENT_NODE) return Resolve(ChildByName(c, "result"));
  }
  return nullptr;
}

const xmlNode* SoapReply::Member(const xmlNode* record, const std::string& name) const {
  return Resolve(ChildByName(record, name));
}

// "<missing>" keeps an absent or unresolvable member apart from an empty one.
std::string SoapReply::Text(const xmlNode* record, const std::string& name) const {
  const xmlNode* m = Member(record, name);
  if (m == nullptr) return "<missing>";
  xmlChar* c = xmlNodeGetContent(m);
  std::string s(reinterpret_cast<const char*>(c));
  xmlFree(c);
  return s;
}

// Checks the member element itself, without following its href.
bool SoapReply::IsNil(const xmlNode* record, const std::string& name) const {
  return Attr(ChildByName(record, name), "nil", "http://www.w3.org/2001/XMLSchema-instance") ==
         "true";
}

// A reference that cannot be resolved stays in the list as null, so positions match the array.
std::vector<const xmlNode*> SoapReply::Items(const xmlNode* array) const {
  std::vector<const xmlNode*> out;
  for (const xmlNode* c = array != nullptr ? array->children : nullptr; c != nullptr; c = c->next) {
    if (c->type == XML_ELEMENT_NODE) out.push_back(Resolve(c));
  }
  return out;
}

}  // namespace ixsim_test
