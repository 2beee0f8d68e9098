#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "elo/elo.h"
#include "fakes/fake_automation.h"
#include "fakes/fake_desktop.h"
#include "fakes/fake_files.h"
#include "fakes/fake_ix.h"
#include "fakes/fake_platform.h"
#include "main/mondrel.h"

namespace qn::fakes {

// Sessions on a scripted Indexserver port; `setup` scripts each new port.
class FakeSessions : public EloSessionFactory {
 public:
  std::unique_ptr<TElo> NewSession() override {
    auto client = std::make_unique<FakeSoapClient>();
    client->sink = &calls;
    if (setup) setup(*client);
    ++opened;
    return std::make_unique<TElo>(std::move(client), EloPlatform{clock, environment, collation});
  }

  std::function<void(FakeSoapClient&)> setup;
  std::vector<String> calls;  // of the last session, once it was freed
  int opened = 0;
  FakeClock clock;
  FakeEnvironment environment;
  FakeCollation collation;
};

// Every service of TMondrel but the registry, the XML parser and the files, as fakes.
struct FakeServices {
  MondrelPlatform With(os::Registry& registry, os::XmlFactory& xml, os::FileSystem& files) {
    return {registry,  xml,   files,   dialogs,   automation, ansi,
            collation, shell, desktop, clipboard, sessions};
  }

  FakeDialogs dialogs;
  FakeAutomation automation;
  FakeAnsiCodePage ansi;
  FakeCollation collation;
  FakeShell shell;
  FakeDesktop desktop;
  FakeClipboard clipboard;
  FakeSessions sessions;
};

// The platform of a TMondrel whose Config.xml is missing.
inline MondrelPlatform WithoutConfig(os::Registry& registry) {
  static UnavailableXmlFactory xml;
  static FakeFileSystem files;
  static FakeServices services;
  return services.With(registry, xml, files);
}

}  // namespace qn::fakes
