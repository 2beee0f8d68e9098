// ixsim: the Indexserver simulator as a program; see README.md for the flags.
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <string_view>
#include <utility>

#include "archive.h"
#include "config/cipher_key.h"
#include "config/secure.h"
#include "server.h"

namespace {

// Usage sends this to standard error after a bad command line; --help prints it to standard
// output, where it can be piped.
constexpr const char* kUsage =
    "usage: ixsim [--port N] [--base /ix-demo/] [--archive FILE] [--log FILE]\n"
    "             [--fault KIND[=N][@TARGET][:once]]... [--delay-ms N]\n"
    "             [--tls trusted|self-signed|wrong-host] [--trust-out FILE] [--control]\n"
    "             [--config-xml FILE [--config-user NAME]] [--logon-alias USER]\n"
    "             [--wsdl-bytes N]\n"
    "       ixsim --print-archive\n"
    "fault kinds: http500 empty nonxml truncated doctype hang trickle=SECONDS\n"
    "             href-self href-cycle href-dangling huge-array redirect\n"
    "targets: wsdl, soap, or an operation name (default: every request)\n"
    "--control: also serve control requests (plain HTTP, port chosen by the OS):\n"
    "  GET /calls, POST /calls/clear, GET /stats, POST /stats/reset,\n"
    "  POST /faults (one rule a line), POST /delay (ms), POST /expire-tickets, GET /trust,\n"
    "  GET /requests (raw, as received), POST /requests/clear\n"
    "--wsdl-bytes: pad the service description to at least N bytes\n";

// The 2 is main's exit status for a bad command line, kept apart from the 1 that main returns when
// the simulator itself fails.
int Usage(const std::string& error) {
  std::cerr << "ixsim: " << error << '\n' << kUsage;
  return 2;
}

// A Config.xml for the programs: this simulator's address and an archive user with
// the password in its stored, protected form.
std::string ConfigXml(const std::string& user, const std::string& password,
                      const std::string& address) {
  // The cipher works on the wide form of the password; the result goes back to UTF-8 because the
  // file declares that encoding.
  const std::string stored = qn::Utf16ToUtf8Lenient(
      qn::EncryptString(qn::FromUtf8(password), qn::EncryptExponent, qn::CipherModulus));
  // User, password and address are escaped, so that a character such as & or < in one of them
  // cannot break the markup.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<program>\n  <ELO>\n    <IX>\n"
         "      <User>" +
         ixsim::EscapeXml(user) +
         "</User>\n"
         "      <Password>" +
         ixsim::EscapeXml(stored) +
         "</Password>\n"
         "      <WSDL>" +
         ixsim::EscapeXml(address) +
         "</WSDL>\n"
         "    </IX>\n  </ELO>\n</program>\n";
}

}  // namespace

// Exit status: 0 after a normal stop, --help or --print-archive, 1 when starting or writing a file
// fails, 2 for a bad command line.
int main(int argc, char** argv) {
  ixsim::ServerOptions options;
  std::string archivePath;
  std::string trustOut;
  std::string configOut;
  std::string configUser = "Quillon Service";
  std::string logonAlias;
  bool printArchive = false;
  bool help = false;
  // Each option with a value, and what it sets.
  const std::pair<std::string_view, std::function<void(const std::string&)>> kValued[] = {
      {"--port",
       [&](const std::string& v) {
         // The range is checked on the int, before narrowing: 70000 cast straight to uint16_t
         // would quietly become port 4464. Port 0 lets the OS choose.
         int port = std::stoi(v);
         if (port < 0 || port > 65535) throw std::invalid_argument("bad port");
         options.port = static_cast<uint16_t>(port);
       }},
      {"--base", [&](const std::string& v) { options.base = v; }},
      {"--archive", [&](const std::string& v) { archivePath = v; }},
      {"--log", [&](const std::string& v) { options.logPath = v; }},
      {"--fault",
       [&](const std::string& v) { options.faults.push_back(ixsim::ParseFaultRule(v)); }},
      {"--delay-ms", [&](const std::string& v) { options.delayMs = std::stoi(v); }},
      {"--wsdl-bytes",
       [&](const std::string& v) {
         // Read as a signed number so that a negative value can be seen and refused; cast to
         // size_t first, -1 would ask for an enormous description.
         const long long bytes = std::stoll(v);
         if (bytes < 0) throw std::invalid_argument("bad --wsdl-bytes");
         options.wsdlBytes = static_cast<size_t>(bytes);
       }},
      {"--tls",
       [&](const std::string& v) {
         static const std::pair<std::string_view, ixsim::TlsMode> kModes[] = {
             {"trusted", ixsim::TlsMode::kTrusted},
             {"self-signed", ixsim::TlsMode::kSelfSigned},
             {"wrong-host", ixsim::TlsMode::kWrongHost}};
         for (const auto& [name, mode] : kModes) {
           if (v == name) {
             options.tls = mode;
             return;
           }
         }
         throw std::invalid_argument("unknown TLS mode " + v);
       }},
      {"--config-xml", [&](const std::string& v) { configOut = v; }},
      {"--config-user", [&](const std::string& v) { configUser = v; }},
      {"--logon-alias", [&](const std::string& v) { logonAlias = v; }},
      {"--trust-out", [&](const std::string& v) { trustOut = v; }},
  };
  // The pointers let the loop below set a flag without knowing which one it is; --help and -h
  // share one.
  const std::pair<std::string_view, bool*> kSwitches[] = {
      {"--control", &options.control},
      {"--print-archive", &printArchive},
      {"--help", &help},
      {"-h", &help},
  };
  try {
    // Stops at the first --help or --print-archive, so what follows is not checked: "--help
    // --bogus" prints the help, "--bogus --help" is an error.
    for (int i = 1; i < argc && !printArchive && !help; ++i) {
      const std::string_view arg = argv[i];
      auto valued = std::find_if(std::begin(kValued), std::end(kValued),
                                 [&](const auto& option) { return option.first == arg; });
      auto flag = std::find_if(std::begin(kSwitches), std::end(kSwitches),
                               [&](const auto& option) { return option.first == arg; });
      if (valued != std::end(kValued)) {
        // The next argument is the value whatever it looks like: "--log --control" logs to a file
        // named "--control".
        if (i + 1 >= argc) throw std::invalid_argument(std::string(arg) + " needs a value");
        valued->second(argv[++i]);
      } else if (flag != std::end(kSwitches)) {
        *flag->second = true;
      } else {
        return Usage("unknown argument " + std::string(arg));
      }
    }
  } catch (const std::exception& e) {
    // Collects what the setters throw as well: numbers std::stoi cannot read, fault rules
    // ParseFaultRule refuses, unknown TLS modes.
    return Usage(e.what());
  }
  if (printArchive) {
    std::cout << ixsim::Archive::DefaultText();
    return 0;
  }
  if (help) {
    std::cout << kUsage;
    return 0;
  }

  // The signals are taken synchronously below; every thread inherits the mask.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // Has to come before server.Start() makes its threads: a thread without this mask could be
  // handed SIGINT, whose default action ends the process before sigwait sees it.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // With the signal ignored, writing to a connection the client has closed fails with an error
  // instead of ending the program.
  std::signal(SIGPIPE, SIG_IGN);

  try {
    ixsim::Archive archive =
        archivePath.empty() ? ixsim::Archive::Default() : ixsim::Archive::Load(archivePath);
    if (!logonAlias.empty()) {
      // Wine reports the Unix account as the Windows user of its programs: this
      // account's name stands for the archive user, as a real archive maps Windows
      // logins to its users.
      const passwd* account = getpwuid(getuid());
      if (account == nullptr) throw std::runtime_error("--logon-alias: no name for this account");
      // Checked here so that a misspelled user stops the start, rather than leaving an alias that
      // leads nowhere.
      if (archive.FindUser(logonAlias) == nullptr) {
        throw std::runtime_error("--logon-alias: no user " + logonAlias + " in the archive");
      }
      archive.aliases[account->pw_name] = logonAlias;
    }
    const ixsim::Principal* configured = archive.FindUser(configUser);
    // The default name may be missing from a custom archive; that matters only when a Config.xml
    // is to be written.
    if (!configOut.empty() && configured == nullptr) {
      throw std::runtime_error("--config-user: no user " + configUser + " in the archive");
    }
    // Copied now because the archive is moved into the server on the next line, after which the
    // pointer must not be used.
    const std::string configPassword = configured != nullptr ? configured->password : "";
    ixsim::Server server(std::move(archive), options);
    // The port and the certificates come into being here, so TrustPem() and BaseUrl() are asked
    // for afterwards.
    server.Start();
    if (!trustOut.empty()) {
      std::ofstream out(trustOut, std::ios::binary | std::ios::trunc);
      out << server.TrustPem();
      if (!out) throw std::runtime_error("cannot write " + trustOut);
    }
    if (!configOut.empty()) {
      std::ofstream out(configOut, std::ios::binary | std::ios::trunc);
      out << ConfigXml(configUser, configPassword, server.BaseUrl());
      if (!out) throw std::runtime_error("cannot write " + configOut);
    }
    // Printed once the files above are written, so a script that waits for this line finds them;
    // std::endl pushes it out even into a pipe.
    std::cout << "ixsim listening on " << server.BaseUrl() << std::endl;
    if (options.control) std::cout << "ixsim control on " << server.ControlUrl() << std::endl;
    int sig = 0;
    // The main thread rests here while the server's own threads do the work.
    sigwait(&signals, &sig);
    server.Stop();
    // Read after Stop() has joined the workers, so the counts no longer change.
    ixsim::Counters c = server.Stats();
    std::cerr << "ixsim: " << c.connections << " connections, " << c.requests << " requests\n";
  } catch (const std::exception& e) {
    std::cerr << "ixsim: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
