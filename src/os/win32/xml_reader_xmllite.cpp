#include "os/win32/xml_reader_xmllite.h"

#include <objbase.h>
#include <xmllite.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "os/win32/unique_handle.h"
#include "os/win32/wide.h"
#include "os/win32/xml_input.h"

namespace qn::os::win32 {
namespace {

// mingw-w64 declares the ID but its libuuid does not define it.
const IID kIidXmlReader = {
    0x7279fc81, 0x709d, 0x4095, {0xb6, 0x3d, 0x69, 0xfe, 0x4b, 0x0d, 0x90, 0x30}};

// XmlLite's own codes (0xC00CEExx), of which the reader names a few.
constexpr HRESULT kInputEnd = static_cast<HRESULT>(0xC00CEE01);
constexpr HRESULT kUnknownEncoding = static_cast<HRESULT>(0xC00CEE02);
constexpr HRESULT kDtdProhibited = static_cast<HRESULT>(0xC00CEE4F);

using CreateXmlReaderFn = HRESULT(WINAPI*)(REFIID, void**, IMalloc*);

// XmlLite from the system folder only, never from the program's folder or the current
// one. Loaded once and kept for the program's life: readers hold its objects.
CreateXmlReaderFn XmlLiteEntry() {
  static const auto entry = []() -> std::pair<unique_hmodule, CreateXmlReaderFn> {
    wchar_t folder[MAX_PATH];
    const UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return {};
    unique_hmodule module(
        ::LoadLibraryW((std::wstring(folder, length) + L"\\xmllite.dll").c_str()));
    if (!module) return {};
    // FARPROC goes through the generic function pointer type, which converts to any other.
    const auto generic =
        reinterpret_cast<void (*)()>(::GetProcAddress(module.get(), "CreateXmlReader"));
    if (generic == nullptr) return {};
    return {std::move(module), reinterpret_cast<CreateXmlReaderFn>(generic)};
  }();
  return entry.second;
}

// The caller's bytes as the sequential stream XmlLite reads from. It lives inside the
// reader, after XmlLite's object, so XmlLite's reference always ends first; counting
// references would add nothing.
class ByteStream final : public ISequentialStream {
 public:
  explicit ByteStream(std::string_view bytes) : bytes_(bytes) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (::IsEqualIID(id, IID_IUnknown) || ::IsEqualIID(id, IID_ISequentialStream)) {
      *object = static_cast<ISequentialStream*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG size, ULONG* read) override {
    const std::size_t count = std::min<std::size_t>(size, bytes_.size() - at_);
    if (count != 0) std::memcpy(buffer, bytes_.data() + at_, count);
    at_ += count;
    if (read != nullptr) *read = static_cast<ULONG>(count);
    return count == size ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override {
    return STG_E_ACCESSDENIED;
  }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

String FromCom(const wchar_t* text, UINT length) {
  return text == nullptr ? String() : FromWide(std::wstring_view(text, length));
}

struct Tag {
  bool end = false;
  unsigned depth = 0;
  String localName;
  String uri;
};

class XmlLiteReader final : public XmlReader {
 public:
  XmlLiteReader(std::string_view bytes, const XmlLimits& limits)
      : stream_(bytes), maxDepth_(limits.maxDepth) {
    CheckXmlInput(bytes, limits);
    const CreateXmlReaderFn create = XmlLiteEntry();
    if (create == nullptr) {
      throw XmlError(u"XmlLite ist nicht verfügbar: xmllite.dll fehlt im Systemordner.");
    }
    Check(create(kIidXmlReader, reader_.put_void(), nullptr), u"XmlLite ist nicht verfügbar");
    Check(reader_->SetProperty(XmlReaderProperty_DtdProcessing, DtdProcessing_Prohibit),
          u"XmlLite lässt DTDs nicht abschalten");
    Check(reader_->SetProperty(XmlReaderProperty_XmlResolver, 0),
          u"XmlLite lässt das Nachladen nicht abschalten");
    Check(reader_->SetInput(&stream_), u"XmlLite nimmt die Daten nicht an");
  }

  bool Read() override {
    if (closeEmpty_) {
      closeEmpty_ = false;
      current_.end = true;
      return true;
    }
    XmlNodeType type = XmlNodeType_None;
    while (Next(type)) {
      if (type == XmlNodeType_Element || type == XmlNodeType_EndElement) {
        current_.end = type == XmlNodeType_EndElement;
        current_.depth = open_ - (current_.end || emptyElement_ ? 0u : 1u);
        closeEmpty_ = emptyElement_;
        const wchar_t* text = nullptr;
        UINT length = 0;
        Check(reader_->GetLocalName(&text, &length), u"XmlLite gibt keinen Namen");
        current_.localName = FromCom(text, length);
        Check(reader_->GetNamespaceUri(&text, &length), u"XmlLite gibt keinen Namensraum");
        current_.uri = FromCom(text, length);
        return true;
      }
    }
    return false;
  }

  bool IsEndElement() const override { return current_.end; }
  unsigned Depth() const override { return current_.depth; }
  String LocalName() const override { return current_.localName; }
  String NamespaceUri() const override { return current_.uri; }

  std::optional<String> Attribute(StringView namespaceUri, StringView localName) const override {
    // XmlLite stays on the start tag until the next read; the end tag of an empty
    // element is made up here and has no attributes.
    if (current_.end) return std::nullopt;
    std::optional<String> value;
    for (HRESULT at = reader_->MoveToFirstAttribute(); at == S_OK && !value;
         at = reader_->MoveToNextAttribute()) {
      const wchar_t* text = nullptr;
      UINT length = 0;
      if (FAILED(reader_->GetLocalName(&text, &length)) || FromCom(text, length) != localName) {
        continue;
      }
      if (FAILED(reader_->GetNamespaceUri(&text, &length)) ||
          FromCom(text, length) != namespaceUri) {
        continue;
      }
      if (SUCCEEDED(reader_->GetValue(&text, &length))) value = FromCom(text, length);
    }
    reader_->MoveToElement();
    return value;
  }

  void Skip() override {
    if (current_.end) return;
    if (closeEmpty_) {
      closeEmpty_ = false;
      return;
    }
    const unsigned depth = current_.depth;
    XmlNodeType type = XmlNodeType_None;
    while (Next(type)) {
      if (type == XmlNodeType_EndElement && open_ == depth) return;
    }
  }

 private:
  // Moves XmlLite to its next node and keeps count of the open elements; false at the
  // end of a complete document.
  bool Next(XmlNodeType& type) {
    emptyElement_ = false;
    const HRESULT result = reader_->Read(&type);
    if (result == S_FALSE) {
      // Wine's XmlLite ends quietly where elements are still open or none came.
      if (open_ != 0 || !sawRoot_) throw Failure(kInputEnd);
      return false;
    }
    if (FAILED(result)) throw Failure(result);
    switch (type) {
      case XmlNodeType_Element:
        if (open_ >= maxDepth_) {
          throw XmlError(XmlReadFailure(Line(), Column(), XmlTooDeep(maxDepth_)));
        }
        sawRoot_ = true;
        CheckPrefix();
        emptyElement_ = reader_->IsEmptyElement() != FALSE;
        if (!emptyElement_) ++open_;
        break;
      case XmlNodeType_EndElement:
        --open_;
        break;
      case XmlNodeType_DocumentType:
        throw XmlError(XmlReadFailure(Line(), Column(), kNoDtd));
      default:
        break;
    }
    return true;
  }

  // Wine's XmlLite takes a prefix that nobody declared, gives the element no namespace
  // and no prefix, and keeps it only in the qualified name; Windows refuses the input.
  void CheckPrefix() const {
    const wchar_t* name = nullptr;
    UINT nameLength = 0;
    const wchar_t* uri = nullptr;
    UINT uriLength = 0;
    if (FAILED(reader_->GetQualifiedName(&name, &nameLength)) ||
        FAILED(reader_->GetNamespaceUri(&uri, &uriLength)) || uriLength != 0) {
      return;
    }
    const String qualified = FromCom(name, nameLength);
    const std::size_t colon = qualified.find(u':');
    if (colon != String::npos) {
      throw XmlError(XmlReadFailure(
          Line(), Column(),
          u"Das Namensraumpräfix \"" + qualified.substr(0, colon) + u"\" ist nicht deklariert."));
    }
  }

  long Line() const {
    UINT line = 0;
    return SUCCEEDED(reader_->GetLineNumber(&line)) ? static_cast<long>(line) : 0;
  }
  long Column() const {
    UINT column = 0;
    return SUCCEEDED(reader_->GetLinePosition(&column)) ? static_cast<long>(column) : 0;
  }

  XmlError Failure(HRESULT result) const {
    if (result == E_OUTOFMEMORY) return OutOfMemory();
    String reason;
    if (result == kInputEnd) {
      reason = u"Die Daten enden mitten im Dokument.";
    } else if (result == kUnknownEncoding) {
      reason = u"Die Kodierung der Daten wird nicht unterstützt.";
    } else if (result == kDtdProhibited) {
      reason = String(kNoDtd);
    } else {
      char code[48];
      std::snprintf(code, sizeof code, " (XmlLite-Code 0x%08lX)",
                    static_cast<unsigned long>(result));
      reason = String(kNotWellFormed.substr(0, kNotWellFormed.size() - 1)) + FromUtf8(code) + u".";
    }
    return XmlError(XmlReadFailure(Line(), Column(), reason));
  }

  // Declared before the reader: destroyed after it, when XmlLite no longer reads.
  ByteStream stream_;
  com_ptr<IXmlReader> reader_;
  unsigned maxDepth_;
  unsigned open_ = 0;  // elements open after the current node
  bool sawRoot_ = false;
  bool emptyElement_ = false;  // the node just read is an element like <a/>
  bool closeEmpty_ = false;    // the next Read reports the end of that element
  Tag current_;
};

}  // namespace

std::unique_ptr<XmlReader> XmlLiteReaderFactory::Open(std::string_view bytes,
                                                      const XmlLimits& limits) {
  return std::make_unique<XmlLiteReader>(bytes, limits);
}

}  // namespace qn::os::win32
