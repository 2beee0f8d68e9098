#include "main/entry.h"

#include <chrono>
#include <exception>
#include <optional>

#include "common/error.h"
#include "main/mondrel.h"
#include "main/self_check.h"
#include "main/url_decode.h"

namespace qn {
namespace {

void ShowInformation(os::Dialogs& dialogs, const String& text) {
  dialogs.ShowMessage(os::InformationDialog(text));
}

void ShowError(os::Dialogs& dialogs, const String& text) {
  dialogs.ShowMessage(os::ErrorDialog(text));
}

void Install(TMondrel& mondrel, bool quiet, os::Dialogs& dialogs) {
  String Fehler;
  // An existing registration with this program's command is not written again.
  const bool installed = mondrel.CheckProtokol(Fehler) || mondrel.RegisterProtocol(Fehler);
  if (quiet) return;
  if (installed) {
    ShowInformation(dialogs, u"Das Protokoll \"qnMondrel\" wurde erfolgreich registriert.");
  } else {
    ShowError(dialogs, Fehler);
  }
}

void Uninstall(TMondrel& mondrel, bool quiet, os::Dialogs& dialogs) {
  String Fehler;
  const bool removed = mondrel.UnregisterProtocol(Fehler) && Fehler.empty();
  if (quiet) return;
  if (removed) {
    ShowInformation(dialogs, u"Das Protokoll wurde erfolgreich aus der Registry entfernt.");
  } else {
    ShowError(dialogs, u"Das Protokoll konnte nicht entfernt werden.\r\n" + Fehler);
  }
}

void ShowLinkedDocument(TMondrel& mondrel, const String& link, os::Dialogs& dialogs) {
  String GUID;
  if (TMondrel::IsDocLink(link, GUID) && !GUID.empty()) {
    String Fehler;
    mondrel.ShowDocument(GUID, Fehler);
    if (!Fehler.empty()) ShowError(dialogs, Fehler);
  } else {
    ShowError(dialogs, u"Aus dem übergebenen Link konnte keine GUID ermittelt werden.");
  }
}

// Shows what support asks about this workstation; the copy carries a headline more.
void SelfCheck(TMondrel& mondrel, EntryPlatform& platform) {
  const SelfCheckReport report = RunSelfCheck(mondrel, platform.mondrel, platform.environment);
  const String text = ReportText(report);
  const String copied = ReportHeadline(platform.environment, platform.mondrel.registry,
                                       std::chrono::system_clock::now()) +
                        u"\r\n" + text;
  platform.reports.ShowReport({u"qn_Mondrel", ReportHeading(report), text, !report.AllOk(),
                               u"Bericht kopieren", u"Schließen"},
                              [&] { platform.mondrel.clipboard.SetText(copied, std::nullopt); });
}

void Dispatch(TMondrel& mondrel, const std::vector<String>& args, EntryPlatform& platform) {
  os::Dialogs& dialogs = platform.mondrel.dialogs;
  const StringView option = args.empty() ? StringView() : OptionNamed(args.front());
  if (args.empty() || option == u"QuietInstall") {
    Install(mondrel, !args.empty(), dialogs);
  } else if (option == u"Uninstall" || option == u"QuietUninstall") {
    Uninstall(mondrel, option == u"QuietUninstall", dialogs);
  } else if (option == u"CopyLinkWindows" || option == u"CopyLinkJava") {
    String Fehler;
    if (option == u"CopyLinkWindows") {
      mondrel.CopyLinkToClipboardWindows(Fehler);
    } else {
      mondrel.CopyLinkToClipboardJava(Fehler);
    }
    if (!Fehler.empty()) ShowError(dialogs, Fehler);
  } else if (option == u"useFATClient") {
    mondrel.SetDisplayMode(u"Windows");
  } else if (option == u"useJAVAClient") {
    mondrel.SetDisplayMode(u"Java");
  } else if (option == u"useBrowser") {
    mondrel.SetDisplayMode(u"Browser");
  } else if (option == u"SelfCheck") {
    SelfCheck(mondrel, platform);
  } else if (!args.front().empty()) {
    ShowLinkedDocument(mondrel, LinkTextFrom(args), dialogs);
  }
}

}  // namespace

StringView OptionNamed(StringView first) {
  const StringView bare = !first.empty() && first.front() == u'-' ? first.substr(1) : first;
  for (const StringView option : kOptions) {
    if (SameTextAscii(first, option) || SameTextAscii(bare, option)) return option;
  }
  return {};
}

String ExecuteStrFor(StringView exePath) {
  String command(1, u'"');
  command += exePath;
  command += u"\" \"%1\"";
  return command;
}

String LinkTextFrom(const std::vector<String>& args) {
  String joined;
  for (const auto& arg : args) {
    joined += arg;
    joined += u' ';
  }
  String link = TrimRight(joined);
  if (link.find(u"%20(") != String::npos) link = UrlDecode(link);
  return link;
}

EntryOutcome RunMondrel(const std::vector<String>& args, EntryPlatform& platform) {
  try {
    const String exePath = platform.environment.ExecutablePath();
    TMondrel mondrel(ConfigPathFor(exePath), platform.mondrel);
    mondrel.SetProName(u"qnMondrel");
    mondrel.SetProDescribtion(u"Quillon for Mondrel");
    mondrel.SetProExecuteStr(ExecuteStrFor(exePath));
    Dispatch(mondrel, args, platform);
    return EntryOutcome::Completed;
  } catch (const std::exception& error) {
    // The handler is already destroyed here: it is freed on the way out of the job.
    try {
      ShowError(platform.mondrel.dialogs, MessageOf(error));
    } catch (const std::exception&) {
      // Nothing is left that could report it.
    }
    return EntryOutcome::Failed;
  }
}

}  // namespace qn
