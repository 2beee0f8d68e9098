#include "elo/elo.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "common/error.h"
#include "elo/wsdl.h"

namespace qn {
namespace {

constexpr char16_t kApplication[] = u"Quillon for Mondrel";

// Whole seconds between two moments, the fraction dropped and the sign ignored.
std::int64_t WholeSecondsApart(std::chrono::system_clock::time_point a,
                               std::chrono::system_clock::time_point b) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(a - b).count();
  return seconds < 0 ? -seconds : seconds;
}

// The name without its extension: the part from the last "." on, when that "."
// comes after the last "\" and ":".
String WithoutExtension(const String& name) {
  const auto dot = name.rfind(u'.');
  if (dot == String::npos) return name;
  const auto separator = name.find_last_of(u"\\:");
  if (separator != String::npos && separator > dot) return name;
  return name.substr(0, dot);
}

// A login reply is only a session when it carries a ticket: every later call needs it.
ix::LoginResult WithTicket(ix::LoginResult result) {
  if (result.clientInfo.ticket.value_or(String()).empty()) {
    throw Error(u"Der Indexserver hat die Anmeldung ohne Ticket beantwortet.");
  }
  return result;
}

}  // namespace

TElo::TElo(std::unique_ptr<ix::IXSoapClient> client, EloPlatform platform)
    : ELOIX(std::move(client)), FPlatform(platform), FTimeOut(platform.clock.Now()) {}

TElo::~TElo() = default;

void TElo::LoginAs(const ix::ClientInfo& start, StringView runAs) {
  FIXlr = WithTicket(ELOIX->login(start, FUsername, FPassword, kApplication, runAs));
  FIXconst = ELOIX->getConstants(FIXlr->clientInfo);
  FIXci = FIXlr->clientInfo;
}

bool TElo::Login(String& ErrorText, bool asUser) {
  ErrorText.clear();
  try {
    if (FConnected && WholeSecondsApart(FPlatform.clock.Now(), FTimeOut) > 1) Logout();

    ELOIX->SetWSDLLocation(ix::DescriptionLocation(FIXUrl));
    ELOIX->SetPort(u"IXServicePortIFPort");
    ELOIX->SetService(u"IndexServer");

    ix::ClientInfo start;
    start.language = u"de";
    start.country = u"DE";
    FIXci = start;

    if (!asUser) {
      LoginAs(start, ix::kNotGiven);
    } else if (!fuseUser.empty()) {
      LoginAs(start, fuseUser);
    } else {
      // The Windows user of this process, from its own logon: an environment
      // variable could name anybody.
      const String windowsName = FPlatform.environment.LogonUserName();
      try {
        LoginAs(start, windowsName);
        fuseUser = windowsName;
      } catch (const std::exception& refused) {
        const String firstFailure = MessageOf(refused);
        // The Windows name may not be an ELO name: ask the archive for the user it
        // belongs to, with a session of the technical account.
        FIXlr = WithTicket(ELOIX->login(start, FUsername, FPassword, kApplication, ix::kNotGiven));
        FIXconst = ELOIX->getConstants(FIXlr->clientInfo);
        const auto users = ELOIX->checkoutUsers(FIXlr->clientInfo, ix::StringArray{{windowsName}},
                                                FIXconst->CHECKOUT_USERS.BY_IDS, FIXconst->LOCK.NO);
        if (users.empty() || users.front().name.value_or(String()).empty()) {
          throw Error(firstFailure);
        }
        const String found = *users.front().name;
        FIXlr = WithTicket(ELOIX->login(start, FUsername, FPassword, kApplication, found));
        FIXci = FIXlr->clientInfo;
        fuseUser = found;
      }
    }

    FIXInterval = FIXlr->ticketLifetime;
    FTimeOut = FPlatform.clock.Now() +
               std::chrono::milliseconds(static_cast<std::int64_t>(FIXInterval) * 1000);
    FIXsi = ELOIX->getServerInfo(*FIXci);
    FConnected = true;
    return true;
  } catch (const std::exception& error) {
    FConnected = false;
    ErrorText = MessageOf(error);
    return false;
  }
}

void TElo::Logout() {
  if (FConnected && FIXci) {
    try {
      ELOIX->logout(*FIXci);
    } catch (const std::exception&) {
      // The ticket ends on the server anyway.
    }
  }
  FConnected = false;
  FIXci.reset();
}

void TElo::RefreshLogin() {
  if (!FConnected) return;
  try {
    ELOIX->alive(SessionInfo());
    FTimeOut = FPlatform.clock.Now() + std::chrono::seconds(FIXInterval);
  } catch (const std::exception&) {
    String ignored;
    Login(ignored, false);
  }
}

const ix::ClientInfo& TElo::SessionInfo() const {
  if (!FIXci || !FIXconst) throw Error(u"Es besteht keine Sitzung mit dem ELO Indexserver.");
  return *FIXci;
}

String TElo::GetURL(const String& GUID, String& Fehler) {
  Fehler.clear();
  try {
    const auto& session = SessionInfo();
    const ix::EditInfo info = ELOIX->checkoutDoc(session, GUID, ix::kNotGiven,
                                                 FIXconst->EDIT_INFO.mbDocument, FIXconst->LOCK.NO);
    if (!info.document) {
      throw Error(u"Die Antwort des ELO Indexservers enthält keine Angaben zum Dokument.");
    }
    if (info.document->docs.empty()) return {};
    return info.document->docs.front().url.value_or(String());
  } catch (const std::exception& error) {
    Fehler = MessageOf(error);
    return {};
  }
}

std::optional<std::vector<String>> TElo::GetELOScripts() {
  if (!FConnected) return std::nullopt;
  try {
    const auto files =
        ELOIX->checkoutConfigFiles(SessionInfo(), ix::StringArray{{u"eloscripts/*"}},
                                   FIXconst->CONFIG_FILE.mbNoFileData, FIXconst->LOCK.NO);
    std::vector<String> names;
    auto& collation = FPlatform.collation;
    const auto before = [&](const String& a, const String& b) {
      return collation.CompareIgnoringCase(a, b) < 0;
    };
    for (const auto& file : files) {
      String name = WithoutExtension(file.name.value_or(String()));
      const auto at = std::lower_bound(names.begin(), names.end(), name, before);
      if (at != names.end() && collation.CompareIgnoringCase(*at, name) == 0) continue;
      names.insert(at, std::move(name));
    }
    return names;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::unique_ptr<TElo> SoapSessionFactory::NewSession() {
  auto client =
      std::make_unique<ix::TIXClient>(transport_.OpenSession(os::HttpLimits{}), xml_, reader_);
  return std::make_unique<TElo>(std::move(client), platform_);
}

}  // namespace qn
