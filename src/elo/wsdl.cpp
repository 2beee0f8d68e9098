#include "elo/wsdl.h"

#include <map>
#include <optional>

#include "elo/ix_types.h"

namespace qn::ix {
namespace {

constexpr StringView kWsdl = u"http://schemas.xmlsoap.org/wsdl/";
constexpr StringView kSoap = u"http://schemas.xmlsoap.org/wsdl/soap/";
constexpr StringView kSchema = u"http://www.w3.org/2001/XMLSchema";

// The local part of a QName attribute such as binding="tns:IXServicePortIFBinding".
String LocalPart(StringView qualifiedName) {
  const auto colon = qualifiedName.rfind(u':');
  return String(colon == StringView::npos ? qualifiedName : qualifiedName.substr(colon + 1));
}

String Quoted(StringView text) { return u"\"" + String(text) + u"\""; }

enum class Section { None, Types, Binding, Service };

}  // namespace

String DescriptionLocation(StringView address) {
  String location(address);
  if (!location.empty() && location.back() != u'/') location += u'/';
  return location + u"ix?WSDL";
}

ServiceDescription ReadServiceDescription(os::XmlReader& reader, StringView service,
                                          StringView port) {
  if (!reader.Read() || reader.LocalName() != u"definitions" || reader.NamespaceUri() != kWsdl) {
    throw IxError(u"Die Dienstbeschreibung ist kein WSDL-Dokument (wsdl:definitions fehlt).");
  }
  const String targetNamespace = reader.Attribute({}, u"targetNamespace").value_or(String());

  std::map<String, String> bodyNamespaces;  // binding name -> soap:body namespace
  Section section = Section::None;
  String schemaNamespace;
  String binding;
  bool inInput = false;
  bool inPort = false;
  bool portFound = false;
  String portBinding;
  std::optional<String> endpoint;
  std::optional<String> typesNamespace;

  while (reader.Read()) {
    if (reader.IsEndElement()) continue;
    const unsigned depth = reader.Depth();
    const String name = reader.LocalName();
    const String uri = reader.NamespaceUri();
    bool descend = false;
    if (depth == 1) {
      section = Section::None;
      inPort = false;
      if (uri == kWsdl && name == u"types") {
        section = Section::Types;
        descend = true;
      } else if (uri == kWsdl && name == u"binding") {
        section = Section::Binding;
        binding = reader.Attribute({}, u"name").value_or(String());
        descend = !bodyNamespaces.contains(binding);
      } else if (uri == kWsdl && name == u"service") {
        section = Section::Service;
        descend = !portFound && reader.Attribute({}, u"name") == service;
      }
    } else if (depth == 2) {
      inInput = false;
      inPort = false;
      if (section == Section::Types && uri == kSchema && name == u"schema") {
        schemaNamespace = reader.Attribute({}, u"targetNamespace").value_or(String());
        descend = !typesNamespace;
      } else if (section == Section::Binding && uri == kWsdl && name == u"operation") {
        // One operation tells the namespace; the other hundred and more are skipped.
        descend = !bodyNamespaces.contains(binding);
      } else if (section == Section::Service && uri == kWsdl && name == u"port" &&
                 reader.Attribute({}, u"name") == port) {
        inPort = descend = true;
        portFound = true;
        portBinding = LocalPart(reader.Attribute({}, u"binding").value_or(String()));
      }
    } else if (depth == 3) {
      if (section == Section::Types && uri == kSchema && name == u"complexType" &&
          reader.Attribute({}, u"name") == u"ClientInfo") {
        typesNamespace = schemaNamespace;
      } else if (section == Section::Binding && uri == kWsdl && name == u"input") {
        inInput = descend = true;
      } else if (inPort && uri == kSoap && name == u"address") {
        endpoint = reader.Attribute({}, u"location");
      }
    } else if (depth == 4 && inInput && uri == kSoap && name == u"body") {
      if (auto found = reader.Attribute({}, u"namespace"); found && !found->empty()) {
        bodyNamespaces.emplace(binding, *std::move(found));
      }
    }
    if (!descend) reader.Skip();
  }

  const String where = u"für den Dienst " + Quoted(service) + u", Port " + Quoted(port);
  if (!portFound) {
    throw IxError(u"Die Dienstbeschreibung enthält keinen Eintrag " + where + u".");
  }
  if (!endpoint || endpoint->empty()) {
    throw IxError(u"Die Dienstbeschreibung nennt keine Adresse (soap:address) " + where + u".");
  }
  if (!typesNamespace || typesNamespace->empty()) {
    throw IxError(
        u"Die Dienstbeschreibung enthält kein Schema mit den Datentypen des Indexservers "
        u"(ClientInfo fehlt oder hat keinen Namensraum).");
  }
  ServiceDescription description;
  const auto body = bodyNamespaces.find(portBinding);
  description.operationsNamespace = body != bodyNamespaces.end() ? body->second : targetNamespace;
  if (description.operationsNamespace.empty()) {
    throw IxError(u"Die Dienstbeschreibung nennt keinen Namensraum für die Operationen " + where +
                  u".");
  }
  description.typesNamespace = *std::move(typesNamespace);
  description.endpoint = *std::move(endpoint);
  return description;
}

}  // namespace qn::ix
