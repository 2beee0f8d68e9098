// The Indexserver's SOAP replies, decoded with href/multiRef resolution: any bytes
// must give a result or IxError (IxFault for a fault), never another exception, a
// crash, a hang or a sanitizer report. Input: one byte that picks the result type and
// the HTTP status (bit 7: 500), then the body.
#include <cstdint>
#include <vector>

#include "elo/ix_codec.h"
#include "elo/ix_types.h"
#include "fuzz_support.h"
#include "os/host/xml_libxml2.h"

namespace qn::fuzz {
namespace {

template <class Result>
void Decode(os::XmlFactory& xml, const os::HttpResponse& response) {
  try {
    static_cast<void>(ix::DecodeReply<Result>(xml, response));
  } catch (const ix::IxError&) {
    // The documented outcome for a reply that does not fit.
  }
}

// Every record and list the binding decodes, one per selector value.
using DecodeFunction = void (*)(os::XmlFactory&, const os::HttpResponse&);
constexpr DecodeFunction kDecoders[16] = {
    Decode<ix::NoResult>,
    Decode<ix::LoginResult>,
    Decode<ix::IXServicePortC>,
    Decode<ix::ServerInfo>,
    Decode<ix::UserInfo>,
    Decode<std::vector<ix::UserInfo>>,
    Decode<std::vector<ix::UserName>>,
    Decode<ix::KeyInfo>,
    Decode<std::vector<ix::KeyInfo>>,
    Decode<ix::EditInfo>,
    Decode<ix::DocMask>,
    Decode<ix::ConfigFile>,
    Decode<std::vector<ix::ConfigFile>>,
    Decode<std::vector<ix::DocMask>>,
    Decode<std::vector<ix::EditInfo>>,
    Decode<std::vector<ix::IXServicePortC>>,
};

}  // namespace
}  // namespace qn::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qn;
  if (size == 0) return 0;
  static os::host::LibXml2Factory xml;
  os::HttpResponse response;
  response.status = (data[0] & 0x80) != 0 ? 500 : 200;
  response.body.assign(fuzz::BytesOf(data + 1, size - 1));
  fuzz::kDecoders[data[0] & 0x0F](xml, response);
  return 0;
}
