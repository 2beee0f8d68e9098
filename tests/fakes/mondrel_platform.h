#pragma once

#include "fakes/fake_files.h"
#include "main/mondrel.h"

namespace qn::fakes {

// The platform of a TMondrel whose Config.xml is missing.
inline MondrelPlatform WithoutConfig(os::Registry& registry) {
  static UnavailableXmlFactory xml;
  static FakeFileSystem files;
  return {registry, xml, files};
}

}  // namespace qn::fakes
